// The trust-region update, the upgrade of a "cannot improve" end, the order
// of the multiplier repairs, the crossover's first LP radius, the
// initialisation of a re-solve and of mixed-integer SQP, and the bounded
// non-descent QP step, on small models loaded through the public calls.
#include "activeset/as_termination.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "activeset/as_fixture.h"
#include "activeset/as_init.h"
#include "activeset/as_main.h"
#include "activeset/clp_adapter.h"
#include "core/alloc.h"
#include "models/model_table.h"
#include "support/tolerance.h"

namespace {

using models::Model;

// Nocedal & Wright, Example 16.4, started at its optimum (1.4, 1.7), where
// only the first row is active.
Model nwAtOptimum() {
  Model md("NW16.4", "Nocedal & Wright, Example 16.4", 0.8, 2);
  md.addCon(-2.0, models::kInf);
  md.addCon(-6.0, models::kInf);
  md.addCon(-2.0, models::kInf);
  md.conLin = {{0, 0, 1.0}, {0, 1, -2.0}, {1, 0, -1.0}, {1, 1, -2.0}, {2, 0, -1.0}, {2, 1, 2.0}};
  md.objConst = 7.25;
  md.objLin = {{0, 0, -2.0}, {0, 1, -5.0}};
  md.objQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}};
  md.xlo = {0.0, 0.0};
  md.xup = {models::kInf, models::kInf};
  md.x0 = {1.4, 1.7};
  return md;
}

struct ModelState {
  Model md;
  models::CallbackData data;
  ActiveSetFixture f;
  ModelState(const Model& m, const std::function<void(UM_context*)>& tune = nullptr)
      : md(m), f([this](UM_context* ctx) { EXPECT_EQ(models::buildModel(ctx, md, false, &data), 0); }, tune) {}
  int guarded(const std::function<void()>& body) {
    return ulm_call_unlocked(f.ctx, [&] {
      body();
      return 0;
    });
  }
};

// The radii after one trial: Delta, DeltaLP and the MISQP integer radius.
TEST(ActiveSetTrustRegion, UpdateFollowsTheRatio) {
  struct Case {
    const char* name;
    int misqp;
    int accepted;
    double ratio;
    double radius, step, intRadius, intStep;
    double wantRadius, wantIntRadius;
  } cases[] = {
      {"ratio exactly 0.9 grows sevenfold", 0, 1, 0.9, 1.0, 1.0, 0.0, 0.0, 7.0, 0.0},
      {"ratio exactly 0.3 grows twofold", 0, 1, 0.3, 1.0, 1.0, 0.0, 0.0, 2.0, 0.0},
      {"small ratio keeps the radius", 0, 1, 0.29, 1.0, 1.0, 0.0, 0.0, 1.0, 0.0},
      {"rejected step halves", 0, 0, -1.0, 1.0, 3.0, 0.0, 0.0, 0.5, 0.0},
      {"integer radius grows to a whole number", 1, 1, 0.95, 1.0, 1.0, 1.0, 0.7, 7.0, 4.0},
      {"integer radius never below 1", 1, 1, 0.1, 1.0, 1.0, 0.4, 0.2, 1.0, 1.0},
      {"rejected integer radius floors", 1, 0, -1.0, 4.0, 3.0, 5.0, 3.0, 1.5, 1.0},
  };
  ModelState s(nwAtOptimum());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.f.as->misqpMode = c.misqp;
    s.f.as->qpStepMode = 0;
    double lp = 0.0, radius = 0.0, intRadius = c.intRadius;
    updatedelta(s.f.ctx, 2, c.accepted, &lp, &radius, 0, c.ratio, c.step, c.step, 0.0, 1.0, c.radius, 0.5,
                c.intStep, c.intRadius, &intRadius);
    EXPECT_EQ(radius, c.wantRadius);
    if (c.misqp) {
      EXPECT_EQ(intRadius, c.wantIntRadius);
      EXPECT_EQ(intRadius, std::floor(intRadius));
    }
  }
}

// An unconstrained model near its minimiser: the step test or the radius
// test ends the solve, and a small optimality error turns the end into -100.
TEST(ActiveSetStopTest, CannotImproveEndsCloseToOptimalBecomeNearOptimal) {
  struct Case {
    const char* name;
    double grad;
    bool xtol;
    int want;
  } cases[] = {
      {"radius below eps, error 50 tol", 5e-5, false, -100},
      {"radius below eps, error 5000 tol", 5e-3, false, -102},
      {"xtol steps, error 50 tol", 5e-5, true, -100},
      {"xtol steps, error 5000 tol", 5e-3, true, -101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelState s(models::findModel("Rosenbrock"));
    UM_context* ctx = s.f.ctx;
    ActiveSetState* as = s.f.as;
    ctx->opttol = 1e-6;
    ctx->eff.maxit = 1000;
    ctx->xtol_iters = c.xtol ? 1 : 0;
    as->gradNormInf0 = 1.0;
    as->asGrad[0] = c.grad;
    as->asGrad[1] = 0.0;
    as->stepAccepted = 1;
    as->trustRadius = c.xtol ? 1.0 : 1e-20;
    as->totalStep[0] = as->totalStep[1] = c.xtol ? 1e-300 : 0.0;
    if (c.xtol) as->totalStep[0] = 1e-20;
    ctx->stats.numIters = ctx->stats.numMinorIters = 1;
    ctx->returnCode = 0;
    ASSERT_EQ(s.guarded([&] { slqpTestStop(ctx, 1); }), 0);
    EXPECT_EQ(ctx->returnCode, c.want);
  }
}

// At the optimum with wrong multipliers and a collapsed radius: the working
// set's least-squares multipliers repair the end when the active row is in
// the working set; otherwise the multiplier LP does, once.
TEST(ActiveSetStopTest, RepairsWorkingSetMultipliersFirstThenOneMultiplierLp) {
  for (const bool rowInWorkingSet : {true, false}) {
    SCOPED_TRACE(rowInWorkingSet ? "row in the working set" : "empty working set");
    ModelState s(nwAtOptimum(), [](UM_context* ctx) { ctx->scale = 0; });
    UM_context* ctx = s.f.ctx;
    ActiveSetState* as = s.f.as;
    ctx->run.feasErrorScale = 1.0;
    ctx->opttol = 1e-8;
    ctx->eff.maxit = 1000;
    ctx->pclass.isLP = 0;
    as->clpModel = ulmClp_newModel();
    as->clpModel2 = ulmClp_newModel();
    as->sysDim = ctx->pre_n;
    as->stepAccepted = 1;
    as->trustRadius = 1e-20;
    as->gradUpdateAllowed = 1;
    as->finalLpAllowed = 1;
    as->misqpMode = 0;
    as->asFeasTol = 1e-8;
    std::fill(ctx->pre_lambda, ctx->pre_lambda + ctx->pre_m + ctx->pre_n, 0.0);
    if (rowInWorkingSet) {
      as->workRowPos[0] = 1;
      as->numWorkIneq = 1;
    }
    ctx->stats.numIters = ctx->stats.numMinorIters = 1;
    ctx->returnCode = 0;
    ctx->requestCode = 4;
    ASSERT_EQ(s.guarded([&] { slqpCheckTerminate(ctx); }), 0);
    EXPECT_EQ(ctx->returnCode, 0);
    EXPECT_EQ(as->stopOptimal, 1);
    EXPECT_EQ(ctx->requestCode, 5);
    EXPECT_EQ(as->gradUpdateAllowed, 0);
    EXPECT_EQ(as->finalLpAllowed, rowInWorkingSet ? 1 : 0);
    EXPECT_PRED_FORMAT4(isNear, ctx->pre_lambda[0], -0.8, 1e-8, 0.0);
  }
}

TEST(ActiveSetCrossover, FirstLpRadiusIsClamped) {
  ModelState s(nwAtOptimum());
  ActiveSetState* as = s.f.as;
  struct Case {
    const char* name;
    double rowValue;
    bool rowOut;
    double stepNorm;
    double want;
  } cases[] = {
      {"nothing limits", 1.0, false, 0.0, 1e12},
      {"a row almost active", 1e-15, true, 0.0, 1e-10},
      {"a row at 0.9 of a unit distance", 1.0, true, 0.0, 0.9 / 3.0},
      {"the interior-point step dominates", 1e-15, true, 2.0, 2.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(as->workRowPos, as->workRowPos + as->asNumRows, 1);
    std::fill(as->boundStatus, as->boundStatus + s.f.ctx->pre_n, -1);
    std::fill(as->asJacRowNorms, as->asJacRowNorms + as->asNumRows, 3.0);
    if (c.rowOut) {
      as->workRowPos[1] = 0;
      as->asC[1] = c.rowValue;
    }
    as->stepNorm = c.stepNorm;
    EXPECT_PRED_FORMAT4(isNear, crossoverDeltaLP(s.f.ctx), c.want, 0.0, 1e-15);
  }
}

TEST(ActiveSetCrossover, SeededWorkingSetTakesNearBoundsWhateverTheirMultipliers) {
  // x at 1e-5 from its lower bound 0 with a zero multiplier enters at the
  // lower bound; x2 far from its bound stays out.
  Model md = nwAtOptimum();
  md.x0 = {1e-5, 0.9};
  ModelState s(md);
  UM_context* ctx = s.f.ctx;
  std::fill(ctx->pre_lambda, ctx->pre_lambda + ctx->pre_m + ctx->pre_n, 0.0);
  crossoverActiveSet(ctx);
  EXPECT_EQ(s.f.as->boundStatus[0], -1);
  EXPECT_EQ(s.f.as->boundStatus[1], 0);
  EXPECT_LE(s.f.as->numWorkingRows, ctx->pre_n);
}

// A crossover that is not optimal after its last allowed iteration gives
// back the point and code it started from.
TEST(ActiveSetCrossover, OutOfIterationsRestoresTheStartingResult) {
  for (const int limit : {1, 2}) {
    SCOPED_TRACE(limit);
    Model md = models::findModel("HS71");
    md.x0 = {1.0, 4.5, 4.0, 1.5};  // feasible for the bounds, not optimal
    ModelState s(md);
    UM_context* ctx = s.f.ctx;
    ctx->run.inCrossover = 1;
    ctx->run.crossoverBarrierCode = -103;
    ctx->run.crossoverMaxStep = 0.0;
    ctx->run.feasErrorScale = 1.0;
    ctx->bar_maxcrossit = limit;
    ctx->eff.maxit = 1000;
    ctx->outlev = 2;
    ctx->penaltyParam = 10.0;
    const std::vector<double> start(ctx->pre_x, ctx->pre_x + ctx->pre_n);
    // The best-point store a solve sets up.
    ASSERT_EQ(s.guarded([&] {
      ulm_malloc_double(ctx, &ctx->bestX, static_cast<uint64_t>(ctx->n));
      ulm_malloc_double(ctx, &ctx->bestLambda, static_cast<uint64_t>(ctx->n + ctx->m));
      ulm_malloc_double(ctx, &ctx->bestC, static_cast<uint64_t>(ctx->m));
    }),
              0);
    s.f.out.text.clear();
    ASSERT_EQ(s.guarded([&] { slqpMain(ctx); }), 0);
    EXPECT_EQ(ctx->returnCode, -103);
    EXPECT_EQ(ctx->requestCode, 5);
    const std::string line = "Crossover mode unable to improve solution within " + std::to_string(limit) +
                             (limit == 1 ? " iteration.\n" : " iterations.\n");
    EXPECT_NE(s.f.out.text.find(line), std::string::npos) << s.f.out.text;
    EXPECT_EQ(std::vector<double>(ctx->pre_x, ctx->pre_x + ctx->pre_n), start);
  }
}

// A warm-started re-solve keeps the work only while nothing changed size;
// with one more row the arrays are sized for it and the engine model stays.
TEST(ActiveSetInit, ResolveAfterAnAddedRowReallocates) {
  ModelState s(nwAtOptimum());
  UM_context* ctx = s.f.ctx;
  ctx->warmStart = 2;
  ctx->mip_method = opt::mip_method::Misqp + 1;
  ASSERT_EQ(s.guarded([&] { slqpInitialize(ctx); }), 0);
  ActiveSetState* as = ctx->as;
  ulmClp_Simplex* engine = as->clpModel;
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(slqpKeepPreviousWork(ctx), 1);
  const double* keptArray = as->asC;
  ctx->warmStart = 2;
  ASSERT_EQ(s.guarded([&] { slqpInitialize(ctx); }), 0);
  EXPECT_EQ(ctx->as->asC, keptArray);

  // One more row, x1 + x2 <= 10 (inactive), as the tree search would add it.
  const int con = s.f.ctx->m;
  ASSERT_EQ(UM_add_cons(ctx, 1, nullptr), 0);
  ASSERT_EQ(UM_set_con_upbnd(ctx, con, 10.0), 0);
  const int vars[] = {0, 1};
  const double coefs[] = {1.0, 1.0};
  ASSERT_EQ(UM_add_con_linear_struct_one(ctx, 2, con, vars, coefs), 0);
  ASSERT_EQ(UM_update(ctx), 0);
  ctx->returnCode = 0;
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  ASSERT_EQ(callbackEvalFCGAatX0(ctx, &ctx->requestCode, 1), 0);
  presolveTransform(ctx, static_cast<UMPresolve*>(ctx->presolveRec));
  EXPECT_EQ(slqpKeepPreviousWork(ctx), 0);
  ctx->warmStart = 2;
  ctx->mip_method = opt::mip_method::Misqp + 1;
  ASSERT_EQ(s.guarded([&] { slqpInitialize(ctx); }), 0);
  as = ctx->as;
  EXPECT_EQ(as->asNumRows, 4);
  EXPECT_EQ(as->clpModel, engine);
  EXPECT_PRED_FORMAT4(isNear, as->asC[3], 10.0 - 3.1, 1e-12, 0.0);
  EXPECT_EQ(slqpKeepPreviousWork(ctx), 1);
}

// Mixed-integer SQP: a feasible but fractional start point is not taken as
// the incumbent before it is rounded.
TEST(ActiveSetInit, FractionalStartPointIsNoIncumbent) {
  Model md = nwAtOptimum();
  ModelState s(md, [](UM_context* ctx) { EXPECT_EQ(UM_set_var_type(ctx, 0, 1), 0); });
  UM_context* ctx = s.f.ctx;
  ctx->eff.algorithm = opt::algorithm::Sqp;
  ctx->mip_method = opt::mip_method::Misqp;
  ASSERT_EQ(ctx->isMip, 1);
  ASSERT_EQ(s.guarded([&] { slqpInitialize(ctx); }), 0);
  EXPECT_EQ(ctx->as->misqpMode, 1);
  EXPECT_EQ(ctx->mipResult.incumbentExists, 0);
  EXPECT_EQ(ctx->as->misqpBestObj, DBL_MAX);
}

// A non-descent QP step restarts the iteration outside MISQP; in MISQP it
// is a rejected step, after which both radii shrink.
TEST(ActiveSetMainLoop, NonDescentQpStepIsBoundedInMisqp) {
  ModelState s(nwAtOptimum());
  UM_context* ctx = s.f.ctx;
  ActiveSetState* as = s.f.as;
  for (const int misqp : {0, 1}) {
    SCOPED_TRACE(misqp);
    as->misqpMode = misqp;
    as->iterPenalty = 10.0;
    ctx->penaltyParam = 1e3;
    as->stepAccepted = 1;
    EXPECT_EQ(slqpQpNonDescent(ctx), misqp);
    EXPECT_EQ(as->stepAccepted, 0);
    EXPECT_EQ(ctx->penaltyParam, 10.0);
  }
  double lp = 0.0, radius = 0.0, intRadius = 0.0;
  updatedelta(ctx, 2, as->stepAccepted, &lp, &radius, 0, as->ratio, 2.0, 1.0, 0.0, 1.0, 3.0, 1.0, 2.0, 4.0,
              &intRadius);
  EXPECT_EQ(radius, 0.5);
  EXPECT_EQ(intRadius, 1.0);
  EXPECT_EQ(lp, 0.5);
}

// Mixed-integer SQP at a stalled end (-102): a point worse than the
// incumbent restarts from the incumbent, and after a first MISQP restart a
// further one needs an objective better than that restart's reference (1.0)
// by more than 1%. "Worse" and "better" follow the objective's sense; the
// objective values are in the user's terms.
TEST(ActiveSetStopTest, MisqpRestartsFollowTheObjectiveSense) {
  struct Case {
    const char* name;
    int goal;       // 0 minimise, 1 maximise
    double f;       // objective at the point
    double best;    // the incumbent's objective
    int restarts;   // MISQP restarts done (5: none left)
    int fromBest;   // want: restart from the incumbent
    int restarted;  // want: a MISQP restart
  } cases[] = {
      {"min, worse than the incumbent", 0, 2.0, 1.0, 5, 1, 0},
      {"min, as good as the incumbent", 0, 1.0, 1.0, 5, 0, 0},
      {"max, worse than the incumbent", 1, 0.5, 1.0, 5, 1, 0},
      {"max, better than the incumbent", 1, 2.0, 1.0, 5, 0, 0},
      {"min, improved on the restart", 0, 0.5, 0.5, 1, 0, 1},
      {"min, no better than the restart", 0, 1.5, 1.5, 1, 0, 0},
      {"max, improved on the restart", 1, 1.5, 1.5, 1, 0, 1},
      {"max, no better than the restart", 1, 0.5, 0.5, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelState s(models::findModel("Rosenbrock"), [](UM_context* ctx) { ctx->scale = 0; });
    UM_context* ctx = s.f.ctx;
    ActiveSetState* as = s.f.as;
    std::vector<double> bestX(static_cast<size_t>(ctx->n), 0.0);
    ctx->modelHdr.objGoal = c.goal;
    ctx->mip_relaxable = 0;
    ctx->opttol = 1e-6;
    ctx->eff.maxit = 1000;
    ctx->xtol_iters = 0;
    ctx->useQuasiNewton = 0;
    as->misqpMode = 1;
    as->misqpBestX = bestX.data();
    as->misqpBestObj = c.best;
    as->misqpRestartObj = 1.0;
    as->misqpNumRestarts = c.restarts;
    as->reportObj = c.goal == 1 ? -c.f : c.f;
    as->gradNormInf0 = 1.0;
    as->asGrad[0] = 5e-3;
    as->asGrad[1] = 0.0;
    as->stepAccepted = 1;
    as->trustRadius = 1e-20;
    as->totalStep[0] = as->totalStep[1] = 0.0;
    ctx->stats.numIters = ctx->stats.numMinorIters = 1;
    ctx->returnCode = 0;
    const int rc = s.guarded([&] { slqpTestStop(ctx, 1); });
    as->misqpBestX = nullptr;  // the vector above owns it
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(as->restartPending, c.fromBest);
    EXPECT_EQ(as->misqpRestartPending, c.restarted);
    EXPECT_EQ(ctx->returnCode, c.fromBest || c.restarted ? 0 : UM_RC_FEAS_NO_IMPROVE);
  }
}

}  // namespace
