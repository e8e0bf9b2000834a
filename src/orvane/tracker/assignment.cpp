#include "orvane/tracker/assignment.hpp"

#include <algorithm>
#include <climits>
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
  const bool searched = take_lone_pairs(edges, rows, cols, limit);
  if (searched) run(rest_, rows, cols, limit, nullptr, nullptr);
  for (int j = 0; j < cols; ++j) {
    int i;
    if (lone_[j] >= 0)
      i = lone_[j];
    else if (searched && head_[j] >= 0)
      i = loads_[head_[j]].row;
    else
      continue;
    row_match[i] = j;
    col_match[j] = i;
  }
}

void AssignmentSolver::solve_grouped(const std::vector<AssignmentEdge>& edges, const std::vector<int>& row_size,
                                     const std::vector<int>& col_size, double limit,
                                     std::vector<AssignmentFlow>& flows) {
  flows.clear();
  const int rows = static_cast<int>(row_size.size()), cols = static_cast<int>(col_size.size());
  if (rows == 0 || cols == 0 || edges.empty()) return;
  const bool searched = take_lone_pairs(edges, rows, cols, limit);
  if (searched) run(rest_, rows, cols, limit, row_size.data(), col_size.data());
  for (int j = 0; j < cols; ++j) {
    if (lone_[j] >= 0) {
      flows.push_back({lone_[j], j, std::min(row_size[lone_[j]], col_size[j])});
      continue;
    }
    if (!searched) continue;
    const std::size_t from = flows.size();
    for (int l = head_[j]; l >= 0; l = loads_[l].next) flows.push_back({loads_[l].row, j, loads_[l].count});
    if (flows.size() - from > 1)
      std::sort(flows.begin() + static_cast<std::ptrdiff_t>(from), flows.end(),
                [](const AssignmentFlow& a, const AssignmentFlow& b) { return a.row < b.row; });
  }
}

bool AssignmentSolver::take_lone_pairs(const std::vector<AssignmentEdge>& edges, int rows, int cols,
                                       double limit) {
  row_deg_.assign(rows, 0);
  col_deg_.assign(cols, 0);
  for (const AssignmentEdge& e : edges)
    if (e.cost <= limit) {
      ++row_deg_[e.row];
      ++col_deg_[e.col];
    }
  // A pair alone in its row and its column is matched: it pays, and nothing competes for it.
  lone_.assign(cols, -1);
  rest_.clear();
  for (const AssignmentEdge& e : edges) {
    if (!(e.cost <= limit)) continue;
    if (row_deg_[e.row] == 1 && col_deg_[e.col] == 1)
      lone_[e.col] = e.row;
    else
      rest_.push_back(e);
  }
  return !rest_.empty();
}

void AssignmentSolver::run(const std::vector<AssignmentEdge>& edges, int rows, int cols, double limit,
                           const int* row_size, const int* col_size) {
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
  // dist_, done_ and row_seen_ are left as they start after every search.
  if (dist_.size() < all_cols) {
    dist_.resize(all_cols, kInf);
    done_.resize(all_cols, 0);
  }
  if (row_seen_.size() < static_cast<std::size_t>(rows)) row_seen_.resize(rows, 0);
  pred_.resize(all_cols);
  room_.resize(all_cols);
  if (col_size)
    std::copy(col_size, col_size + cols, room_.begin());
  else
    std::fill(room_.begin(), room_.begin() + cols, 1);
  std::fill(room_.begin() + cols, room_.end(), INT_MAX);  // a row's unmatched column never fills
  head_.assign(cols, -1);
  loads_.clear();
  free_loads_.clear();
  row_dist_.resize(rows);
  row_pred_.resize(rows);
  if (row_size)
    left_.assign(row_size, row_size + rows);
  else
    left_.assign(rows, 1);
  for (int i = 0; i < rows; ++i) {
    check_interrupts();
    if (start_[i + 1] == start_[i]) continue;  // a row with no admissible pair stays unmatched
    while (left_[i] > 0) augment(i);
  }
}

void AssignmentSolver::add_load(int row, int col, int count) {
  for (int l = head_[col]; l >= 0; l = loads_[l].next)
    if (loads_[l].row == row) {
      loads_[l].count += count;
      return;
    }
  int l;
  if (free_loads_.empty()) {
    l = static_cast<int>(loads_.size());
    loads_.emplace_back();
  } else {
    l = free_loads_.back();
    free_loads_.pop_back();
  }
  loads_[l] = {row, col, count, head_[col]};
  head_[col] = l;
}

void AssignmentSolver::augment(int root) {
  // Heap keys: of columns at the same distance, those with room come first.
  const int full = cols_ + static_cast<int>(u_.size());
  {
    // Most often the nearest column of the root has room: the search would stop there at once.
    const double ui = u_[root];
    int best = cols_ + root;  // the root left unmatched
    double best_d = -ui - v_[best];
    for (int k = start_[root], best_key = best; k < start_[root + 1]; ++k) {
      const int j = arcs_[k].col;
      const double d = arcs_[k].cost - ui - v_[j];
      const int key = room_[j] > 0 ? j : j + full;
      if (d < best_d || (d == best_d && key < best_key)) {
        best = j;
        best_d = d;
        best_key = key;
      }
    }
    if (room_[best] > 0) {
      u_[root] += best_d;
      const int moved = best < cols_ ? std::min(left_[root], room_[best]) : left_[root];
      if (best < cols_) {
        add_load(root, best, moved);
        room_[best] -= moved;
      }
      left_[root] -= moved;
      return;
    }
  }
  touched_.clear();
  settled_.clear();
  seen_rows_.clear();
  heap_.clear();
  const auto later = std::greater<std::pair<double, int>>();
  auto reach = [&](int j, double d, int from) {
    if (done_[j] || !(d < dist_[j])) return;
    if (dist_[j] == kInf) touched_.push_back(j);
    dist_[j] = d;
    pred_[j] = from;
    heap_.emplace_back(d, room_[j] > 0 ? j : j + full);
    std::push_heap(heap_.begin(), heap_.end(), later);
  };
  // Row i reached at distance d, through load `via` (-1 for the root).
  auto visit = [&](int i, double d, int via) {
    row_seen_[i] = 1;
    row_dist_[i] = d;
    row_pred_[i] = via;
    seen_rows_.push_back(i);
    const double ui = u_[i];
    for (int k = start_[i]; k < start_[i + 1]; ++k) {
      const Arc& a = arcs_[k];
      reach(a.col, d + a.cost - ui - v_[a.col], i);
    }
    const int own = cols_ + i;  // row i left unmatched
    reach(own, d - ui - v_[own], i);
  };
  visit(root, 0.0, -1);
  int sink = -1;
  double base = 0.0;  // distance of the last column settled
  for (;;) {
    // The root's own column is always within reach, so the heap never runs dry first.
    int j = -1;
    while (!heap_.empty()) {
      std::pop_heap(heap_.begin(), heap_.end(), later);
      const auto [d, key] = heap_.back();
      heap_.pop_back();
      const int c = key >= full ? key - full : key;
      if (!done_[c] && d == dist_[c]) {
        j = c;
        break;
      }
    }
    done_[j] = 1;
    settled_.push_back(j);
    base = dist_[j];
    if (room_[j] > 0) {
      sink = j;
      break;
    }
    for (int l = head_[j]; l >= 0; l = loads_[l].next)
      if (!row_seen_[loads_[l].row]) visit(loads_[l].row, base, l);
  }
  // As many members as the path carries: what the root has left, the sink's room, and the
  // members each row on the way gives up.
  int moved = left_[root];
  if (sink < cols_) moved = std::min(moved, room_[sink]);
  for (int j = sink;;) {
    const int r = pred_[j];
    if (r == root) break;
    const Load& l = loads_[row_pred_[r]];
    moved = std::min(moved, l.count);
    j = l.col;
  }
  // Potentials: reduced costs stay non-negative, and zero on every matched pair.
  for (int i : seen_rows_) {
    u_[i] += base - row_dist_[i];
    row_seen_[i] = 0;
  }
  for (int j : settled_) v_[j] -= base - dist_[j];
  // Flip the path.
  for (int j = sink;;) {
    const int r = pred_[j];
    if (j < cols_) add_load(r, j, moved);
    if (r == root) break;
    const int l = row_pred_[r];
    j = loads_[l].col;
    if ((loads_[l].count -= moved) == 0) {
      int* link = &head_[j];
      while (*link != l) link = &loads_[*link].next;
      *link = loads_[l].next;
      free_loads_.push_back(l);
    }
  }
  left_[root] -= moved;
  if (sink < cols_) room_[sink] -= moved;
  for (int j : touched_) {
    dist_[j] = kInf;
    done_[j] = 0;
  }
}

}  // namespace orv::tracker
