// Jump values of one variable against hand-worked piecewise-linear costs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/local_search/jump_move.h"
#include "mip/local_search/problem.h"

using ulmora::kLsInfinity;

namespace {

// Builds one-variable problems and checks the value that JumpMove picks: the leftmost minimiser of
// the weighted row violation within the bounds. The first test runs a table over bounds, row types
// and rounding, the second lets two rows conflict and shifts the balance by a weight. In both,
// variables and rows come first, then set_occurence and reset_incumbent, and only then the
// JumpMove.
struct JumpCase {
  std::string name;
  int type;
  double lb, ub;
  bool hasRow;
  ulmora::RowType rowType;
  double coefficient, rhs;
  double x;
  double expected;
};

}  // namespace

TEST(JumpMove, JumpValuesOfSingleVariables) {
  const double M = kLsInfinity;
  // The two cases with 3 + 1 ulp differ only in the type: plain rounding up would turn the integer
  // one into 4, so 3 shows that rounding tolerates a tiny excess, while the continuous value is
  // kept to the last bit.
  const std::vector<JumpCase> cases = {
      {"no row, at lb: ub", 0, 0, 10, false, ulmora::kRowUpper, 0, 0, 0, 10},
      {"no row, at ub: lb", 0, 0, 10, false, ulmora::kRowUpper, 0, 0, 10, 0},
      {"no row, inside: lb", 0, 0, 10, false, ulmora::kRowUpper, 0, 0, 5, 0},
      {"free, no row: keeps its value", 0, -M, M, false, ulmora::kRowUpper, 0, 0, 2.5, 2.5},
      {"y <= 4 at 7: leftmost feasible value", 0, 0, 10, true, ulmora::kRowUpper, 1, 4, 7, 0},
      {"y <= 4 at 7, no lower bound: 4", 0, -M, 10, true, ulmora::kRowUpper, 1, 4, 7, 4},
      {"y >= 4 at 1: 4", 0, 0, 10, true, ulmora::kRowLower, 1, 4, 1, 4},
      {"integer 2y >= 7 at 1: 3.5 rounds up to 4", 1, 0, 10, true, ulmora::kRowLower, 2, 7, 1, 4},
      {"integer y >= 3 + 1 ulp at 0: 3", 1, 0, 10, true, ulmora::kRowLower, 1, 3.0000000000000004, 0, 3},
      {"continuous y >= 3 + 1 ulp at 0: kept", 0, 0, 10, true, ulmora::kRowLower, 1, 3.0000000000000004, 0,
       3.0000000000000004},
      // The feasible set starts beyond ub: no breakpoint there, the cost
      // falls up to ub.
      {"y >= 5 with ub 3 at 1: ub", 0, 0, 3, true, ulmora::kRowLower, 1, 5, 1, 3},
      {"-y <= -4 at 1: 4", 0, 0, 10, true, ulmora::kRowUpper, -1, -4, 1, 4},
      {"equality y = 6 at 0: 6", 0, 0, 10, true, ulmora::kRowEqual, 1, 6, 0, 6},
  };
  for (const JumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    ulmora::LocalSearchParameters params;
    params.initialPoint = {c.x};
    ulmora::Problem problem(params);
    problem.add_variable(c.type, c.lb, c.ub, 0.0);
    problem.values[0] = c.x;
    if (c.hasRow) {
      const long row = static_cast<long>(problem.add_constraint(c.rowType, c.rhs));
      problem.add_variable_to_constraint(0, c.coefficient, row);
    }
    problem.set_occurence(1);
    problem.reset_incumbent();
    ulmora::JumpMove jump(problem);
    EXPECT_EQ(jump.update_value(0), c.expected);
    EXPECT_EQ(jump.moves[0].value, c.expected);
    // The stored score is 0 after update_value even when the jump repairs a row, as from 1 to 4
    // for y >= 4.
    EXPECT_EQ(jump.moves[0].score, 0.0);
  }
}

TEST(JumpMove, WeightsDecideBetweenConflictingRows) {
  // y in [0, 10], y <= 2 with weight 1 and y >= 6 with weight 3, at 0: the
  // cost 1*max(y-2,0) + 3*max(6-y,0) is least at 6.
  ulmora::LocalSearchParameters params;
  ulmora::Problem problem(params);
  problem.add_variable(0, 0, 10, 0.0);
  problem.add_variable_to_constraint(0, 1.0, static_cast<long>(problem.add_constraint(ulmora::kRowUpper, 2)));
  problem.add_variable_to_constraint(0, 1.0, static_cast<long>(problem.add_constraint(ulmora::kRowLower, 6)));
  problem.set_occurence(1);
  problem.reset_incumbent();
  ulmora::JumpMove jump(problem);
  EXPECT_EQ(jump.update_value(0), 2.0);  // equal weights: the cost is flat on [2, 6], leftmost minimiser
  // With equal weights the cost is 4 at both 2 and 6. With weight 3 it is 3 * 4 = 12 at 2 and
  // still 4 at 6. The same JumpMove is used again, so weights must be read at each update.
  problem.constraints[1].weight = 3.0;
  EXPECT_EQ(jump.update_value(0), 6.0);
}
