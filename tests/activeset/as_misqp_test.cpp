// Mixed-integer SQP routines: rounding inside the box, the incumbent, the
// quasi-Newton rescaling, the radii after a restart, the progress line, and
// the null-space projection.
#include "activeset/as_misqp.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "activeset/as_aug_system.h"
#include "activeset/as_fixture.h"
#include "activeset/as_small_problem.h"
#include "core/request_codes.h"
#include "support/capture.h"
#include "support/tolerance.h"

namespace {

// Each row runs twice, with the second argument 0 to report and 1 to repair, and both calls must
// return the same mark. An integer value is clipped to the box before it is rounded to a whole
// number that still fits: 2.7 with upper bound 2.5 becomes 2.5, then 2, because 3 would leave the
// box. In [2.2, 2.8] no whole number fits, so 2.5 is marked but stays as it is.
TEST(ActiveSetMisqp, RoundingStaysInsideTheBox) {
  struct Case {
    const char* name;
    int32_t type;
    double lo, up, x;
    double want;
    int marked;
  } cases[] = {
      {"binary at one half goes down", 2, 0.0, 1.0, 0.5, 0.0, 1},
      {"integer above its bound: clipped, then down", 1, 0.0, 2.5, 2.7, 2.0, 1},
      {"integer nearer the ceiling", 1, 0.0, 9.0, 3.8, 4.0, 1},
      {"ceiling beyond the bound", 1, 0.0, 3.5, 3.4, 3.0, 1},
      {"no integer in the box", 1, 2.2, 2.8, 2.5, 2.5, 1},
      {"integral value inside", 1, 0.0, 5.0, 3.0, 3.0, 0},
      {"continuous below its bound", 0, 1.0, 2.0, 0.25, 1.0, 1},
      {"continuous inside", 0, 1.0, 2.0, 1.25, 1.25, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x = c.x;
    EXPECT_EQ(misqpCheckVars(nullptr, 0, 1, &c.type, &c.lo, &c.up, &x), c.marked);
    EXPECT_EQ(x, c.x);  // only reported
    // The repairing call has to come second: it overwrites x, and both calls must start from the
    // same value.
    EXPECT_EQ(misqpCheckVars(nullptr, 1, 1, &c.type, &c.lo, &c.up, &x), c.marked);
    EXPECT_EQ(x, c.want);
    EXPECT_GE(x, c.lo);
    EXPECT_LE(x, c.up);
  }
}

// B holds a packed triangle, so {4, 0, 2} has 4 and 2 on the diagonal. Gradient norm 2 gives the
// limit 2/2 = 1; the largest entry, 4, exceeds it, and all entries shrink by 1/4 to {1, 0, 0.5}.
// Norm 10 gives the limit 5 and no change. Norm 2e-8 gives 1e-8, which 4 also exceeds, yet B must
// stay put, or it would be scaled almost to zero.
TEST(ActiveSetMisqp, RescalingOfTheQuasiNewtonMatrix) {
  struct Case {
    const char* name;
    double gradNorm;
    int want;
    std::vector<double> B;
  } cases[] = {
      {"largest entry above |g|/n", 2.0, 1, {1.0, 0.0, 0.5}},
      {"tiny gradient", 2e-8, 0, {4.0, 0.0, 2.0}},
      {"largest entry below |g|/n", 10.0, 0, {4.0, 0.0, 2.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallProblem f(2, {});
    f.ctx->eff.hessopt = opt::hessopt::Bfgs;
    std::vector<double> B{4.0, 0.0, 2.0};
    double factor = 0.0;
    EXPECT_EQ(misqpRescaleB(f.ctx, 2, B.data(), c.gradNorm, &factor), c.want);
    EXPECT_EQ(B, c.B);
  }
}

// With three variables trustRadius is delta * sqrt(3), about 2.944. The integer radius must be 2,
// which is not the nearest whole number to that. The LP radius starts from delta without the
// square root: 0.8 * 1.7 = 1.36.
TEST(ActiveSetMisqp, RestartGivesAWholeIntegerRadius) {
  SmallProblem f(3, {});
  f.ctx->delta = 1.7;
  f.as->lpRadiusFactor = 0.8;
  misqpRestart(f.ctx);
  const double delta = 1.7 * std::sqrt(3.0);
  EXPECT_EQ(f.as->trustRadius, delta);
  EXPECT_EQ(f.as->intTrustRadius, 2.0);
  EXPECT_EQ(f.as->savedIntTrustRadius, 2.0);
  EXPECT_PRED_FORMAT4(isNear, f.as->lpTrustRadius, 0.8 * 1.7, 1e-15, 1e-15);
}

// A line appears at multiples of the interval, at a feasible point even between multiples
// (iteration 11 with interval 5), and at the end of the solve. Without an incumbent its column is
// filled with blanks, so the step columns keep their place.
TEST(ActiveSetMisqp, ProgressLine) {
  struct Case {
    const char* name;
    int interval, iters, feasible, finished, incumbent;
    std::string want;
  } cases[] = {
      {"on the interval, with an incumbent", 5, 10, 0, 0, 1,
       "      10        12    3.50e+00   1.00e-07    2.25e+00   5.0e-01   1.0e+00\n"},
      {"feasible point, no incumbent", 5, 11, 1, 0, 0,
       "      11        12    3.50e+00   1.00e-07               5.0e-01   1.0e+00\n"},
      {"first line", 5, 0, 1, 0, 0, "       0        12    3.50e+00   1.00e-07            \n"},
      {"off the interval", 5, 11, 0, 0, 1, ""},
      {"interval 0, infeasible point", 0, 10, 0, 0, 1, ""},
      {"interval 0, end of solve", 0, 10, 0, 1, 1,
       "      10        12    3.50e+00   1.00e-07    2.25e+00   5.0e-01   1.0e+00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallProblem f(2, {});
    PrintCapture cap;
    cap.attach(f.ctx);
    f.ctx->outlev = 1;
    f.ctx->mip_outlevel = 1;
    f.ctx->mip_outinterval = c.interval;
    f.ctx->stats.numIters = c.iters;
    f.ctx->stats.numFCevals = 12;
    f.ctx->absFeasError = 1e-7;
    f.ctx->curPointFeasible = c.feasible;
    f.ctx->requestCode = c.finished ? ULM_REQ_FINISHED : 0;
    f.ctx->mipResult.incumbentExists = c.incumbent;
    f.ctx->mipResult.incumbentObj = 2.25;
    // The step data is the same in every case, so the line for iteration 0 shows that the step
    // columns are left out there even though an accepted step is on record.
    f.as->stepAccepted = 1;
    f.as->reportObj = 3.5;
    f.as->stepNorm = 0.5;
    f.as->intStepNormInf = 1.0;
    misqpPrintIter(f.ctx);
    EXPECT_EQ(cap.text, c.want);
  }
}

// max x s.t. x <= 2, 0 <= x <= 10 (routines): the incumbent is the best
// feasible point seen.
int incumbentRoutines(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  if (rq->type == EVALFC) {
    *rs->obj = rq->x[0];
    rs->c[0] = rq->x[0];
    return 0;
  }
  if (rq->type == EVALGA) {
    rs->objGrad[0] = 1.0;
    rs->jac[0] = 1.0;
    return 0;
  }
  return -1;
}

TEST(ActiveSetMisqp, OnlyFeasiblePointsBecomeTheIncumbent) {
  ActiveSetFixture f([](UM_context* ctx) {
    EXPECT_EQ(UM_add_vars(ctx, 1, nullptr), 0);
    EXPECT_EQ(UM_add_cons(ctx, 1, nullptr), 0);
    EXPECT_EQ(UM_set_var_lobnd(ctx, 0, 0.0), 0);
    EXPECT_EQ(UM_set_var_upbnd(ctx, 0, 10.0), 0);
    EXPECT_EQ(UM_set_con_upbnd(ctx, 0, 2.0), 0);
    EXPECT_EQ(UM_set_obj_goal(ctx, 1), 0);
    const int cons[] = {0};
    UMCB* cb = nullptr;
    EXPECT_EQ(UM_add_eval_callback(ctx, 1, 1, cons, incumbentRoutines, &cb), 0);
    EXPECT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, -2, nullptr, nullptr, incumbentRoutines), 0);
  });
  ASSERT_TRUE(f.ready);
  UM_context* ctx = f.ctx;
  ulm_malloc_double(ctx, &f.as->misqpBestX, 1);
  ulm_malloc_double(ctx, &f.as->misqpBestC, 1);
  // The goal is to maximise, so the lowest finite double is the start value that any feasible
  // objective beats.
  f.as->misqpBestObj = -DBL_MAX;
  ctx->run.feasErrorScale = 1.0;
  struct Step {
    double x;
    int wantExists;
    double wantBest;
  } steps[] = {
      {3.0, 0, -DBL_MAX},  // better objective, violates x <= 2
      {1.5, 1, 1.5},
      {1.0, 1, 1.5},       // feasible, worse
      {2.0, 1, 2.0},
      {2.5, 1, 2.0},       // infeasible again
  };
  // The steps share one context and depend on their order: 1.0 is rejected only because 1.5 was
  // stored before it. Objective, constraint and variable are all equal to x here, so one number
  // serves for all three arguments.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.x);
    misqpCheckIncumbent(ctx, &s.x, &s.x, s.x);
    EXPECT_EQ(ctx->mipResult.incumbentExists, s.wantExists);
    EXPECT_EQ(f.as->misqpBestObj, s.wantBest);
    // Before the first feasible point there is no stored point to compare, so these checks wait
    // for it.
    if (s.wantExists) {
      EXPECT_EQ(ctx->mipResult.incumbentObj, s.wantBest);
      EXPECT_EQ(f.as->misqpBestX[0], s.wantBest);
    }
  }
}

// One working row a = (1, 1): the projection of g is g - a (a'g)/(a'a).
TEST(ActiveSetMisqp, ProjectionOntoTheNullSpaceOfTheWorkingRows) {
  SmallProblem f(2, {});
  ActiveSetState* as = f.as;
  // Row and column indices of the working Jacobian count from 1, and sysDim is the two variables
  // plus the one working row.
  as->wJacRows[0] = as->wJacRows[1] = 1;
  as->wJacVars[0] = 1;
  as->wJacVars[1] = 2;
  as->wJacVals[0] = as->wJacVals[1] = 1.0;
  as->wJacNnz = 2;
  as->numWorkingRows = 1;
  as->sysDim = 3;
  ASSERT_EQ(ulm_call_unlocked(f.ctx, [&] {
              slqpAUGform(f.ctx, 0, 2, 0, 1, nullptr);
              slqpAUGfactor(f.ctx, 0);
              return 0;
            }),
            0);
  const std::vector<double> g{2.0, -1.0};
  std::vector<double> out(2);
  // The projection relies on the system factored just above. Here a'g = 1 and a'a = 2, so half of
  // a is subtracted from g: (2 - 0.5, -1 - 0.5) = (1.5, -1.5).
  l1proj(f.ctx, 2, 3, g.data(), out.data());
  EXPECT_PRED_FORMAT4(isNear, out[0], 1.5, 1e-12, 1e-12);
  EXPECT_PRED_FORMAT4(isNear, out[1], -1.5, 1e-12, 1e-12);
}

}  // namespace
