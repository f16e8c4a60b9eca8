// Barrier-parameter rules, complementarity statistics and step lengths.
#include <cmath>
#include <string>
#include <vector>

#include "barrier/barrier_fixture.h"
#include "barrier/barrier_rules.h"
#include "support/tolerance.h"

namespace {

// Sets the scalars that the mu and step-length rules read. Call it before a case sets its own
// values, because it overwrites barMuMin, barDualScale and barFracToBoundary.
void setRunDefaults(BarrierFixture& fx) {
  fx.bar->barMuMin = 3e-16;
  fx.bar->barFracToBoundary = 0.995;
  fx.bar->barSlackFloor = 5e-16;
  fx.bar->barAlphaS = 1.0;
  fx.bar->barHonorStepMax = 1.0;
  fx.ctx->run.feasErrorScale = 1.0;
  fx.bar->barDualScale = 1.0;
}

// Copies a full primal vector (x, then slacks) and the multipliers into the fixture. Both sizes
// are asserted before anything is written; a failed assertion returns from this helper alone, so
// the calling test would go on with its old point.
void setPoint(BarrierFixture& fx, const std::vector<double>& x, const std::vector<double>& z) {
  ASSERT_EQ(static_cast<int>(x.size()), fx.P());
  ASSERT_EQ(static_cast<int>(z.size()), fx.S());
  for (int i = 0; i < fx.P(); ++i) fx.ctx->barX[i] = x[i];
  for (int i = 0; i < fx.S(); ++i) fx.bar->barLambda[i] = z[i];
}

// Index choices in later tests rest on this layout: the 7 primal entries are x0 and x1 followed by
// 5 slacks, and the 6 multipliers are the equality at index 0 followed by 5 inequalities. Primal
// entry 2 + k therefore pairs with multiplier 1 + k.
TEST(BarrierMu, LayoutOfTheMixedProblem) {
  BarrierFixture fx(mixedRows());
  EXPECT_EQ(fx.P(), 7);
  EXPECT_EQ(fx.S(), 6);
  EXPECT_EQ(fx.bar->barNumIneqSlacks, 5);
}

TEST(BarrierMu, DualityGapProductsAndCap) {
  BarrierFixture fx(mixedRows());
  // Products max(z,0)*max(s,0): 2, 0.5, 0 (negative multiplier), 1, 1.
  setPoint(fx, {9, 9, 2, 1, 3, 0.5, 4}, {7, 1, 0.5, -1, 2, 0.25});
  struct Case {
    std::string name;
    int cap;
    double total, mn, mx, avg;
  };
  // A cap argument of 0 limits a product to its slack. That changes the fourth one: 2 * 0.5 = 1 is
  // cut to the slack 0.5, so the total falls from 4.5 to 4 and the average to 4 / 5 = 0.8. The
  // equality multiplier 7 has no slack and adds nothing.
  const std::vector<Case> cases = {{"uncapped", 1, 4.5, 0.0, 2.0, 0.9},
                                   {"capped by the slack", 0, 4.0, 0.0, 2.0, 0.8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double mn, mx, avg;
    const double total = getDualityGap(fx.ctx, c.cap, &mn, &mx, &avg);
    EXPECT_PRED_FORMAT4(isNear, total, c.total, 1e-12, 0.0);
    EXPECT_PRED_FORMAT4(isNear, mn, c.mn, 1e-12, 0.0);
    EXPECT_PRED_FORMAT4(isNear, mx, c.mx, 1e-12, 0.0);
    EXPECT_PRED_FORMAT4(isNear, avg, c.avg, 1e-12, 0.0);
  }
}

TEST(BarrierMu, NoSlacksGivesZeroGapAndZeroMu) {
  BarrierFixture fx(equalityOnly());
  setRunDefaults(fx);
  ASSERT_EQ(fx.bar->barNumIneqSlacks, 0);
  double mn = -1, mx = -1, avg = -1;
  EXPECT_EQ(getDualityGap(fx.ctx, 1, &mn, &mx, &avg), 0.0);
  EXPECT_EQ(mn, 0.0);
  EXPECT_EQ(mx, 0.0);
  EXPECT_EQ(avg, 0.0);
  fx.ctx->opttol = 1e-5;
  fx.ctx->feastol = 1e-7;
  // Without slacks the starting value 0.1 is not used: mu becomes 0, and the subproblem tolerance
  // becomes 1e-7, the smaller of the two tolerances set here.
  fx.ctx->eff.bar_initmu = 0.1;
  initmutol(fx.ctx);
  EXPECT_EQ(fx.bar->mu, 0.0);
  EXPECT_EQ(fx.bar->barSubTol, 1e-7);
  EXPECT_EQ(fx.bar->barMuPrev, 0.0);
}

TEST(BarrierMu, InitialMuOfARunAndOfARerun) {
  struct Case {
    std::string name;
    int rerun, switchMode, restorations;
    double expected;
  };
  // The three sources hold different values, so the result shows which one was taken. A rerun in
  // mode 5 resumes from barSavedMu, a rerun in mode 4 takes barMuAtMainSwitch once a restoration
  // has been counted, and the other two cases use bar_initmu.
  const std::vector<Case> cases = {{"fresh run", 0, 1, 0, 0.1},
                                   {"return to the main mode", 1, 5, 1, 0.03},
                                   {"restoration again", 1, 4, 1, 0.007},
                                   {"first restoration", 1, 4, 0, 0.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(mixedRows());
    setRunDefaults(fx);
    fx.ctx->eff.bar_initmu = 0.1;
    fx.bar->barRerun = c.rerun;
    fx.bar->barSwitchMode = c.switchMode;
    fx.bar->barNumRestorations = c.restorations;
    fx.bar->barSavedMu = 0.03;
    fx.bar->barMuAtMainSwitch = 0.007;
    initmutol(fx.ctx);
    EXPECT_EQ(fx.bar->mu, c.expected);
    EXPECT_EQ(fx.bar->barSubTol, c.expected);
    EXPECT_EQ(fx.bar->barMuPrev, c.expected);
    EXPECT_PRED_FORMAT4(isNear, fx.bar->barMuPow, std::pow(c.expected, 0.4), 1e-15, 0.0);
  }
}

TEST(BarrierMu, MinimumMuRule) {
  struct Case {
    std::string name;
    int rule, resets, mpec, hessopt, refinements;
    double dualErr, primErr, dualScale;
    double candidate, expected;
  };
  // Under rule 2 the floor follows the errors. A dual error of 1e-4 gives 1e-6 * 1e-4 = 1e-10,
  // while an error of 1 would give 1e-6 and is held at 1e-8. With a dual scale of 1e8 the relative
  // error is 1e-8, and the floor ends at a hundredth of it. The first three cases leave barMuMin
  // as the sole floor.
  const std::vector<Case> cases = {
      {"monotone rule only has the absolute floor", 1, 0, 0, 1, 0, 1.0, 1.0, 1.0, 1e-20, 3e-16},
      {"two forced resets only have the absolute floor", 2, 2, 0, 1, 0, 1.0, 1.0, 1.0, 1e-12, 1e-12},
      {"MPEC with lbfgs only has the absolute floor", 2, 0, 1, 6, 0, 1.0, 1.0, 1.0, 1e-20, 3e-16},
      {"large errors: floor 1e-8", 2, 0, 0, 1, 0, 1.0, 0.5, 10.0, 1e-12, 1e-8},
      {"small errors: floor 1e-6 D", 2, 0, 0, 1, 0, 1e-4, 0.0, 1.0, 1e-20, 1e-10},
      {"refinement: floor 1e-10 D", 2, 0, 0, 1, 1, 1.0, 0.0, 1.0, 1e-20, 1e-10},
      {"relative error caps the floor", 2, 0, 0, 1, 0, 1.0, 0.0, 1e8, 1e-20, 1e-10},
      {"candidate above the floor stays", 2, 0, 0, 1, 0, 1.0, 0.5, 10.0, 0.3, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(mixedRows());
    setRunDefaults(fx);
    fx.ctx->eff.bar_murule = c.rule;
    fx.bar->barNumMuResets = c.resets;
    fx.ctx->pclass.isMPEC = c.mpec;
    fx.ctx->eff.hessopt = c.hessopt;
    fx.bar->barNumRefinements = c.refinements;
    fx.bar->barDualFeasErr = c.dualErr;
    fx.bar->barPrimErr = c.primErr;
    fx.bar->barDualScale = c.dualScale;
    EXPECT_TRUE(near(enforceMinMu(fx.ctx, c.candidate), c.expected, 0.0, 1e-12));
  }
}

TEST(BarrierMu, AdaptiveValue) {
  struct Case {
    std::string name;
    std::vector<double> z;  // multipliers with every slack 1
    // muPrev steers both safeguards. For uniform products 1e-2 gives min(1e-10, 1e-4) = 1e-10 and
    // 1e-5 gives min(1e-13, 1e-10) = 1e-13. The last two cases share one point: 0.1 * 8 * 0.9 =
    // 0.72 passes with muPrev 0.1 but is cut to 0.1 with 1e-9.
    double muPrev, expected;
  };
  // Uniform products: xi = 1 gives 0, lifted to max(3e-16, min(1e-8 mup, mup^2)).
  // Products 1,1,1,1,0.5: avg 0.9, xi = 5/9, s = 0.04, mu = 0.1 s^3 avg.
  // A zero product: xi = 0, s = 2, mu = 0.1*8*avg.
  const std::vector<Case> cases = {
      {"uniform products", {0, 1, 1, 1, 1, 1}, 1e-2, 1e-10},
      {"uniform products, tiny previous mu", {0, 1, 1, 1, 1, 1}, 1e-5, 1e-13},
      {"mildly uneven products", {0, 1, 1, 1, 1, 0.5}, 0.1, 0.1 * 0.04 * 0.04 * 0.04 * 0.9},
      {"a zero product", {0, 2, 0.5, 0, 1, 1}, 0.1, 0.1 * 8 * 0.9},
      {"capped by the safeguard above", {0, 2, 0.5, 0, 1, 1}, 1e-9, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(mixedRows());
    setRunDefaults(fx);
    setPoint(fx, {1, 1, 1, 1, 1, 1, 1}, c.z);
    double mu = -1, muPrev = c.muPrev;
    adaptivemu(fx.ctx, fx.ctx->barX, fx.bar->barLambda, &mu, &muPrev);
    // "capped by the safeguard above": max(sqrt(1e-9), 1e-1) is 0.1.
    EXPECT_TRUE(near(mu, c.expected, 0.0, 1e-12)) << mu;
  }
}

TEST(BarrierMu, UpdateOnASolvedSubproblem) {
  struct Case {
    std::string name;
    int rule, stepsTried, resets, shiftPending, initpt;
    double maxmu, mumin;
    double expectedMu;
  };
  // From mu = 0.1 the monotone rule goes to a fifth after three tried steps and to a hundredth
  // after two. The cap bar_maxmu acts next and the floor barMuMin last, so a floor of 0.05 wins
  // over a cap of 0.005. A pending shift with start point 1 gives 0.7, the largest gradient entry
  // in magnitude, which exceeds the primal error 0.5.
  const std::vector<Case> cases = {
      {"monotone after three steps", 1, 3, 0, 0, 3, 1e16, 3e-16, 0.02},
      {"monotone after two steps", 1, 2, 0, 0, 3, 1e16, 3e-16, 0.001},
      {"cap below the value", 1, 3, 0, 0, 3, 0.005, 3e-16, 0.005},
      {"floor above the value", 1, 3, 0, 0, 3, 1e16, 0.05, 0.05},
      {"floor applied after the cap", 1, 3, 0, 0, 3, 0.005, 0.05, 0.05},
      {"forced resets drop to the floor", 1, 3, 2, 0, 3, 1e16, 3e-16, 3e-16},
      {"probing rule keeps mu", 3, 3, 0, 0, 3, 1e16, 3e-16, 0.1},
      {"pending shift computes the convex start mu", 3, 3, 0, 1, 1, 1e16, 3e-16, 0.7},
      {"pending shift keeps mu for other start points", 3, 3, 0, 1, 3, 1e16, 3e-16, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(mixedRows());
    setRunDefaults(fx);
    setPoint(fx, {1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0});
    fx.bar->barObjGrad[0] = 0.3;
    fx.bar->barObjGrad[1] = -0.7;
    fx.bar->barPrimErr = 0.5;
    fx.bar->barDualFeasErr = 1.0;
    fx.ctx->eff.bar_murule = c.rule;
    fx.ctx->eff.bar_initpt = c.initpt;
    fx.bar->barNumStepsTried = c.stepsTried;
    fx.bar->barNumMuResets = c.resets;
    fx.bar->barShiftPending = c.shiftPending;
    fx.ctx->bar_maxmu = c.maxmu;
    fx.bar->barMuMin = c.mumin;
    fx.bar->barKKTError = 0.5;
    fx.bar->mu = 0.1;
    updatemutol(fx.ctx);
    EXPECT_TRUE(near(fx.bar->mu, c.expectedMu, 0.0, 1e-12)) << fx.bar->mu;
    // A handled shift clears its flag, sets the tolerance to a tenth of mu and leaves
    // barFracToBoundary as it was. The ordinary update makes the tolerance equal to mu and
    // recomputes the other two values.
    if (c.shiftPending) {
      EXPECT_EQ(fx.bar->barShiftPending, 0);
      EXPECT_PRED_FORMAT4(isNear, fx.bar->barSubTol, 0.1 * c.expectedMu, 1e-15, 0.0);
      EXPECT_EQ(fx.bar->barMuPrev, fx.bar->mu);
      EXPECT_EQ(fx.bar->barFracToBoundary, 0.995);
    } else {
      EXPECT_EQ(fx.bar->barSubTol, fx.bar->mu);
      EXPECT_PRED_FORMAT4(isNear, fx.bar->barMuPow, std::pow(fx.bar->mu, 0.4), 1e-15, 0.0);
      const double tau = std::fmax(0.995, std::fmin(1 - fx.bar->mu, 1 - 0.5));
      EXPECT_EQ(fx.bar->barFracToBoundary, tau);
    }
  }
}

TEST(BarrierMu, ConvexStartMuSeesTheLagrangianGradient) {
  BarrierFixture fx(mixedRows());
  setRunDefaults(fx);
  setPoint(fx, {1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0});
  fx.ctx->eff.bar_initpt = 1;
  fx.bar->barPrimErr = 0.0;
  // One Jacobian entry and one multiplier: r = grad - J^T z moves one entry.
  ASSERT_GT(fx.bar->barNnzJ, 0);
  const int col = fx.bar->barJacVarIdx[0];
  const int row = fx.bar->barJacRowIdx[0];
  for (nnzint k = 0; k < fx.bar->barNnzJ; ++k) fx.bar->barJacVals[k] = 0.0;
  fx.bar->barJacVals[0] = 2.0;
  fx.bar->barLambda[row] = 1.5;
  // The zeroed Jacobian leaves one product, 2 * 1.5 = 3, in J^T z. In an x column it counts in
  // full; in a slack column it is divided by the 5 slacks and gives 0.6.
  initpt_mu_tol(fx.ctx);
  // col is x or a slack; either way |r| there is 3.
  EXPECT_PRED_FORMAT4(isNear, fx.bar->mu, col < 2 ? 3.0 : 3.0 / 5.0, 1e-12, 0.0);
}

TEST(BarrierMu, RestorationStartMu) {
  BarrierFixture fx(mixedRows());
  setRunDefaults(fx);
  fx.ctx->eff.bar_murule = 1;
  fx.bar->barSavedMu = 0.01;
  // The magnitude of the residual counts: |-5| = 5 exceeds the saved mu 0.01 and becomes the start
  // value. The second call finds the same residual and is cut to the new bar_maxmu of 2.
  fx.bar->barConsResid[3] = -5.0;
  initRestorationMu(fx.ctx);
  EXPECT_EQ(fx.bar->mu, 5.0);
  EXPECT_EQ(fx.bar->barMuPrev, 5.0);
  fx.ctx->bar_maxmu = 2.0;
  initRestorationMu(fx.ctx);
  EXPECT_EQ(fx.bar->mu, 2.0);
  EXPECT_EQ(fx.bar->barSubTol, 2.0);
}

TEST(BarrierMu, ProbingPredictor) {
  BarrierFixture fx(mixedRows());
  setRunDefaults(fx);
  setPoint(fx, {1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1});
  fx.bar->barMuPrev = 0.1;
  fx.bar->barDualFeasErr = 1.0;
  // Every slack halves, multipliers stay: the affine gap is half the gap.
  std::vector<double> dx = {0, 0, -0.5, -0.5, -0.5, -0.5, -0.5}, dz(6, 0.0), xw(7), zw(6);
  double mn, mx, avg;
  const double G = getDualityGap(fx.ctx, 1, &mn, &mx, &avg);
  ASSERT_EQ(G, 5.0);
  double mu = -1, ap = -1, ad = -1;
  // The full step leaves an affine gap of 5 * 0.5 = 2.5. The ratio 2.5 / 5 = 0.5 is cubed to 0.125
  // and multiplied by the average product 5 / 5 = 1, so mu is 0.125. Both lengths stay at 1
  // because nothing reaches its boundary.
  computeDynamicMu(fx.ctx, G, dx.data(), dz.data(), &mu, xw.data(), zw.data(), &ap, &ad);
  EXPECT_EQ(ap, 1.0);
  EXPECT_EQ(ad, 1.0);
  EXPECT_PRED_FORMAT4(isNear, mu, 5.0 * 0.125 / 5.0, 1e-15, 0.0);
  EXPECT_PRED_FORMAT4(isNear, xw[2], 0.5, 1e-15, 0.0);
}

TEST(BarrierStepLengths, FractionToTheBoundary) {
  struct Case {
    std::string name;
    std::vector<double> dx, dz;
    double ap, ad;
  };
  // Slack steps are relative and multiplier steps absolute: a slack step of -4 allows tau / 4
  // whatever the slack's size, while -4 on a multiplier of 2 allows tau * 2 / 4. The equality
  // multiplier is free in sign, so its step of -100 sets no limit.
  const double tau = 0.995;
  // Slacks 1,1,1,2,3 (relative steps); multipliers of the inequalities 2,1,1,4,1.
  const std::vector<Case> cases = {
      {"no blocking", {5, -5, 1, 0, 0.5, 0, 0}, {3, 1, 1, 1, 1, 1}, 1.0, 1.0},
      {"a slack would vanish: alpha = tau", {0, 0, -1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, tau, 1.0},
      {"the steepest slack limits", {0, 0, -1, -4, 0, 0, -2}, {0, 0, 0, 0, 0, 0}, tau / 4, 1.0},
      {"a multiplier limits", {0, 0, 0, 0, 0, 0, 0}, {-100, -4, 0, 0, -2, 0}, 1.0, tau * 0.5},
      {"a bound multiplier limits", {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, -10}, 1.0, tau * 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(mixedRows());
    setRunDefaults(fx);
    setPoint(fx, {1, 1, 1, 1, 1, 2, 3}, {1, 2, 1, 1, 4, 1});
    double amin, ap, ad;
    std::vector<double> sb(5), db(5);
    barrierStepLengthsEx(fx.ctx, fx.ctx->barX, c.dx.data(), fx.bar->barLambda, c.dz.data(), &amin, tau, &ap, &ad,
                         sb.data(), db.data());
    EXPECT_PRED_FORMAT4(isNear, ap, c.ap, 1e-15, 0.0);
    EXPECT_PRED_FORMAT4(isNear, ad, c.ad, 1e-15, 0.0);
    EXPECT_EQ(amin, std::fmin(ap, ad));
    // The cut step keeps every slack and inequality multiplier strictly positive.
    std::vector<double> trial(fx.ctx->barX, fx.ctx->barX + fx.P());
    std::vector<double> step(c.dx);
    // The step is scaled first because updateIterate applies what it is given in full. A slack of
    // 1 with step -1 and ap = 0.995 ends at 0.005.
    for (double& v : step) v *= ap;
    updateIterate(fx.ctx, 2, fx.P(), step.data(), trial.data());
    for (int i = 2; i < fx.P(); ++i) EXPECT_GT(trial[i], 0.0) << i;
    for (int i = 1; i < fx.S(); ++i) EXPECT_GT(fx.bar->barLambda[i] + ad * c.dz[i], 0.0) << i;
    for (int i = 0; i < 5; ++i) {
      EXPECT_LE(sb[i], 1.0);
      EXPECT_LE(db[i], 1.0);
    }
  }
}

TEST(BarrierStepLengths, HonouredBoundsLimitTheStep) {
  struct Case {
    std::string name;
    int honour;
    double dx0, f;
  };
  const double tau = 0.995;
  // x0 = 1 inside [0, 4].
  const std::vector<Case> cases = {{"towards the lower bound", 1, -2.0, tau * 0.5},
                                   {"towards the upper bound", 1, 6.0, tau * 0.5},
                                   {"inside both bounds", 1, 0.5, 1.0},
                                   {"bounds not honoured", 0, -2.0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(mixedRows());
    setRunDefaults(fx);
    setPoint(fx, {1, 1, 1, 1, 1, 1, 3}, {0, 1, 1, 1, 1, 1});
    fx.ctx->pre_honorBnds[0] = c.honour;
    std::vector<double> dx = {c.dx0, 0, 0, 0, 0, 0, 0}, dz(6, 0.0);
    double amin, ap, ad;
    barrierStepLengths(fx.ctx, fx.ctx->barX, dx.data(), fx.bar->barLambda, dz.data(), &amin, tau, &ap, &ad, nullptr);
    EXPECT_PRED_FORMAT4(isNear, fx.bar->barHonorStepMax, c.f, 1e-15, 0.0);
    EXPECT_PRED_FORMAT4(isNear, fx.bar->barAlphaS, c.f, 1e-15, 0.0);
    const double x0 = 1.0 + fx.bar->barHonorStepMax * c.dx0;
    if (c.honour) {
      EXPECT_GT(x0, 0.0);
      EXPECT_LT(x0, 4.0);
    }
  }
}

TEST(BarrierStepLengths, TrialPointClipsSlacksAtTheFloor) {
  BarrierFixture fx(mixedRows());
  setRunDefaults(fx);
  // x0 and x1 take their steps as they are; slacks take theirs relative to their size. Entry 2
  // would become 2 * (1 - 1.5) = -1 and entry 5 would become 0, so both end at barSlackFloor.
  std::vector<double> trial = {1, 2, 2, 1, 1, 1, 1};
  const std::vector<double> step = {0.5, -1, -1.5, 0.5, 0, -1, 0};
  updateIterate(fx.ctx, 2, fx.P(), step.data(), trial.data());
  const std::vector<double> expected = {1.5, 1, 5e-16, 1.5, 1, 5e-16, 1};
  for (int i = 0; i < fx.P(); ++i) EXPECT_EQ(trial[i], expected[i]) << i;
}

TEST(BarrierStepLengths, SlackExtremes) {
  BarrierFixture fx(mixedRows());
  const std::vector<double> slacks = {2, 0.5, 3, 0.25, 7};
  EXPECT_EQ(getMaxSlackVal(fx.ctx, slacks.data()), 7.0);
  EXPECT_EQ(getMinSlackVal(fx.ctx, slacks.data()), 0.25);
  // With no slacks there is nothing to read, so a null array is accepted and both extremes are 0.
  BarrierFixture none(equalityOnly());
  EXPECT_EQ(getMinSlackVal(none.ctx, nullptr), 0.0);
  EXPECT_EQ(getMaxSlackVal(none.ctx, nullptr), 0.0);
}

}  // namespace
