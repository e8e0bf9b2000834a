#include "orvane/tracker/assignment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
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

// The dense solver the sparse one replaced: every row against every column, a pair above
// the limit costing the same as no match, rows no more than columns (transposed otherwise).
void dense_reference(const std::vector<double>& c, int rows, int cols, double limit,
                     std::vector<int>& rm) {
  const bool tr = rows > cols;
  const int n = tr ? cols : rows, m = tr ? rows : cols;
  auto at = [&](int a, int b) {
    const double x = tr ? c[b * cols + a] : c[a * cols + b];
    return x <= limit ? x - limit - 1e-9 : 0.0;
  };
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> u(n + 1, 0.0), v(m + 1, 0.0), minv(m + 1);
  std::vector<int> p(m + 1, 0), way(m + 1, 0);
  std::vector<char> used(m + 1);
  for (int i = 1; i <= n; ++i) {
    p[0] = i;
    int j0 = 0;
    std::fill(minv.begin(), minv.end(), inf);
    std::fill(used.begin(), used.end(), 0);
    do {
      used[j0] = 1;
      const int i0 = p[j0];
      double delta = inf;
      int j1 = 0;
      for (int j = 1; j <= m; ++j) {
        if (used[j]) continue;
        const double cur = at(i0 - 1, j - 1) - u[i0] - v[j];
        if (cur < minv[j]) minv[j] = cur, way[j] = j0;
        if (minv[j] < delta) delta = minv[j], j1 = j;
      }
      for (int j = 0; j <= m; ++j) {
        if (used[j]) u[p[j]] += delta, v[j] -= delta;
        else minv[j] -= delta;
      }
      j0 = j1;
    } while (p[j0] != 0);
    do {
      const int j1 = way[j0];
      p[j0] = p[j1];
      j0 = j1;
    } while (j0 != 0);
  }
  rm.assign(rows, -1);
  for (int j = 1; j <= m; ++j) {
    if (p[j] == 0 || !(at(p[j] - 1, j - 1) < 0.0)) continue;
    const int a = p[j] - 1, b = j - 1;
    rm[tr ? b : a] = tr ? a : b;
  }
}

// Sparse instances as the tracker makes them: costs drawn from a continuum (a unique optimum),
// each row admissible with a few columns near its own place. `reach` 0 scatters them anywhere.
std::vector<double> near_diagonal(std::mt19937& rng, int rows, int cols, int reach, double density) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> c(static_cast<std::size_t>(rows) * cols, 1.0);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const int centre = cols > 1 && rows > 1 ? i * (cols - 1) / (rows - 1) : 0;
      const bool near = reach == 0 || std::abs(j - centre) <= reach;
      if (near && u(rng) < density) c[static_cast<std::size_t>(i) * cols + j] = u(rng);
    }
  return c;
}

void expect_same_as_dense(const std::vector<double>& c, int rows, int cols, double limit,
                          const std::string& what) {
  AssignmentSolver solver;
  std::vector<int> rm, cm, want;
  solver.solve(c.data(), rows, cols, limit, rm, cm);
  dense_reference(c, rows, cols, limit, want);
  ASSERT_EQ(rm, want) << what;
  for (int j = 0; j < cols; ++j)
    if (cm[j] >= 0) {
      ASSERT_EQ(rm[cm[j]], j) << what;
    }
  ASSERT_EQ(static_cast<long>(std::count_if(cm.begin(), cm.end(), [](int r) { return r >= 0; })),
            static_cast<long>(std::count_if(rm.begin(), rm.end(), [](int j) { return j >= 0; })))
      << what;
}

TEST(AssignmentSolver, SameMatchesAsDenseSolverOnRandomSparseInstances) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  struct Shape {
    int rows_max, cols_max, reach;
    double density;
  };
  // Scattered pairs, then chains of neighbours: the rows and columns of a chain all join one group.
  const Shape shapes[] = {{12, 12, 0, 0.3}, {40, 25, 0, 0.1}, {25, 40, 0, 0.1},
                          {60, 60, 2, 0.8}, {90, 70, 3, 0.6}, {70, 90, 1, 1.0}};
  for (const Shape& s : shapes)
    for (int trial = 0; trial < 60; ++trial) {
      const int rows = 1 + static_cast<int>(rng() % s.rows_max);
      const int cols = 1 + static_cast<int>(rng() % s.cols_max);
      const double limit = 0.2 + 0.7 * u(rng);
      const std::vector<double> c = near_diagonal(rng, rows, cols, s.reach, s.density);
      expect_same_as_dense(c, rows, cols, limit,
                           "trial " + std::to_string(trial) + " " + std::to_string(rows) + "x" +
                               std::to_string(cols) + " reach " + std::to_string(s.reach));
    }
}

TEST(AssignmentSolver, SameMatchesAsDenseSolverOnLongChains) {
  // A crowd shoulder to shoulder: row i can take columns i-1..i+1 (some missing), all one group.
  std::mt19937 rng(5);
  for (const auto& [rows, cols] : {std::pair{600, 600}, {600, 580}, {570, 600}}) {
    const std::vector<double> c = near_diagonal(rng, rows, cols, 1, 0.9);
    expect_same_as_dense(c, rows, cols, 0.8, std::to_string(rows) + "x" + std::to_string(cols));
  }
}

TEST(AssignmentSolver, PairAtTheLimitAndRowsWithoutPairs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Row 0 has nothing admissible (one NaN, one above the limit); row 1 sits exactly at it.
  const std::vector<double> c = {nan, 0.9, 0.5, 0.7};
  AssignmentSolver solver;
  std::vector<int> rm, cm;
  solver.solve(c.data(), 2, 2, 0.5, rm, cm);
  EXPECT_EQ(rm, (std::vector<int>{-1, 0}));
  EXPECT_EQ(cm, (std::vector<int>{1, -1}));
  // Listed pairs above the limit are ignored in the sparse form too.
  solver.solve_sparse({{0, 0, 0.6}, {1, 1, 0.2}, {0, 1, 0.1}}, 2, 2, 0.5, rm, cm);
  EXPECT_EQ(rm, (std::vector<int>{1, -1}));
  EXPECT_EQ(cm, (std::vector<int>{-1, 0}));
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


// Rows and columns standing for several identical members: the same optimum as the instance with
// every member written out, and every member matched at most once.
TEST(AssignmentSolver, GroupedMembersGiveTheOptimumOfTheWrittenOutInstance) {
  std::mt19937 rng(41);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  AssignmentSolver solver;
  std::vector<AssignmentFlow> flows;
  // Dense instances, then sparse ones where pairs alone in their row and column sit beside groups.
  for (int trial = 0; trial < 600; ++trial) {
    const double density = trial < 300 ? 0.6 : 0.2;
    const int rows = 1 + static_cast<int>(rng() % (trial < 300 ? 4 : 12)),
              cols = 1 + static_cast<int>(rng() % (trial < 300 ? 4 : 12));
    std::vector<int> row_size(rows), col_size(cols);
    for (int& n : row_size) n = 1 + static_cast<int>(rng() % 3);
    for (int& n : col_size) n = 1 + static_cast<int>(rng() % 3);
    const double limit = 0.3 + 0.6 * u(rng);
    std::vector<AssignmentEdge> edges;
    std::vector<double> cost(static_cast<std::size_t>(rows) * cols, 1.0);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j)
        if (u(rng) < density) edges.push_back({i, j, cost[i * cols + j] = u(rng)});
    solver.solve_grouped(edges, row_size, col_size, limit, flows);
    // The members written out, each row's and column's in a run.
    std::vector<int> row_of, col_of;
    for (int i = 0; i < rows; ++i) row_of.insert(row_of.end(), row_size[i], i);
    for (int j = 0; j < cols; ++j) col_of.insert(col_of.end(), col_size[j], j);
    const int n = static_cast<int>(row_of.size()), m = static_cast<int>(col_of.size());
    std::vector<double> full(static_cast<std::size_t>(n) * m);
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < m; ++b) full[a * m + b] = cost[row_of[a] * cols + col_of[b]];
    std::vector<int> used_rows(rows, 0), used_cols(cols, 0);
    double got = 0.0;
    for (const AssignmentFlow& f : flows) {
      ASSERT_GT(f.count, 0);
      ASSERT_LE(cost[f.row * cols + f.col], limit);
      used_rows[f.row] += f.count;
      used_cols[f.col] += f.count;
      got += f.count * (cost[f.row * cols + f.col] - limit);
    }
    for (int i = 0; i < rows; ++i) ASSERT_LE(used_rows[i], row_size[i]);
    for (int j = 0; j < cols; ++j) ASSERT_LE(used_cols[j], col_size[j]);
    double want;
    if (trial < 300) {
      want = brute_force(full, n, m, limit);
    } else {
      std::vector<int> rm;
      dense_reference(full, n, m, limit, rm);
      want = objective(full, m, limit, rm);
    }
    EXPECT_NEAR(got, want, 1e-6) << "trial " << trial;
  }
}

// Every pair at the same cost (boxes a detector left on top of each other): each row takes a
// column of its own, written out or grouped.
TEST(AssignmentSolver, EqualCostsMatchEveryRow) {
  constexpr int n = 400;
  AssignmentSolver solver;
  std::vector<int> rm, cm;
  const std::vector<double> c(static_cast<std::size_t>(n) * n, 0.3);
  solver.solve(c.data(), n, n, 0.8, rm, cm);
  EXPECT_EQ(std::count(rm.begin(), rm.end(), -1), 0);
  EXPECT_EQ(std::set<int>(rm.begin(), rm.end()).size(), static_cast<std::size_t>(n));
  std::vector<AssignmentFlow> flows;
  solver.solve_grouped({{0, 0, 0.3}, {1, 0, 0.5}}, {n, 3}, {n + 2}, 0.8, flows);
  ASSERT_EQ(flows.size(), 2u);
  EXPECT_EQ(flows[0].row, 0);
  EXPECT_EQ(flows[0].count, n);
  EXPECT_EQ(flows[1].count, 2);  // the room left
}

}  // namespace
}  // namespace orv::tracker
