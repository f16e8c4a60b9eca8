// Initial slacks and the shifted initial point of the convex start.
#include <cmath>
#include <string>
#include <vector>

#include "barrier/barrier_fixture.h"
#include "barrier/barrier_rules.h"
#include "support/tolerance.h"

namespace {

TEST(BarrierInitPt, InitialSlacks) {
  struct Case {
    std::string name;
    std::vector<double> c;
    double push;
    std::vector<double> slacks;  // s1 s2 s3
  };
  // Each slack is the larger of the push and the distance to the bound. With push 0.1 the first
  // row gives 2 and the second 1; a violated row has no positive distance and takes the push, and
  // a push of 5 exceeds every distance.
  const std::vector<Case> cases = {{"distances to the finite bound", {3, 2, 0.5, 7}, 0.1, {2, 1, 0.1}},
                                   {"violated rows take the push", {0.5, 4, 0.5, 7}, 0.1, {0.1, 0.1, 0.1}},
                                   {"large push", {3, 2, 0.5, 7}, 5.0, {5, 5, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(mixedRows());
    fx.ctx->barX[0] = 1.0;
    fx.ctx->barX[1] = -3.0;
    initializeSlacks(fx.ctx, c.c.data(), fx.ctx->pre_cLoBnds, fx.ctx->pre_cUpBnds, fx.ctx->pre_cBndTypes, c.push);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fx.ctx->barX[2 + i], c.slacks[i]) << i;
    for (int j = 0; j < 2; ++j) {
      // x0 = 1 lies in [0, 4], so the distances are 1 and 3. They stand for a push of 0.1, while a
      // push of 5 replaces both.
      const double dist = fx.bar->barBoundIsLower[j] ? 1.0 - 0.0 : 4.0 - 1.0;
      EXPECT_EQ(fx.ctx->barX[5 + j], std::fmax(c.push, dist)) << j;
    }
  }
}

TEST(BarrierInitPt, ShiftKeepsHonouredVariablesInsideTheirBounds) {
  struct Case {
    std::string name;
    int honour;
    double dx0;
    double x0;  // expected shifted x0
  };
  const double tau = 0.995;
  // A step that would cross a bound stops at the fraction tau of the distance: 1 - 0.995 * 1 =
  // 0.005 below and 1 + 0.995 * 3 = 3.985 above. A step to 3 stays inside and is taken in full.
  const std::vector<Case> cases = {{"honoured, step across the lower bound", 1, -3.0, 1.0 - tau},
                                   {"honoured, step across the upper bound", 1, 6.0, 1.0 + tau * 3.0},
                                   {"honoured, step inside", 1, 2.0, 3.0},
                                   {"not honoured: full step", 0, -3.0, -2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(mixedRows());
    BarrierState* b = fx.bar;
    b->barFracToBoundary = tau;
    fx.ctx->pre_honorBnds[0] = c.honour;
    const std::vector<double> x = {1, 5, 1, 1, 1, 1, 3};
    const std::vector<double> dx = {c.dx0, 1, -2, 0, 0.5, -5, 0};
    const std::vector<double> z = {0.5, 1, 1, 1, 1, 1};
    const std::vector<double> dz = {1, -2, 0, 0, 0, 0};
    std::vector<double> xo(7), zw(6), zo(6);
    computeshift(fx.ctx, xo.data(), dx.data(), dz.data(), zw.data(), zo.data(), x.data(), z.data(), 3);
    EXPECT_PRED_FORMAT4(isNear, xo[0], c.x0, 1e-12, 0.0);
    if (c.honour) {
      EXPECT_GT(xo[0], 0.0);
      EXPECT_LT(xo[0], 4.0);
    }
    EXPECT_EQ(xo[1], 6.0);
    // Slacks 1*(1-2) = -1 and 1*(1-5) = -4: v = 4, delta = 9.
    EXPECT_EQ(xo[2], 8.0);
    // Slack steps are relative, s * (1 + ds), so the trial values are -1, 1 and 1.5, and adding 9
    // gives 8, 10 and 10.5. The shift is 9 in the honoured cases too, although the -4 that
    // determines it belongs to a bound slack that is then not moved.
    EXPECT_EQ(xo[3], 10.0);
    EXPECT_EQ(xo[4], 10.5);
    // The bound slacks of an honoured variable keep their values.
    EXPECT_EQ(xo[5], c.honour ? 1.0 : 5.0);
    EXPECT_EQ(xo[6], c.honour ? 3.0 : 12.0);
    // Multipliers: z + dz = 1.5 | -1 1 1 | 1 1; t = 1, delta = 3.
    const std::vector<double> ez = {1.5, 2, 4, 4, 4, 4};
    // The first multiplier is only stepped, 0.5 + 1 = 1.5. The others are shifted by 3: -1 becomes
    // 2 and 1 becomes 4.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(zo[i], ez[i]) << i;
  }
}

}  // namespace
