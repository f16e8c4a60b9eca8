// Multiplier safeguards, bound-multiplier reset and the map to the presolved
// problem's multipliers.
#include <cmath>
#include <string>
#include <vector>

#include "barrier/barrier_fixture.h"
#include "barrier/barrier_rules.h"
#include "linalg/qr_solver.h"
#include "support/tolerance.h"

namespace {

// Returns the position, 0 or 1, of x0's lower or upper bound among the bound slacks. It looks at
// the first flag alone, so it holds only where there are exactly two bound slacks, one of each
// kind.
int boundRow(const BarrierState* b, bool lower) { return b->barBoundIsLower[0] == (lower ? 1 : 0) ? 0 : 1; }

TEST(BarrierMultipliers, MapToThePresolvedProblem) {
  BarrierFixture fx(mixedRows());
  BarrierState* b = fx.bar;
  std::vector<double> z = {0.5, 2, 3, 0, 0, 0};
  const int lo = boundRow(b, true), up = boundRow(b, false);
  // Bound multipliers start at index 4, after one equality and three row inequalities. The two on
  // x0 merge into one signed value, 0.25 - 1.5 = -1.25.
  z[4 + lo] = 1.5;
  z[4 + up] = 0.25;
  // The output holds 4 constraints and then 2 variables. The 99.0 fill shows whether the free row
  // and the free variable are really written as 0.
  std::vector<double> pre(6, 99.0), work(6);
  barrierLambdaTransformToPre(fx.ctx, z.data(), pre.data(), b->barRowIsUpper, fx.ctx->pre_xLoBnds,
                              fx.ctx->pre_xUpBnds, b->barRowOfCon, work.data(), fx.ctx->pre_xBndTypes);
  // c0 lower-type -z, c1 upper-type +z, c2 equality -z, c3 free; x0 up - lo, x1 free.
  const std::vector<double> expected = {-2, 3, -0.5, 0, 0.25 - 1.5, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pre[i], expected[i]) << i;
}

TEST(BarrierMultipliers, FixedVariableReportsTheNegatedMultiplier) {
  TestProblem p;
  p.xLo = {1, 0};
  p.xUp = {1, kInf};
  BarrierFixture fx(p);
  BarrierState* b = fx.bar;
  ASSERT_EQ(b->barNumFixed, 1);
  ASSERT_EQ(b->barNumBndSlacks, 1);
  std::vector<double> z(fx.S(), 0.0);
  // A fixed variable has a row of its own right after the constraint rows, and the bound slack of
  // x1 comes last. Both multipliers change sign on the way out, the second because x1 has a lower
  // bound.
  z[b->barNumRows] = 0.7;
  z[fx.S() - 1] = 0.3;
  std::vector<double> pre(2, 99.0), work(fx.S());
  barrierLambdaTransformToPre(fx.ctx, z.data(), pre.data(), b->barRowIsUpper, fx.ctx->pre_xLoBnds,
                              fx.ctx->pre_xUpBnds, b->barRowOfCon, work.data(), fx.ctx->pre_xBndTypes);
  EXPECT_EQ(pre[0], -0.7);
  EXPECT_EQ(pre[1], -0.3);
}

TEST(BarrierMultipliers, SafeguardsOnInequalityEntries) {
  BarrierFixture fx(mixedRows());
  fx.ctx->eff.algorithm = 1;
  const std::vector<double> slacks = {2, 2, 2, 2, 2};
  const double mu = 0.1;  // primal values 0.05, threshold 5e-7
  struct Case {
    std::string name;
    std::vector<double> z, expected;
  };
  const std::vector<Case> cases = {
      {"small and negative entries take mu/s", {-9, 1, 1e-9, -3, 0.5, 1e-7}, {-9, 1, 0.05, 0.05, 0.5, 0.05}},
      {"entries above the threshold pass unchanged", {-9, 1, 1e-6, 3, 0.5, 0.01}, {-9, 1, 1e-6, 3, 0.5, 0.01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> z = c.z;
    // The violation is measured before the replacement, which works in place and would leave
    // nothing negative to find. In the first case the -3 gives 3; the equality entry -9 does not
    // count.
    EXPECT_EQ(barLambdaMaxViol(fx.ctx, z.data()), std::fmax(0.0, -std::fmin(std::fmin(z[1], z[2]), z[3])));
    replaceNegByPrimal(fx.ctx, mu, slacks.data(), z.data());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(z[i], c.expected[i]) << i;
  }
  // The next calls work on the same vector in turn. Zeroing changes -1 but keeps the tiny 1e-9;
  // the initialisation then lifts both 0 and 1e-9 to 0.01 and cuts 2e10 to 1e10. The equality
  // entry -9 passes through untouched.
  std::vector<double> z = {-9, -1, 0.5, 2e10, 1e-9, 3};
  replaceNegByZero(fx.ctx, z.data());
  EXPECT_EQ(z, (std::vector<double>{-9, 0, 0.5, 2e10, 1e-9, 3}));
  initializeLambdaIneq(fx.ctx, z.data(), 0.01);
  EXPECT_EQ(z, (std::vector<double>{-9, 0.01, 0.5, 1e10, 0.01, 3}));
  EXPECT_EQ(getMaxLambdaVal(fx.ctx, z.data()), 1e10);
  EXPECT_EQ(getMinIneqLambdaVal(fx.ctx, z.data()), 0.01);
}

TEST(BarrierMultipliers, EqualitiesOnly) {
  BarrierFixture fx(equalityOnly());
  std::vector<double> z = {-4.0};
  EXPECT_EQ(getMinIneqLambdaVal(fx.ctx, z.data()), 0.0);
  // The maximum is taken over magnitudes and includes equalities, so -4 gives 4, while the
  // inequality minimum falls back to 0.
  EXPECT_EQ(getMaxLambdaVal(fx.ctx, z.data()), 4.0);
  EXPECT_EQ(barLambdaMaxViol(fx.ctx, z.data()), 0.0);
  resetBndMultipliers(fx.ctx, z.data());
  EXPECT_EQ(z[0], -4.0);
}

TEST(BarrierMultipliers, PrimalBlend) {
  BarrierFixture fx(mixedRows());
  const std::vector<double> slacks = {2, 2, 2, 2, 2};  // primal values 0.05
  struct Case {
    std::string name;
    std::vector<double> zLS, expected;
  };
  const std::vector<Case> cases = {
      {"estimate dominates: kept", {-1, 0.1, 0.2, 0.05, 1, 2}, {-1, 0.1, 0.2, 0.05, 1, 2}},
      // y - p = -0.1 at entry 2 gives h = 0.5: entries move half-way from p.
      {"wrong sign: half-way from the primal values", {-1, 0.1, -0.05, 0.05, 0.25, 2},
       {-1, 0.075, 0.0, 0.05, 0.15, 1.025}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> out(6);
    // One blend factor serves the inequality entries: with p = 0.05 and h = 0.5, the estimate 0.25
    // becomes 0.05 + 0.5 * 0.2 = 0.15, and -0.05 lands on 0. The equality estimate -1 is copied.
    barLambdaPrimalToLS(fx.ctx, 0.1, 0.995, slacks.data(), c.zLS.data(), out.data(), 0);
    for (int i = 0; i < 6; ++i) EXPECT_PRED_FORMAT4(isNear, out[i], c.expected[i], 1e-15, 0.0) << i;
  }
}

TEST(BarrierMultipliers, BoundMultiplierReset) {
  struct Case {
    std::string name;
    int iters;
    double lowerAfter, gradAfter;
  };
  // Gradient 2 in x0, multipliers 0.01, slacks 1, mu 0.1: the lower bound's
  // stationary value is 2.01; the upper bound's is negative.
  const std::vector<Case> cases = {{"first iteration: up to 1e6 mu/s", 0, 2.01, 0.0},
                                   {"later: at most mu/s", 1, 0.1, 2.0 - 0.09}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(mixedRows());
    BarrierState* b = fx.bar;
    fx.ctx->stats.numIters = c.iters;
    b->mu = 0.1;
    for (nnzint k = 0; k < b->barNnzJ; ++k) b->barJacVals[k] = 0.0;
    for (int i = 0; i < fx.P(); ++i) {
      fx.ctx->barX[i] = 1.0;
      b->barObjGrad[i] = 0.0;
    }
    b->barObjGrad[0] = 2.0;
    std::vector<double> z = {0, 1, 1, 1, 0.01, 0.01};
    resetBndMultipliers(fx.ctx, z.data());
    const int lo = boundRow(b, true), up = boundRow(b, false);
    EXPECT_PRED_FORMAT4(isNear, z[4 + lo], c.lowerAfter, 1e-15, 0.0);
    EXPECT_EQ(z[4 + up], 0.01);
    EXPECT_PRED_FORMAT4(isNear, b->barLagGradWork[0], c.gradAfter, 1e-15, 0.0);
    // Index 5 + lo is the primal position of the bound's slack, where the work vector holds z * s
    // - mu: 2.01 - 0.1 = 1.91 at first and 0 in the later case.
    EXPECT_PRED_FORMAT4(isNear, b->barLagGradWork[5 + lo], c.lowerAfter * 1.0 - 0.1, 1e-15, 0.0);
  }
}

}  // namespace

namespace {

// x0 + x1 = 1 with a dense QR factor of J^T: the least-squares multiplier of
// the gradient (1, 3) is 2.
TEST(BarrierMultipliers, LeastSquaresEstimateByQR) {
  TestProblem p = equalityOnly();
  // Must be set before the fixture is built from p; the assertions below check that the dense and
  // QR arrays exist before they are written through.
  p.linsolver = 3;
  BarrierFixture fx(p);
  BarrierState* b = fx.bar;
  UM_context* ctx = fx.ctx;
  ctx->eff.linsolver = 3;
  ASSERT_EQ(fx.P(), 2);
  ASSERT_EQ(fx.S(), 1);
  ASSERT_NE(b->barJacDense, nullptr);
  ASSERT_NE(b->barQrQ, nullptr);
  ASSERT_GT(b->barQrWorkLen, 0);
  b->barJacDense[0] = 1.0;
  b->barJacDense[1] = 1.0;
  int rank = 0;
  ASSERT_GE(QRfactor(ctx, 2, 1, b->barJacDense, b->barQrQ, 2, 1e-14, b->barQrPivot, b->barQrInvPerm, b->barQrTau,
                     &rank, b->barQrWork, b->barQrWorkLen),
            0);
  // computeLambdaBar works from the stored factor and its rank, so factoring comes first. With J^T
  // = (1, 1) the estimate is (1 + 3) / 2 = 2, and both output vectors receive it.
  b->barJacRank = rank;
  b->barObjGrad[0] = 1.0;
  b->barObjGrad[1] = 3.0;
  ctx->stats.numMinorIters = 3;
  computeLambdaBar(ctx);
  EXPECT_PRED_FORMAT4(isNear, b->barZTrial[0], 2.0, 1e-12, 0.0);
  EXPECT_PRED_FORMAT4(isNear, b->barLSDuals[0], 2.0, 1e-12, 0.0);
}

}  // namespace
