#include "orvane/tracker/kalman.hpp"

#include <cmath>

namespace orv::tracker {

namespace {

// Noise scale of a size: never zero, so variances stay positive.
inline double scale(double v) {
  const double a = std::fabs(v);
  return a > 1e-6 ? a : 1e-6;
}

inline double sq(double v) { return v * v; }

// Size each coordinate's noise follows: width for cx and w, height for cy and h.
inline void sizes(const double* mean, double (&out)[4]) {
  const double w = scale(mean[2]), h = scale(mean[3]);
  out[0] = w;
  out[1] = h;
  out[2] = w;
  out[3] = h;
}

}  // namespace

void BoxKalman::initiate(KalmanState& s, const CxCyWH& z) {
  s.mean[0] = z.cx;
  s.mean[1] = z.cy;
  s.mean[2] = z.w;
  s.mean[3] = z.h;
  double size[4];
  sizes(s.mean, size);
  for (int i = 0; i < 4; ++i) {
    s.mean[i + 4] = 0.0;
    s.pp[i] = sq(2 * kPositionWeight * size[i]);
    s.pv[i] = 0.0;
    s.vv[i] = sq(10 * kVelocityWeight * size[i]);
  }
}

void BoxKalman::predict(KalmanState& s, bool freeze_size) {
  if (freeze_size) {
    s.mean[6] = 0.0;
    s.mean[7] = 0.0;
  }
  double size[4];
  sizes(s.mean, size);
  for (int i = 0; i < 4; ++i) {
    s.mean[i] += s.mean[i + 4];
    // P' = F P F^T + Q with F = [[1, 1], [0, 1]].
    s.pp[i] += 2 * s.pv[i] + s.vv[i] + sq(kPositionWeight * size[i]);
    s.pv[i] += s.vv[i];
    s.vv[i] += sq(kVelocityWeight * size[i]);
  }
}

bool BoxKalman::update(KalmanState& s, const CxCyWH& z) {
  double size[4];
  sizes(s.mean, size);
  const double meas[4] = {z.cx, z.cy, z.w, z.h};
  double gain_p[4], gain_v[4];
  for (int i = 0; i < 4; ++i) {
    const double innov_var = s.pp[i] + sq(kPositionWeight * size[i]);
    if (!(innov_var > 0.0) || !std::isfinite(innov_var)) {
      const double vx = s.mean[4], vy = s.mean[5];
      initiate(s, z);
      s.mean[4] = std::isfinite(vx) ? vx : 0.0;
      s.mean[5] = std::isfinite(vy) ? vy : 0.0;
      return false;
    }
    gain_p[i] = s.pp[i] / innov_var;
    gain_v[i] = s.pv[i] / innov_var;
  }
  for (int i = 0; i < 4; ++i) {
    const double innov = meas[i] - s.mean[i];
    s.mean[i] += gain_p[i] * innov;
    s.mean[i + 4] += gain_v[i] * innov;
    // P' = P - K H P, H P = [pp, pv].
    s.vv[i] -= gain_v[i] * s.pv[i];
    s.pv[i] -= gain_p[i] * s.pv[i];
    s.pp[i] -= gain_p[i] * s.pp[i];
  }
  return true;
}

}  // namespace orv::tracker
