// Line searches on a loaded one-variable model f = (x0 - 2)^2, x0 >= 0, whose
// routine can fail or stop above a threshold.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "barrier/barrier_fixture.h"
#include "barrier/barrier_rules.h"
#include "presolve/presolve.h"
#include "ulmora.h"
#include "support/tolerance.h"

namespace {

// Runs barrierLineSearch on a small loaded problem and checks which trial points it evaluates,
// accepts or gives up on. LsFixture builds the context and registers one routine for both values
// and gradients. Its Behaviour, reached through the user pointer, tells the routine when to fail
// or stop and records what was asked. start() then writes the iterate, step and merit data
// straight into the state. Thresholds must be set after start(), since start() evaluates x0
// through the same routine and asserts success.
struct Behaviour {
  double errorAbove = 1e300;  // values: evaluation error above this x0
  double stopAbove = 1e300;   // values: user stop above this x0
  bool stopInGradient = false;
  // Still 1e300 after a search means that no value was requested.
  double smallestSeen = 1e300;
  int valueCalls = 0;
};

int routine(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  Behaviour* b = static_cast<Behaviour*>(user);
  const double x0 = rq->x[0];
  if (rq->type == EVALFC) {
    // Recorded before the threshold tests, so calls that fail or stop are counted too.
    b->smallestSeen = std::min(b->smallestSeen, x0);
    ++b->valueCalls;
    // Tested before errorAbove, so a stop wins where both thresholds are passed.
    if (x0 > b->stopAbove) return UM_RC_USER_TERMINATION;
    if (x0 > b->errorAbove) return UM_RC_EVAL_ERR;
    *rs->obj = (x0 - 2.0) * (x0 - 2.0);
    return 0;
  }
  if (rq->type == EVALGA) {
    if (b->stopInGradient) return UM_RC_USER_TERMINATION;
    rs->objGrad[0] = 2.0 * (x0 - 2.0);
    return 0;
  }
  return -1;
}

// The callback keeps the address of b, so the fixture must stay where it was built. b is declared
// before fx and therefore outlives it.
struct LsFixture {
  Behaviour b;
  std::unique_ptr<BarrierFixture> fx;

  LsFixture() {
    UM_context* ctx = nullptr;
    EXPECT_EQ(UM_new(&ctx), 0);
    EXPECT_EQ(UM_add_vars(ctx, 1, nullptr), 0);
    EXPECT_EQ(UM_set_var_lobnd(ctx, 0, 0.0), 0);
    UMCB* cb = nullptr;
    EXPECT_EQ(UM_add_eval_callback(ctx, 1, 0, nullptr, routine, &cb), 0);
    EXPECT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, 0, nullptr, nullptr, routine), 0);
    EXPECT_EQ(UM_set_cb_user_params(ctx, cb, &b), 0);
    // Without presolve and scaling, the x0 in the case tables is the x0 the routine receives.
    ctx->presolve = 0;
    ctx->scale = 0;
    ctx->eff.hessopt = 1;
    EXPECT_EQ(UM_update(ctx), 0);
    ctx->returnCode = 0;
    EXPECT_EQ(presolveAnalyze(ctx), 1);
    TestProblem options;
    fx = std::make_unique<BarrierFixture>(ctx, options);
  }

  // Iterate x0 with its bound slack, a step dx with the matching relative
  // slack step; merit quantities of the iterate.
  void start(double x0, double dx, int linesearch, int maxTrials) {
    UM_context* ctx = fx->ctx;
    BarrierState* bar = fx->bar;
    // Two primal entries, x0 and its bound slack, and one row that ties them together.
    ASSERT_EQ(fx->P(), 2);
    ASSERT_EQ(fx->S(), 1);
    const double mu = 0.1;
    bar->mu = mu;
    bar->barSlackFloor = 5e-16;
    bar->barFracToBoundary = 0.995;
    bar->barAlphaS = 1.0;
    bar->barHonorStepMax = 1.0;
    ctx->barX[0] = x0;
    ctx->barX[1] = x0;
    ASSERT_EQ(barrierComputeFC(ctx, ctx->barX, &bar->barObj, bar->barConsResid), 0);
    bar->barConNorm = std::fabs(bar->barConsResid[0]);
    bar->barLambda[0] = mu / x0;
    bar->barStep[0] = dx;
    // The slack step is relative to the slack: from x0 = 4 with dx = -5 it is -1.25, and 4 * (1 -
    // 1.25) = -1 matches x0 + dx.
    bar->barStep[1] = dx / x0;
    bar->barDualStep[0] = 0.0;
    bar->barObjGrad[0] = 2.0 * (x0 - 2.0);
    // The derivative of -mu * log(s) is -mu / s; times s, for the relative step, it is -mu. The
    // curvature mu / s^2 becomes mu in the same way.
    bar->barObjGrad[1] = -mu;
    bar->barHStep[0] = 2.0 * dx;
    bar->barHStep[1] = mu * dx / x0;
    bar->barDirectStep = 1;
    bar->barStepKind = 2;
    ctx->penaltyParam = bar->barNu = 1.0;
    bar->barNuFloor = 0.0;
    bar->barMeritDescent = 1;
    bar->barNumBacktracks = 0;
    bar->barResumeState = 0;
    bar->barIterResult = 0;
    bar->barKKTError = 1.0;
    ctx->eff.linesearch = linesearch;
    ctx->linesearch_maxtrials = maxTrials;
    ctx->eff.soc = 0;
    ctx->bar_watchdog = 0;
    ctx->returnCode = 0;
  }
};

// From 1 with dx = 2 the full step reaches 3, above 2.5, and half of it lands on the minimiser 2.
// With errorAbove = 0.5 every point from 1 upwards fails. In the last case 1.2 can be evaluated,
// but a doubled step would reach 1.4, above 1.3.
TEST(BarrierLineSearch, FailedEvaluationsAreNeverAccepted) {
  struct Case {
    std::string name;
    int linesearch, maxTrials;
    double dx, errorAbove;
    bool accepted;
    double x0;  // accepted trial
  };
  const std::vector<Case> cases = {
      {"backtracking shortens past a failed evaluation", 1, 3, 2.0, 2.5, true, 2.0},
      {"weak Wolfe shortens past a failed evaluation", 3, 3, 2.0, 2.5, true, 2.0},
      {"weak Wolfe: every trial fails", 3, 3, 2.0, 0.5, false, 0.0},
      {"backtracking: every trial fails", 1, 3, 2.0, 0.5, false, 0.0},
      {"weak Wolfe withdraws the mark of an earlier trial", 3, 1, 0.2, 1.3, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LsFixture f;
    f.start(1.0, c.dx, c.linesearch, c.maxTrials);
    f.b.errorAbove = c.errorAbove;
    BarrierState* bar = f.fx->bar;
    // A search without an accepted trial also returns 0; the outcome is in barIterResult.
    EXPECT_EQ(barrierLineSearch(f.fx->ctx), 0);
    EXPECT_EQ(bar->barIterResult == 1, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(bar->barResumeState, 12);
      EXPECT_EQ(bar->lastEvalOk, 1);
      EXPECT_PRED_FORMAT4(isNear, bar->barXTrial[0], c.x0, 1e-12, 0.0);
      EXPECT_GE(bar->barRatio, 1e-8);
    } else {
      EXPECT_NE(bar->barResumeState, 12);
    }
  }
}

// The value cases stop at the full step, x0 = 3. With dx = 0.2 the value at 1.2 succeeds, so the
// stop comes from the gradient request there.
TEST(BarrierLineSearch, UserStopEndsTheSearchWithItsCode) {
  struct Case {
    std::string name;
    int linesearch;
    double dx;
    bool inGradient;
  };
  const std::vector<Case> cases = {{"backtracking, values", 1, 2.0, false},
                                   {"weak Wolfe, values", 3, 2.0, false},
                                   {"weak Wolfe, gradient at the trial point", 3, 0.2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LsFixture f;
    f.start(1.0, c.dx, c.linesearch, 3);
    if (c.inGradient)
      f.b.stopInGradient = true;
    else
      f.b.stopAbove = 2.5;
    EXPECT_EQ(barrierLineSearch(f.fx->ctx), -1);
    // The code is the evaluation layer's; its gradient path reports any
    // failing return as a callback error.
    if (c.inGradient)
      EXPECT_LT(f.fx->ctx->returnCode, 0);
    else
      EXPECT_EQ(f.fx->ctx->returnCode, UM_RC_USER_TERMINATION);
  }
}

TEST(BarrierLineSearch, HonouredBoundsAreNeverEvaluatedOutside) {
  for (int ls : {1, 2, 3}) {
    SCOPED_TRACE(ls);
    LsFixture f;
    // The full step would reach 4 - 5 = -1, beyond the bound at 0.
    f.start(4.0, -5.0, ls, 3);
    UM_context* ctx = f.fx->ctx;
    ctx->eff.honorbnds = 1;
    ctx->pre_honorBnds[0] = 1;
    f.b.smallestSeen = 1e300;
    EXPECT_EQ(barrierLineSearch(ctx), 0);
    EXPECT_GT(f.b.smallestSeen, 0.0);
    // Needed beside the smallestSeen check, which would also pass if nothing had been evaluated.
    EXPECT_EQ(f.fx->bar->barIterResult, 1);
    EXPECT_GT(f.fx->bar->barXTrial[0], 0.0);
  }
}

TEST(BarrierLineSearch, NonDescentStepIsNeverEvaluated) {
  LsFixture f;
  f.start(1.0, -0.5, 1, 3);  // uphill: f grows towards x0 = 0
  f.b.smallestSeen = 1e300;
  EXPECT_EQ(barrierLineSearch(f.fx->ctx), 0);
  EXPECT_EQ(f.b.smallestSeen, 1e300);
  EXPECT_NE(f.fx->bar->barIterResult, 1);
}

// A CG step is evaluated once; a poor ratio rejects it without backtracking.
TEST(BarrierLineSearch, CGStepIsEvaluatedOnce) {
  for (int ls : {1, 2}) {
    SCOPED_TRACE(ls);
    LsFixture f;
    f.start(1.0, 2.0, ls, 3);  // f(1) = f(3): no reduction
    BarrierState* bar = f.fx->bar;
    bar->barDirectStep = 0;
    bar->barStepKind = 1;
    bar->barConPred = 0.0;
    bar->barObjPred = 0.0;
    // start() has already used one value call.
    f.b.valueCalls = 0;
    EXPECT_EQ(barrierLineSearch(f.fx->ctx), 0);
    EXPECT_EQ(f.b.valueCalls, 1);
    EXPECT_EQ(bar->barNumBacktracks, 0);
    EXPECT_NE(bar->barIterResult, 1);
  }
}

}  // namespace
