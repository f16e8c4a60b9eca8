// The LP solve and the LP step module on hand-solvable LPs: one solve for
// an LP, the switch to elastic mode, the steering of the penalty parameter,
// the time limit, the warm-start exchange with the user's status arrays and
// the refusal of a failed QP step.
#include "activeset/as_lp_step.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "activeset/as_lp_solve.h"
#include "activeset/lp_context.h"
#include "support/tolerance.h"

namespace {

// The LP objective mode and penalty of each internal simplex solve.
struct SolveLog {
  std::vector<std::pair<int, double>> solves;
  static void hook(UM_context* ctx, void*, void*, void* data) {
    static_cast<SolveLog*>(data)->solves.push_back({ctx->as->lpObjMode, ctx->penaltyParam});
  }
  void attach(LpContext& f) {
    f.ctx->lpSolveHook = hook;
    f.ctx->lpSolveHookUserData = this;
  }
};

int stepModule(LpContext& f, int mode) {
  int rc = 0;
  const int boundary = f.guarded([&] {
    LPinitialize(f.ctx, mode);
    f.as->lpReload = 1;
    rc = LPstepModule(f.ctx);
  });
  return boundary != 0 ? boundary : rc;
}

// One variable d in the box [-radius, radius] and one row.
LpModelSpec oneRow(double lo, double up, int32_t kind, double g, double a, double c, int numEq, double radius) {
  LpModelSpec s;
  s.n = 1;
  s.lo = {lo};
  s.up = {up};
  s.kinds = {kind};
  s.numEq = numEq;
  s.A = {{a}};
  s.c = {c};
  s.linear = {0};
  s.x = {0.0};
  s.g = {g};
  s.radius = radius;
  return s;
}

TEST(LpStep, LpProblemIsSolvedOnceAndGivesTheStepToTheVertex) {
  LpModelSpec s = smallLp(true);
  s.x = {0.5, 0.25};
  s.c = {4.0 - 0.5 - 0.5, 6.0 - 1.5 - 0.25};
  LpContext f(s);
  ASSERT_EQ(stepModule(f, 0), 0);
  EXPECT_EQ(f.as->numLPSolves, 1);
  EXPECT_EQ(f.as->lpLinFeasible, 1);
  EXPECT_PRED_FORMAT4(isNear, f.as->lpSol[0], 1.6 - 0.5, 1e-12, 1e-12);
  EXPECT_PRED_FORMAT4(isNear, f.as->lpSol[1], 1.2 - 0.25, 1e-12, 1e-12);
  EXPECT_PRED_FORMAT4(isNear, f.as->lpStepNormInf, 1.1, 1e-12, 1e-12);
}

TEST(LpStep, UnreachableLinearisationSwitchesToElasticMode) {
  // d + 5 = 0 with |d| <= 1: the mode-0 LP is infeasible.
  LpContext f(oneRow(-1e20, 1e20, 0, 1.0, 1.0, 5.0, 1, 1.0));
  lpPenaltyParam(f.ctx) = 10.0;
  SolveLog log;
  log.attach(f);
  ASSERT_EQ(stepModule(f, 0), 0);
  EXPECT_EQ(f.as->lpPenaltyMode, 1);
  ASSERT_GE(log.solves.size(), 2u);
  EXPECT_EQ(f.as->lpNumCols, 3);
  // The elastic LP moves d as far as the box allows towards the row.
  EXPECT_PRED_FORMAT4(isNear, f.as->lpSol[0], -1.0, 1e-12, 1e-12);
  EXPECT_PRED_FORMAT4(isNear, f.as->lpFeasL1Exit, 4.0, 1e-12, 1e-12);
}

TEST(LpStep, InfeasibleFirstStepIsFollowedByTheFeasibilityLpThenTheLargerPenalty) {
  // min 0.5 d + nu s, d + s >= 3 (row d - 3 >= 0), |d| <= 10: with nu 0.1
  // d = -10 (theta 13); the feasibility LP reaches theta 0; with nu 1 the
  // step d = 3 satisfies the row.
  LpContext f(oneRow(-1e20, 1e20, 0, 0.5, 1.0, -3.0, 0, 10.0));
  f.as->feasL1 = 3.0;
  lpPenaltyParam(f.ctx) = 0.1;
  SolveLog log;
  log.attach(f);
  ASSERT_EQ(stepModule(f, 1), 0);
  const std::vector<std::pair<int, double>> want{{1, 0.1}, {2, 0.1}, {1, 1.0}};
  ASSERT_EQ(log.solves.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(log.solves[k].first, want[k].first);
    EXPECT_PRED_FORMAT4(isNear, log.solves[k].second, want[k].second, 1e-15, 1e-15);
  }
  EXPECT_PRED_FORMAT4(isNear, f.as->lpSol[0], 3.0, 1e-9, 1e-9);
  EXPECT_EQ(f.as->lpLinFeasible, 1);
  EXPECT_EQ(f.as->lpPenaltyCase, 2);
  EXPECT_PRED_FORMAT4(isNear, f.as->lpFeasL1Exit, 0.0, 1e-9, 0.0);
}

TEST(LpStep, PenaltyAtItsLimitStopsWithTheLastStep) {
  LpContext f(oneRow(-1e20, 1e20, 0, 0.5, 1.0, -3.0, 0, 10.0));
  f.as->feasL1 = 3.0;
  lpPenaltyParam(f.ctx) = 1e20;
  SolveLog log;
  log.attach(f);
  ASSERT_EQ(stepModule(f, 1), 0);
  EXPECT_EQ(log.solves.size(), 1u);
  EXPECT_EQ(f.as->lpPenaltyCase, 5);
  EXPECT_PRED_FORMAT4(isNear, f.as->lpSol[0], 3.0, 1e-9, 1e-9);
  EXPECT_EQ(lpPenaltyParam(f.ctx), 1e20);
}

TEST(LpStep, FeasibilityLpWithoutGainRestoresTheBestStepAndFlagsInfeasibility) {
  // d <= 0 by the bound, the row asks d >= 3: no step reduces theta0 = 3.
  LpContext f(oneRow(-1e20, 0.0, 2, -1.0, 1.0, -3.0, 0, 1.0));
  f.as->feasL1 = 3.0;
  lpPenaltyParam(f.ctx) = 0.1;
  ASSERT_EQ(stepModule(f, 1), 0);
  EXPECT_EQ(f.as->lpPenaltyCase, 3);
  EXPECT_EQ(f.as->lpInfeasDetected, 1);
  EXPECT_EQ(f.as->lpLinFeasible, 0);
  EXPECT_PRED_FORMAT4(isNear, f.as->lpSol[0], 0.0, 1e-12, 1e-12);
  EXPECT_PRED_FORMAT4(isNear, f.as->lpFeasL1Exit, 3.0, 1e-12, 1e-12);
  EXPECT_PRED_FORMAT4(isNear, lpPenaltyParam(f.ctx), 0.1, 1e-15, 1e-15);
}

// The penalty decrease rule lowers nu towards this estimate, so it must be
// the row multiplier of a step that meets its linearisation, and never less
// than nu when no step does.
TEST(LpStep, PenaltyEstimateIsTheLargestRowMultiplierOrTheCurrentPenalty) {
  struct Case {
    const char* name;
    LpModelSpec spec;
    double want;
  } cases[] = {
      // min 0.5 d s.t. d - 3 >= 0 ends at d = 3 with row multiplier 0.5.
      {"met", oneRow(-1e20, 1e20, 0, 0.5, 1.0, -3.0, 0, 10.0), 0.5},
      // d <= 0 cannot reach d >= 3: the penalty 0.1 stays the estimate.
      {"unreachable", oneRow(-1e20, 0.0, 2, -1.0, 1.0, -3.0, 0, 1.0), 0.1},
  };
  for (Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    LpContext f(cs.spec);
    f.as->feasL1 = 3.0;
    f.as->penaltyEstimate = -1.0;
    lpPenaltyParam(f.ctx) = 0.1;
    ASSERT_EQ(stepModule(f, 1), 0);
    EXPECT_PRED_FORMAT4(isNear, f.as->penaltyEstimate, cs.want, 1e-9, 1e-9);
  }
}

TEST(LpStep, UsedUpTimeEndsTheModule) {
  for (int feasible = 0; feasible <= 1; ++feasible) {
    SCOPED_TRACE(feasible);
    LpContext f(smallLp(true));
    f.ctx->maxtimecpu = 0.0;
    f.ctx->curPointFeasible = feasible;
    EXPECT_EQ(stepModule(f, 0), 1);
    EXPECT_EQ(f.ctx->returnCode, feasible ? UM_RC_TIME_LIMIT_FEAS : UM_RC_TIME_LIMIT_INFEAS);
  }
}

TEST(LpSolve, WarmStartStatusesFollowThePresolveMaps) {
  // Three user variables of which presolve removed the second, two user
  // constraints stored in the opposite order.
  LpContext f(smallLp(true));
  UM_context* ctx = f.ctx;
  ctx->n = 3;
  ctx->m = 2;
  fillArray(ctx, &ctx->xAppToPre, std::vector<int32_t>{0, -1, 1});
  fillArray(ctx, &ctx->cAppToPre, std::vector<int32_t>{1, 0});
  fillArray(ctx, &ctx->xStatus, std::vector<int32_t>{0, 7, 0});
  fillArray(ctx, &ctx->cStatus, std::vector<int32_t>{3, 3});
  f.as->conToRow[0] = 0;
  f.as->conToRow[1] = 1;
  ASSERT_EQ(f.guarded([&] {
              LPinitialize(ctx, 0);
              f.as->lpReload = 1;
              LPsolve(ctx);
            }),
            0);
  EXPECT_EQ(f.as->lpStatus, 0);
  // Both variables basic at (1.6, 1.2), both rows at their bounds.
  EXPECT_EQ((std::vector<int32_t>(ctx->xStatus, ctx->xStatus + 3)), (std::vector<int32_t>{3, 7, 3}));
  EXPECT_EQ((std::vector<int32_t>(ctx->cStatus, ctx->cStatus + 2)), (std::vector<int32_t>{0, 0}));
}

TEST(LpSolve, ElasticSwitchReloadsTheEngineModel) {
  LpContext f(smallLp(false));
  ASSERT_EQ(f.guarded([&] {
              LPinitialize(f.ctx, 0);
              f.as->lpReload = 1;
              LPsolve(f.ctx);
              LPinitialize(f.ctx, 1);
              f.as->lpStepSolves = 1;
              LPsolve(f.ctx);
            }),
            0);
  EXPECT_EQ(ulmClp_getNumCols(f.as->clpModel), 2 + 2);
  EXPECT_EQ(f.as->lpStatus, 0);
  EXPECT_PRED_FORMAT4(isNear, f.as->lpSol[0], 1.6, 1e-12, 1e-12);
}

TEST(LpSolve, QpResultsUsableAsSteps) {
  struct Case {
    int code;
    bool usable;
  };
  for (const Case& tc : {Case{0, true}, Case{-100, true}, Case{-103, true}, Case{-400, true}, Case{-402, true},
                         Case{-200, false}, Case{-410, false}, Case{-411, false}, Case{-500, false},
                         Case{-502, false}, Case{-600, false}}) {
    SCOPED_TRACE(tc.code);
    EXPECT_EQ(qpResultUsable(tc.code), tc.usable);
  }
}

// The textbook QP of the nested solver with a fourth row that no point
// meets: -x1 - x2 - 10 >= 0 with x >= 0.
LpModelSpec infeasibleQp() {
  LpModelSpec s;
  s.n = 2;
  s.lo = {0.0, 0.0};
  s.up = {1e20, 1e20};
  s.kinds = {1, 1};
  s.A = {{1.0, -2.0}, {-1.0, -2.0}, {-1.0, 2.0}, {-1.0, -1.0}};
  s.c = {2.0, 6.0, 2.0, -10.0};
  s.linear = {1, 1, 1, 1};
  s.x = {0.0, 0.0};
  s.g = {-2.0, -5.0};
  s.sqp = true;
  s.nnzH = 2;
  s.radius = 1.0;
  return s;
}

TEST(LpSolve, FailedQpSolveIsRefusedForAnElasticLpStep) {
  LpContext f(infeasibleQp());
  ActiveSetState* as = f.as;
  as->qpStepMode = 1;
  as->qpStepTaken = 1;
  as->iterPenalty = 3.0;
  lpPenaltyParam(f.ctx) = 30.0;
  as->kktNnzH = 2;
  for (int k = 0; k < 2; ++k) {
    as->kktIrn[k] = as->kktJcn[k] = k;
    as->kktVals[k] = 2.0;
  }
  ASSERT_EQ(f.guarded([&] {
              LPinitialize(f.ctx, 0);
              as->lpReload = 1;
              LPsolve(f.ctx);
            }),
            0);
  // Refused for its result, before any descent test of its point; the
  // refusal's LP set-up clears qpReturnCode again.
  EXPECT_EQ(as->qpStepMode, 0);
  EXPECT_EQ(as->qpStepTaken, 0);
  EXPECT_EQ(as->lpPenaltyMode, 1);
  EXPECT_EQ(lpPenaltyParam(f.ctx), 3.0);
  EXPECT_EQ(as->numIQPSolves, 1);
  EXPECT_EQ(as->numLPSolves, 1);
  // The elastic LP step: inside the unit box, at the bounds x >= 0.
  EXPECT_EQ(as->lpStatus, 0);
  for (int j = 0; j < 2; ++j) {
    EXPECT_GE(as->lpSol[j], -1e-12);
    EXPECT_LE(as->lpSol[j], 1.0 + 1e-12);
  }
}

TEST(LpSolve, StopRequestDuringTheQpEndsTheSolve) {
  LpContext f(infeasibleQp());
  f.as->qpStepMode = 1;
  f.as->kktNnzH = 0;
  f.ctx->stopChildSolves = 1;
  EXPECT_EQ(f.guarded([&] {
              LPinitialize(f.ctx, 0);
              LPsolve(f.ctx);
            }),
            UM_RC_USER_TERMINATION);
}

TEST(LpSolve, MultipleSolveObjectiveIsTheGradientAtTheCauchyStep) {
  LpContext f(smallLp(false));
  UM_context* ctx = f.ctx;
  ctx->pre_nnzH = 2;
  fillArray(ctx, &ctx->pre_hess, std::vector<double>{2.0, 4.0});
  fillArray(ctx, &ctx->pre_hessIndexVars1, std::vector<int32_t>{0, 1});
  fillArray(ctx, &ctx->pre_hessIndexVars2, std::vector<int32_t>{0, 1});
  f.as->cauchyStep[0] = 1.0;
  f.as->cauchyStep[1] = -1.0;
  f.as->multipleLpCount = 1;
  int rc = -1;
  ASSERT_EQ(f.guarded([&] { rc = LPmultipleSolveInit(ctx); }), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(f.as->lpObj[0], 2.0 - 1.0);
  EXPECT_EQ(f.as->lpObj[1], -4.0 - 1.0);
  EXPECT_EQ(f.as->multipleLpCount, 2);
}

// The small LP as a step problem from 0 with LP radius 0.5: the first
// step (0.5, 0.5) has the linear model -1 and a larger radius does better
// up to the vertex (1.6, 1.2).
struct Parametric {
  LpContext f{smallLp(false)};
  std::vector<double> radii;  // LP radius of each solve
  static void hook(UM_context* ctx, void*, void*, void* data) {
    static_cast<Parametric*>(data)->radii.push_back(ctx->as->lpTrustRadius);
  }
  explicit Parametric(double trustRadius) {
    f.as->lpTrustRadius = 0.5;
    f.as->trustRadius = trustRadius;
    f.as->parametricLp = 1;
    EXPECT_EQ(stepModule(f, 0), 0);
    EXPECT_PRED_FORMAT4(isNear, f.as->lpSol[0], 0.5, 1e-12, 1e-12);
    f.as->lpModel0 = 0.0;
    f.as->lpModelLp = f.as->cauchyModel = -1.0;
    f.ctx->lpSolveHook = hook;
    f.ctx->lpSolveHookUserData = this;
  }
};

TEST(LpStep, ParametricSearchTakesAtMostThreeFurtherSolves) {
  Parametric p(10.0);
  ASSERT_EQ(p.f.guarded([&] {
              LPparametricInit(p.f.ctx);
              EXPECT_EQ(p.f.as->parametricState, 2);
              EXPECT_EQ(LPstepModule(p.f.ctx), 0);
            }),
            0);
  EXPECT_EQ(p.radii, (std::vector<double>{1.0, 2.0, 4.0}));
  EXPECT_EQ(p.f.as->parametricState, 5);
  EXPECT_EQ(p.f.as->parametricContinue, 0);
  EXPECT_PRED_FORMAT4(isNear, p.f.as->lpSol[0], 1.6, 1e-12, 1e-12);
  EXPECT_PRED_FORMAT4(isNear, p.f.as->lpSol[1], 1.2, 1e-12, 1e-12);
}

TEST(LpStep, ParametricSearchNeverGrowsBeyondTheTrustRadius) {
  Parametric p(3.0);
  ASSERT_EQ(p.f.guarded([&] {
              LPparametricInit(p.f.ctx);
              EXPECT_EQ(LPstepModule(p.f.ctx), 0);
            }),
            0);
  ASSERT_FALSE(p.radii.empty());
  for (double r : p.radii) EXPECT_LE(r, 3.0);
  EXPECT_LE(p.f.as->lpTrustRadius, 3.0);
  EXPECT_EQ(p.f.as->parametricContinue, 0);
  // min(1, trust radius / |d|) of the step returned.
  EXPECT_PRED_FORMAT4(isNear, p.f.as->cauchyMaxAlpha, std::min(1.0, 3.0 / p.f.as->lpStepNorm), 1e-12, 1e-12);
}

TEST(LpStep, StencilSearchKeepsTheBestRadiusInsideTheTrustRegion) {
  Parametric p(3.0);
  p.f.as->parametricState = 1;
  ASSERT_EQ(p.f.guarded([&] { stencilSearch(p.f.ctx); }), 0);
  ASSERT_FALSE(p.radii.empty());
  EXPECT_LE(p.radii.size(), 4u);  // the set-up count goes from 1 to at most 5
  for (double r : p.radii) EXPECT_LE(r, 3.0);
  EXPECT_GT(p.f.as->lpTrustRadius, 0.5);
  EXPECT_LT(p.f.as->cauchyModel, -1.0);
  EXPECT_EQ(p.f.as->parametricContinue, 0);
}

TEST(LpSolve, NoLinearPenaltyModeRenewsTheEngineModel) {
  LpModelSpec s = smallLp(false);
  s.linear = {1, 0};  // one linear and one nonlinear row
  LpContext f(s);
  ASSERT_EQ(f.guarded([&] {
              LPinitialize(f.ctx, 1);
              f.as->lpReload = 1;
              LPsolve(f.ctx);
            }),
            0);
  ASSERT_EQ(ulmClp_getNumCols(f.as->clpModel), 4);
  int rc = -2;
  ASSERT_EQ(f.guarded([&] { rc = LPnoLinPenaltyInit(f.ctx); }), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(f.as->lpPenaltyMode, 2);
  EXPECT_EQ(f.as->lpNumCols, 3);
  EXPECT_EQ(f.as->lpReload, 1);
  EXPECT_EQ(ulmClp_getNumCols(f.as->clpModel), 0);
}

TEST(LpSolve, DescentQpStepIsKept) {
  LpModelSpec spec = infeasibleQp();
  spec.A.pop_back();  // the textbook QP: step (1.4, 1.7)
  spec.c.pop_back();
  spec.linear.pop_back();
  spec.radius = 10.0;
  LpContext f(spec);
  ActiveSetState* as = f.as;
  as->qpStepMode = 1;
  as->kktNnzH = 2;
  for (int k = 0; k < 2; ++k) {
    as->kktIrn[k] = as->kktJcn[k] = k;
    as->kktVals[k] = 2.0;
  }
  ASSERT_EQ(f.guarded([&] {
              LPinitialize(f.ctx, 0);
              LPsolve(f.ctx);
            }),
            0);
  EXPECT_EQ(as->qpStepMode, 1);
  EXPECT_EQ(as->qpReturnCode, 0);
  EXPECT_EQ(as->numLPSolves, 0);
  EXPECT_PRED_FORMAT4(isNear, as->lpSol[0], 1.4, 1e-6, 1e-6);
  EXPECT_PRED_FORMAT4(isNear, as->lpSol[1], 1.7, 1e-6, 1e-6);
}

}  // namespace
