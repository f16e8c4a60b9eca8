// The interior-point stop test on a point whose errors are small but whose
// objective terms cancel below their rounding: such a point is no solution.
#include <gtest/gtest.h>

#include "barrier/barrier_stoptest.h"
#include "barrier_fixture.h"
#include "core/timers.h"

namespace {

TEST(InteriorPointStop, ObjectiveLostInRoundingIsNoSolution) {
  struct Case {
    const char* name;
    double x;  // the user's point, objective 3 x0 + constant
    double obj;
    int converged;
  };
  for (const Case& c : {Case{"digits kept", 2.0, 6.0, 1}, Case{"large point, large objective", 1e12, 3e12, 1},
                        Case{"free variable far along its line", 2.4e15, 6.0, 0}}) {
    SCOPED_TRACE(c.name);
    TestProblem p;
    p.xLo = {-kInf};
    p.xUp = {kInf};
    BarrierFixture f(p);
    UM_context* ctx = f.ctx;
    ctx->maxtime_real = 1e8;
    ctx->maxtimecpu = 1e8;
    startTimer(ctx->timers, 0);
    startTimerCPU(ctx->timers, 0);
    ctx->n = 1;
    ctx->m = 0;
    BarrierFixture::copyInto(ctx, &ctx->x, std::vector<double>{c.x});
    BarrierFixture::copyInto(ctx, &ctx->xLoBnds, std::vector<double>{-kInf});
    BarrierFixture::copyInto(ctx, &ctx->xUpBnds, std::vector<double>{kInf});
    BarrierFixture::copyInto(ctx, &ctx->objGrad, std::vector<double>{3.0});
    BarrierFixture::copyInto(ctx, &ctx->lambda, std::vector<double>{0.0});
    BarrierFixture::copyInto(ctx, &ctx->bestX, std::vector<double>{0.0});
    BarrierFixture::copyInto(ctx, &ctx->bestLambda, std::vector<double>{0.0});
    BarrierFixture::copyInto(ctx, &ctx->bestObjGrad, std::vector<double>{0.0});
    ctx->obj = c.obj;
    // An accepted step whose presolved errors meet the tolerances.
    ctx->stats.numMinorIters = 5;
    ctx->stats.numIters = 5;
    f.bar->barIterResult = 1;
    f.bar->barNumStepsTried = 1;
    f.bar->barObjGrad[0] = 1e-9;
    f.bar->barStepNorm = 1.0;
    f.bar->barStep[0] = 1.0;
    f.bar->mu = 0.1;
    f.bar->barMuPrev = 0.1;
    f.bar->barSubTol = 1.0;
    barrierStopTest(ctx);
    EXPECT_EQ(f.bar->solveConverged, c.converged);
  }
}

}  // namespace
