// The classic search splits a node whose relaxation stopped short at the
// midpoints of its integer ranges, and its children start there. A range
// open on one side has no midpoint: lo + (up - lo) / 2 lands near
// -DBL_MAX / 2, where the rows overflow, every child's functions fail and the
// search ended -502 on a model that is unbounded. Given through callbacks
// with dense patterns (zero Hessian entries included), the root relaxation
// under SQP stops short of proving the ray.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/model_fixture.h"
#include "ulmora.h"

namespace {

constexpr double kInf = UM_INFBOUND;
constexpr int kN = 4, kM = 4;

// min 4 x0 + 2 x2 + 3 x3 s.t. -x1 - 2 x3 >= 2; -12.5 <= -4 x0 - 2 x1 - 3 x2 <= -7.5;
// -2 x0 + 2 x1 + x3 <= 0; 7 <= 3 x0 + x1 + x2 <= 9.5; x0 in [1, 2], x1 in [2, 6],
// x3 <= -2 integer, x2 in [-2.5, 0.5]: unbounded along -x3.
constexpr double kC[kN] = {4, 0, 2, 3};
constexpr double kA[kM][kN] = {{0, -1, 0, -2}, {-4, -2, -3, 0}, {-2, 2, 0, 1}, {3, 1, 1, 0}};

int evaluate(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  if (rq->type == EVALFC || rq->type == EVALFCGA) {
    double f = 0.0;
    for (int j = 0; j < kN; ++j) f += kC[j] * x[j];
    *rs->obj = f;
    for (int i = 0; i < kM; ++i) {
      rs->c[i] = 0.0;
      for (int j = 0; j < kN; ++j) rs->c[i] += kA[i][j] * x[j];
    }
  }
  if (rq->type == EVALGA || rq->type == EVALFCGA) {
    for (int j = 0; j < kN; ++j) rs->objGrad[j] = kC[j];
    for (int i = 0; i < kM; ++i)
      for (int j = 0; j < kN; ++j) rs->jac[i * kN + j] = kA[i][j];
  }
  if (rq->type == EVALH || rq->type == EVALH_NO_F)
    for (int k = 0; k < kN * (kN + 1) / 2; ++k) rs->hess[k] = 0.0;
  if (rq->type == EVALHV || rq->type == EVALHV_NO_F)
    for (int j = 0; j < kN; ++j) rs->hessVec[j] = 0.0;
  return 0;
}

TEST(ClassicOpenRangeSplit, UnboundedCallbackMipIsNotAnEvaluationError) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE("numthreads " + std::to_string(threads));
    ModelFixture mf;
    const double lo[kN] = {1, 2, -2.5, -kInf}, up[kN] = {2, 6, 0.5, -2};
    const int types[kN] = {1, 1, 0, 1};
    ASSERT_EQ(UM_add_vars(mf, kN, nullptr), 0);
    ASSERT_EQ(UM_set_var_lobnds_all(mf, lo), 0);
    ASSERT_EQ(UM_set_var_upbnds_all(mf, up), 0);
    ASSERT_EQ(UM_set_var_types_all(mf, types), 0);
    mf.addCon(2, kInf);
    mf.addCon(-12.5, -7.5);
    mf.addCon(-kInf, 0);
    mf.addCon(7, 9.5);
    const double x0[kN] = {1, -1.25, -1.75, -3};
    ASSERT_EQ(UM_set_var_primal_init_values_all(mf, x0), 0);
    int rows[kM] = {0, 1, 2, 3}, gradVars[kN], jacRows[kM * kN], jacVars[kM * kN];
    int hessRows[kN * (kN + 1) / 2], hessCols[kN * (kN + 1) / 2];
    for (int j = 0; j < kN; ++j) gradVars[j] = j;
    for (int i = 0; i < kM; ++i)
      for (int j = 0; j < kN; ++j) {
        jacRows[i * kN + j] = i;
        jacVars[i * kN + j] = j;
      }
    for (int p = 0, k = 0; p < kN; ++p)
      for (int q = p; q < kN; ++q, ++k) {
        hessRows[k] = p;
        hessCols[k] = q;
      }
    UMCB* cb = nullptr;
    ASSERT_EQ(UM_add_eval_callback(mf, 1, kM, rows, evaluate, &cb), 0);
    ASSERT_EQ(UM_set_cb_grad(mf, cb, kN, gradVars, kM * kN, jacRows, jacVars, evaluate), 0);
    ASSERT_EQ(UM_set_cb_hess(mf, cb, kN * (kN + 1) / 2, hessRows, hessCols, evaluate), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "algorithm", 4), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "presolve", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "numthreads", threads), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", 4), 0);
    const int rc = UM_solve(mf);
    EXPECT_TRUE(rc == -300 || rc == -301) << rc;
    double x[kN];
    ASSERT_EQ(UM_get_var_primal_values_all(mf, x), 0);
    for (int j = 0; j < kN; ++j) EXPECT_TRUE(std::isfinite(x[j])) << "x" << j;
  }
}

}  // namespace
