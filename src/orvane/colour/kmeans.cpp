#include "orvane/colour/kmeans.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "orvane/core/errors.hpp"

namespace orv::colour {

namespace {

using Point = std::array<double, 3>;

// splitmix64: small, fast and the same on every platform.
struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

inline double dist2(const Point& a, const Point& b) {
  const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

// Distinct points with their multiplicities; `of` maps every input point to its distinct one.
struct Distinct {
  std::vector<Point> pts;
  std::vector<double> weight;
  std::vector<std::size_t> of;
};

Distinct distinct_points(const float* raw, std::size_t n) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  auto less = [raw](std::size_t a, std::size_t b) {
    const float* pa = raw + 3 * a;
    const float* pb = raw + 3 * b;
    if (pa[0] != pb[0]) return pa[0] < pb[0];
    if (pa[1] != pb[1]) return pa[1] < pb[1];
    if (pa[2] != pb[2]) return pa[2] < pb[2];
    return a < b;
  };
  std::sort(order.begin(), order.end(), less);
  Distinct d;
  d.of.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float* p = raw + 3 * order[i];
    if (i == 0 || !(p[0] == d.pts.back()[0] && p[1] == d.pts.back()[1] && p[2] == d.pts.back()[2])) {
      d.pts.push_back({p[0], p[1], p[2]});
      d.weight.push_back(0.0);
    }
    d.weight.back() += 1.0;
    d.of[order[i]] = d.pts.size() - 1;
  }
  return d;
}

// Index drawn with probability proportional to w[i]; uniform by weight when all are zero.
std::size_t draw(Rng& rng, const std::vector<double>& w, double total, const std::vector<double>& fallback,
                 double fallback_total) {
  const std::vector<double>& use = total > 0.0 ? w : fallback;
  const double t = total > 0.0 ? total : fallback_total;
  double r = rng.uniform() * t;
  for (std::size_t i = 0; i < use.size(); ++i) {
    r -= use[i];
    if (r < 0.0) return i;
  }
  for (std::size_t i = use.size(); i-- > 0;)
    if (use[i] > 0.0) return i;
  return 0;
}

// Greedy k-means++: each new centre is the best of a few candidates drawn by weighted D^2.
std::vector<Point> seed_centres(const Distinct& d, int k, Rng& rng, double total_weight) {
  const std::size_t m = d.pts.size();
  std::vector<Point> centres;
  centres.reserve(static_cast<std::size_t>(k));
  centres.push_back(d.pts[draw(rng, d.weight, total_weight, d.weight, total_weight)]);
  std::vector<double> closest(m), pot(m), cand_closest(m), best_closest(m);
  double potential = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    closest[i] = dist2(d.pts[i], centres[0]);
    pot[i] = closest[i] * d.weight[i];
    potential += pot[i];
  }
  const int trials = 2 + static_cast<int>(std::log(static_cast<double>(k)));
  for (int c = 1; c < k; ++c) {
    double best_pot = 0.0;
    std::size_t best = 0;
    for (int t = 0; t < trials; ++t) {
      const std::size_t idx = draw(rng, pot, potential, d.weight, total_weight);
      double cand_pot = 0.0;
      for (std::size_t i = 0; i < m; ++i) {
        cand_closest[i] = std::min(closest[i], dist2(d.pts[i], d.pts[idx]));
        cand_pot += cand_closest[i] * d.weight[i];
      }
      if (t == 0 || cand_pot < best_pot) {
        best_pot = cand_pot;
        best = idx;
        best_closest.swap(cand_closest);
      }
    }
    centres.push_back(d.pts[best]);
    closest.swap(best_closest);
    best_closest.resize(m);
    potential = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
      pot[i] = closest[i] * d.weight[i];
      potential += pot[i];
    }
  }
  return centres;
}

// Nearest centre of every point (lowest index on ties); returns the inertia.
double assign(const Distinct& d, const std::vector<Point>& centres, std::vector<int>& labels) {
  double inertia = 0.0;
  for (std::size_t i = 0; i < d.pts.size(); ++i) {
    int best = 0;
    double bd = dist2(d.pts[i], centres[0]);
    for (std::size_t c = 1; c < centres.size(); ++c) {
      const double dc = dist2(d.pts[i], centres[c]);
      if (dc < bd) {
        bd = dc;
        best = static_cast<int>(c);
      }
    }
    labels[i] = best;
    inertia += bd * d.weight[i];
  }
  return inertia;
}

}  // namespace

void non_finite_error(float value, std::size_t i) {
  const std::string where = " (pixel " + std::to_string(i / 3) + ", channel " + std::to_string(i % 3) + ")";
  if (std::isnan(value)) value_error("Input X contains NaN" + where + ".");
  value_error("Input X contains infinity or a value too large for dtype('float32')" + where + ".");
}


KMeansResult kmeans3(const float* pts, std::size_t n, std::int64_t k, const KMeansOptions& opts) {
  if (k < 1) value_error("k-means needs at least one cluster, got " + std::to_string(k));
  if (n < static_cast<std::size_t>(k))
    value_error("n_samples=" + std::to_string(n) + " should be >= n_clusters=" + std::to_string(k));
  const int kk = static_cast<int>(k);
  const Distinct d = distinct_points(pts, n);
  const std::size_t m = d.pts.size();
  const double total_weight = static_cast<double>(n);

  // Absolute tolerance: tol times the mean per-dimension variance.
  Point mean{0, 0, 0};
  for (std::size_t i = 0; i < m; ++i)
    for (int j = 0; j < 3; ++j) mean[j] += d.pts[i][j] * d.weight[i];
  for (int j = 0; j < 3; ++j) mean[j] /= total_weight;
  double var = 0.0;
  for (std::size_t i = 0; i < m; ++i) var += dist2(d.pts[i], mean) * d.weight[i];
  const double tol = opts.tol * var / total_weight / 3.0;

  Rng rng{opts.seed};
  std::vector<Point> best_centres;
  std::vector<int> best_labels;
  double best_inertia = 0.0;
  std::vector<int> labels(m), prev(m);
  for (int run = 0; run < std::max(1, opts.n_init); ++run) {
    std::vector<Point> centres = seed_centres(d, kk, rng, total_weight);
    double inertia = 0.0;
    for (int it = 0;; ++it) {
      inertia = assign(d, centres, labels);
      if (it > 0 && labels == prev) break;  // the centres are already the means of these labels
      if (it >= opts.max_iter) break;
      std::vector<Point> sums(static_cast<std::size_t>(kk), Point{0, 0, 0});
      std::vector<double> w(static_cast<std::size_t>(kk), 0.0);
      for (std::size_t i = 0; i < m; ++i) {
        const auto c = static_cast<std::size_t>(labels[i]);
        for (int j = 0; j < 3; ++j) sums[c][j] += d.pts[i][j] * d.weight[i];
        w[c] += d.weight[i];
      }
      double shift = 0.0;
      for (std::size_t c = 0; c < static_cast<std::size_t>(kk); ++c) {
        if (w[c] == 0.0) continue;
        const Point nc{sums[c][0] / w[c], sums[c][1] / w[c], sums[c][2] / w[c]};
        shift += dist2(nc, centres[c]);
        centres[c] = nc;
      }
      prev.swap(labels);
      if (shift <= tol) {
        inertia = assign(d, centres, labels);
        break;
      }
    }
    if (run == 0 || inertia < best_inertia) {
      best_inertia = inertia;
      best_centres = centres;
      best_labels = labels;
    }
  }

  KMeansResult r;
  r.centres = std::move(best_centres);
  r.inertia = best_inertia;
  r.labels.resize(n);
  for (std::size_t i = 0; i < n; ++i) r.labels[i] = best_labels[d.of[i]];
  return r;
}

}  // namespace orv::colour
