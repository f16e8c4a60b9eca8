// The nested QP sub-solver: a textbook QP solved by a child context, the
// callbacks' guards, the child's time limits and the convexifying shift.
#include "activeset/as_qp_subsolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "activeset/lp_context.h"
#include "barrier/barrier_state.h"
#include "core/timers.h"
#include "support/capture.h"
#include "support/tolerance.h"

namespace {

// min (x1 - 1)^2 + (x2 - 2.5)^2 s.t. x1 - 2x2 + 2 >= 0, -x1 - 2x2 + 6 >= 0,
// -x1 + 2x2 + 2 >= 0, x >= 0 (Nocedal & Wright, Example 16.4): the step
// from x = 0 is (1.4, 1.7) with multiplier 0.8 on the first row.
LpModelSpec nocedalWright164() {
  // Every array is written at x = 0: c holds the row values there, so row r reads A[r] * d + c[r]
  // >= 0, and the QP's step d equals the solution point because the start is the origin.
  LpModelSpec s;
  s.n = 2;
  s.lo = {0.0, 0.0};
  s.up = {1e20, 1e20};
  s.kinds = {1, 1};
  s.A = {{1.0, -2.0}, {-1.0, -2.0}, {-1.0, 2.0}};
  s.c = {2.0, 6.0, 2.0};
  s.linear = {1, 1, 1};
  s.x = {0.0, 0.0};
  // The gradient at the origin: 2 * (0 - 1) = -2 and 2 * (0 - 2.5) = -5. The objective's constant
  // 7.25 is dropped, as it does not move the step.
  s.g = {-2.0, -5.0};
  s.sqp = true;
  s.nnzH = 2;
  return s;
}

struct QpFixture {
  LpContext f;
  std::vector<int32_t> hr{0, 1}, hc{0, 1};
  std::vector<double> hv{2.0, 2.0};
  int32_t iterations = 0;
  QpFixture() : f(nocedalWright164()) {
    // Set ahead of LPinitialize so that the initialisation already sees the QP step mode.
    f.as->qpStepMode = 1;
    EXPECT_EQ(f.guarded([&] { LPinitialize(f.ctx, 0); }), 0);
    // The parent's own KKT arrays get the same two diagonal entries as hr, hc and hv, so that both
    // copies of the Hessian describe one QP.
    f.as->kktNnzH = f.as->kktNnzSaved = 2;
    for (int k = 0; k < 2; ++k) {
      f.as->kktIrn[k] = hr[k];
      f.as->kktJcn[k] = hc[k];
      f.as->kktVals[k] = hv[k];
    }
  }
  // Results land in the parent's arrays (lpSol, lpRowDual, lpBasisStatus), where the tests read
  // them. There are two ways to fail: guarded() reports a solve that was cut short, QPsolve its
  // own code.
  int solve() {
    ActiveSetState* as = f.as;
    int rc = 0;
    const int boundary = f.guarded([&] {
      rc = QPsolve(f.ctx, 1, 0, as->lpNumCols, as->lpObj, as->lpColLo, as->lpColUp, as->lpNumRows, as->lpRowLo,
                   as->lpRowUp, as->lpNnz, as->lpMatCol, as->lpMatRow, as->lpColStart, as->lpMatVal, 2, hr.data(),
                   hc.data(), nullptr, hv.data(), as->lpBasisStatus, &iterations, as->lpSol, as->lpRowDual,
                   as->lpReducedCost);
    });
    // The boundary code wins, because rc keeps its initial 0 when QPsolve did not get as far as
    // returning.
    return boundary != 0 ? boundary : rc;
  }
};

TEST(NestedQp, SolvesTheTextbookQpWithParentSignMultipliers) {
  QpFixture q;
  ASSERT_EQ(q.solve(), 0);
  const ActiveSetState* as = q.f.as;
  // At (1.4, 1.7) row 0 gives 1.4 - 3.4 + 2 = 0 and is active. Row 1 has slack 1.2 and row 2 slack
  // 4, hence their zero multipliers.
  EXPECT_PRED_FORMAT4(isNear, as->lpSol[0], 1.4, 1e-6, 1e-6);
  EXPECT_PRED_FORMAT4(isNear, as->lpSol[1], 1.7, 1e-6, 1e-6);
  EXPECT_PRED_FORMAT4(isNear, as->lpRowDual[0], 0.8, 1e-6, 1e-6);
  EXPECT_PRED_FORMAT4(isNear, as->lpRowDual[1], 0.0, 1e-6, 1e-6);
  EXPECT_PRED_FORMAT4(isNear, as->lpRowDual[2], 0.0, 1e-6, 1e-6);
  // Stationarity: H d + g = A^T y with the returned multipliers.
  const double d0 = as->lpSol[0], d1 = as->lpSol[1], y = as->lpRowDual[0];
  // In numbers: 2.8 - 2 = 0.8 = 0.8 * 1, and below 3.4 - 5 = -1.6 = 0.8 * -2. A flipped multiplier
  // sign would break both equations.
  EXPECT_PRED_FORMAT4(isNear, 2 * d0 - 2.0, y * 1.0, 1e-6, 1e-6);
  EXPECT_PRED_FORMAT4(isNear, 2 * d1 - 5.0, y * -2.0, 1e-6, 1e-6);
  // Status 3 is expected for columns and rows alike, even for the active row 0, unlike the LP
  // solve, whose active rows come back as 0.
  for (int k = 0; k < as->lpNumCols + as->lpNumRows; ++k) EXPECT_EQ(as->lpBasisStatus[k], 3);
}

TEST(NestedQp, RepeatedSolvesGiveTheSameStep) {
  QpFixture q;
  // Each solve starts from what the previous one left in the parent's arrays, so drift or leftover
  // state would show up as a moved step.
  for (int k = 0; k < 200; ++k) {
    ASSERT_EQ(q.solve(), 0);
    ASSERT_PRED_FORMAT4(isNear, q.f.as->lpSol[0], 1.4, 1e-6, 1e-6);
  }
}

TEST(NestedQp, ParentStopRequestEndsTheChildWith504) {
  QpFixture q;
  // The flag sits on the parent; the child has to notice it, and QPsolve has to hand the child's
  // termination code back.
  q.f.ctx->stopChildSolves = 1;
  EXPECT_EQ(q.solve(), UM_RC_USER_TERMINATION);
}

TEST(NestedQp, CallbacksRefuseWrongRequestTypes) {
  QpFixture q;
  // linObj and the Hessian pointers stay null, so the calls below must be answered by the guards
  // before any evaluation starts.
  QPRecord rec{};
  rec.parent = q.f.ctx;
  rec.numVars = 2;
  double x[2] = {0, 0}, obj = 0, grad[2] = {0, 0};
  UMCBrequest request{};
  request.x = x;
  UMCBresult result{};
  result.obj = &obj;
  result.objGrad = grad;
  struct Case {
    int (*fn)(UM_context*, UMCB*, const UMCBrequest*, UMCBresult*, void*);
    int type;
    const char* text;
  };
  const std::vector<Case> cases{
      {qpCallbackFC, EVALGA, "*** callbackEvalFC incorrectly called with eval type 2\n"},
      {qpCallbackGA, EVALFC, "*** callbackEvalGA incorrectly called with eval type 1\n"},
      {qpCallbackH, EVALR, "*** callbackEvalH incorrectly called with eval type 10\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.text);
    request.type = tc.type;
    testing::internal::CaptureStdout();
    // Context and callback handle are null: the guard works from the request type and the user
    // record alone.
    const int rc = tc.fn(nullptr, nullptr, &request, &result, &rec);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), tc.text);
    EXPECT_EQ(rc, UM_RC_CALLBACK_ERR);
    // Without a record there is no parent to consult, and the answer is the same error code.
    EXPECT_EQ(tc.fn(nullptr, nullptr, &request, &result, nullptr), UM_RC_CALLBACK_ERR);
  }
  request.type = EVALFC;
  // With a matching request type the parent's stored return code decides: the callback passes it
  // on, which stops the child as well.
  q.f.ctx->returnCode = UM_RC_USER_TERMINATION;
  EXPECT_EQ(qpCallbackFC(nullptr, nullptr, &request, &result, &rec), UM_RC_USER_TERMINATION);
}

TEST(NestedQp, ChildTimeLimitsNeverExceedTheParentsRemainingTime) {
  struct Case {
    const char* name;
    double limit;
    double want;  // with 10 s used
  };
  // 100 - 10 leaves 90. 4 - 10 would be -6, which has to be clipped to 0 and not passed on as a
  // negative limit.
  for (const Case& tc : {Case{"time left", 100.0, 90.0}, Case{"time used up", 4.0, 0.0}}) {
    SCOPED_TRACE(tc.name);
    QpFixture q;
    UM_context* ctx = q.f.ctx;
    ctx->maxtimecpu = ctx->maxtime_real = tc.limit;
    startTimerCPU(ctx->timers, ULM_CT_SOLVE);
    startTimer(ctx->timers, ULM_WT_SOLVE);
    // Moving the start times back fakes ten used seconds without waiting for them.
    ctx->timers->cpuStart[ULM_CT_SOLVE].sec -= 10;
    ctx->timers->wallStart[ULM_WT_SOLVE].sec -= 10;
    QPRecord* rec = nullptr;
    UM_context* child = nullptr;
    // Success is 1 here, not 0. The test then owns both the child and the record and frees them
    // below.
    ASSERT_EQ(createNewUlmoraQP(ctx, &rec, &child, 2, 3, q.f.as->lpObj, 0, nullptr, nullptr, nullptr, 0, nullptr,
                                nullptr, nullptr),
              1);
    // The half second of slack absorbs the time that really passes in between; the checks against
    // 0.0 then rule out a slightly negative limit.
    EXPECT_NEAR(child->maxtimecpu, tc.want, 0.5);
    EXPECT_NEAR(child->maxtime_real, tc.want, 0.5);
    EXPECT_GE(child->maxtimecpu, 0.0);
    EXPECT_GE(child->maxtime_real, 0.0);
    EXPECT_LE(child->mip_maxtimecpu, child->maxtimecpu);
    UM_free(&child);
    delete rec;
  }
}

TEST(NestedQp, ShiftGrowsOnNegativeCurvatureAndStopsDecreasingAfterSevenIncreases) {
  QpFixture q;
  UM_context* ctx = q.f.ctx;
  ctx->absFeasError = 1.0;  // far from a solution: no error-sized first shift
  ActiveSetState* as = q.f.as;
  as->qpShiftIncreases = 0;
  // An increase counts only when a decrease came before it, so this flag lets the very first one
  // count.
  as->qpShiftDecreased = 1;
  as->hessRegularization = 0.0;
  // The child is put together by hand, with just enough active-set state for the test to dictate
  // eqpStatus and so steer the callback.
  UM_context* child = ULM_new();
  child->eff.algorithm = opt::algorithm::Active;
  void* block = nullptr;
  ulm_malloc(child, &block, sizeof(ActiveSetState));
  child->as = static_cast<ActiveSetState*>(block);
  QPRecord rec{};
  rec.parent = ctx;
  rec.numVars = 2;
  rec.linObj = as->lpObj;
  rec.numHessNz = 2;
  rec.hessRow = q.hr.data();
  rec.hessCol = q.hc.data();
  // The record points at the fixture's values, so the shift shows up in q.hv itself.
  rec.hessVal = q.hv.data();
  const double x[2] = {1.0, 1.0};
  double want = 0.0;
  for (int round = 1; round <= 8; ++round) {
    SCOPED_TRACE(round);
    child->as->eqpStatus = 3;  // negative curvature
    ASSERT_EQ(qpCallbackNP(child, x, nullptr, &rec), 0);
    // The first shift is 1e-4, later ones six times the current value: 1e-4, down to 1e-5, up to
    // 6e-5, down to 6e-6, and so on.
    want = want <= 1e-15 ? 1e-4 : 6.0 * want;
    EXPECT_PRED_FORMAT4(isNear, as->hessRegularization, want, 0.0, 1e-12);
    // After the seventh increase no decrease follows, so no increase counts.
    EXPECT_EQ(as->qpShiftIncreases, std::min(round, 7));
    EXPECT_PRED_FORMAT4(isNear, q.hv[0], 2.0 + want, 0.0, 1e-12);
    child->as->eqpStatus = 0;  // convex
    ASSERT_EQ(qpCallbackNP(child, x, nullptr, &rec), 0);
    // Rounds 1 to 6 end with a cut to a tenth. From round 7 on the shift is kept, so round 8
    // multiplies the full value by six.
    if (round <= 6) want *= 0.1;
    EXPECT_PRED_FORMAT4(isNear, as->hessRegularization, want, 0.0, 1e-12);
  }
  // The work hangs off the child, so it is released while the child still exists.
  activeSetFreeWork(child);
  ULM_free(&child);
}

TEST(NestedQp, MixedIntegerChildKeepsTheIntegerStrategyWithANodeCap) {
  struct Case {
    int parentNodes, want;
  };
  // The child takes the parent's node limit up to 10000; a parent limit of 0 gives the cap itself.
  for (const Case& tc : {Case{50000, 10000}, Case{200, 200}, Case{0, 10000}}) {
    SCOPED_TRACE(tc.parentNodes);
    QpFixture q;
    UM_context* ctx = q.f.ctx;
    q.f.as->misqpMode = 1;
    ctx->mip_maxnodes = tc.parentNodes;
    ctx->mip_branchrule = 2;
    ctx->mip_outlevel = 2;
    QPRecord* rec = nullptr;
    UM_context* child = nullptr;
    ASSERT_EQ(createNewUlmoraQP(ctx, &rec, &child, 2, 3, q.f.as->lpObj, 0, nullptr, nullptr, nullptr, 0, nullptr,
                                nullptr, nullptr),
              1);
    EXPECT_EQ(child->mip_maxnodes, tc.want);
    // The branching rule is inherited, while the output level, method and heuristic are fixed for
    // the child whatever the parent uses.
    EXPECT_EQ(child->mip_branchrule, 2);
    EXPECT_EQ(child->mip_outlevel, 0);
    EXPECT_EQ(child->mip_method, opt::mip_method::Bb);
    EXPECT_EQ(child->mip_heuristic_misqp, opt::mip_heuristic_misqp::Off);
    UM_free(&child);
    delete rec;
  }
}

TEST(NestedQp, ChildOnTheActiveSetAlgorithmSolvesTheQp) {
  QpFixture q;
  // Switches the child to the active-set algorithm; step and multiplier must agree with the first
  // test's.
  q.f.ctx->eff.act_qpalg = opt::act_qpalg::Active;
  ASSERT_EQ(q.solve(), 0);
  EXPECT_PRED_FORMAT4(isNear, q.f.as->lpSol[0], 1.4, 1e-6, 1e-6);
  EXPECT_PRED_FORMAT4(isNear, q.f.as->lpSol[1], 1.7, 1e-6, 1e-6);
  EXPECT_PRED_FORMAT4(isNear, q.f.as->lpRowDual[0], 0.8, 1e-6, 1e-6);
}

}  // namespace
