// The older interface end to end: a problem from the one-call loader with
// its routines set one by one is solved like the same model built through
// the UM_ calls.
#include <gtest/gtest.h>

#include <string>

#include "eval/hs71_hand.h"
#include "support/capture.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

struct Older {
  UM_context* ctx = ULM_new();
  PrintCapture cap;
  double x[4] = {};
  double lambda[6] = {};
  double obj = 0.0;
  Older() {
    EXPECT_NE(ctx, nullptr);
    EXPECT_EQ(ULM_set_puts_callback(ctx, PrintCapture::callback), 0);
    ctx->putsUserData = &cap;
  }
  ~Older() { EXPECT_EQ(ULM_free(&ctx), 0); }
  int solve(hs71::Problem& p) { return ULM_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &p); }
};

TEST(OlderRoad, Hs71ThroughTheLoaderAndTheSetters) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "64-bit routines" : "32-bit routines");
    hs71::Problem p(hs71::kNone, hs71::kNone);
    Older o;
    // Routines may be set before the load.
    if (wide) {
      ASSERT_EQ(ULM_set_func_callback64(o.ctx, hs71::Problem::olderRoutine64), 0);
      ASSERT_EQ(ULM_set_grad_callback64(o.ctx, hs71::Problem::olderRoutine64), 0);
      ASSERT_EQ(ULM_set_hess_callback64(o.ctx, hs71::Problem::olderRoutine64), 0);
    } else {
      ASSERT_EQ(ULM_set_func_callback(o.ctx, hs71::Problem::olderRoutine), 0);
      ASSERT_EQ(ULM_set_grad_callback(o.ctx, hs71::Problem::olderRoutine), 0);
      ASSERT_EQ(ULM_set_hess_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    }
    ASSERT_EQ(p.load(o.ctx), 0);
    ASSERT_EQ(ULM_set_newpt_callback(o.ctx, hs71::Problem::olderNewPoint), 0);
    ASSERT_EQ(ULM_set_newpt_callback(o.ctx, nullptr), 0);  // keeps the routine
    ASSERT_EQ(o.solve(p), 0) << o.cap.text;
    EXPECT_TRUE(near(o.obj, hs71::kFstar, 0.0, 1e-6)) << o.obj;
    EXPECT_LE(hs71::kktResidual(o.x, o.lambda), 1e-6);
    EXPECT_TRUE(near(o.x[0], 1.0, 1e-6, 0.0));
    EXPECT_GT(p.newPoints, 0);
  }
}

TEST(OlderRoad, DerivativeCheckRunsOnTheOlderRoutines) {
  const struct {
    const char* name;
    hs71::Fault grad;
    int rc;
    const char* line;
  } cases[] = {{"correct", hs71::kNone, 0, "Derivative check passed.\n"},
               {"wrong sign", hs71::kSign, UM_RC_DERIV_CHECK_FAILED, "     corresponding to variable x[1],\n"}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    hs71::Problem p(tc.grad, hs71::kNone);
    Older o;
    ASSERT_EQ(ULM_set_func_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    ASSERT_EQ(ULM_set_grad_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    ASSERT_EQ(ULM_set_hess_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    ASSERT_EQ(ULM_set_int_param_by_name(o.ctx, "derivcheck", 3), 0);
    ASSERT_EQ(p.load(o.ctx), 0);
    EXPECT_EQ(o.solve(p), tc.rc);
    EXPECT_NE(o.cap.text.find(tc.line), std::string::npos) << o.cap.text;
  }
}

TEST(OlderRoad, MissingRoutines) {
  {
    SCOPED_TRACE("no gradient routine with exact gradients");
    hs71::Problem p(hs71::kNone, hs71::kNone);
    Older o;
    ASSERT_EQ(ULM_set_func_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    ASSERT_EQ(ULM_set_hess_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    ASSERT_EQ(p.load(o.ctx), 0);
    EXPECT_EQ(o.solve(p), UM_RC_BAD_PARAMINPUT);
    EXPECT_NE(o.cap.text.find("ERROR: A callback was added with gradopt=1, but user routine gradCallback is "
                              "undefined.\n"),
              std::string::npos)
        << o.cap.text;
  }
  {
    SCOPED_TRACE("function routine cleared again");
    hs71::Problem p(hs71::kNone, hs71::kNone);
    Older o;
    ASSERT_EQ(ULM_set_func_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    ASSERT_EQ(ULM_set_func_callback(o.ctx, nullptr), 0);
    ASSERT_EQ(p.load(o.ctx), 0);
    EXPECT_EQ(o.solve(p), UM_RC_CALLBACK_ERR);
    EXPECT_NE(o.cap.text.find("ERROR: Callback structure undefined.\n"), std::string::npos) << o.cap.text;
  }
  {
    SCOPED_TRACE("gradient by finite differences");
    hs71::Problem p(hs71::kNone, hs71::kNone);
    Older o;
    ASSERT_EQ(ULM_set_func_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    ASSERT_EQ(ULM_set_hess_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    ASSERT_EQ(ULM_set_int_param_by_name(o.ctx, "gradopt", 3), 0);
    ASSERT_EQ(p.load(o.ctx), 0);
    ASSERT_EQ(o.solve(p), 0) << o.cap.text;
    EXPECT_TRUE(near(o.obj, hs71::kFstar, 0.0, 1e-6)) << o.obj;
    EXPECT_LE(hs71::kktResidual(o.x, o.lambda), 1e-5);
  }
}

TEST(OlderRoad, SettersRefuseABadHandle) {
  EXPECT_EQ(ULM_set_func_callback(nullptr, hs71::Problem::olderRoutine), UM_RC_BAD_KCPTR);
  EXPECT_EQ(ULM_lsq_set_jac_callback(nullptr, nullptr), UM_RC_BAD_KCPTR);
}

}  // namespace
