// Stop test of the interior-point iteration: hand-set errors and states and
// the ending each one gives.
#include "barrier/barrier_stoptest.h"

#include <cfloat>
#include <string>

#include "barrier_fixture.h"
#include "core/fatal.h"
#include "core/timers.h"

namespace {

// One free variable (no rows, no slacks) or one bounded variable (one bound
// slack).
TestProblem freeProblem() {
  TestProblem p;
  p.xLo = {-kInf};
  p.xUp = {kInf};
  return p;
}
TestProblem boundedProblem() {
  TestProblem p;
  p.xLo = {0.0};
  p.xUp = {kInf};
  return p;
}

void common(BarrierFixture& f) {
  UM_context* ctx = f.ctx;
  ctx->n = 0;  // the user's point plays no part in these cases
  ctx->m = 0;
  ctx->modelHdr.objType = 0;
  ctx->maxtime_real = 1e8;
  ctx->maxtimecpu = 1e8;
  startTimer(ctx->timers, 0);  // the solve starts timer 0
  startTimerCPU(ctx->timers, 0);
  f.bar->barStepNorm = 1.0;
  f.bar->barStep[0] = 1.0;
  f.bar->mu = 0.1;
  f.bar->barMuPrev = 0.1;
  f.bar->barSubTol = 1.0;
}

// A rejected step: the errors stay as set and only the stop rules run.
void rejected(BarrierFixture& f, int feasible) {
  f.ctx->stats.numMinorIters = 5;
  f.ctx->stats.numIters = 5;
  f.bar->barIterResult = 2;
  f.bar->barRecomputeMultipliers = 0;
  f.ctx->curPointFeasible = feasible;
}

// A rejected zero-length step whose last accepted step was a CG step.
void tinyStep(BarrierFixture& f, int feasible) {
  rejected(f, feasible);
  f.bar->barStep[0] = 0.0;
  f.bar->barLastAcceptedKind = 1;
}

// An accepted step on the free problem: the errors come from the gradient.
void acceptedStep(BarrierFixture& f, double grad) {
  f.ctx->stats.numMinorIters = 5;
  f.ctx->stats.numIters = 5;
  f.bar->barIterResult = 1;
  f.bar->barObjGrad[0] = grad;
  f.bar->barNumStepsTried = 1;
}

struct StopCase {
  const char* name;
  bool bounded;
  void (*setup)(BarrierFixture&);
  int code;
  int converged;
};

const StopCase kCases[] = {
    {"optimal", false, [](BarrierFixture& f) { acceptedStep(f, 1e-9); }, 0, 1},
    {"fstopval reached with large errors", false,
     [](BarrierFixture& f) {
       acceptedStep(f, 10.0);
       f.ctx->fstopval = 1.0;
       f.bar->objIter = 0.5;
     },
     0, 1},
    {"unbounded", false,
     [](BarrierFixture& f) {
       acceptedStep(f, 10.0);
       f.bar->objIter = -1e21;
     },
     -300, 0},
    {"ftol stall", false,
     [](BarrierFixture& f) {
       acceptedStep(f, 10.0);
       f.ctx->ftol_iters = 3;
       f.bar->ftolCount = 2;
       f.bar->objIter = 2.0;
       f.bar->objHistory[0] = 2.0;
       f.ctx->curPointFeasible = 1;
     },
     -103, 0},
    {"xtol stall", false,
     [](BarrierFixture& f) {
       acceptedStep(f, 10.0);
       f.ctx->xtol = 1e-12;
       f.ctx->xtol_iters = 2;
       f.bar->xtolCount = 1;
       f.bar->barStep[0] = 1e-13;
     },
     -101, 0},
    {"iteration limit feasible", false,
     [](BarrierFixture& f) {
       rejected(f, 1);
       f.ctx->stats.numIters = f.ctx->eff.maxit;
     },
     -400, 0},
    {"iteration limit infeasible", false,
     [](BarrierFixture& f) {
       rejected(f, 0);
       f.ctx->stats.numIters = f.ctx->eff.maxit;
     },
     -410, 0},
    {"evaluation limit feasible", false,
     [](BarrierFixture& f) {
       rejected(f, 1);
       f.ctx->maxfevals = 3;
       f.ctx->stats.numFCevals = 3;
     },
     -402, 0},
    {"evaluation limit infeasible", false,
     [](BarrierFixture& f) {
       rejected(f, 0);
       f.ctx->maxfevals = 3;
       f.ctx->stats.numFCevals = 4;
     },
     -412, 0},
    {"time limit overrides iteration limit feasible", false,
     [](BarrierFixture& f) {
       rejected(f, 1);
       f.ctx->stats.numIters = f.ctx->eff.maxit;
       f.ctx->maxtime_real = 0.0;
     },
     -401, 0},
    {"time limit overrides iteration limit infeasible", false,
     [](BarrierFixture& f) {
       rejected(f, 0);
       f.ctx->stats.numIters = f.ctx->eff.maxit;
       f.ctx->maxtimecpu = 0.0;
     },
     -411, 0},
    {"stalled infeasibility", false,
     [](BarrierFixture& f) {
       rejected(f, 0);
       f.ctx->infeastol_iters = 4;
       f.bar->infeasCount = 4;
     },
     -202, 0},
    {"restoration problem solved", false,
     [](BarrierFixture& f) {
       rejected(f, 0);
       f.bar->barSwitchMode = 3;
       f.ctx->absFeasError = 1e-2;
       f.ctx->infeastol = 1e-8;
       f.bar->barRestDualErr = 1e-10;
       f.bar->barRestPrimErr = 1e-10;
       f.bar->mu = 1e-6;
     },
     -200, 0},
    // The same stationary point of the restoration's barrier problem with mu
    // of the violation's size: the violation may be the barrier's push off
    // a bound, so no claim yet.
    {"restoration stationary at a large mu", false,
     [](BarrierFixture& f) {
       rejected(f, 0);
       f.bar->barSwitchMode = 3;
       f.ctx->absFeasError = 1e-2;
       f.ctx->infeastol = 1e-8;
       f.bar->barRestDualErr = 1e-10;
       f.bar->barRestPrimErr = 1e-10;
       f.bar->mu = 1e-3;
     },
     12345, 0},
    {"tiny step feasible near optimal", false,
     [](BarrierFixture& f) {
       tinyStep(f, 1);
       f.ctx->opttol = 1e-6;
       f.ctx->run.absOptError = 5e-5;
     },
     -100, 0},
    {"tiny step feasible after xtol stall", false,
     [](BarrierFixture& f) {
       tinyStep(f, 1);
       f.ctx->run.absOptError = 1.0;
       f.ctx->xtol_iters = 2;
       f.bar->xtolCount = 2;
     },
     -101, 0},
    {"tiny step feasible otherwise", false,
     [](BarrierFixture& f) {
       tinyStep(f, 1);
       f.ctx->run.absOptError = 1.0;
       f.ctx->xtol_iters = 2;
     },
     -102, 0},
    {"tiny step infeasible after xtol stall", false,
     [](BarrierFixture& f) {
       tinyStep(f, 0);
       f.ctx->xtol_iters = 2;
       f.bar->xtolCount = 3;
     },
     -201, 0},
    {"tiny step infeasible otherwise", false,
     [](BarrierFixture& f) {
       tinyStep(f, 0);
       f.ctx->xtol_iters = 2;
     },
     -202, 0},
};

TEST(BarrierStopTest, EachEndingGivesItsCode) {
  for (const StopCase& c : kCases) {
    SCOPED_TRACE(c.name);
    BarrierFixture f(c.bounded ? boundedProblem() : freeProblem());
    common(f);
    c.setup(f);
    f.ctx->returnCode = 12345;
    barrierStopTest(f.ctx);
    EXPECT_EQ(f.ctx->returnCode, c.code);
    EXPECT_EQ(f.bar->solveConverged, c.converged);
  }
}

// The flat-objective counter: a change below ftol x (|f| + 1) between two
// feasible points counts, anything else starts it afresh; the stop comes at
// ftol_iters in a row.
TEST(BarrierStopTest, FlatObjectiveCountsRelativeChangesBetweenFeasiblePoints) {
  struct {
    const char* name;
    double fPrev, f;
    int prevFeasible;
    int count;
    int code;
  } cases[] = {
      {"large objective, change 1e-16 relative", 1e6, 1e6 - 1e-10, 1, 3, -103},
      {"zero objective, change 5e-16 absolute", 5e-16, 0.0, 1, 3, -103},
      {"zero objective, change 1e-14 absolute", 1e-14, 0.0, 1, 0, 12345},
      {"change 1e-16 below a point not feasible", 2.0, 2.0, 0, 0, 12345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture f(freeProblem());
    common(f);
    acceptedStep(f, 10.0);
    f.ctx->ftol_iters = 3;
    f.bar->ftolCount = 2;
    f.bar->objHistory[0] = c.fPrev;
    f.bar->objIter = c.f;
    f.ctx->curPointFeasible = c.prevFeasible;
    f.ctx->returnCode = 12345;
    barrierStopTest(f.ctx);
    EXPECT_EQ(f.bar->ftolCount, c.count);
    EXPECT_EQ(f.ctx->returnCode, c.code);
  }
}

// At a feasible point a short step in x is a short step only when the
// slacks and multipliers moved less than xtol x (|v| + 1) too: x held by
// its rows while the multipliers still settle is no stall.
TEST(BarrierStopTest, ShortStepAtAFeasiblePointTakesSlacksAndMultipliers) {
  struct {
    const char* name;
    double move;
    int count;
    int code;
  } cases[] = {
      {"slacks and multipliers still", 0.0, 2, -101},
      {"a multiplier moved just below xtol", 9e-13, 2, -101},
      {"a multiplier moved at xtol", 1e-12, 0, 12345},
      {"a slack moved by a fifth", 0.2, 0, 12345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture f(freeProblem());
    common(f);
    acceptedStep(f, 10.0);
    f.ctx->xtol = 1e-12;
    f.ctx->xtol_iters = 2;
    f.bar->xtolCount = 1;
    f.bar->barStep[0] = 1e-13;
    f.bar->barSlackDualMove = c.move;
    f.ctx->returnCode = 12345;
    barrierStopTest(f.ctx);
    EXPECT_EQ(f.ctx->curPointFeasible, 1);
    EXPECT_EQ(f.bar->xtolCount, c.count);
    EXPECT_EQ(f.ctx->returnCode, c.code);
  }
}

// The stop test may run again on the iterate it just tested (new
// multipliers, a reset of mu): the short-step and flat-objective counters
// take each accepted iterate once, whatever the number of tests on it.
TEST(BarrierStopTest, RepeatedTestOfOneIterateCountsItOnce) {
  BarrierFixture f(freeProblem());
  common(f);
  acceptedStep(f, 10.0);
  f.ctx->ftol_iters = 3;
  f.ctx->xtol_iters = 3;
  f.ctx->xtol = 1e-12;
  f.bar->barStep[0] = 1e-13;
  f.bar->objHistory[0] = 2.0;
  f.bar->objIter = 2.0;
  f.ctx->curPointFeasible = 1;
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    f.ctx->returnCode = 12345;
    barrierStopTest(f.ctx);
    EXPECT_EQ(f.bar->ftolCount, 1);
    EXPECT_EQ(f.bar->xtolCount, 1);
    EXPECT_EQ(f.ctx->returnCode, 12345);
  }
  // The next accepted iterate counts again.
  f.ctx->stats.numIters += 1;
  f.ctx->stats.numMinorIters += 1;
  barrierStopTest(f.ctx);
  EXPECT_EQ(f.bar->ftolCount, 2);
  EXPECT_EQ(f.bar->xtolCount, 2);
}

TEST(BarrierStopTest, FstopReachedIsFlagged) {
  BarrierFixture f(freeProblem());
  common(f);
  acceptedStep(f, 10.0);
  f.ctx->fstopval = 1.0;
  f.bar->objIter = 0.5;
  barrierStopTest(f.ctx);
  EXPECT_EQ(f.ctx->fstopvalReached, 1);
  EXPECT_EQ(f.ctx->returnCode, 0);
}

TEST(BarrierStopTest, FeasibilityToleranceIsTheSmallerOfScaledAndAbsolute) {
  struct {
    const char* name;
    double scale;
    double tol;
  } cases[] = {{"scale 10", 10.0, 1e-5}, {"scale 10000", 1e4, 1e-3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture f(freeProblem());
    common(f);
    rejected(f, 1);
    f.ctx->feastol = 1e-6;
    f.ctx->feastolabs = 1e-3;
    f.bar->barFeasScaleBase = c.scale;
    barrierStopTest(f.ctx);
    EXPECT_TRUE(near(f.bar->barFeasTol, c.tol, 0.0, 1e-12));
  }
}

// The first stationary infeasible point sets no code and leaves only the
// time limits to test, so even a reached iteration limit waits; the second
// one ends the run with -200.
TEST(BarrierStopTest, StationaryInfeasiblePoint) {
  BarrierFixture f(freeProblem());
  common(f);
  rejected(f, 0);
  f.bar->barInfeasGrad = 1e-12;
  f.bar->barInfeasRes = 1.0;
  f.bar->barConNorm = 1.0;
  f.bar->barStepLengthX = 0.0;
  f.ctx->stats.numIters = f.ctx->eff.maxit;
  f.ctx->returnCode = 0;
  barrierStopTest(f.ctx);
  EXPECT_EQ(f.bar->infeasStallCount, 1);
  EXPECT_EQ(f.ctx->returnCode, 0);

  f.ctx->stats.numIters = 5;
  barrierStopTest(f.ctx);
  EXPECT_EQ(f.bar->infeasStallCount, 2);
  EXPECT_EQ(f.ctx->returnCode, -200);
}

TEST(BarrierStopTest, TinyStepWithInequalitiesResetsMu) {
  BarrierFixture f(boundedProblem());
  common(f);
  ASSERT_GT(f.bar->barNumIneqSlacks, 0);
  rejected(f, 1);
  f.bar->barStep[0] = 0.0;
  f.bar->mu = 1e-3;
  f.bar->barMuPrev = 1e-3;
  f.bar->barMuMin = 1e-12;
  const int iters = f.ctx->stats.numIters;
  barrierStopTest(f.ctx);
  EXPECT_EQ(f.ctx->returnCode, 0);
  EXPECT_EQ(f.bar->barIterResult, 4);
  EXPECT_EQ(f.ctx->eff.bar_murule, 1);
  EXPECT_EQ(f.bar->barNumMuResets, 1);
  EXPECT_EQ(f.ctx->stats.numIters, iters + 1);
  EXPECT_TRUE(near(f.bar->mu, 1e-8, 0.0, 1e-12));
  EXPECT_EQ(f.bar->barMuUpdateDue, 1);

  // Never below 3e-16.
  f.bar->barIterResult = 2;
  f.bar->mu = 1e-15;
  f.bar->barMuPrev = 1e-16;
  f.bar->barMuMin = 0.0;
  barrierStopTest(f.ctx);
  EXPECT_TRUE(near(f.bar->mu, 3e-16, 0.0, 1e-12));
}

TEST(BarrierStopTest, TinyDirectStepRetriesOnceThenEnds) {
  BarrierFixture f(freeProblem());
  common(f);
  rejected(f, 1);
  f.bar->barStep[0] = 0.0;
  f.bar->barLastAcceptedKind = 2;
  f.ctx->run.absOptError = 1e-12;
  f.ctx->returnCode = 7;
  barrierStopTest(f.ctx);
  EXPECT_EQ(f.ctx->returnCode, 0);
  EXPECT_EQ(f.bar->barIterResult, 5);
  EXPECT_EQ(f.bar->barRecomputeMultipliers, 1);

  // The retry asks for new multipliers; the next tiny step ends the run.
  f.bar->barIterResult = 2;
  f.bar->barRecomputeMultipliers = 0;
  barrierStopTest(f.ctx);
  EXPECT_EQ(f.ctx->returnCode, -100);
}

TEST(BarrierStopTest, BarCompErr) {
  BarrierFixture f(boundedProblem());
  const int P = f.P(), S = f.S();
  ASSERT_EQ(f.bar->barNumBndSlacks, 1);
  std::vector<double> x(P, 0.0), y(S, 0.0), r(P, 0.0);
  const int slack = f.bar->barNumX + f.bar->barNumIneq;
  x[slack] = 2.0;
  y[S - 1] = 3.0;
  r[slack] = 0.5;
  f.bar->mu = 0.1;  // above 1e-3: the residual alone
  EXPECT_TRUE(near(getBarCompErr(f.ctx, x.data(), y.data(), r.data(), 0.1), 0.5, 0.0, 1e-12));
  f.bar->mu = 1e-4;  // min(d, b) with d = min(6, 3, 2) - mu
  EXPECT_TRUE(near(getBarCompErr(f.ctx, x.data(), y.data(), r.data(), 1e-4), 0.5, 0.0, 1e-12));
  r[slack] = 5.0;
  EXPECT_TRUE(near(getBarCompErr(f.ctx, x.data(), y.data(), r.data(), 1e-4), 2.0 - 1e-4, 0.0, 1e-12));

  BarrierFixture g(freeProblem());
  std::vector<double> x1(g.P(), 1.0), r1(g.P(), 9.0);
  EXPECT_EQ(getBarCompErr(g.ctx, x1.data(), nullptr, r1.data(), 1e-4), 0.0);
}

TEST(BarrierStopTest, FilterGlobalizationFiresAfterRepeatedRejections) {
  struct {
    const char* name;
    int convex;
    int fires;
  } cases[] = {{"general", 0, 6}, {"convex direct", 1, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture f(boundedProblem());
    f.ctx->bar_globalize = 2;
    f.ctx->pclass.convexity = c.convex;
    f.ctx->run.feasErrorScale = 1.0;
    f.ctx->run.optErrorScale = 1.0;
    ASSERT_GT(f.bar->barFilterCap, 0);
    f.ctx->stats.numMinorIters = 0;
    f.bar->objIter = 1.0;
    f.ctx->absFeasError = 1.0;
    nlpGlobalize(f.ctx);
    EXPECT_EQ(f.bar->barFilterSize, 1);
    f.ctx->stats.numMinorIters = 3;
    f.bar->objIter = 2.0;  // worse in both measures
    f.ctx->absFeasError = 2.0;
    for (int k = 1; k <= c.fires; ++k) {
      nlpGlobalize(f.ctx);
      EXPECT_EQ(f.bar->barFilterRejects, k);
      EXPECT_EQ(f.bar->barGlobalizeActive, k == c.fires ? 1 : 0);
    }
    f.bar->objIter = 0.0;  // better: accepted, everything clears
    f.ctx->absFeasError = 0.5;
    nlpGlobalize(f.ctx);
    EXPECT_EQ(f.bar->barFilterRejects, 0);
    EXPECT_EQ(f.bar->barGlobalizeActive, 0);
    EXPECT_EQ(f.bar->barFilterSize, 1);
  }
}

TEST(BarrierStopTest, KktGlobalizationNeverBeforeTenthIteration) {
  BarrierFixture f(boundedProblem());
  f.ctx->bar_globalize = 1;
  f.ctx->run.feasErrorScale = 1.0;
  f.ctx->run.optErrorScale = 1.0;
  f.bar->mu = 0.1;
  f.ctx->stats.numMinorIters = 0;
  f.ctx->absFeasError = 1.0;
  nlpGlobalize(f.ctx);
  f.ctx->stats.numMinorIters = 1;
  f.ctx->absFeasError = 10.0;  // no progress at all
  for (int it = 1; it <= 9; ++it) {
    f.ctx->stats.numIters = it;
    nlpGlobalize(f.ctx);
    EXPECT_EQ(f.bar->barGlobalizeActive, 0);
  }
  f.ctx->stats.numIters = 10;
  nlpGlobalize(f.ctx);
  EXPECT_EQ(f.bar->barGlobalizeActive, 1);
  EXPECT_EQ(f.bar->barGlobalizeCount, 1);
}

}  // namespace
