// Feasibility restoration claims infeasibility only at a stationary point of
// the violation itself: where a row holds only with a bound active, the
// restoration's barrier keeps the variable off that bound by about mu, and a
// stationary point of that barrier problem leaves a violation that falls
// with mu.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;

// min -1.5 x0 - 2 x1 + 2.5 x2 + 0.5 x5
// s.t. -x3 >= r, x2 + 0.5 exp(x5 - 0.5) <= 5, -3.5 <= x3 <= 0,
// x0 <= 3, x1, x2, x4 free, x3 >= -2.5, x5 >= 0.5, all through one callback.
// With r = 2.5 the row pins x3 to its bound -2.5 and the model is unbounded
// (x2 -> -inf); with r = 3 it is infeasible by 0.5.
int evalAll(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  const double e = 0.5 * std::exp(x[5] - 0.5);
  if (rq->type == EVALFC || rq->type == EVALFCGA) {
    *rs->obj = -1.5 * x[0] - 2.0 * x[1] + 2.5 * x[2] + 0.5 * x[5];
    rs->c[0] = -x[3];
    rs->c[1] = x[2] + e;
    rs->c[2] = x[3];
    if (rq->type == EVALFC) return 0;
  }
  if (rq->type == EVALGA || rq->type == EVALFCGA) {
    // Objective pattern 0, 1, 2, 5; Jacobian (0, 3), (1, 2), (1, 5), (2, 3).
    rs->objGrad[0] = -1.5;
    rs->objGrad[1] = -2.0;
    rs->objGrad[2] = 2.5;
    rs->objGrad[3] = 0.5;
    rs->jac[0] = -1.0;
    rs->jac[1] = 1.0;
    rs->jac[2] = e;
    rs->jac[3] = 1.0;
    return 0;
  }
  const double h = e * (rq->lambda != nullptr ? rq->lambda[1] : 0.0);
  if (rs->hess != nullptr) rs->hess[0] = h;
  if (rs->hessVec != nullptr) rs->hessVec[5] = h * rq->vec[5];
  return 0;
}

struct Case {
  double r;
  bool feasible;
};

class RestorationPinnedBound : public ::testing::TestWithParam<Case> {};

TEST_P(RestorationPinnedBound, ClaimsInfeasibilityOnlyWhereNoPointIsFeasible) {
  const Case cs = GetParam();
  const std::vector<double> xlo{-kInf, -kInf, -kInf, -2.5, -kInf, 0.5};
  const std::vector<double> xup{3.0, kInf, kInf, kInf, kInf, kInf};
  const std::vector<double> clo{cs.r, -kInf, -3.5}, cup{kInf, 5.0, 0.0};
  if (cs.feasible) {
    // A feasible point, checked from the model's data.
    check::Problem p;
    p.n = 6;
    p.m = 3;
    p.xlo = xlo;
    p.xup = xup;
    p.clo = clo;
    p.cup = cup;
    p.values = [](const double* x, double* f, double* c) {
      *f = -1.5 * x[0] - 2.0 * x[1] + 2.5 * x[2] + 0.5 * x[5];
      c[0] = -x[3];
      c[1] = x[2] + 0.5 * std::exp(x[5] - 0.5);
      c[2] = x[3];
    };
    check::Answer at;
    at.x = {3.0, 3.0, 3.0, -2.5, -1.0, 0.5};
    EXPECT_LE(check::checkAnswer(p, at).primal, 1e-12);
  }

  ModelFixture f(6, 3);
  for (int j = 0; j < 6; ++j) {
    if (xlo[j] > -kInf) {
      ASSERT_EQ(UM_set_var_lobnd(f, j, xlo[j]), 0);
    }
    if (xup[j] < kInf) {
      ASSERT_EQ(UM_set_var_upbnd(f, j, xup[j]), 0);
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (clo[i] > -kInf) {
      ASSERT_EQ(UM_set_con_lobnd(f, i, clo[i]), 0);
    }
    if (cup[i] < kInf) {
      ASSERT_EQ(UM_set_con_upbnd(f, i, cup[i]), 0);
    }
  }
  UMCB* cb = nullptr;
  const int cons[] = {0, 1, 2};
  ASSERT_EQ(UM_add_eval_callback(f, 1, 3, cons, &evalAll, &cb), 0);
  const int objVars[] = {0, 1, 2, 5};
  const int jacRows[] = {0, 1, 1, 2}, jacVars[] = {3, 2, 5, 3};
  ASSERT_EQ(UM_set_cb_grad(f, cb, 4, objVars, 4, jacRows, jacVars, &evalAll), 0);
  const int hessVars[] = {5};
  ASSERT_EQ(UM_set_cb_hess(f, cb, 1, hessVars, hessVars, &evalAll), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 2), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "hessopt", 6), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", 0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "maxit", 500), 0);
  const int rc = UM_solve(f);
  const bool claimed = rc == UM_RC_INFEASIBLE || rc == UM_RC_INFEAS_NO_IMPROVE;
  EXPECT_EQ(claimed, !cs.feasible) << rc << "\n" << f.out.text;
}

INSTANTIATE_TEST_SUITE_P(Rows, RestorationPinnedBound, ::testing::Values(Case{2.5, true}, Case{3.0, false}));

}  // namespace
