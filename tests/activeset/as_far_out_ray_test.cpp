// Active-set runs on unbounded models given through callbacks, whose
// iterates run out along a ray to 1e19 and beyond: the LP's trust box there
// is wider than the simplex engine takes, and the rows round past their
// bounds. The run passes objrange on a feasible point, or ends "unbounded
// or infeasible" after feasible iterates; never at the iteration limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/model_fixture.h"
#include "ulmora.h"

namespace {

// max x1 + 2 x3 - 3 x4 + 3 x5 s.t. 2 x1 - 4 x6 = 11, 3 x1 + 4 x4 <= 8.5,
// -2 x0 - 2 x5 >= -3; x2 >= 2.5, x3 >= -0.5, x4 in [-1, 1.5], x6 >= -3.5.
// Unbounded along d = e3 and along x5 = -x0 growing.
constexpr int kLpN = 7, kLpM = 3;
constexpr double kLpC[kLpN] = {0.0, 1.0, 0.0, 2.0, -3.0, 3.0, 0.0};
constexpr double kLpA[kLpM][kLpN] = {{0, 2, 0, 0, 0, 0, -4}, {0, 3, 0, 0, 4, 0, 0}, {-2, 0, 0, 0, 0, -2, 0}};

int lpBlock(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  if (rq->type == EVALFC || rq->type == EVALFCGA) {
    if (rs->obj != nullptr) {
      *rs->obj = 0.0;
      for (int j = 0; j < kLpN; ++j) *rs->obj += kLpC[j] * x[j];
    }
    if (rs->c != nullptr)
      for (int i = 0; i < kLpM; ++i) {
        rs->c[i] = 0.0;
        for (int j = 0; j < kLpN; ++j) rs->c[i] += kLpA[i][j] * x[j];
      }
    if (rq->type == EVALFC) return 0;
  }
  if (rq->type == EVALGA || rq->type == EVALFCGA) {
    if (rs->objGrad != nullptr) std::copy(kLpC, kLpC + kLpN, rs->objGrad);
    if (rs->jac != nullptr)  // dense by rows
      for (int i = 0; i < kLpM; ++i) std::copy(kLpA[i], kLpA[i] + kLpN, rs->jac + i * kLpN);
  }
  return 0;  // no Hessian entries
}

// min 0.5 x0 - 1.5 x2 + 2 (x1 + 1)^2 + 2 exp(x0 + 0.5) s.t. 4 x1 - 3 x2 <= -2;
// x0 <= 1, x1 <= 5, x2 = 2. Unbounded along -e0.
int nlpBlock(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  const double e = 2.0 * std::exp(x[0] + 0.5);
  if (rq->type == EVALFC || rq->type == EVALFCGA) {
    if (rs->obj != nullptr) *rs->obj = 0.5 * x[0] - 1.5 * x[2] + 2.0 * (x[1] + 1.0) * (x[1] + 1.0) + e;
    if (rs->c != nullptr) rs->c[0] = 4.0 * x[1] - 3.0 * x[2];
    if (rq->type == EVALFC) return 0;
  }
  if (rq->type == EVALGA || rq->type == EVALFCGA) {
    if (rs->objGrad != nullptr) {
      rs->objGrad[0] = 0.5 + e;
      rs->objGrad[1] = 4.0 * (x[1] + 1.0);
      rs->objGrad[2] = -1.5;
    }
    if (rs->jac != nullptr) {  // the pattern's two entries, x1 and x2
      rs->jac[0] = 4.0;
      rs->jac[1] = -3.0;
    }
  }
  return 0;
}

double lpObjective(const std::vector<double>& x) {
  double f = 0.0;
  for (int j = 0; j < kLpN; ++j) f += kLpC[j] * x[j];
  return f;
}

// The rows at x from the model's data, each within rounding of its terms.
void expectLpRowsHold(const std::vector<double>& x) {
  const double lo[kLpM] = {11.0, -1e300, -3.0}, up[kLpM] = {11.0, 8.5, 1e300};
  for (int i = 0; i < kLpM; ++i) {
    double v = 0.0, size = 1.0;
    for (int j = 0; j < kLpN; ++j) {
      v += kLpA[i][j] * x[j];
      size += std::fabs(kLpA[i][j] * x[j]);
    }
    EXPECT_GE(v, lo[i] - 1e-6 * size) << "row " << i;
    EXPECT_LE(v, up[i] + 1e-6 * size) << "row " << i;
  }
  const double xLo[kLpN] = {-1e300, -1e300, 2.5, -0.5, -1.0, -1e300, -3.5};
  const double xUp[kLpN] = {1e300, 1e300, 1e300, 1e300, 1.5, 1e300, 1e300};
  for (int j = 0; j < kLpN; ++j) {
    EXPECT_GE(x[j], xLo[j] - 1e-6) << "x" << j;
    EXPECT_LE(x[j], xUp[j] + 1e-6) << "x" << j;
  }
}

TEST(AsFarOutRay, LinearModelPassesObjrangeBeyondTheEnginesBoxRange) {
  // Capped at a box of 1e15 per variable, the steps stayed at 1.7e15 and
  // 10,000 iterations reached f = 5e19, short of objrange.
  ModelFixture f(kLpN, kLpM);
  ASSERT_EQ(UM_set_var_lobnd(f, 2, 2.5), 0);
  ASSERT_EQ(UM_set_var_lobnd(f, 3, -0.5), 0);
  ASSERT_EQ(UM_set_var_lobnd(f, 4, -1.0), 0);
  ASSERT_EQ(UM_set_var_upbnd(f, 4, 1.5), 0);
  ASSERT_EQ(UM_set_var_lobnd(f, 6, -3.5), 0);
  ASSERT_EQ(UM_set_con_eqbnd(f, 0, 11.0), 0);
  ASSERT_EQ(UM_set_con_upbnd(f, 1, 8.5), 0);
  ASSERT_EQ(UM_set_con_lobnd(f, 2, -3.0), 0);
  ASSERT_EQ(UM_set_obj_goal(f, 1), 0);
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback_all(f, &lpBlock, &cb), 0);
  ASSERT_EQ(UM_set_cb_grad(f, cb, -1, nullptr, -2, nullptr, nullptr, &lpBlock), 0);
  ASSERT_EQ(UM_set_cb_hess(f, cb, 0, nullptr, nullptr, &lpBlock), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 3), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", 0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "hessopt", 1), 0);
  ASSERT_EQ(UM_solve(f), UM_RC_UNBOUNDED) << f.out.text;
  std::vector<double> x(kLpN), lambda(kLpN + kLpM);
  int status = 0;
  double obj = 0.0;
  ASSERT_EQ(UM_get_solution(f, &status, &obj, x.data(), lambda.data()), 0);
  expectLpRowsHold(x);
  EXPECT_GE(lpObjective(x), 1e20);
  EXPECT_NEAR(obj, lpObjective(x), 1e-9 * std::fabs(obj));
}

TEST(AsFarOutRay, RowsRoundingFarOutAfterFeasibleIteratesEndUnboundedOrInfeasible) {
  // Far out along the ray the row rounds past its bound; the run used to
  // end at its iteration limit, "infeasible", after feasible iterates.
  ModelFixture f(3, 1);
  ASSERT_EQ(UM_set_var_upbnd(f, 0, 1.0), 0);
  ASSERT_EQ(UM_set_var_upbnd(f, 1, 5.0), 0);
  ASSERT_EQ(UM_set_var_fxbnd(f, 2, 2.0), 0);
  ASSERT_EQ(UM_set_con_upbnd(f, 0, -2.0), 0);
  const double x0[3] = {1.0, -1.75, 2.0};
  ASSERT_EQ(UM_set_var_primal_init_values_all(f, x0), 0);
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback_all(f, &nlpBlock, &cb), 0);
  const int gv[3] = {0, 1, 2}, jc[2] = {0, 0}, jv[2] = {1, 2};
  ASSERT_EQ(UM_set_cb_grad(f, cb, 3, gv, 2, jc, jv, &nlpBlock), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 3), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", 1), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "hessopt", 6), 0);
  const int rc = UM_solve(f);
  EXPECT_TRUE(rc == UM_RC_UNBOUNDED || rc == UM_RC_UNBOUNDED_OR_INFEAS) << rc << "\n" << f.out.text;
  std::vector<double> x(3), lambda(4);
  int status = 0;
  double obj = 0.0;
  ASSERT_EQ(UM_get_solution(f, &status, &obj, x.data(), lambda.data()), 0);
  // Out along -e0, where the objective falls by 0.5 a unit.
  EXPECT_LE(x[0], -1e8);
  EXPECT_LE(0.5 * x[0] - 1.5 * x[2] + 2.0 * (x[1] + 1.0) * (x[1] + 1.0), -1e7);
}

}  // namespace
