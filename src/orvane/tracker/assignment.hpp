// Minimum-cost assignment of rows to columns with a cost limit.
//
// A pair whose cost is above the limit is never matched, and a match is made only where it
// pays against leaving both sides unmatched at the limit's price: the solver minimises
// sum(cost - limit) over the matched pairs. It works on the admissible pairs alone: each row
// also has a private "unmatched" column at zero cost, and rows are added one at a time by
// shortest augmenting paths (Jonker-Volgenant with row and column potentials, Dijkstra on a
// heap). A search stops at the first free column it reaches, and of columns at the same
// distance it takes a free one first, so its cost follows the pairs it looks at, not the size
// of the problem: a long chain of overlapping boxes costs little more per row than a few
// separate ones, and equal costs do not send every search through the whole matching.
//
// A row or column may stand for several interchangeable members (identical tracks or
// detections, whose costs are the same against everything): the search then moves as many
// members along a path as it can carry, so n identical boxes cost one search, not n.
// A pair alone in its row and its column (a tracked object apart from the others) is matched
// without a search. Scratch buffers live in the solver and are reused.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace orv::tracker {

struct AssignmentEdge {
  int row, col;
  double cost;
};

// `count` members of row `row` matched to members of column `col`.
struct AssignmentFlow {
  int row, col, count;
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
  // The same where row i stands for row_size[i] members and column j for col_size[j] (each at
  // least 1). `flows` gets the matched members, by column and, within a column, by row.
  void solve_grouped(const std::vector<AssignmentEdge>& edges, const std::vector<int>& row_size,
                     const std::vector<int>& col_size, double limit, std::vector<AssignmentFlow>& flows);

 private:
  struct Arc {
    int col;
    double cost;  // cost - limit, below zero
  };
  // Members of a row matched to a column: an entry of the column's list.
  struct Load {
    int row, col, count, next;
  };
  // Finds the pairs alone in their row and column (lone_: the row of such a column, or -1) and
  // copies the others to rest_; returns whether any are left.
  bool take_lone_pairs(const std::vector<AssignmentEdge>& edges, int rows, int cols, double limit);
  // Solves on edges; sizes null for single members. The loads hold the result.
  void run(const std::vector<AssignmentEdge>& edges, int rows, int cols, double limit, const int* row_size,
           const int* col_size);
  // Moves members of `root` into the matching along a shortest augmenting path; columns from
  // cols_ on are the rows' unmatched columns.
  void augment(int root);
  void add_load(int row, int col, int count);

  int cols_ = 0;
  std::vector<AssignmentEdge> edges_, rest_;
  std::vector<int> row_deg_, col_deg_, lone_;
  std::vector<int> start_, fill_;
  std::vector<Arc> arcs_;
  std::vector<double> u_, v_, dist_, row_dist_;
  std::vector<int> left_, room_;  // members of a row still to place; room left in a column
  std::vector<int> head_;         // first load of each column, or -1
  std::vector<Load> loads_;
  std::vector<int> free_loads_;
  std::vector<int> pred_, row_pred_, touched_, settled_, seen_rows_, pending_;
  std::vector<char> done_, row_seen_;
  std::vector<std::pair<double, int>> heap_;
};

}  // namespace orv::tracker
