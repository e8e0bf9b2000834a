#include "orvane/tracker/assignment.hpp"

#include <algorithm>
#include <functional>
#include <limits>

#include "orvane/core/host.hpp"

namespace orv::tracker {

namespace {
// Admissible pairs cost a little less than the limit itself, so a pair exactly at the
// limit is still taken when nothing better competes for it.
constexpr double kTieBreak = 1e-9;
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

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
  // The admissible pairs grouped by row, in their given order.
  start_.assign(static_cast<std::size_t>(rows) + 1, 0);
  for (const AssignmentEdge& e : edges)
    if (e.cost <= limit) ++start_[e.row + 1];
  for (int i = 0; i < rows; ++i) start_[i + 1] += start_[i];
  arcs_.resize(static_cast<std::size_t>(start_[rows]));
  fill_.assign(start_.begin(), start_.end() - 1);
  for (const AssignmentEdge& e : edges)
    if (e.cost <= limit) arcs_[fill_[e.row]++] = {e.col, e.cost - limit - kTieBreak};

  cols_ = cols;
  const std::size_t all_cols = static_cast<std::size_t>(cols) + rows;
  u_.assign(rows, 0.0);
  v_.assign(all_cols, 0.0);
  dist_.assign(all_cols, kInf);
  done_.assign(all_cols, 0);
  pred_.resize(all_cols);
  col_row_.assign(all_cols, -1);
  row_col_.assign(rows, -1);
  for (int i = 0; i < rows; ++i) {
    check_interrupts();
    if (start_[i + 1] > start_[i]) augment(i);  // a row with no admissible pair stays unmatched
  }

  for (int i = 0; i < rows; ++i) {
    const int j = row_col_[i];
    if (j < 0 || j >= cols) continue;
    row_match[i] = j;
    col_match[j] = i;
  }
}

void AssignmentSolver::augment(int root) {
  touched_.clear();
  settled_.clear();
  heap_.clear();
  const auto later = std::greater<std::pair<double, int>>();
  auto reach = [&](int j, double d, int from) {
    if (done_[j] || !(d < dist_[j])) return;
    if (dist_[j] == kInf) touched_.push_back(j);
    dist_[j] = d;
    pred_[j] = from;
    heap_.emplace_back(d, j);
    std::push_heap(heap_.begin(), heap_.end(), later);
  };
  int i = root, sink = -1;
  double base = 0.0;  // length of the path to row i
  for (;;) {
    const double ui = u_[i];
    for (int k = start_[i]; k < start_[i + 1]; ++k) {
      const Arc& a = arcs_[k];
      reach(a.col, base + a.cost - ui - v_[a.col], i);
    }
    const int own = cols_ + i;  // row i left unmatched
    reach(own, base - ui - v_[own], i);
    int j = -1;
    while (!heap_.empty()) {
      std::pop_heap(heap_.begin(), heap_.end(), later);
      const auto [d, c] = heap_.back();
      heap_.pop_back();
      if (!done_[c] && d == dist_[c]) {
        j = c;
        break;
      }
    }
    // Row i's own column is always within reach, so the heap never runs dry first.
    done_[j] = 1;
    settled_.push_back(j);
    base = dist_[j];
    if (col_row_[j] < 0) {
      sink = j;
      break;
    }
    i = col_row_[j];
  }
  // Potentials: reduced costs stay non-negative, and zero along the matching.
  u_[root] += base;
  for (int j : settled_) {
    const double shift = base - dist_[j];
    v_[j] -= shift;
    if (j != sink) u_[col_row_[j]] += shift;
  }
  // Flip the path.
  for (int j = sink;;) {
    const int r = pred_[j];
    col_row_[j] = r;
    std::swap(row_col_[r], j);
    if (r == root) break;
  }
  for (int j : touched_) {
    dist_[j] = kInf;
    done_[j] = 0;
  }
}

}  // namespace orv::tracker
