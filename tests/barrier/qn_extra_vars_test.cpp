// Dense quasi-Newton Hessians with the barrier's own extra variables
// (penalty and relaxation variables): their diagonal entries lie beyond the
// dense pattern of the user's variables, and the folded bound rows of those
// variables write there.
#include <gtest/gtest.h>

#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/terms_model.h"
#include "ulmora.h"

namespace {

// min x0^2 + x1^2 + x0 x1 - 2 x0 - 4 x1 s.t. x0 + x1 <= 1.5, x0 - x1 = -0.5,
// 0 <= x0, x1 <= 3. Optimum x = (0.5, 1), f = -3.25, the inequality active.
terms::Model smallQp() {
  terms::Model md;
  md.n = 2;
  md.xlo = {0, 0};
  md.xup = {3, 3};
  md.clo = {-check::kInf, -0.5};
  md.cup = {1.5, -0.5};
  md.objLin = {-2, -4};
  md.objQuad = {{0, 0, 0, 1}, {0, 1, 1, 1}, {0, 0, 1, 1}};
  md.rowLin = {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, -1}};
  return md;
}

TEST(BarrierQuasiNewtonExtraVars, PenaltyAndRelaxationVariablesWithBoundRowsFolded) {
  struct Case {
    const char* name;
    int hessopt, penaltycons, relaxcons;
  };
  const Case cases[] = {
      {"bfgs, all rows penalised", 2, 2, 0},
      {"sr1, all rows penalised", 3, 2, 0},
      {"bfgs, equalities relaxed", 2, 0, 1},
      {"sr1, equalities penalised", 3, 3, 0},
  };
  const terms::Model md = smallQp();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ModelFixture m;
    md.load(m.ctx, true);
    ASSERT_EQ(UM_set_int_param_by_name(m, "algorithm", 1), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "hessopt", k.hessopt), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "bar_linsys", 2), 0);  // bounds folded
    ASSERT_EQ(UM_set_int_param_by_name(m, "bar_penaltycons", k.penaltycons), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "bar_relaxcons", k.relaxcons), 0);
    ASSERT_EQ(UM_solve(m), 0);
    EXPECT_TRUE(check::answerIsOptimal(md.problem(), check::readAnswer(m, md.n, md.m()), -3.25, 1e-6));
  }
}

}  // namespace
