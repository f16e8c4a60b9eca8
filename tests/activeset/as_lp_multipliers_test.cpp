// The multiplier LP at a known optimum, its bound multipliers and data
// cleaning, a stopped multiplier LP, the projection LP and the end of an
// iteration.
#include "activeset/as_lp_multipliers.h"

#include <gtest/gtest.h>

#include <vector>

#include "activeset/lp_context.h"
#include "support/tolerance.h"

namespace {

// The small LP at its optimum (1.6, 1.2), both rows active.
LpModelSpec smallLpAtOptimum() {
  LpModelSpec s = smallLp(false);
  s.x = {1.6, 1.2};
  // At (1.6, 1.2) the rows give 4 - 1.6 - 2.4 = 0 and 6 - 4.8 - 1.2 = 0.
  s.c = {0.0, 0.0};
  return s;
}

TEST(MultiplierLp, RowMultipliersAtTheLpOptimum) {
  LpContext f(smallLpAtOptimum());
  f.ctx->scale = 0;
  std::vector<double> work(2);
  ASSERT_EQ(f.guarded([&] { LPsolveForMultipliers2(f.ctx, work.data()); }), 0);
  const double* lambda = f.as->asLambda;
  // The multipliers solve l0 + 3 l1 = 1 and 2 l0 + l1 = 1, hence 0.4 and 0.2. Row multipliers come
  // first in asLambda; entries 2 and 3 belong to the variables, which sit off their bounds.
  EXPECT_PRED_FORMAT4(isNear, lambda[0], 0.4, 1e-10, 1e-10);
  EXPECT_PRED_FORMAT4(isNear, lambda[1], 0.2, 1e-10, 1e-10);
  EXPECT_EQ(lambda[2], 0.0);
  EXPECT_EQ(lambda[3], 0.0);
  // Stationarity in active-set form: g = A^T lambda.
  EXPECT_PRED_FORMAT4(isNear, -lambda[0] - 3 * lambda[1], -1.0, 1e-10, 1e-10);
  EXPECT_PRED_FORMAT4(isNear, -2 * lambda[0] - lambda[1], -1.0, 1e-10, 1e-10);
  EXPECT_EQ(f.as->boundStatus[0], -1);
}

TEST(MultiplierLp, BoundMultipliers) {
  // x0 fixed at 1 with gradient -3, x1 at its lower bound 0 with gradient 2,
  // x2 free with gradient 5, no rows.
  LpModelSpec s;
  s.n = 3;
  s.lo = {1.0, 0.0, -1e20};
  s.up = {1.0, 1e20, 1e20};
  s.kinds = {4, 1, 0};
  s.x = {1.0, 0.0, 7.0};
  s.g = {-3.0, 2.0, 5.0};
  LpContext f(s);
  f.ctx->bndrange = 1e20;
  std::vector<double> work(3);
  ASSERT_EQ(f.guarded([&] { LPsolveForMultipliers2(f.ctx, work.data()); }), 0);
  // Without rows the variables start at index 0 and each held variable's multiplier equals its
  // gradient entry. The free x2 has nothing to balance its gradient 5, so its multiplier stays 0.
  EXPECT_PRED_FORMAT4(isNear, f.as->asLambda[0], -3.0, 1e-10, 1e-10);  // free for a fixed variable
  EXPECT_PRED_FORMAT4(isNear, f.as->asLambda[1], 2.0, 1e-10, 1e-10);
  EXPECT_EQ(f.as->asLambda[2], 0.0);
  EXPECT_EQ((std::vector<int32_t>(f.as->boundStatus, f.as->boundStatus + 3)), (std::vector<int32_t>{-2, -1, 0}));
}

TEST(MultiplierLp, TinyDataReachesTheEngineAsZero) {
  LpModelSpec s = smallLpAtOptimum();
  s.g = {1e-17, -1.0};
  LpContext f(s);
  std::vector<double> work(2);
  ASSERT_EQ(f.guarded([&] { LPsolveForMultipliers2(f.ctx, work.data()); }), 0);
  // The multiplier LP has one stationarity row per variable with the gradient entry as both
  // bounds. The comparison is exact, so a surviving 1e-17 would fail.
  EXPECT_EQ(ulmClp_getRowLower(f.as->clpModel2)[0], 0.0);
  EXPECT_EQ(ulmClp_getRowUpper(f.as->clpModel2)[0], 0.0);
}

TEST(MultiplierLp, StoppedLpLeavesTheMultipliersAlone) {
  LpContext f(smallLpAtOptimum());
  f.ctx->simplex_maxit = 1;
  for (int k = 0; k < 4; ++k) f.as->asLambda[k] = 9.0;
  std::vector<double> work(2);
  ASSERT_EQ(f.guarded([&] { LPsolveForMultipliers2(f.ctx, work.data()); }), 0);
  // This proves that the iteration limit really stopped the LP; after an optimal solve the 9.0
  // markers would rightly be overwritten.
  ASSERT_NE(ulmClp_status(f.as->clpModel2), 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(f.as->asLambda[k], 9.0);
}

TEST(ProjectionLp, SatisfyingTargetComesBackUnchanged) {
  LpContext f(smallLp(false));
  // r holds the row values at y. The target (0.5, 0.5) leaves them at 2.5 and 4, both still
  // satisfied, so nothing has to be corrected.
  const double y[2] = {0.0, 0.0}, r[2] = {4.0, 6.0}, t[2] = {0.5, 0.5};
  double s[2] = {-1, -1};
  int rc = -2;
  ASSERT_EQ(f.guarded([&] { rc = LPsolveProjection(f.ctx, y, r, t, s); }), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_PRED_FORMAT4(isNear, s[0], 0.5, 1e-12, 1e-12);
  EXPECT_PRED_FORMAT4(isNear, s[1], 0.5, 1e-12, 1e-12);
}

TEST(ProjectionLp, RowsMayNotGetMoreViolated) {
  struct Case {
    const char* name;
    int numEq;
    double r, t, want;
  };
  // The row value after the step is r + step. An equality must keep it within |r| of zero: r = 2
  // allows steps from -4 to 0, so the target -10 stops at -4 and the target 3 at 0. An inequality
  // must keep it at or above min(r, 0), so r = -1 and r = 0 both forbid a negative step.
  const std::vector<Case> cases{
      {"equality r > 0: overshoot down to -r", 1, 2.0, -10.0, -4.0},
      {"equality r > 0: no step away", 1, 2.0, 3.0, 0.0},
      {"equality r = 0 is held", 1, 0.0, 5.0, 0.0},
      {"inequality r = 0 may grow", 0, 0.0, 5.0, 5.0},
      {"inequality r = 0 may not shrink", 0, 0.0, -5.0, 0.0},
      {"violated inequality may not get worse", 0, -1.0, -5.0, 0.0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    LpModelSpec s;
    s.n = 1;
    s.lo = {-1e20};
    s.up = {1e20};
    s.kinds = {0};
    s.numEq = tc.numEq;
    s.A = {{1.0}};
    s.c = {tc.r};
    s.x = {0.0};
    s.g = {0.0};
    LpContext f(s);
    const double y = 0.0;
    double step = 99.0;
    int rc = -2;
    ASSERT_EQ(f.guarded([&] { rc = LPsolveProjection(f.ctx, &y, &tc.r, &tc.t, &step); }), 0);
    EXPECT_EQ(rc, 0);
    EXPECT_PRED_FORMAT4(isNear, step, tc.want, 1e-12, 1e-12);
  }
}

TEST(ProjectionLp, ActiveBoundsStayFixed) {
  LpModelSpec s = smallLp(false);
  s.x = {0.0, 0.0};
  LpContext f(s);
  f.as->boundStatus[0] = -1;  // x0 >= 0 in the working set
  const double y[2] = {0.0, 0.0}, r[2] = {4.0, 6.0}, t[2] = {0.5, 0.5};
  double step[2] = {9, 9};
  ASSERT_EQ(f.guarded([&] { LPsolveProjection(f.ctx, y, r, t, step); }), 0);
  // The same target comes back as 0.5 in both entries when no bound is held, so the zero is due to
  // the working set alone.
  EXPECT_EQ(step[0], 0.0);
  EXPECT_PRED_FORMAT4(isNear, step[1], 0.5, 1e-12, 1e-12);
}

TEST(LpSkipCheck, VertexModeOnlyInASingleCrossoverIteration) {
  struct Case {
    int inCrossover, maxcrossit, want;
  };
  // Vertex mode needs both conditions: a crossover in progress and an iteration limit of at most
  // 1. The last case shows that the limit alone is not enough.
  for (const Case& tc : {Case{1, 1, 1}, Case{1, 0, 1}, Case{1, 2, 0}, Case{0, 1, 0}}) {
    SCOPED_TRACE(tc.maxcrossit + 10 * tc.inCrossover);
    LpContext f(smallLpAtOptimum());
    f.ctx->run.inCrossover = tc.inCrossover;
    f.ctx->bar_maxcrossit = tc.maxcrossit;
    f.as->lpSkipCount = 4;
    EXPECT_EQ(LPskipCheck(f.ctx), 0);
    EXPECT_EQ(f.as->vertexMode, tc.want);
    // The skip count is cleared and the current x saved in every case, whether or not vertex mode
    // is chosen.
    EXPECT_EQ(f.as->lpSkipCount, 0);
    EXPECT_EQ(f.as->prevX[0], 1.6);
  }
}

}  // namespace
