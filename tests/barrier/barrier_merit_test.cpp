// Merit function: predicted and actual reductions, their ratio and the
// penalty parameter under the single and the flexible rule.
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "barrier/barrier_fixture.h"
#include "barrier/barrier_rules.h"
#include "support/tolerance.h"

namespace {

// x0 >= 0, x1 free; c0 >= 1 (row 1), c1 = 2 (row 0). Primal x0 x1 | s1 | b2.
TestProblem twoRows() {
  TestProblem s;
  s.xLo = {0, -kInf};
  s.xUp = {kInf, kInf};
  s.cLo = {1, 2};
  s.cUp = {kInf, 2};
  // The rows are c0 = x0 + x1 and c1 = x0 - x1.
  s.jac = {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, -1}};
  return s;
}

TestProblem unconstrained() {
  // No finite bound and no row, hence no slack and no residual.
  TestProblem s;
  s.xLo = {-kInf};
  s.xUp = {kInf};
  return s;
}

// A step along x0 of length 1 with residual norm 5 (rows 3 and 4).
void setStep(BarrierFixture& fx, double g0, double hd0) {
  BarrierState* b = fx.bar;
  // With all other entries zero, the slope along the step is g0 and the curvature is hd0.
  for (int i = 0; i < fx.P(); ++i) b->barStep[i] = b->barObjGrad[i] = b->barHStep[i] = 0.0;
  b->barStep[0] = 1.0;
  b->barObjGrad[0] = g0;
  b->barHStep[0] = hd0;
  // The unconstrained problem has no residual entries to fill. Otherwise the norm is sqrt(9 + 16)
  // = 5.
  if (fx.S() >= 2) {
    b->barConsResid[0] = 3.0;
    b->barConsResid[1] = 4.0;
  }
  b->barAlphaLS = 1.0;
  b->barHonorStepMax = 1.0;
  // The last penalty 0.1 lies above the floor 0.05, so the resulting nu shows which of them was
  // the starting value.
  fx.ctx->penaltyParam = 0.1;
  b->barNuFloor = 0.05;
  // Starts at 1, so a 0 afterwards was written by the call under test.
  b->barMeritDescent = 1;
}

// The prediction is nu * v + q, with v the predicted fall of the residual norm. If q is negative,
// nu is raised to 1.5 * |q| / v: for g0 = 2 and hd0 = 1, q = -2.5 and v = 5 give nu = 0.75 and a
// prediction of 1.25. The last case needs nu near 3e10; there the descent flag is cleared although
// the prediction is positive.
TEST(BarrierMerit, PredictedReductionAndPenalty) {
  struct Case {
    std::string name;
    int direct, stepsTried, correctors;
    double g0, hd0, conPredCG;
    double q, nu, pred, dirDeriv;
    int descent;
  };
  // Direct step, Y = -2 < eps: q = 2 - min(0.5, 1000*0.1*5/1.5 + 2) = 1.5.
  const std::vector<Case> cases = {
      {"direct, first step from the floor", 1, 0, 0, -2, 1, 0, 1.5, 0.05, 0.05 * 5 + 1.5, -2 - 0.05 * 5, 1},
      {"direct, later step keeps the last nu", 1, 1, 0, -2, 1, 0, 1.5, 0.1, 0.1 * 5 + 1.5, -2 - 0.1 * 5, 1},
      {"direct, increase direction raises nu", 1, 1, 0, 2, 1, 0, -2.5, 0.75, 0.75 * 5 - 2.5, 2 - 0.75 * 5, 1},
      {"direct, negative curvature drops the quadratic term", 1, 1, 0, -2, -1, 0, 2.0, 0.1, 2.5, -2.5, 1},
      {"CG step keeps the quadratic term", 0, 1, 0, -2, -1, 2.0, 2.5, 0.1, 0.1 * 2 + 2.5, -2 - 0.5, 1},
      {"CG small normal step starts from the floor", 0, 0, 0, -2, 1, 2.0, 1.5, 0.05, 0.05 * 2 + 1.5, -2 - 0.25, 1},
      {"direct, corrector takes a step needing a huge penalty", 1, 1, 1, 1e11, 1, 0, -1e11 - 0.5,
       0.3 * (1e11 + 0.5), 0.5 * (1e11 + 0.5), 1e11 - 1.5 * (1e11 + 0.5), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(twoRows());
    BarrierState* b = fx.bar;
    setStep(fx, c.g0, c.hd0);
    b->barDirectStep = c.direct;
    b->barNumStepsTried = c.stepsTried;
    b->barNumCorrectors = c.correctors;
    // Read for CG steps, where v = 2. Direct rows pass 0 and still expect v = 5, as a direct step
    // is predicted to remove the whole residual.
    b->barConPred = c.conPredCG;
    // The square of a normal step of length 0.1, small against the trust radius of 1.
    b->barNormalStepSq = 0.01;
    b->barTrustRadius = 1.0;
    b->barPrimErr = 0.0;
    b->barSubTol = 1e-3;
    compute_nu_pred(fx.ctx);
    EXPECT_TRUE(near(b->barObjPred, c.q, 1e-12, 1e-12)) << b->barObjPred;
    EXPECT_TRUE(near(b->barNu, c.nu, 1e-12, 1e-12)) << b->barNu;
    EXPECT_TRUE(near(b->barPred, c.pred, 1e-12, 1e-12)) << b->barPred;
    EXPECT_TRUE(near(b->barDirDeriv, c.dirDeriv, 1e-12, 1e-12)) << b->barDirDeriv;
    EXPECT_EQ(b->barMeritDescent, c.descent);
    EXPECT_EQ(b->barNuLow, b->barNu);  // single rule
  }
}

// With v = 0 no penalty can make up for q = -2 - 0.5 = -2.5, and 1.5 * |q| / v would divide by
// zero. The last nu stays, and the prediction remains negative.
TEST(BarrierMerit, ZeroResidualUsesTheLastPenalty) {
  BarrierFixture fx(twoRows());
  BarrierState* b = fx.bar;
  setStep(fx, 2, 1);
  b->barConsResid[0] = b->barConsResid[1] = 0.0;
  b->barDirectStep = 1;
  compute_nu_pred(fx.ctx);
  EXPECT_EQ(b->barConPred, 0.0);
  EXPECT_EQ(b->barNu, 0.1);
  EXPECT_PRED_FORMAT4(isNear, b->barPred, -2.5, 1e-12, 0.0);
  EXPECT_EQ(b->barMeritDescent, 0);  // not a descent direction: never evaluated
}

// A prediction at rounding level is replaced by an epsilon of the same sign, with zero counted as
// positive, so it is never exactly 0.
TEST(BarrierMerit, NoSlacksMeansNoPenalty) {
  struct Case {
    std::string name;
    double g0, hd0, pred;
  };
  const std::vector<Case> cases = {{"ordinary reduction", -2, 1, 1.5},
                                   {"negligible reduction becomes +eps", 0, 0, DBL_EPSILON},
                                   {"negligible increase becomes -eps", 1e-17, 0, -DBL_EPSILON}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(unconstrained());
    ASSERT_EQ(fx.S(), 0);
    setStep(fx, c.g0, c.hd0);
    fx.bar->barDirectStep = 1;
    // A leftover penalty, which must be cleared when there is nothing to penalise.
    fx.bar->barNu = 7.0;
    compute_nu_pred(fx.ctx);
    EXPECT_EQ(fx.bar->barNu, 0.0);
    EXPECT_TRUE(near(fx.bar->barPred, c.pred, 0.0, 1e-12)) << fx.bar->barPred;
  }
}

// The reduction is g + nu * f = -1 + nu. With nu = 0.5 it is -0.5; going back to 2.0 gives +1 and
// is taken, while 0.8 still gives -0.2, so 0.5 is kept.
TEST(BarrierMerit, SingleRuleFallsBackToThePreviousPenalty) {
  struct Case {
    std::string name;
    double nu, penaltyParam;
    double ared, nuAfter;
  };
  // g = -1 (objective rose by 1), f = 1 (norm fell from 2 to 1).
  const std::vector<Case> cases = {{"lowered nu makes ared negative: previous nu", 0.5, 2.0, 1.0, 2.0},
                                   {"negative with either: keep nu", 0.5, 0.8, -0.5, 0.5},
                                   {"positive with the new nu", 2.0, 0.5, 1.0, 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(twoRows());
    BarrierState* b = fx.bar;
    b->barNu = c.nu;
    fx.ctx->penaltyParam = c.penaltyParam;
    b->barObj = 10.0;
    b->barObjTrial = 11.0;
    b->barConNorm = 2.0;
    // The only residual set for the trial, so its norm becomes 1.
    b->barConsTrial[0] = 1.0;
    b->barPred = 1.0;
    meritComputeAred(fx.ctx);
    EXPECT_EQ(b->barConNormTrial, 1.0);
    EXPECT_EQ(b->barAredObj, -1.0);
    EXPECT_EQ(b->barAredCon, 1.0);
    EXPECT_PRED_FORMAT4(isNear, b->barAred, c.ared, 1e-15, 0.0);
    EXPECT_EQ(b->barNu, c.nuAfter);
    // Both merit values use the nu from before the fallback: in the first case 10 + 2 * 0.5 = 11,
    // although nu ends at 2.
    EXPECT_PRED_FORMAT4(isNear, b->barMerit, 10.0 + 2.0 * c.nu, 1e-15, 0.0);
    EXPECT_PRED_FORMAT4(isNear, b->barMeritTrial, 11.0 + c.nu, 1e-15, 0.0);
  }
}

// The ratio is (eps + ared) / pred, or 0 if pred is not positive. One fixture serves all steps, so
// the count of tiny cases carries over from call to call.
TEST(BarrierMerit, RatioAndItsTinyCase) {
  BarrierFixture fx(twoRows());
  BarrierState* b = fx.bar;
  struct Case {
    std::string name;
    double ared, pred, ratio;
  };
  const std::vector<Case> cases = {{"ordinary", 0.5, 2.0, (DBL_EPSILON + 0.5) / 2.0},
                                   {"non-positive prediction", 0.5, 0.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b->barAred = c.ared;
    b->barPred = c.pred;
    meritComputeRatio(fx.ctx);
    EXPECT_EQ(b->barRatio, c.ratio);
  }
  // Both reductions at rounding level: a ratio of 1, at most five times.
  for (int k = 0; k < 7; ++k) {
    b->barAred = -1e-17;
    b->barPred = 1e-17;
    meritComputeRatio(fx.ctx);
    // From the sixth time on the plain formula applies again and gives about 21, since eps
    // outweighs both reductions.
    EXPECT_EQ(b->barRatio, k < 5 ? 1.0 : (DBL_EPSILON - 1e-17) / 1e-17) << k;
  }
  EXPECT_EQ(b->barTinyRatioCount, 5);
}

// The target is (1e-8 * pred - aredObj) / aredCon, at most nu. In the first case it is about 2 and
// is cut to 1. A target that is zero or negative has no logarithm, so the lower penalty then grows
// by a fixed 1e-4.
TEST(BarrierMerit, FlexUpdateMovesTheLowerPenalty) {
  struct Case {
    std::string name;
    double aredObj, aredCon;
    double nuLow;
  };
  // Slightly below the true e, so std::exp would miss the expected value at a tolerance of 1e-12.
  const double e = 2.7182812;
  // One fifth of the way from 0.2 to 1 on a logarithmic scale: 0.2 * 5^0.2, about 0.276.
  const double geo = std::pow(e, std::log(0.2) + 0.2 * std::log(1.0 / 0.2));
  const std::vector<Case> cases = {
      {"target above nu is cut to nu", -1.0, 0.5, geo},
      {"no constraint change: target nu", 1.0, 0.0, geo},
      {"constraint norm rose: no logarithm of a negative target", -1.0, -0.5, 0.2 + 1e-4},
      {"norm rose with a zero target", 1e-8, -0.5, 0.2 + 1e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(twoRows());
    BarrierState* b = fx.bar;
    fx.ctx->eff.bar_penaltyrule = 2;
    b->barNu = 1.0;
    b->barNuLow = 0.2;
    b->barPred = 1.0;
    b->barAredHigh = 0.3;
    b->barRatioHigh = 0.3;
    b->barRatioSaved = 0.5;
    // The ratio at the lower penalty is below the saved 0.5, which is what makes the lower penalty
    // move.
    b->barRatioLow = 0.0;
    b->barAredObj = c.aredObj;
    b->barAredCon = c.aredCon;
    meritFlexUpdate(fx.ctx);
    EXPECT_TRUE(std::isfinite(b->barNuLow));
    EXPECT_PRED_FORMAT4(isNear, b->barNuLow, c.nuLow, 1e-12, 0.0);
    // The step is then judged by the values for the upper penalty.
    EXPECT_EQ(b->barAred, 0.3);
    EXPECT_EQ(b->barRatio, 0.3);
  }
}

TEST(BarrierMerit, FlexUpdateLeavesTheIntervalWhenLowWasFine) {
  BarrierFixture fx(twoRows());
  BarrierState* b = fx.bar;
  fx.ctx->eff.bar_penaltyrule = 2;
  b->barNu = 1.0;
  b->barNuLow = 0.2;
  b->barPred = 1.0;
  b->barAredHigh = -5.0;
  b->barRatioHigh = -5.0;
  b->barRatioSaved = 0.5;
  // Equal to the saved ratio, so the lower penalty stays at 0.2.
  b->barRatioLow = 0.5;
  meritFlexUpdate(fx.ctx);
  EXPECT_EQ(b->barNuLow, 0.2);
  // The upper penalty gave -5; a small positive value replaces it, so the step does not count as
  // an increase.
  EXPECT_EQ(b->barAred, 1e-8);
  EXPECT_EQ(b->barRatio, 1e-8);
}

}  // namespace

namespace {

// The upper penalty is the larger of the trial value and barNuLow. With barNuLow = 2 the
// prediction is 2 * 5 - 2.5 = 7.5, not 1.25, while barNu still holds the trial value 0.75.
TEST(BarrierMerit, FlexRuleMeasuresPredictionWithTheUpperPenalty) {
  struct Case {
    std::string name;
    double nuLow;
    double nuHigh, pred;
  };
  // q = -2.5 over v_pred = 5: nu_trial = 0.75.
  const std::vector<Case> cases = {{"interval below the trial value", 0.3, 0.75, 0.75 * 5 - 2.5},
                                   {"lower end above it", 2.0, 2.0, 2.0 * 5 - 2.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(twoRows());
    BarrierState* b = fx.bar;
    fx.ctx->eff.bar_penaltyrule = 2;
    setStep(fx, 2, 1);
    b->barDirectStep = 1;
    b->barNumStepsTried = 1;
    b->barNuLow = c.nuLow;
    compute_nu_pred(fx.ctx);
    EXPECT_PRED_FORMAT4(isNear, b->barNu, 0.75, 1e-15, 0.0);
    EXPECT_PRED_FORMAT4(isNear, b->barNuHigh, c.nuHigh, 1e-15, 0.0);
    EXPECT_PRED_FORMAT4(isNear, b->barPred, c.pred, 1e-12, 0.0);
    EXPECT_EQ(b->barNuLow, c.nuLow);
  }
}

// q is minus the slope minus half the curvature. On a direct step without slope the curvature part
// is capped at 1000 * b * v / c: b = 1e-4 gives 0.1, while b = 1 leaves the full 0.5. Rule 7
// leaves out the slack entries -5 and 7.
TEST(BarrierMerit, ObjectiveModelAlone) {
  struct Case {
    std::string name;
    int direct, rule;
    std::vector<double> g, hd;  // over x0 x1 s1 b2; d = (1, 0, 1, 0)
    double b, c, v, q;
  };
  const std::vector<Case> cases = {
      {"direct, negligible slope: bound from b v / c", 1, 2, {0, 0, 0, 0}, {1, 0, 0, 0}, 1e-4, 1.0, 1.0, -0.1},
      {"direct, negligible slope, larger bound: half the curvature", 1, 2, {0, 0, 0, 0}, {1, 0, 0, 0}, 1.0, 1.0, 1.0,
       -0.5},
      {"CG step: full quadratic model", 0, 2, {-1, 0, -1, 0}, {1, 0, 1, 0}, 0, 1, 0, 2.0 - 1.0},
      {"one-norm mode counts only x", 1, 7, {-1, 0, -5, 0}, {1, 0, 7, 0}, 0, 1, 0, 1.0 - 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(twoRows());
    fx.bar->barHonorStepMax = 1.0;
    const std::vector<double> d = {1, 0, 1, 0};
    double q = 0;
    compute_objred(fx.ctx, 2, 4, c.g.data(), c.hd.data(), d.data(), 1.0, c.b, c.c, c.v, &q, c.direct, c.rule, 0, 0);
    EXPECT_PRED_FORMAT4(isNear, q, c.q, 1e-15, 0.0);
  }
}

// The objective falls by 1 and the norm from 3 to 1, so the reduction is 1 + 2 * 2 = 5. An
// equality row has no slack to reset, hence its trial residual stays at -1.
TEST(BarrierMerit, ActualReductionWithoutInequalities) {
  TestProblem p;
  p.xLo = {-kInf};
  p.xUp = {kInf};
  p.cLo = {2};
  p.cUp = {2};
  p.jac = {{0, 0, 1}};
  BarrierFixture fx(p);
  BarrierState* b = fx.bar;
  ASSERT_EQ(b->barNumIneqSlacks, 0);
  b->barNu = 2.0;
  fx.ctx->penaltyParam = 2.0;
  b->barObj = 5.0;
  b->barObjTrial = 4.0;
  b->barConNorm = 3.0;
  b->barConsTrial[0] = -1.0;
  b->barPred = 1.0;
  trialStepSlackResetAndAred(fx.ctx);
  EXPECT_EQ(b->barAred, 1.0 + 2.0 * 2.0);
  EXPECT_EQ(b->barConsTrial[0], -1.0);
}

}  // namespace

namespace {

// The presolved point violates both rows (L = 2) while the iterate was nearly
// feasible: under the flexible rule the penalty is raised until the trial's
// reduction falls below the acceptance level.
TEST(BarrierMerit, InfeasibilityGuardRaisesThePenalty) {
  struct Case {
    std::string name;
    int rule;
    double nu, ared;
  };
  // The objective gains 1 and the norm grows by 0.5, so the reduction 1 - 0.5 * nu meets the level
  // 1e-8 near nu = 2. The factor 1.1 goes past that, to about 2.2, where the reduction is about
  // -0.1.
  const double R = 1.1 * (1e-8 - 1.0) / -0.5;
  const std::vector<Case> cases = {{"flexible rule raises", 2, R, 1.0 - 0.5 * R},
                                   {"single rule does not", 1, 1.0, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(twoRows());
    BarrierState* b = fx.bar;
    UM_context* ctx = fx.ctx;
    ctx->eff.bar_penaltyrule = c.rule;
    // Marks the current iterate as nearly feasible, which the guard needs besides the violated
    // presolved point.
    ctx->absFeasError = 1e-5;
    ctx->run.feasErrorScale = 1.0;
    ctx->run.optErrorScale = 1.0;
    b->barNu = b->barNuHigh = fx.ctx->penaltyParam = 1.0;
    b->barNuLow = 0.5;
    b->barObj = 10.0;
    b->barObjTrial = 9.0;
    b->barConNorm = 1.0;
    b->barConsTrial[0] = 1.5;
    b->barPred = 1.0;
    meritComputeAred(ctx);
    EXPECT_PRED_FORMAT4(isNear, b->barNu, c.nu, 1e-12, 0.0);
    EXPECT_PRED_FORMAT4(isNear, b->barAred, c.ared, 1e-12, 0.0);
    if (c.rule == 2) {
      // The lower and the stored penalty rise as well; with either left behind, a later step could
      // return to the smaller value.
      EXPECT_PRED_FORMAT4(isNear, b->barNuLow, R, 1e-12, 0.0);
      EXPECT_PRED_FORMAT4(isNear, fx.ctx->penaltyParam, R, 1e-12, 0.0);
      EXPECT_LT(b->barAred, 1e-8 * b->barPred);
    }
  }
}

}  // namespace
