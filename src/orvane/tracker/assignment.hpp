// Minimum-cost assignment of rows to columns with a cost limit.
//
// A pair whose cost is above the limit is never matched, and a match is made only where it
// pays against leaving both sides unmatched at the limit's price: the solver minimises
// sum(cost - limit) over the matched pairs. It works on the admissible pairs alone: each row
// also has a private "unmatched" column at zero cost, and rows are added one at a time by
// shortest augmenting paths (Jonker-Volgenant with row and column potentials, Dijkstra on a
// heap). A search stops at the first free column it reaches, so its cost follows the pairs it
// looks at, not the size of the problem: a long chain of overlapping boxes costs little more
// per row than a few separate ones. Scratch buffers live in the solver and are reused.
#pragma once

#include <utility>
#include <vector>

namespace orv::tracker {

struct AssignmentEdge {
  int row, col;
  double cost;
};

class AssignmentSolver {
 public:
  // cost: rows x cols, row-major. On return row_match[i] is the column of row i or -1, and
  // col_match[j] the row of column j or -1.
  void solve(const double* cost, int rows, int cols, double limit, std::vector<int>& row_match,
             std::vector<int>& col_match);
  // The same on the admissible pairs alone (each pair at most once); every pair not listed,
  // and every listed one above the limit, is inadmissible.
  void solve_sparse(const std::vector<AssignmentEdge>& edges, int rows, int cols, double limit,
                    std::vector<int>& row_match, std::vector<int>& col_match);

 private:
  struct Arc {
    int col;
    double cost;  // cost - limit, below zero
  };
  // Adds `root` to the matching along a shortest augmenting path; columns from cols_ on are
  // the rows' unmatched columns.
  void augment(int root);

  int cols_ = 0;
  std::vector<AssignmentEdge> edges_;
  std::vector<int> start_, fill_;
  std::vector<Arc> arcs_;
  std::vector<double> u_, v_, dist_;
  std::vector<int> row_col_, col_row_, pred_, touched_, settled_;
  std::vector<char> done_;
  std::vector<std::pair<double, int>> heap_;
};

}  // namespace orv::tracker
