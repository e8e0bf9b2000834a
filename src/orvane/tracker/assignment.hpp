// Minimum-cost assignment of rows to columns with a cost limit.
//
// A pair whose cost is above the limit is never matched, and a match is made only where it
// pays against leaving both sides unmatched at the limit's price: the solver minimises
// sum(cost - limit) over the matched pairs. The rows and columns joined by admissible pairs
// fall into independent groups, each solved exactly by shortest augmenting paths
// (Jonker-Volgenant / Hungarian with potentials), so sparse overlap matrices cost little.
// Scratch buffers live in the solver and are reused from call to call.
#pragma once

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
  // The same on the admissible pairs alone (each pair at most once, cost <= limit); every
  // pair not listed is inadmissible.
  void solve_sparse(const std::vector<AssignmentEdge>& edges, int rows, int cols, double limit,
                    std::vector<int>& row_match, std::vector<int>& col_match);

 private:
  int find(int x);
  void solve_dense(int n, int m);  // on dense_ (n <= m), result in assign_

  std::vector<AssignmentEdge> edges_;
  std::vector<int> parent_, group_of_, local_;
  std::vector<int> group_rows_, group_cols_, group_edges_;
  std::vector<int> row_fill_, col_fill_, edge_fill_;
  std::vector<int> order_rows_, order_cols_, order_edges_;
  std::vector<double> dense_;
  std::vector<double> u_, v_, minv_;
  std::vector<int> p_, way_, assign_;
  std::vector<char> active_, used_;
};

}  // namespace orv::tracker
