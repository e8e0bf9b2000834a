#include "orvane/tracker/kalman.hpp"

#include <cmath>
#include <cstring>

namespace orv::tracker {

namespace {

// Noise scale of a size: never zero, so covariances stay positive definite.
inline double scale(double v) {
  double a = std::fabs(v);
  return a > 1e-6 ? a : 1e-6;
}

inline double sq(double v) { return v * v; }

}  // namespace

void BoxKalman::initiate(KalmanState& s, const CxCyWH& z) {
  s.mean[0] = z.cx;
  s.mean[1] = z.cy;
  s.mean[2] = z.w;
  s.mean[3] = z.h;
  for (int i = 4; i < 8; ++i) s.mean[i] = 0.0;
  const double w = scale(z.w), h = scale(z.h);
  const double std[8] = {2 * kPositionWeight * w,  2 * kPositionWeight * h,
                         2 * kPositionWeight * w,  2 * kPositionWeight * h,
                         10 * kVelocityWeight * w, 10 * kVelocityWeight * h,
                         10 * kVelocityWeight * w, 10 * kVelocityWeight * h};
  std::memset(s.cov, 0, sizeof s.cov);
  for (int i = 0; i < 8; ++i) s.cov[i * 8 + i] = sq(std[i]);
}

void BoxKalman::predict(KalmanState& s, bool freeze_size) {
  if (freeze_size) {
    s.mean[6] = 0.0;
    s.mean[7] = 0.0;
  }
  const double w = scale(s.mean[2]), h = scale(s.mean[3]);
  // x' = F x with F = [[I, I], [0, I]].
  for (int i = 0; i < 4; ++i) s.mean[i] += s.mean[i + 4];
  // P' = F P F^T: with P = [[A, B], [B^T, C]], F P F^T = [[A + B + B^T + C, B + C], [B^T + C, C]].
  double* P = s.cov;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double a = P[i * 8 + j], b = P[i * 8 + j + 4], bt = P[(i + 4) * 8 + j],
                   c = P[(i + 4) * 8 + j + 4];
      P[i * 8 + j] = a + b + bt + c;
      P[i * 8 + j + 4] = b + c;
      P[(i + 4) * 8 + j] = bt + c;
    }
  }
  const double q[8] = {sq(kPositionWeight * w), sq(kPositionWeight * h),
                       sq(kPositionWeight * w), sq(kPositionWeight * h),
                       sq(kVelocityWeight * w), sq(kVelocityWeight * h),
                       sq(kVelocityWeight * w), sq(kVelocityWeight * h)};
  for (int i = 0; i < 8; ++i) P[i * 8 + i] += q[i];
}

bool BoxKalman::update(KalmanState& s, const CxCyWH& z) {
  const double w = scale(s.mean[2]), h = scale(s.mean[3]);
  const double r[4] = {sq(kPositionWeight * w), sq(kPositionWeight * h), sq(kPositionWeight * w),
                       sq(kPositionWeight * h)};
  double* P = s.cov;
  // Innovation covariance S = H P H^T + R (the upper-left block of P), Cholesky S = L L^T.
  double L[16] = {};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j <= i; ++j) {
      double sum = P[i * 8 + j] + (i == j ? r[i] : 0.0);
      for (int k = 0; k < j; ++k) sum -= L[i * 4 + k] * L[j * 4 + k];
      if (i == j) {
        if (!(sum > 0.0) || !std::isfinite(sum)) {
          const double vx = s.mean[4], vy = s.mean[5];
          initiate(s, z);
          s.mean[4] = std::isfinite(vx) ? vx : 0.0;
          s.mean[5] = std::isfinite(vy) ? vy : 0.0;
          return false;
        }
        L[i * 4 + i] = std::sqrt(sum);
      } else {
        L[i * 4 + j] = sum / L[j * 4 + j];
      }
    }
  }
  // Gain K = P H^T S^-1, i.e. K S = P H^T; solve row by row: K_row = PHt_row S^-1.
  double K[32];
  for (int row = 0; row < 8; ++row) {
    double y[4];
    // L y = b  (b = row of P H^T, S symmetric so solving S k = b gives the row of K)
    for (int i = 0; i < 4; ++i) {
      double sum = P[row * 8 + i];
      for (int k = 0; k < i; ++k) sum -= L[i * 4 + k] * y[k];
      y[i] = sum / L[i * 4 + i];
    }
    for (int i = 3; i >= 0; --i) {
      double sum = y[i];
      for (int k = i + 1; k < 4; ++k) sum -= L[k * 4 + i] * K[row * 4 + k];
      K[row * 4 + i] = sum / L[i * 4 + i];
    }
  }
  const double innov[4] = {z.cx - s.mean[0], z.cy - s.mean[1], z.w - s.mean[2], z.h - s.mean[3]};
  for (int i = 0; i < 8; ++i) {
    double d = 0.0;
    for (int k = 0; k < 4; ++k) d += K[i * 4 + k] * innov[k];
    s.mean[i] += d;
  }
  // P -= K H P (= K S K^T); H P is the first four rows of P.
  double HP[32];
  std::memcpy(HP, P, sizeof HP);
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      double d = 0.0;
      for (int k = 0; k < 4; ++k) d += K[i * 4 + k] * HP[k * 8 + j];
      P[i * 8 + j] -= d;
    }
  }
  // Keep P symmetric against rounding drift.
  for (int i = 0; i < 8; ++i)
    for (int j = i + 1; j < 8; ++j) {
      const double m = 0.5 * (P[i * 8 + j] + P[j * 8 + i]);
      P[i * 8 + j] = m;
      P[j * 8 + i] = m;
    }
  return true;
}

}  // namespace orv::tracker
