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

class AssignmentSolver {
 public:
  // cost: rows x cols, row-major. On return row_match[i] is the column of row i or -1, and
  // col_match[j] the row of column j or -1.
  void solve(const double* cost, int rows, int cols, double limit, std::vector<int>& row_match,
             std::vector<int>& col_match);

 private:
  int find(int x);
  void solve_dense(int n, int m);  // on dense_ (n <= m), result in assign_

  std::vector<int> parent_;
  std::vector<int> group_rows_, group_cols_;
  std::vector<char> active_;
  std::vector<int> row_group_start_, col_fill_, group_order_rows_, group_order_cols_;
  std::vector<int> group_of_;
  std::vector<double> dense_;
  std::vector<double> u_, v_, minv_;
  std::vector<int> p_, way_, assign_;
  std::vector<char> used_;
};

}  // namespace orv::tracker
