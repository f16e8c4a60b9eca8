// Values and first derivatives at the start point: results, codes and the
// request code left behind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "eval/eval_model.h"
#include "eval/start_point.h"

namespace {

using evaltest::EvalModel;
using evaltest::Routines;

// f = x0^2 + x1 and c0 = x0 x1 from one block with a gradient routine, plus
// the linear objective term 2 x1.
struct StartModel {
  // The model has to be declared before r, whose initializer calls it.
  EvalModel model{2, 1};
  Routines* r = model.newRoutines();
  int valueRc = 0;
  int gradRc = 0;
  // Makes the objective infinite rather than NaN.
  bool nanValue = false;

  StartModel() {
    // The lambdas capture this, so a StartModel must stay where it was built. Results are written
    // even when an error code is returned.
    r->values = [this](const double* x, double* obj, double* c) {
      *obj = nanValue ? std::numeric_limits<double>::infinity() : x[0] * x[0] + x[1];
      c[0] = x[0] * x[1];
      return valueRc;
    };
    // Only the block's own derivatives are given here; the 2 from the linear term is added outside
    // this routine. The order of j follows the cons and vars arrays registered below.
    r->grad = [this](const double* x, double* g, double* j) {
      g[0] = 2 * x[0];
      g[1] = 1.0;
      j[0] = x[1];
      j[1] = x[0];
      return gradRc;
    };
    UMCB* cb = model.block(1, {0}, r);
    const int cons[] = {0, 0};
    const int vars[] = {0, 1};
    EXPECT_EQ(UM_set_cb_grad(model.ctx, cb, -1, nullptr, 2, cons, vars, evaltest::requestLogger), 0);
    EXPECT_EQ(UM_add_obj_linear_term(model.ctx, 1, 2.0), 0);
    model.load();
    model.setX({3.0, 4.0});
  }
};

TEST(StartPoint, ResultsCodesAndRequestCode) {
  struct Case {
    const char* name;
    int withFunctions;
    int valueRc;
    bool nanValue;
    int gradRc;
    int maxfevals;
    int result;
    int returnCode;   // 7: unchanged
    int requestCode;  // 4: unchanged
    int gradCalls;
  };
  // An evaluation error or infinite objective yields -2 and leaves both codes alone, whereas a
  // failure or user stop yields -1 and sets returnCode. The same evaluation error from the
  // gradient routine yields -1. With maxfevals 1 the single value call already reaches the limit,
  // so no gradient is computed; 0 does not stop the run.
  const Case cases[] = {
      {"values and gradients", 1, 0, false, 0, 0, 0, 7, EVALGA, 1},
      {"gradients only", 0, 0, false, 0, 0, 0, 7, EVALGA, 1},
      {"evaluation error", 1, UM_RC_EVAL_ERR, false, 0, 0, -2, 7, 4, 0},
      {"non-finite objective", 1, 0, true, 0, 0, -2, 7, 4, 0},
      {"routine failure", 1, -1, false, 0, 0, -1, UM_RC_CALLBACK_ERR, 5, 0},
      {"user stop", 1, UM_RC_USER_TERMINATION, false, 0, 0, -1, UM_RC_USER_TERMINATION, 5, 0},
      {"evaluation limit of 1", 1, 0, false, 0, 1, -1, UM_RC_FEVAL_LIMIT_INFEAS, 4, 0},
      {"gradient evaluation error", 1, 0, false, UM_RC_EVAL_ERR, 0, -1, UM_RC_EVAL_ERR, 5, 1},
      {"gradient failure, gradients only", 0, 0, false, -1, 0, -1, UM_RC_CALLBACK_ERR, 5, 1},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A fresh model for each case starts the call counters and statistics at zero.
    StartModel sm;
    UM_context* ctx = sm.model.ctx;
    sm.valueRc = tc.valueRc;
    sm.nanValue = tc.nanValue;
    sm.gradRc = tc.gradRc;
    ctx->maxfevals = tc.maxfevals;
    ctx->returnCode = 7;
    const int rc = callbackEvalFCGAatX0(ctx, &ctx->requestCode, tc.withFunctions);
    EXPECT_EQ(rc, tc.result);
    EXPECT_EQ(ctx->returnCode, tc.returnCode);
    EXPECT_EQ(ctx->requestCode, tc.requestCode);
    EXPECT_EQ(sm.r->gradCalls.load(), tc.gradCalls);
    // withFunctions doubles as the expected count: one value call or none, and a failed call
    // counts too.
    EXPECT_EQ(sm.r->valueCalls.load(), tc.withFunctions);
    EXPECT_EQ(ctx->stats.numFCevals, tc.withFunctions);
    if (tc.result == -2) {
      EXPECT_EQ(ctx->inEvalCallback, 0);
    }
    if (tc.result == 0) {
      if (tc.withFunctions == 1) {
        // At (3, 4) this is x0^2 = 9, x1 = 4 and the linear term 2 * 4 = 8.
        EXPECT_EQ(ctx->obj, 9.0 + 4.0 + 8.0);
        EXPECT_EQ(ctx->c[0], 12.0);
      }
      EXPECT_EQ(ctx->objGrad[0], 6.0);
      EXPECT_EQ(ctx->objGrad[1], 1.0 + 2.0);
      auto jac = sm.model.jacobian(ctx->jac);
      // The extra parentheses keep the macro from splitting its argument at the comma inside the
      // braces.
      EXPECT_EQ((jac[{0, 0}]), 4.0);
      EXPECT_EQ((jac[{0, 1}]), 3.0);
    }
  }
}

TEST(StartPoint, LeastSquaresUsesTheResidualArrays) {
  // r0 = x0 - 1 and r1 = 2 x1 from linear terms only: obj 0.5 (4 + 36),
  // gradient J^T r = (2, 12).
  EvalModel model(2, 0, 2);
  UM_context* ctx = model.ctx;
  ASSERT_EQ(UM_add_rsd_linear_term(ctx, 0, 0, 1.0), 0);
  ASSERT_EQ(UM_add_rsd_linear_term(ctx, 1, 1, 2.0), 0);
  ASSERT_EQ(UM_add_rsd_constant(ctx, 0, -1.0), 0);
  model.load();
  model.setX({3.0, 3.0});
  ASSERT_EQ(callbackEvalFCGAatX0(ctx, &ctx->requestCode, 1), 0);
  EXPECT_EQ(ctx->requestCode, EVALGA);
  EXPECT_EQ(ctx->rsd[0], 2.0);
  EXPECT_EQ(ctx->rsd[1], 6.0);
  EXPECT_EQ(ctx->obj, 20.0);
  EXPECT_EQ(ctx->objGrad[0], 2.0);
  EXPECT_EQ(ctx->objGrad[1], 12.0);
  // No callback block exists, so computing the residuals counts as no function evaluation.
  EXPECT_EQ(ctx->stats.numFCevals, 0);
}

}  // namespace
