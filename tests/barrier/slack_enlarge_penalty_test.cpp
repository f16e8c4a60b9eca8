// With linear rows, a slack that blocked the last step is enlarged only
// where the merit function can weigh the residual the enlargement creates:
// with a zero penalty it has no residual term, and enlarging every blocking
// slack at each iteration made the residual grow without bound (iterates of
// LPs diverging to objective values of -1e22).
#include <cmath>
#include <string>
#include <vector>

#include "barrier/barrier_fixture.h"

namespace {

TEST(BarrierSlackEnlarge, NeedsAPositivePenalty) {
  struct Case {
    std::string name;
    double nu;
    bool enlarged;
  };
  const std::vector<Case> cases = {
      {"zero penalty: the slack stays", 0.0, false},
      {"small positive penalty: the slack grows", 1e-3, true},
  };
  const double mu = 0.1;
  // x0, x1, slacks of rows 1-3, bound slacks; the first slack is above its
  // target (x0 + x1 - 1 = 2) and limited the last step to 0.1 % of its length.
  const std::vector<double> start = {1, 2, 3.0, 1.5, 2.0, 1.5, 3.5};
  const std::vector<double> cPre = {3, 2, -1, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(mixedRows());
    BarrierState* b = fx.bar;
    UM_context* ctx = fx.ctx;
    const int S = fx.S();
    std::vector<double> point = start;
    for (int i = 0; i < fx.P(); ++i) ctx->barX[i] = point[i];
    for (int k = 0; k < 5; ++k) b->barSlackStepBound[k] = k == 0 ? 1e-3 : 1.0;
    b->barNu = c.nu;
    b->barFracToBoundary = 0.995;
    ctx->pclass.allConsLinear = 1;

    double objNoBarrier, obj;
    int atBound;
    barrierFormFC(ctx, point.data(), cPre.data(), &objNoBarrier, &obj, b->barConsResid, mu, 0.0, b->barRowMinusBnd,
                  &atBound);
    b->barResidNormSq = 0.0;
    for (int r = 0; r < S; ++r) {
      b->barResidSq[r] = b->barConsResid[r] * b->barConsResid[r];
      b->barResidNormSq += b->barResidSq[r];
    }
    const double normBefore = std::sqrt(b->barResidNormSq);

    resetSlacks(ctx, fx.P(), S, point.data(), &obj, b->barConsResid, mu, b->barRowMinusBnd, b->barRowLoBnds,
                b->barRowUpBnds, b->barNumFixed, b->barNumEq, b->barNumBndSlacks, b->barBoundIsLower, b->barNumX,
                b->barNumRows, b->barBoundVal, b->barBoundVar, 0, 0, 0);

    // The residual norm the routine keeps, recomputed from the new point.
    std::vector<double> resid(S), rmb(S);
    double objAgain;
    barrierFormFC(ctx, point.data(), cPre.data(), &objNoBarrier, &objAgain, resid.data(), mu, 0.0, rmb.data(),
                  &atBound);
    double normSq = 0.0;
    for (int r = 0; r < S; ++r) normSq += resid[r] * resid[r];
    EXPECT_TRUE(near(std::sqrt(b->barResidNormSq), std::sqrt(normSq), 1e-12, 1e-12));
    if (c.enlarged) {
      EXPECT_GT(point[2], start[2]);
      EXPECT_GT(std::sqrt(normSq), normBefore);
    } else {
      EXPECT_EQ(point[2], start[2]);
      EXPECT_TRUE(near(std::sqrt(normSq), normBefore, 1e-12, 1e-12));
    }
  }
}

}  // namespace
