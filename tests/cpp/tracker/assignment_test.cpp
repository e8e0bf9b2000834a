#include "orvane/tracker/assignment.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace orv::tracker {
namespace {

// Sum of (cost - limit) over the matched pairs: what the solver minimises.
double objective(const std::vector<double>& c, int cols, double limit, const std::vector<int>& rm) {
  double s = 0;
  for (int i = 0; i < static_cast<int>(rm.size()); ++i)
    if (rm[i] >= 0) s += c[i * cols + rm[i]] - limit;
  return s;
}

// Exhaustive optimum over all partial matchings made of admissible pairs.
double brute_force(const std::vector<double>& c, int rows, int cols, double limit) {
  std::vector<char> taken(cols, 0);
  std::function<double(int)> go = [&](int i) -> double {
    if (i == rows) return 0.0;
    double best = go(i + 1);
    for (int j = 0; j < cols; ++j) {
      if (taken[j] || !(c[i * cols + j] <= limit)) continue;
      taken[j] = 1;
      best = std::min(best, c[i * cols + j] - limit + go(i + 1));
      taken[j] = 0;
    }
    return best;
  };
  return go(0);
}

TEST(AssignmentSolver, MatchesExhaustiveOptimumOnRandomMatrices) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  AssignmentSolver solver;
  std::vector<int> rm, cm;
  for (int trial = 0; trial < 400; ++trial) {
    const int rows = 1 + static_cast<int>(rng() % 6), cols = 1 + static_cast<int>(rng() % 6);
    const double limit = 0.3 + 0.6 * u(rng);
    std::vector<double> c(rows * cols);
    for (double& x : c) x = u(rng) < 0.4 ? 1.0 : u(rng);  // sparse, as overlaps are
    solver.solve(c.data(), rows, cols, limit, rm, cm);
    ASSERT_EQ(rm.size(), static_cast<size_t>(rows));
    ASSERT_EQ(cm.size(), static_cast<size_t>(cols));
    for (int i = 0; i < rows; ++i) {
      if (rm[i] < 0) continue;
      EXPECT_LE(c[i * cols + rm[i]], limit);
      EXPECT_EQ(cm[rm[i]], i);
    }
    for (int j = 0; j < cols; ++j) {
      if (cm[j] < 0) continue;
      EXPECT_EQ(rm[cm[j]], j);
    }
    EXPECT_NEAR(objective(c, cols, limit, rm), brute_force(c, rows, cols, limit), 1e-6)
        << "trial " << trial << " " << rows << "x" << cols;
  }
}

TEST(AssignmentSolver, PrefersOneGoodMatchOverTwoPoorOnes) {
  // Row 0 fits column 0 well and column 1 poorly; row 1 fits column 0 poorly. Two poor
  // matches would cover more rows but cost more than leaving row 1 and column 1 alone.
  const std::vector<double> c = {0.1, 0.75,  //
                                 0.75, 1.0};
  AssignmentSolver solver;
  std::vector<int> rm, cm;
  solver.solve(c.data(), 2, 2, 0.8, rm, cm);
  EXPECT_EQ(rm, (std::vector<int>{0, -1}));
  EXPECT_EQ(cm, (std::vector<int>{0, -1}));
}

TEST(AssignmentSolver, EmptyAndInadmissibleInputs) {
  AssignmentSolver solver;
  std::vector<int> rm = {5}, cm = {5};
  solver.solve(nullptr, 0, 3, 0.5, rm, cm);
  EXPECT_TRUE(rm.empty());
  EXPECT_EQ(cm, (std::vector<int>{-1, -1, -1}));
  const std::vector<double> c = {0.9, std::numeric_limits<double>::quiet_NaN()};
  solver.solve(c.data(), 1, 2, 0.5, rm, cm);
  EXPECT_EQ(rm, (std::vector<int>{-1}));
  EXPECT_EQ(cm, (std::vector<int>{-1, -1}));
}

}  // namespace
}  // namespace orv::tracker
