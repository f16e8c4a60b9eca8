// The interior point's stall tests (negligible steps, negligible objective
// changes) count each accepted iterate once: the stop test that runs again
// on one iterate, after new multipliers or a reset of mu, must not take it
// for several iterates that did not move.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;

// max -59.125 x0 s.t. 2 x0 - (-0.5 x0 - 1.5)^2 - 1.5 (1 - 3 x0)^2 >= -11.9375,
// x0 = -0.5, x0 <= 3, x1 in [-2.5, 1]. The equality fixes x0, where the
// first row is active; x1 appears nowhere, so every feasible point has the
// objective 29.5625 and only the multipliers have to settle.
int evalAll(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double x0 = rq->x[0];
  const double a = -0.5 * x0 - 1.5, b = 1.0 - 3.0 * x0;
  if (rq->type == EVALFC || rq->type == EVALFCGA) {
    *rs->obj = -59.125 * x0;
    rs->c[0] = 2.0 * x0 - a * a - 1.5 * b * b;
    rs->c[1] = x0;
    if (rq->type == EVALFC) return 0;
  }
  if (rq->type == EVALGA || rq->type == EVALFCGA) {
    rs->objGrad[0] = -59.125;
    rs->jac[0] = 2.0 + a + 9.0 * b;
    rs->jac[1] = 1.0;
    return 0;
  }
  const double h = -27.5 * (rq->lambda != nullptr ? rq->lambda[0] : 0.0);
  if (rs->hess != nullptr) rs->hess[0] = h;
  if (rs->hessVec != nullptr) rs->hessVec[0] = h * rq->vec[0];
  return 0;
}

check::Problem problem() {
  check::Problem p;
  p.n = 2;
  p.m = 2;
  p.xlo = {-kInf, -2.5};
  p.xup = {3.0, 1.0};
  p.clo = {-11.9375, -0.5};
  p.cup = {kInf, -0.5};
  p.maximise = true;
  p.values = [](const double* x, double* f, double* c) {
    const double a = -0.5 * x[0] - 1.5, b = 1.0 - 3.0 * x[0];
    *f = -59.125 * x[0];
    c[0] = 2.0 * x[0] - a * a - 1.5 * b * b;
    c[1] = x[0];
  };
  p.derivatives = [](const double* x, double* g, std::vector<check::Entry>* jac) {
    g[0] = -59.125;
    g[1] = 0.0;
    jac->push_back({0, 0, 9.5 - 27.5 * x[0]});
    jac->push_back({1, 0, 1.0});
  };
  return p;
}

TEST(IpStallProgress, ConstantObjectiveWithSettlingMultipliersEndsOptimal) {
  ModelFixture f(2, 2);
  const check::Problem p = problem();
  for (int j = 0; j < 2; ++j) {
    if (p.xlo[j] > -kInf) {
      ASSERT_EQ(UM_set_var_lobnd(f, j, p.xlo[j]), 0);
    }
    ASSERT_EQ(UM_set_var_upbnd(f, j, p.xup[j]), 0);
  }
  ASSERT_EQ(UM_set_con_lobnd(f, 0, p.clo[0]), 0);
  ASSERT_EQ(UM_set_con_lobnd(f, 1, p.clo[1]), 0);
  ASSERT_EQ(UM_set_con_upbnd(f, 1, p.cup[1]), 0);
  ASSERT_EQ(UM_set_obj_goal(f, 1), 0);
  const double x0[] = {2.25, 1.0};
  ASSERT_EQ(UM_set_var_primal_init_values_all(f, x0), 0);
  UMCB* cb = nullptr;
  const int cons[] = {0, 1};
  ASSERT_EQ(UM_add_eval_callback(f, 1, 2, cons, &evalAll, &cb), 0);
  const int objVars[] = {0};
  const int jacRows[] = {0, 1}, jacVars[] = {0, 0};
  ASSERT_EQ(UM_set_cb_grad(f, cb, 1, objVars, 2, jacRows, jacVars, &evalAll), 0);
  const int hessVars[] = {0};
  ASSERT_EQ(UM_set_cb_hess(f, cb, 1, hessVars, hessVars, &evalAll), 0);
  // Interior/CG with a BFGS Hessian, as the user gave the model.
  ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 2), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "hessopt", 2), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", 0), 0);
  ASSERT_EQ(UM_solve(f), 0) << f.out.text;
  EXPECT_TRUE(check::answerIsOptimal(p, check::readAnswer(f, 2, 2), 29.5625, 1e-8));
}

}  // namespace
