// Deterministic k-means on three-dimensional points.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv::colour {

struct KMeansResult {
  std::vector<std::array<double, 3>> centres;  // k centres in cluster order
  std::vector<int> labels;                     // cluster of every input point
  double inertia = 0.0;                        // sum of squared distances to the centres
};

struct KMeansOptions {
  std::uint64_t seed = 42;
  int n_init = 10;        // restarts; the run with the smallest inertia is kept
  int max_iter = 300;
  double tol = 1e-4;      // relative to the mean per-dimension variance of the points
};

// ValueError naming a value that is NaN or infinite (a value past the range of a 32-bit real read
// as one), and where it lies (at `index`) among points of three values.
[[noreturn]] void non_finite_error(float value, std::size_t index);

// Lloyd's algorithm with k-means++ seeding. Equal input gives equal output: the seeding draws
// from a generator started at opts.seed, a point goes to the lowest-numbered of equally near
// centres, and a cluster that loses all its points keeps its centre.
// `pts` holds n points of three values each, row after row, all finite (else distances are NaN
// and no run could be told best: points from reals are checked first). ValueError
// when k < 1 or n < k.
KMeansResult kmeans3(const float* pts, std::size_t n, std::int64_t k, const KMeansOptions& opts = {});

}  // namespace orv::colour
