// Substituting a variable out of a two-variable equality moves its bounds
// onto the variable that stays. When that one is integer the moved bounds
// are rounded inward; rounded by the side of the substituted variable's
// bound they came from, they went outward whenever the coefficients have the
// same sign, so the kept range let the substituted variable leave its
// bounds: a root point outside them ("infeasible"), or a node relaxation
// whose point breaks the substituted bound, and the search ended -1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/linear_mip_case.h"
#include "support/solution_check.h"

namespace {

constexpr double kInf = 1e30;

TEST(SubstitutionIntegerBounds, SearchReachesTheOptimum) {
  // min -4 x0 + 1.5 x1 s.t. -2 x0 - x1 = 0.5, x0 + x1 <= 1, x0 in [0, 4]
  // integer, -3 <= x1 <= 1.5: x1 >= -3 allows x0 <= 1.25, so the optimum is
  // -7.75 at (1, -2.5); the outward bound let x0 reach 2 and x1 -4.5.
  const linmip::Case cut_off_by_the_continuous_bound = {"kept integer, continuous bound",
                                                        {0, -3},
                                                        {4, 1.5},
                                                        {1, 0},
                                                        {-4, 1.5},
                                                        {0.5, -kInf},
                                                        {0.5, 1},
                                                        {{0, 0, -2}, {0, 1, -1}, {1, 0, 1}, {1, 1, 1}},
                                                        {},
                                                        -7.75};
  // min 4 x0 - 3 x1 + 3 x2 + 3 x3 s.t. 2 x1 + 4 x2 = 0,
  // 2 x0 + 3 x1 + 3 x2 + 3 x3 >= -0.5, x0 in [2, 4] and x1 in [-3, -1]
  // integer, x2 binary, -1 <= x3 <= 0: x1 <= -1 forces x2 = 1 and x1 = -2,
  // optimum 15.5 at (2, -2, 1, -0.5); the relaxation let x2 reach 0.
  const linmip::Case forced_by_the_integer_bound = {"kept binary, integer bound",
                                                    {2, -3, 0, -1},
                                                    {4, -1, 1, 0},
                                                    {1, 1, 2, 0},
                                                    {4, -3, 3, 3},
                                                    {0, -0.5},
                                                    {0, kInf},
                                                    {{0, 1, 2}, {0, 2, 4}, {1, 0, 2}, {1, 1, 3}, {1, 2, 3}, {1, 3, 3}},
                                                    {},
                                                    15.5};
  std::vector<linmip::Case> cases;
  for (const linmip::Case& base : {cut_off_by_the_continuous_bound, forced_by_the_integer_bound}) {
    for (const int method : {1, 2, 4}) {
      linmip::Case k = base;
      k.name += ", mip_method " + std::to_string(method);
      k.mipMethod = method;
      cases.push_back(k);
    }
  }
  for (const linmip::Case& k : cases) {
    SCOPED_TRACE(k.name);
    check::Answer ans;
    const int rc = linmip::solve(k, &ans);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(check::answerIsOptimal(linmip::problem(k), ans, k.fstar, 1e-6));
  }
}

}  // namespace
