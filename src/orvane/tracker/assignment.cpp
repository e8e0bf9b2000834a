#include "orvane/tracker/assignment.hpp"

#include <algorithm>
#include <limits>

namespace orv::tracker {

namespace {
// Admissible pairs cost a little less than the limit itself, so a pair exactly at the
// limit is still taken when nothing better competes for it.
constexpr double kTieBreak = 1e-9;
}  // namespace

int AssignmentSolver::find(int x) {
  while (parent_[x] != x) {
    parent_[x] = parent_[parent_[x]];
    x = parent_[x];
  }
  return x;
}

void AssignmentSolver::solve(const double* cost, int rows, int cols, double limit,
                             std::vector<int>& row_match, std::vector<int>& col_match) {
  edges_.clear();
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const double c = cost[static_cast<std::size_t>(i) * cols + j];
      if (c <= limit) edges_.push_back({i, j, c});
    }
  solve_sparse(edges_, rows, cols, limit, row_match, col_match);
}

void AssignmentSolver::solve_sparse(const std::vector<AssignmentEdge>& edges, int rows, int cols,
                                    double limit, std::vector<int>& row_match,
                                    std::vector<int>& col_match) {
  row_match.assign(rows, -1);
  col_match.assign(cols, -1);
  if (rows == 0 || cols == 0 || edges.empty()) return;
  // Nodes: rows 0..rows-1, columns rows..rows+cols-1, joined by the admissible pairs.
  const int nodes = rows + cols;
  parent_.resize(nodes);
  for (int k = 0; k < nodes; ++k) parent_[k] = k;
  active_.assign(nodes, 0);
  for (const AssignmentEdge& e : edges) {
    active_[e.row] = 1;
    active_[rows + e.col] = 1;
    const int a = find(e.row), b = find(rows + e.col);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }
  // Number the groups and lay out their rows, columns and pairs contiguously.
  group_of_.assign(nodes, -1);
  int groups = 0;
  for (int k = 0; k < nodes; ++k) {
    if (!active_[k]) continue;
    const int r = find(k);
    if (group_of_[r] < 0) group_of_[r] = groups++;
    group_of_[k] = group_of_[r];
  }
  group_rows_.assign(groups + 1, 0);
  group_cols_.assign(groups + 1, 0);
  group_edges_.assign(groups + 1, 0);
  for (int k = 0; k < nodes; ++k)
    if (active_[k]) (k < rows ? group_rows_ : group_cols_)[group_of_[k] + 1]++;
  for (const AssignmentEdge& e : edges) group_edges_[group_of_[e.row] + 1]++;
  for (int g = 0; g < groups; ++g) {
    group_rows_[g + 1] += group_rows_[g];
    group_cols_[g + 1] += group_cols_[g];
    group_edges_[g + 1] += group_edges_[g];
  }
  order_rows_.resize(group_rows_[groups]);
  order_cols_.resize(group_cols_[groups]);
  order_edges_.resize(edges.size());
  row_fill_.assign(group_rows_.begin(), group_rows_.end() - 1);
  col_fill_.assign(group_cols_.begin(), group_cols_.end() - 1);
  edge_fill_.assign(group_edges_.begin(), group_edges_.end() - 1);
  local_.resize(nodes);
  for (int k = 0; k < nodes; ++k) {
    if (!active_[k]) continue;
    const int g = group_of_[k];
    if (k < rows) {
      local_[k] = row_fill_[g] - group_rows_[g];
      order_rows_[row_fill_[g]++] = k;
    } else {
      local_[k] = col_fill_[g] - group_cols_[g];
      order_cols_[col_fill_[g]++] = k - rows;
    }
  }
  for (int e = 0; e < static_cast<int>(edges.size()); ++e)
    order_edges_[edge_fill_[group_of_[edges[e].row]]++] = e;

  for (int g = 0; g < groups; ++g) {
    const int* rs = order_rows_.data() + group_rows_[g];
    const int* cs = order_cols_.data() + group_cols_[g];
    const int r = group_rows_[g + 1] - group_rows_[g];
    const int c = group_cols_[g + 1] - group_cols_[g];
    if (r == 1 && c == 1) {
      row_match[rs[0]] = cs[0];
      col_match[cs[0]] = rs[0];
      continue;
    }
    // Dense problem of the group: n <= m, inadmissible pairs cost the same as no match.
    const bool transposed = r > c;
    const int n = transposed ? c : r, m = transposed ? r : c;
    dense_.assign(static_cast<std::size_t>(n) * m, 0.0);
    for (int k = group_edges_[g]; k < group_edges_[g + 1]; ++k) {
      const AssignmentEdge& e = edges[order_edges_[k]];
      const int lr = local_[e.row], lc = local_[rows + e.col];
      const int a = transposed ? lc : lr, b = transposed ? lr : lc;
      dense_[static_cast<std::size_t>(a) * m + b] = e.cost - limit - kTieBreak;
    }
    solve_dense(n, m);
    for (int a = 0; a < n; ++a) {
      const int b = assign_[a];
      if (b < 0 || dense_[static_cast<std::size_t>(a) * m + b] >= 0.0) continue;
      const int i = transposed ? rs[b] : rs[a];
      const int j = transposed ? cs[a] : cs[b];
      row_match[i] = j;
      col_match[j] = i;
    }
  }
}

// Shortest augmenting paths with row and column potentials; every one of the n rows is
// assigned to one of the m >= n columns at minimum total cost.
void AssignmentSolver::solve_dense(int n, int m) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  u_.assign(n + 1, 0.0);
  v_.assign(m + 1, 0.0);
  p_.assign(m + 1, 0);
  way_.assign(m + 1, 0);
  minv_.resize(m + 1);
  used_.resize(m + 1);
  const double* a = dense_.data();
  for (int i = 1; i <= n; ++i) {
    p_[0] = i;
    int j0 = 0;
    std::fill(minv_.begin(), minv_.end(), inf);
    std::fill(used_.begin(), used_.end(), 0);
    do {
      used_[j0] = 1;
      const int i0 = p_[j0];
      double delta = inf;
      int j1 = 0;
      const double* row = a + static_cast<std::size_t>(i0 - 1) * m;
      for (int j = 1; j <= m; ++j) {
        if (used_[j]) continue;
        const double cur = row[j - 1] - u_[i0] - v_[j];
        if (cur < minv_[j]) {
          minv_[j] = cur;
          way_[j] = j0;
        }
        if (minv_[j] < delta) {
          delta = minv_[j];
          j1 = j;
        }
      }
      for (int j = 0; j <= m; ++j) {
        if (used_[j]) {
          u_[p_[j]] += delta;
          v_[j] -= delta;
        } else {
          minv_[j] -= delta;
        }
      }
      j0 = j1;
    } while (p_[j0] != 0);
    do {
      const int j1 = way_[j0];
      p_[j0] = p_[j1];
      j0 = j1;
    } while (j0 != 0);
  }
  assign_.assign(n, -1);
  for (int j = 1; j <= m; ++j)
    if (p_[j] != 0) assign_[p_[j] - 1] = j - 1;
}

}  // namespace orv::tracker
