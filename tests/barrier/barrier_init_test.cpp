// Interior-point initialisation: linear-solver codes, the choice of the
// linear-system forms, the start point and its failures, the debug files.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "barrier/barrier_init.h"
#include "barrier/kkt_fixture.h"
#include "core/alloc.h"
#include "support/model_fixture.h"
#include "support/tolerance.h"

namespace {

// Reports success without solving anything; the test of the codes needs no more than a non-null
// routine.
int dummyLinsolver(UM_context*, UMLINSOLrequest*, UMLINSOLresult*, void*) { return 0; }

TEST(BarrierInit, LinearSolverCodes) {
  struct Case {
    const char* name;
    int linsolver;
    int n, m;
    bool callback;
    // Expected codes for the augmented and the KKT system. They differ only for the hybrid choice,
    // where the augmented code depends on n + m: 9000 + 999 = 9999 gives 4 and 9000 + 1000 = 10000
    // gives 5, while the KKT code is 5 in both cases.
    int aug, kkt;
  } cases[] = {{"hybrid, 9999 unknowns and rows: MA27", 2, 9000, 999, false, 4, 5},
               {"hybrid, 10000: MA57", 2, 9000, 1000, false, 5, 5},
               {"explicit code for both", 6, 10, 10, false, 6, 6},
               {"user routine for both", 5, 10, 10, true, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KktFixture f(51);
    f.ctx->eff.linsolver = c.linsolver;
    // The real sizes are kept because the case sizes are only pretended: the arrays of the fixture
    // still have the old lengths. Sizes and callback are put back right after the call, before the
    // fixture is torn down.
    const int n = f.ctx->pre_n, m = f.ctx->pre_m;
    f.ctx->pre_n = c.n;
    f.ctx->pre_m = c.m;
    if (c.callback) f.ctx->linsolverCallback = &dummyLinsolver;
    barrierInitLinsolverCodes(f.ctx);
    f.ctx->linsolverCallback = nullptr;
    f.ctx->pre_n = n;
    f.ctx->pre_m = m;
    EXPECT_EQ(f.bar->augLinsolver, c.aug);
    EXPECT_EQ(f.bar->kktLinsolver, c.kkt);
  }
}

// The fixture problem without its fixed variable.
TestProblem kktProblemWithoutFixedVar() {
  TestProblem s = kktProblem();
  // Different bounds turn variable 3 from a fixed variable into a boxed one.
  s.xLo[3] = 0.0;
  s.xUp[3] = 2.0;
  return s;
}

TEST(BarrierInit, LinearSystemForms) {
  struct Case {
    const char* name;
    bool fixedVar;
    int barLinsys;
    int ineqs;  // -1: as the problem has them
    // A request for form 3 survives when there are inequality rows and no fixed variable. A fixed
    // variable turns it into 1, but with no inequality rows the result is 2 although a variable is
    // fixed, so the row count takes precedence.
    int expected;
  } cases[] = {{"ineqs on a plain problem", false, 3, -1, 3},
               {"ineqs with a fixed variable falls back to slacks", true, 3, -1, 1},
               {"ineqs without inequality rows takes the bounds rule", true, 3, 0, 2},
               {"bounds", true, 2, -1, 2},
               {"full behaves as slacks", true, 0, -1, 1},
               {"slacks", false, 1, -1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KktFixture f(52, c.fixedVar ? kktProblem() : kktProblemWithoutFixedVar());
    // Checks the precondition of the table: the chosen problem must really have, or lack, a fixed
    // variable, or the expected form would mean nothing.
    ASSERT_EQ(f.bar->barNumFixed > 0, c.fixedVar);
    f.ctx->bar_linsys = c.barLinsys;
    f.bar->barSwitchMode = 1;
    barrierInitLinsolverCodes(f.ctx);
    const int ineq = f.bar->barNumIneq;
    // The row count is replaced for this one call and restored afterwards, because the rest of the
    // fixture was laid out with the true count.
    if (c.ineqs >= 0) f.bar->barNumIneq = c.ineqs;
    barrierInitChooseForms(f.ctx);
    f.bar->barNumIneq = ineq;
    EXPECT_EQ(f.bar->augForm, c.expected);
    EXPECT_EQ(f.bar->barKktForm, c.expected);
    // The effective option has to report the form in use and not the request: asking for 0 leaves
    // 1 here.
    EXPECT_EQ(f.ctx->eff.bar_linsys, c.expected);
    EXPECT_EQ(f.bar->augViaKKT, 0);
    // Form 3 must also leave the low-memory setting of the run at 0; the other forms are not
    // checked for it.
    if (c.expected == 3) {
      EXPECT_EQ(f.ctx->run.barLowMemLinsys, 0);
    }
  }
}

TEST(BarrierInit, StartPointIsCopied) {
  KktFixture f(53);
  // Multiples of 0.25 are exact in binary, so the copy can be compared with exact equality.
  for (int i = 0; i < f.ctx->pre_n; ++i) f.ctx->pre_x[i] = 0.25 * (i + 1);
  for (int i = 0; i < f.ctx->pre_m; ++i) f.ctx->pre_c[i] = 1.0 + i;
  f.ctx->pre_obj = 3.5;
  ASSERT_EQ(barrierInitStartPoint(f.ctx), 0);
  EXPECT_EQ(f.bar->curObjValue, 3.5);
  for (int i = 0; i < f.ctx->pre_n; ++i) EXPECT_EQ(f.ctx->barX[i], 0.25 * (i + 1));
  // A start point with finite function values must not print anything.
  EXPECT_TRUE(f.cap.text.empty());
}

TEST(BarrierInit, UndefinedFunctionsAtTheStartEndTheRun) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    bool objective;
    bool names;
    std::string message;
  } cases[] = {{"objective", true, false,
                "ERROR: Objective function undefined at the initial point.\n"
                "       Please choose an initial point where the objective is defined.\n"},
               {"constraint by the user's name", false, true,
                "\nERROR: Constraint rowC is undefined at the initial point.\n"
                "       Please choose an initial point where all functions are defined.\n"},
               {"constraint by the user's index", false, false,
                "\nERROR: Constraint c[2] is undefined at the initial point.\n"
                "       Please choose an initial point where all functions are defined.\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KktFixture f(54);
    UM_context* ctx = f.ctx;
    // Five user constraints; presolve removed the first and reordered the
    // rest: presolved row 0 is the user's constraint 2.
    ctx->m = 5;
    // The map goes from user index to presolved row, so reporting a bad row needs the inverse:
    // presolved row 0 is found at position 2, which gives rowC or, without names, c[2].
    const std::vector<int> appToPre = {-1, 3, 0, 1, 2}, types = {1, 1, 1, 1, 1};
    BarrierFixture::copyInto(ctx, &ctx->cAppToPre, appToPre);
    BarrierFixture::copyInto(ctx, &ctx->cBndTypes, types);
    if (c.names) {
      const char* names[] = {"rowA", "rowB", "rowC", "rowD", "rowE"};
      std::vector<char*> owned;
      // The names are duplicated through the context's allocator, as string literals must not end
      // up in memory that the context releases.
      for (const char* s : names) owned.push_back(ulm_strdup(ctx, s));
      BarrierFixture::copyInto(ctx, &ctx->cNames, owned);
    }
    f.bar->barReinit = 1;  // no debug files to close
    ctx->pre_obj = c.objective ? nan : 1.0;
    for (int i = 0; i < ctx->pre_m; ++i) ctx->pre_c[i] = 0.0;
    // Only one value is undefined per case. The objective is finite in the constraint cases, so
    // its message cannot hide the one expected.
    if (!c.objective) ctx->pre_c[0] = nan;
    // Pretends that an evaluation is still in progress; the failure path must clear the flag
    // again.
    ctx->inEvalCallback = 1;
    ctx->outlev = 1;
    EXPECT_EQ(barrierInitStartPoint(ctx), -1);
    EXPECT_EQ(ctx->returnCode, UM_RC_EVAL_ERR);
    EXPECT_EQ(ctx->requestCode, 5);
    EXPECT_EQ(ctx->inEvalCallback, 0);
    // The whole captured text is compared, so an additional message would fail as well.
    EXPECT_EQ(f.cap.text, c.message);
  }
}

TEST(BarrierInit, UnopenableDebugFileIsAFileError) {
  KktFixture f(55);
  UM_context* ctx = f.ctx;
  ctx->debug = 1;
  ctx->outlev = 1;
  ctx->outdir = ulm_strdup(ctx, "/nonexistent-ulmora-dir/sub");
  // With barReinit at 0 the debug files are to be opened; the directory does not exist, so opening
  // fails.
  f.bar->barReinit = 0;
  EXPECT_EQ(barrierInitOpenDebug(ctx), -1);
  EXPECT_EQ(ctx->returnCode, UM_RC_OPEN_FILE_ERR);
  EXPECT_EQ(ctx->requestCode, 5);
  // Debugging is switched off again so that the teardown of the fixture does not run in debug mode
  // after the failed opening.
  ctx->debug = 0;
}

}  // namespace

// Honoured bounds reset the slacks at the start against each row's value
// minus its bound. The evaluation limit stops the solve at its first trial
// point, so the slack of the row is the one the initialisation set.
int sumOfSquares(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  // One function serves as objective and as gradient callback; the request type decides which
  // result is written.
  const double* x = rq->x;
  if (rq->type == EVALFC) *rs->obj = x[0] * x[0] + x[1] * x[1];
  if (rq->type == EVALGA) {
    rs->objGrad[0] = 2.0 * x[0];
    rs->objGrad[1] = 2.0 * x[1];
  }
  return 0;
}

TEST(BarrierInit, SlackResetUsesTheRowValueMinusItsBound) {
  ModelFixture fixture;
  UM_context* ctx = fixture.ctx;
  ASSERT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
  const double lo[2] = {0.0, 0.0}, up[2] = {10.0, 10.0}, x0[2] = {2.0, 2.0};
  ASSERT_EQ(UM_set_var_lobnds_all(ctx, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(ctx, up), 0);
  ASSERT_EQ(UM_set_var_primal_init_values_all(ctx, x0), 0);
  ASSERT_EQ(UM_add_cons(ctx, 1, nullptr), 0);
  ASSERT_EQ(UM_set_con_lobnd(ctx, 0, 1.0), 0);
  const int cons[2] = {0, 0}, vars[2] = {0, 1};
  const double coefs[2] = {1.0, 1.0};
  ASSERT_EQ(UM_add_con_linear_struct(ctx, 2, cons, vars, coefs), 0);
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback(ctx, 1, 0, nullptr, sumOfSquares, &cb), 0);
  ASSERT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, 0, nullptr, nullptr, sumOfSquares), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
  // A quasi-Newton Hessian is chosen because the model supplies first derivatives only.
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "hessopt", 2), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "honorbnds", 1), 0);
  // Without presolve the variables and the row keep their user indices, so the slack can be
  // located directly in barX.
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "presolve", 0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "maxfevals", 2), 0);
  EXPECT_EQ(UM_solve(ctx), UM_RC_FEVAL_LIMIT_FEAS);
  // No iteration may have been completed, since an accepted step would have changed the slack.
  EXPECT_EQ(ctx->stats.numIters, 0);
  ASSERT_NE(ctx->bar, nullptr);
  // With a single inequality row its slack comes first behind the x-variables, at index barNumX.
  ASSERT_EQ(ctx->bar->barNumIneq, 1);
  // x0 + x1 - 1 at the start (2, 2).
  EXPECT_PRED_FORMAT4(isNear, ctx->barX[ctx->bar->barNumX], 3.0, 1e-8, 0.0);
}
