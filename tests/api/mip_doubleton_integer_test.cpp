// A doubleton equality that eliminates a continuous variable moves its
// bounds onto an integer partner. When the two coefficients have the same
// sign, the bound from the continuous variable's lower bound is an upper
// bound of the integer one: rounding it up (as a lower bound would be) let
// the partner reach a value the dropped bound forbids, and the hybrid
// search's master LP of the root became infeasible.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

constexpr double kInf = UM_INFBOUND;

// x0 in [1, 2] integer, x1 >= 0, x2 free; x0 + x2 >= 1, -3 x0 - x1 = -4.5:
// x1 = 4.5 - 3 x0 >= 0 leaves x0 = 1, so x = (1, 1.5, 0).
const std::vector<double> kLo = {1, 0, -kInf}, kUp = {2, kInf, kInf};
const std::vector<double> kRowLo = {1, -4.5}, kRowUp = {kInf, -4.5};
const std::vector<check::Entry> kRows = {{0, 0, 1}, {0, 2, 1}, {1, 0, -3}, {1, 1, -1}};

struct Goal {
  const char* name;
  int goal;                  // UM_set_obj_goal: 0 minimise, 1 maximise
  std::vector<double> c;     // objective
  double fstar;
};

int evaluate(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const Goal& g = *static_cast<const Goal*>(user);
  const double* x = rq->x;
  if (rq->type == EVALFC || rq->type == EVALFCGA) {
    *rs->obj = g.c[0] * x[0] + g.c[1] * x[1] + g.c[2] * x[2];
    rs->c[0] = x[0] + x[2];
    rs->c[1] = -3.0 * x[0] - x[1];
  }
  if (rq->type == EVALGA || rq->type == EVALFCGA) {
    for (int j = 0; j < 3; ++j) rs->objGrad[j] = g.c[j];
    rs->jac[0] = 1.0;   // row 0, x0
    rs->jac[1] = 1.0;   // row 0, x2
    rs->jac[2] = -3.0;  // row 1, x0
    rs->jac[3] = -1.0;  // row 1, x1
  }
  return 0;
}

TEST(MipDoubletonInteger, PresolveKeepsTheEliminatedBound) {
  const std::vector<Goal> goals = {{"maximise", 1, {2, -1.5, -1.5}, -0.25}, {"minimise", 0, {-2, 1.5, 1.5}, 0.25}};
  for (const Goal& g : goals) {
    for (const int method : {1, 2, 4}) {
      SCOPED_TRACE(std::string(g.name) + ", mip_method " + std::to_string(method));
      ModelFixture mf;
      ASSERT_EQ(UM_add_vars(mf, 3, nullptr), 0);
      ASSERT_EQ(UM_set_var_lobnds_all(mf, kLo.data()), 0);
      ASSERT_EQ(UM_set_var_upbnds_all(mf, kUp.data()), 0);
      ASSERT_EQ(UM_set_var_type(mf, 0, 1), 0);
      for (int i = 0; i < 2; ++i) mf.addCon(kRowLo[i], kRowUp[i]);
      ASSERT_EQ(UM_set_obj_goal(mf, g.goal), 0);
      UMCB* cb = nullptr;
      const int rows[] = {0, 1};
      const int gradVars[] = {0, 1, 2};
      const int jacRows[] = {0, 0, 1, 1}, jacVars[] = {0, 2, 0, 1};
      ASSERT_EQ(UM_add_eval_callback(mf, 1, 2, rows, evaluate, &cb), 0);
      ASSERT_EQ(UM_set_cb_user_params(mf, cb, const_cast<Goal*>(&g)), 0);
      ASSERT_EQ(UM_set_cb_grad(mf, cb, 3, gradVars, 4, jacRows, jacVars, evaluate), 0);
      ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", method), 0);
      ASSERT_EQ(UM_set_int_param_by_name(mf, "presolve", 1), 0);
      ASSERT_EQ(UM_set_int_param_by_name(mf, "numthreads", 1), 0);
      EXPECT_EQ(UM_solve(mf), 0);
      check::Problem pb =
          check::fromTerms(3, kLo, kUp, kRowLo, kRowUp, 0.0, g.c, {}, kRows, {}, g.goal == 1);
      pb.types = {1, 0, 0};
      EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(mf, 3, 2, false), g.fstar, 1e-6));
    }
  }
}

}  // namespace
