// A node relaxation of the tree search is presolved with continuous types,
// and the bounds presolve leaves become the node's bounds. Substituting an
// integer variable out of an equality can leave another column empty; fixing
// that column where its cost points holds for the relaxation's optimum only,
// and as node bounds it cut off every integer point: the search ended -1 at
// or away from the optimum.
#include <gtest/gtest.h>

#include <vector>

#include "support/linear_mip_case.h"
#include "support/solution_check.h"

namespace {

constexpr double kInf = 1e30;

TEST(NodeRelaxationEmptyColumn, SearchReachesTheOptimum) {
  const std::vector<linmip::Case> cases = {
      // min 4 x0 - 5 x1 s.t. 4 x0 - x1 = -8, x0 in {-2, -1}, x1 binary: only
      // (-2, 0) is feasible; the relaxation fixed x1 at 1.
      {"one feasible point",
       {-2, 0},
       {-1, 1},
       {1, 2},
       {4, -5},
       {-8},
       {-8},
       {{0, 0, 4}, {0, 1, -1}},
       {-1.25, 1},
       -8.0,
       0,
       1,
       1,
       1},
      // x1 = 0 forces x2 = -1 through the equality; the relaxation fixed x2
      // at -3, which no integer x1 allows. Optimum -7.25 at (0, 0, -1, 1, -2, -2.5).
      {"fixing against an equality",
       {0, -1, -3, 0, -2, -3},
       {1, 0, -1, 1, 3.5, 1},
       {1, 1, 1, 2, 0, 0},
       {-2, 5, 2, 2, 0.5, 2.5},
       {-1, 2, -1},
       {-1, kInf, 2},
       {{0, 1, -3}, {0, 2, 1}, {1, 1, -1}, {1, 2, -3}, {2, 0, -2}, {2, 3, 4}, {2, 5, 2}},
       {},
       -7.25,
       1,
       1,
       1,
       1},
  };
  for (const linmip::Case& k : cases) {
    SCOPED_TRACE(k.name);
    check::Answer ans;
    const int rc = linmip::solve(k, &ans);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(check::answerIsOptimal(linmip::problem(k), ans, k.fstar, 1e-6));
  }
}

}  // namespace
