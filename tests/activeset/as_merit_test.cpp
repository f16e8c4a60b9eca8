// The l1 merit function, its models, the penalty rule and the model line
// searches on small hand-solvable cases (exact Hessians held in the
// presolved arrays, no evaluations).
#include "activeset/as_merit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "activeset/activeset_state.h"
#include "activeset/as_linesearch.h"
#include "activeset/as_small_problem.h"
#include "core/alloc.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "linalg/solver_kit.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;

using MeritFixture = SmallProblem;

TEST(ActiveSetMerit, InfeasibilityOfRowValues) {
  struct Case {
    const char* name;
    std::vector<int32_t> kinds;
    std::vector<double> c;
    double want;
  } cases[] = {
      {"violated equality and inequality", {4, 1, 1}, {-2.0, -1.0, 3.0}, 3.0},
      {"satisfied inequalities", {4, 1, 1}, {0.5, 0.0, 5.0}, 0.5},
      {"inequalities only", {1, 1}, {-0.25, -0.5}, 0.75},
      {"no rows", {}, {}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeritFixture f(2, c.kinds);
    EXPECT_EQ(slqpGetFeasErr1(f.ctx, c.c.data()), c.want);
  }
}

// Without rows the prediction is the quadratic decrease, floored at machine
// epsilon outside vertex mode.
TEST(ActiveSetMerit, PredictionWithoutRows) {
  struct Case {
    const char* name;
    std::vector<double> d;
    int vertexMode;
    double want;
  } cases[] = {
      // g'd = -0.75, d'Hd = 0.75.
      {"descent", {-0.5, 0.25}, 0, 0.375},
      // g'd = 1, d'Hd = 2: u = -2.
      {"ascent", {1.0, 0.0}, 0, kEps},
      {"ascent in vertex mode", {1.0, 0.0}, 1, -2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeritFixture f(2, {});
    f.hess = {2.0, 4.0};
    f.as->vertexMode = c.vertexMode;
    double pred = 0.0;
    int32_t linFeas = -1;
    ASSERT_EQ(f.pred(5.0, c.d, {1.0, -1.0}, &pred, &linFeas), 0);
    EXPECT_PRED_FORMAT4(isNear, pred, c.want, 1e-15, 1e-15);
    EXPECT_EQ(linFeas, 1);
  }
}

// Equality row (1, 1) at c = 1 and inequality row (1, 0) at c = -1; no
// curvature, no gradient: the prediction is nu times the infeasibility
// removed by the linearization.
TEST(ActiveSetMerit, PredictionWithRowsAndActualReduction) {
  struct Case {
    const char* name;
    std::vector<double> d;
    double want;
    int linFeas;
  } cases[] = {
      {"partly repairing step", {-0.5, -0.5}, 2.0 * 0.5, 0},  // w = (0, -1.5)
      {"fully repairing step", {1.0, -2.0}, 2.0 * 2.0, 1},    // w = (0, 0)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeritFixture f(2, {4, 1});
    f.setRows({{1.0, 1.0}, {1.0, 0.0}}, {1.0, -1.0});
    double pred = 0.0;
    int32_t linFeas = -1;
    ASSERT_EQ(f.pred(2.0, c.d, {0.0, 0.0}, &pred, &linFeas), 0);
    EXPECT_PRED_FORMAT4(isNear, pred, c.want, 1e-15, 1e-15);
    EXPECT_EQ(linFeas, c.linFeas);
  }
  // Actual reduction: h goes from 1 + 1 to 0.5 + 0, f from 3 to 3.5.
  const std::vector<double> cNow{1.0, -1.0}, cTrial{-0.5, 2.0};
  EXPECT_EQ(slqpMeritAred(1, 1, cNow.data(), cTrial.data(), 2.0, 3.0, 3.5), 2.0 * 1.5 - 0.5);
}

// The l1 models at d: g'd + nu h(c + Ad), plus 0.5 d'Hd.
TEST(ActiveSetMerit, L1ModelsAtAStep) {
  MeritFixture f(2, {4, 1});
  f.setRows({{1.0, 1.0}, {1.0, 0.0}}, {1.0, -1.0});
  f.hess = {2.0, 4.0};
  const std::vector<double> d{-0.5, 0.25}, g{1.0, -1.0};
  std::vector<double> hd(2), cd(2);
  double lin = 0.0, quad = 0.0, viol = 0.0;
  ASSERT_EQ(quadl1(f.ctx, 2, 2, 4, 2, 3.0, d.data(), g.data(), f.hess.data(), f.hessIdx.data(), nullptr,
                   f.hessIdx.data(), f.as->asJacVal, f.as->asJacRow, f.as->asJacCol, f.as->asC, &lin, &quad, 1, 1,
                   hd.data(), cd.data(), &viol),
            0);
  // c + Ad = (0.75, -1.5): h = 2.25.
  EXPECT_EQ(viol, 2.25);
  EXPECT_EQ(lin, -0.75 + 3.0 * 2.25);
  EXPECT_EQ(quad, lin + 0.375);
}

// Rows at zero contribute nu |Ad| (equality) and nu max(0, -Ad)
// (inequality); rows away from zero follow their sign.
TEST(ActiveSetMerit, DirectionalDerivative) {
  struct Case {
    const char* name;
    std::vector<double> c, d;
    double want;  // beyond g'd
  } cases[] = {
      // Ad = (-0.5, -1).
      {"rows at zero, inequality decreasing", {0.0, 0.0}, {-1.0, 0.5}, 2.0 * 0.5 + 2.0 * 1.0},
      // Ad = (1.5, 1).
      {"rows at zero, inequality increasing", {0.0, 0.0}, {1.0, 0.5}, 2.0 * 1.5},
      {"positive equality, violated inequality", {2.0, -1.0}, {1.0, 0.5}, 2.0 * 1.5 - 2.0 * 1.0},
      {"negative equality, satisfied inequality", {-2.0, 3.0}, {1.0, 0.5}, -2.0 * 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeritFixture f(2, {4, 1});
    f.setRows({{1.0, 1.0}, {1.0, 0.0}}, c.c);
    f.as->asGrad[0] = 3.0;
    f.as->asGrad[1] = -1.0;
    std::vector<double> Ad(2);
    const double gd = 3.0 * c.d[0] - c.d[1];
    EXPECT_PRED_FORMAT4(isNear, meritDirectDeriv(f.ctx, c.d.data(), Ad.data(), 2.0), gd + c.want, 1e-15, 1e-15);
  }
}

// Gradient of the l1 model over the violated rows: a violated equality row
// pulls with +-nu, a violated inequality row with -nu.
TEST(ActiveSetMerit, L1ModelGradientOverTheViolatedRows) {
  struct Case {
    const char* name;
    std::vector<int32_t> marks;
    std::vector<double> want;
  } cases[] = {
      {"nothing violated", {0, 0}, {3.0, -1.0}},
      {"equality above, inequality below", {1, 1}, {3.0 + 2.0 - 2.0, -1.0 + 2.0}},
      {"equality below", {-1, 0}, {3.0 - 2.0, -1.0 - 2.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeritFixture f(2, {4, 1});
    f.setRows({{1.0, 1.0}, {1.0, 0.0}}, {0.0, 0.0});
    f.as->asGrad[0] = 3.0;
    f.as->asGrad[1] = -1.0;
    std::copy(c.marks.begin(), c.marks.end(), f.as->violatedSet);
    std::vector<double> out(2), work(2);
    slqpForml1G(f.ctx, 2, 2, f.as->asJacNnzUsed, f.as->asJacVal, 2.0, f.as->asJacRow, f.as->asJacCol, f.as->asGrad,
                out.data(), f.as->violatedSet, 1, 1, work.data());
    EXPECT_EQ(out, c.want);
  }
}

TEST(ActiveSetMerit, TenfoldIncreaseStopsAtTheLargestPenalty) {
  MeritFixture f(1, {});
  f.ctx->penaltyParam = 2e19;
  f.as->penaltyIncreaseReq = 1;
  EXPECT_EQ(penaltyUpdate(f.ctx), 1);
  EXPECT_EQ(f.ctx->penaltyParam, 1e20);
  f.as->penaltyIncreaseReq = 0;
  EXPECT_EQ(penaltyUpdate(f.ctx), 0);
  EXPECT_EQ(f.ctx->penaltyParam, 1e20);
}

// One iteration of the main loop as far as the penalty is concerned: the
// step is accepted or not, the point is feasible or not, then the update.
struct PenaltyRun {
  MeritFixture f{1, {}};
  int decreases = 0;
  PenaltyRun() {
    f.ctx->penaltyParam = 1e6;
    f.as->penaltyEstimate = 1.0;
  }
  void iterate(bool accepted, bool feasible) {
    f.as->iterPenalty = f.ctx->penaltyParam;
    f.as->stepAccepted = 0;
    if (accepted) slqpStepAccept(f.ctx);
    f.ctx->curPointFeasible = feasible ? 1 : 0;
    if (penaltyUpdate(f.ctx) == 1) {
      ++decreases;
      EXPECT_PRED_FORMAT4(isNear, f.ctx->penaltyParam, 1.2 * (1.0 + 1e-8), 1e-15, 1e-15);
      f.ctx->penaltyParam = 1e6;  // as if it had grown again
    }
  }
};

TEST(ActiveSetMerit, DecreaseNeedsFiveAcceptedFeasibleSteps) {
  PenaltyRun run;
  for (int i = 0; i < 4; ++i) run.iterate(true, true);
  run.iterate(false, true);  // a rejected step neither counts nor clears
  EXPECT_EQ(run.decreases, 0);
  run.iterate(true, true);
  EXPECT_EQ(run.decreases, 1);
  for (int i = 0; i < 4; ++i) run.iterate(true, true);
  run.iterate(true, false);  // an infeasible accepted point clears the count
  for (int i = 0; i < 4; ++i) run.iterate(true, true);
  EXPECT_EQ(run.decreases, 1);
  run.iterate(true, true);
  EXPECT_EQ(run.decreases, 2);
}

TEST(ActiveSetMerit, AtMostThreeDecreasesPerSolve) {
  PenaltyRun run;
  for (int i = 0; i < 40; ++i) run.iterate(true, true);
  EXPECT_EQ(run.decreases, 3);
  EXPECT_EQ(run.f.as->penaltyDecreases, 3);
}

TEST(ActiveSetMerit, AcceptingATrialPoint) {
  MeritFixture f(2, {1});
  f.as->trialX[0] = 3.0;
  f.as->trialX[1] = 4.0;
  f.as->trialC[0] = -0.5;
  f.as->trialObj = 7.0;
  f.as->trialFeasL1 = 0.5;
  f.as->stepKind = 3;
  f.as->totalStep[0] = 1.0;
  f.as->socStep[1] = -2.0;
  f.as->qpStepMode = 1;
  f.as->trialPending = 1;
  slqpStepAccept(f.ctx);
  EXPECT_EQ(f.as->asX[0], 3.0);
  EXPECT_EQ(f.as->asX[1], 4.0);
  EXPECT_EQ(f.as->asC[0], -0.5);
  EXPECT_EQ(f.as->asObj, 7.0);
  EXPECT_EQ(f.as->reportObj, 7.0);
  EXPECT_EQ(f.as->feasL1, 0.5);
  EXPECT_EQ(f.as->xNorm, 5.0);
  EXPECT_EQ(f.as->totalStep[1], -2.0);  // the correction joins the step
  EXPECT_PRED_FORMAT4(isNear, f.as->stepNorm, std::sqrt(5.0), 1e-15, 1e-15);
  EXPECT_EQ(f.as->stepNormInf, 2.0);
  EXPECT_EQ(f.as->lineSearchKind, 2);
  EXPECT_EQ(f.as->stepAccepted, 1);
  EXPECT_EQ(f.as->trialPending, 0);
}

// One variable, no rows: q(alpha p) = 0.5 h alpha^2 + g alpha.
struct SearchCase {
  MeritFixture f{1, {}};
  std::vector<double> work = std::vector<double>(1), dWork = std::vector<double>(1), cd = std::vector<double>(1);
  SearchCase(double h, double g) {
    f.hess = {h};
    f.as->asGrad[0] = g;
  }
  int backtrack(double alphaMax, double sigma, double* alpha, double* q) {
    const double p = 1.0, d0 = 0.0;
    return slqpLSmodelBacktrack(f.ctx, 1, 0, 1, 0, 1.0, 0.0, sigma, alphaMax, &p, f.as->asGrad, f.hess.data(),
                                f.hessIdx.data(), nullptr, f.hessIdx.data(), nullptr, nullptr, nullptr, nullptr,
                                &d0, 0, 0, alpha, q, work.data(), dWork.data(), 0);
  }
  int projected(double alphaMax, double* alpha, double* q) {
    const double p = 1.0, d0 = 0.0;
    return slqpLSmodelProjected(f.ctx, 1.0, 0.0, 0.0, alphaMax, 1, 0, 0, 1, &p, f.as->asGrad, f.hess.data(),
                                f.hessIdx.data(), nullptr, f.hessIdx.data(), nullptr, nullptr, nullptr, nullptr,
                                &d0, alpha, q, dWork.data(), work.data(), cd.data());
  }
};

TEST(ActiveSetModelSearch, BacktrackingWithoutDecreaseEndsAtZero) {
  SearchCase s(2.0, 1.0);  // q = alpha^2 + alpha > 0
  double alpha = -1.0, q = -1.0;
  ASSERT_EQ(s.backtrack(1.0, 0.0, &alpha, &q), 0);
  EXPECT_EQ(alpha, 0.0);
  EXPECT_EQ(q, 0.0);
  EXPECT_EQ(s.f.as->lsModelReady, 0);
}

TEST(ActiveSetModelSearch, BacktrackingAcceptsTheFirstStepNotAboveTheBase) {
  SearchCase s(2.0, -1.0);  // q = alpha^2 - alpha: 12, 2, then 0 at alpha 1
  double alpha = -1.0, q = -1.0;
  ASSERT_EQ(s.backtrack(4.0, 0.0, &alpha, &q), 0);
  EXPECT_EQ(alpha, 1.0);
  EXPECT_EQ(q, 0.0);
  // With sigma 1 the decrease must match -g'd: alpha = 1 gives q = 0 > -1.
  ASSERT_EQ(s.backtrack(4.0, 1.0, &alpha, &q), 0);
  EXPECT_EQ(alpha, 0.0);
}

TEST(ActiveSetModelSearch, ProjectedSearch) {
  struct Case {
    const char* name;
    double truncAlpha, alphaMax, upper;
    double wantAlpha;
    int wantExpanding;
    int wantTrials;
  } cases[] = {
      {"untruncated segment keeps its maximum step", 1.0, 0.5, 1e20, 0.5, 0, 1},
      {"truncated segment lengthens to 1", 0.5, 0.5, 1e20, 1.0, 1, 2},
      // 1e-12, then 1e-8 doubled until it reaches 1 at the 29th trial.
      {"expansion from a tiny step", 0.5, 1e-12, 1e20, 1.0, 1, 29},
      {"bound reached before the maximum step", 1.0, 1.0, 0.3, 1.0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchCase s(0.0, -1.0);  // q = -d: decreasing without end
    s.f.as->eqpTruncAlpha = c.truncAlpha;
    s.f.ctx->pre_xUpBnds[0] = c.upper;
    double alpha = -1.0, q = 1.0;
    ASSERT_EQ(s.projected(c.alphaMax, &alpha, &q), 0);
    EXPECT_EQ(alpha, c.wantAlpha);
    EXPECT_EQ(q, -std::min(c.wantAlpha, c.upper));
    EXPECT_EQ(s.f.as->lsProjExpanding, c.wantExpanding);
    EXPECT_EQ(s.f.as->lsProjTrials, c.wantTrials);
  }
}

TEST(ActiveSetModelSearch, SqpStepLengths) {
  MeritFixture f(1, {});
  struct Case {
    const char* name;
    int kind;
    double radius, stepLen, wantFirst;
  } cases[] = {
      {"after an LP step, radius below the step", 1, 1.0, 4.0, 0.25},
      {"after an LP step, radius above the step", 1, 8.0, 4.0, 0.5},
      {"after a QP step", 2, 1.0, 4.0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t trials = 0;
    double ratio = 0.0, alpha = 1.0;
    slqpLSalpha(f.ctx, opt::linesearch::Backtrack, c.kind, c.radius, c.stepLen, 1.0, -1.0, 2.0, &trials, &ratio,
                &alpha);
    EXPECT_EQ(trials, 1);
    EXPECT_EQ(alpha, c.wantFirst);
    EXPECT_EQ(ratio, c.wantFirst);
    slqpLSalpha(f.ctx, opt::linesearch::Backtrack, c.kind, c.radius, c.stepLen, 1.0, -1.0, 2.0, &trials, &ratio,
                &alpha);
    EXPECT_EQ(trials, 2);
    EXPECT_EQ(alpha, 0.5 * c.wantFirst);
  }
}

}  // namespace
