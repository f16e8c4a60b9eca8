// The hybrid search on a convex model by callbacks, with quasi-Newton
// Hessians. A node's master runs out along a ray (x2 near -3e10) and the
// node's NLP relaxation was started from that point: the objective's scale,
// taken from the gradient there, made the interior point stop "optimal" far
// from the optimum, with a bound above the incumbent. The root's bound rose
// past the incumbent and the search ended -403 with the optimum in hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

// min -x0 - 5 x1 - 1.5 x2 + 2 (x0 + 2 x1 + x2 + 0.5)^2 + (2 x0 + x1 + x3 + 1)^2
// s.t. -11 <= -4 x0 <= -6; x0 in [-1, 2], x1 in [2, 5] integer, x2 <= 0,
// x3 in [-3, 2.5]. Optimum 13.46875 at (2, 2, -6.125, -3).
int evaluate(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  const double u = x[0] + 2 * x[1] + x[2] + 0.5, v = 2 * x[0] + x[1] + x[3] + 1;
  if (rq->type == EVALFC || rq->type == EVALFCGA) {
    *rs->obj = -x[0] - 5 * x[1] - 1.5 * x[2] + 2 * u * u + v * v;
    rs->c[0] = -4 * x[0];
  }
  if (rq->type == EVALGA || rq->type == EVALFCGA) {
    rs->objGrad[0] = -1 + 4 * u + 4 * v;
    rs->objGrad[1] = -5 + 8 * u + 2 * v;
    rs->objGrad[2] = -1.5 + 4 * u;
    rs->objGrad[3] = 2 * v;
    rs->jac[0] = -4.0;
  }
  return 0;
}

check::Problem problem() {
  const double inf = check::kInf;
  check::Problem pb = check::fromTerms(4, {-1, 2, -inf, -3}, {2, 5, 0, 2.5}, {-11}, {-6}, 1.5, {5, 1, 0.5, 2},
                                       {{-1, 0, 0, 6.0},
                                        {-1, 1, 1, 9.0},
                                        {-1, 2, 2, 2.0},
                                        {-1, 3, 3, 1.0},
                                        {-1, 0, 1, 12.0},
                                        {-1, 0, 2, 4.0},
                                        {-1, 1, 2, 8.0},
                                        {-1, 0, 3, 4.0},
                                        {-1, 1, 3, 2.0}},
                                       {{0, 0, -4.0}}, {});
  pb.types = {1, 1, 0, 0};
  return pb;
}

TEST(HybridRayStart, NodeRelaxationAfterAnUnboundedMasterIsSolved) {
  for (const int hessopt : {2, 3}) {
    for (const int presolve : {0, 1}) {
      SCOPED_TRACE("hessopt " + std::to_string(hessopt) + ", presolve " + std::to_string(presolve));
      ModelFixture mf;
      const double lo[4] = {-1, 2, -UM_INFBOUND, -3}, up[4] = {2, 5, 0, 2.5};
      const int types[4] = {1, 1, 0, 0};
      const double start[4] = {-1, 2, 0, -2.25};
      ASSERT_EQ(UM_add_vars(mf, 4, nullptr), 0);
      ASSERT_EQ(UM_set_var_lobnds_all(mf, lo), 0);
      ASSERT_EQ(UM_set_var_upbnds_all(mf, up), 0);
      ASSERT_EQ(UM_set_var_types_all(mf, types), 0);
      ASSERT_EQ(UM_set_var_primal_init_values_all(mf, start), 0);
      mf.addCon(-11, -6);
      const int rows[1] = {0};
      UMCB* cb = nullptr;
      ASSERT_EQ(UM_add_eval_callback(mf, 1, 1, rows, evaluate, &cb), 0);
      const int gradVars[4] = {0, 1, 2, 3};
      const int jacRows[1] = {0}, jacVars[1] = {0};
      ASSERT_EQ(UM_set_cb_grad(mf, cb, 4, gradVars, 1, jacRows, jacVars, evaluate), 0);
      ASSERT_EQ(UM_set_cb_hess(mf, cb, 0, nullptr, nullptr, evaluate), 0);
      ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", 2), 0);
      ASSERT_EQ(UM_set_int_param_by_name(mf, "hessopt", hessopt), 0);
      ASSERT_EQ(UM_set_int_param_by_name(mf, "presolve", presolve), 0);
      ASSERT_EQ(UM_set_int_param_by_name(mf, "numthreads", 1), 0);
      EXPECT_EQ(UM_solve(mf), 0);
      EXPECT_TRUE(check::answerIsOptimal(problem(), check::readAnswer(mf, 4, 1, false), 13.46875, 1e-6));
    }
  }
}

}  // namespace
