// Finite-difference gradients: the step rule, accuracy against analytic
// derivatives, identical bits for any thread count, integer steps, the
// fall-backs and failures, the evaluation count and the older setter.
#include "eval/finite_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "eval/eval_layer.h"
#include "eval/eval_model.h"
#include "eval/full_gradient.h"

namespace {

using evaltest::EvalModel;
using evaltest::Routines;

// StepRule compares steps with EXPECT_EQ, so both constants carry all the digits needed to name
// one exact double. The forward one is 2^-26, the square root of the double machine epsilon.
constexpr double kForwardStep = 1.4901161193847656e-08;
constexpr double kCentralStep = 6.055527206397526e-06;

// Resumes one character after each hit rather than after the whole match, so overlapping
// occurrences are counted too.
int countOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Calls getFinDiffDelta directly and checks the signed step it returns. The rule the rows pin down
// is relative step times max(1, |x|): at x = 0.5 the factor is 1, at -200 it is 200 and the step
// stays positive.
TEST(FiniteDiff, StepRule) {
  struct Case {
    const char* name;
    double x;
    // 1 selects the forward step and 0 the central one, which also decides whether bounds matter:
    // only one-sided steps turn away from a bound.
    int oneSided;
    // Side of a central difference: 1 gives the positive step, 2 the negative one.
    int dir;
    double relStep;    // option findiff_relstepsize
    double blockStep;  // the block's step for the variable (0: none)
    int honor;
    // Written to xBndTypes and must agree with lo and up. In the rows below 0 goes with no finite
    // bound, 1 with a lower one, 2 with an upper one, 3 with both and 4 with equal bounds.
    int kind;
    double lo;
    double up;
    double expected;
  };
  const double inf = 1e20;
  // At x = 3 with upper bound 3, a forward step would leave the bounds, so an honoured bound turns
  // it into -3 * kForwardStep. With equal bounds neither side has room, and the plain positive
  // step is expected. A block step takes precedence over the option, and both are still multiplied
  // by the scale of x.
  const Case cases[] = {
      {"forward", 0.5, 1, 1, 0.0, 0.0, 0, 0, -inf, inf, kForwardStep},
      {"central", 0.5, 0, 1, 0.0, 0.0, 0, 0, -inf, inf, kCentralStep},
      {"central, negative side", 0.5, 0, 2, 0.0, 0.0, 0, 0, -inf, inf, -kCentralStep},
      {"forward at -200", -200.0, 1, 1, 0.0, 0.0, 0, 0, -inf, inf, 200.0 * kForwardStep},
      {"central at -200", -200.0, 0, 1, 0.0, 0.0, 0, 0, -inf, inf, 200.0 * kCentralStep},
      {"option step", 0.5, 1, 1, 1e-4, 0.0, 0, 0, -inf, inf, 1e-4},
      {"block step replaces the option", 0.5, 1, 1, 1e-4, 1e-3, 0, 0, -inf, inf, 1e-3},
      {"block step at 4 scales", 4.0, 0, 1, 0.0, 1e-3, 0, 0, -inf, inf, 4e-3},
      {"upper bound only, at the bound", 3.0, 1, 1, 0.0, 0.0, 1, 2, -inf, 3.0, -3.0 * kForwardStep},
      {"upper bound not honoured", 3.0, 1, 1, 0.0, 0.0, 0, 2, -inf, 3.0, 3.0 * kForwardStep},
      {"both bounds, at the upper one", 1.0, 1, 1, 0.0, 0.0, 1, 3, 0.0, 1.0, -kForwardStep},
      {"lower bound only, at the bound", 2.0, 1, 1, 0.0, 0.0, 1, 1, 2.0, inf, 2.0 * kForwardStep},
      {"fixed with equal bounds", 0.5, 1, 1, 0.0, 0.0, 1, 4, 0.5, 0.5, kForwardStep},
      {"central ignores bounds", 3.0, 0, 1, 0.0, 0.0, 1, 2, -inf, 3.0, 3.0 * kCentralStep},
  };
  EvalModel model(1, 0);
  UM_context* ctx = model.ctx;
  Routines* r = model.newRoutines();
  r->values = [](const double* x, double* obj, double*) {
    *obj = x[0];
    return 0;
  };
  UMCB* cb = model.block(1, {}, r, 2);
  model.load();
  // The loop writes entry 0 of both arrays, so they have to exist first. One entry is enough
  // because the model has a single variable.
  ulm_malloc_int(ctx, &ctx->honorBnds, 1);
  ulm_malloc_double(ctx, &cb->cbStepSizes, 1);
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ctx->findiff_relstepsize = tc.relStep;
    cb->cbStepSizes[0] = tc.blockStep;
    ctx->honorBnds[0] = tc.honor;
    ctx->xBndTypes[0] = tc.kind;
    // The saved copies of the bounds are set here because the step rule is expected to follow
    // them. No reload happens between rows, so each row overwrites every input it depends on.
    ctx->xLoBndsSaved[0] = tc.lo;
    ctx->xUpBndsSaved[0] = tc.up;
    // Exact equality is intended: a rule that multiplied in another order or recovered the step as
    // (x + h) - x could differ in the last bits.
    EXPECT_EQ(getFinDiffDelta(ctx, cb, 0, &tc.x, tc.dir, tc.oneSided), tc.expected);
  }

  // Bounds 1e-9 apart around x: the step shrinks below the gap and is
  // halved until one side fits.
  ctx->findiff_relstepsize = 0.0;
  cb->cbStepSizes[0] = 0.0;
  ctx->honorBnds[0] = 1;
  ctx->xBndTypes[0] = 3;
  const double x = 0.5;
  ctx->xLoBndsSaved[0] = x - 0.5e-9;
  ctx->xUpBndsSaved[0] = x + 0.5e-9;
  // Each bound is only 5e-10 away from x, while the default step at 0.5 is about 1.5e-8, so
  // neither direction fits at full length.
  const double h = getFinDiffDelta(ctx, cb, 0, &x, 1, 1);
  EXPECT_NE(h, 0.0);
  EXPECT_LE(std::fabs(h), 1e-9);
  // The sum x + h is tested, not h alone, because the rounded sum is the coordinate at which the
  // functions would be evaluated.
  EXPECT_GE(x + h, ctx->xLoBndsSaved[0]);
  EXPECT_LE(x + h, ctx->xUpBndsSaved[0]);
}

// f  = exp(x0) sin(x1) + x2^3 / 3 + x0 x2      (+ 3 x1 as a linear term)
// c0 = x0^2 x1 + cos(x2)                        (+ 2 x2 as a linear term)
// c1 = log(1 + x0^2 + x1^2) + x1 x2
struct SmoothModel {
  // Declared before r, whose initializer calls model.newRoutines(); members are initialized in
  // declaration order.
  EvalModel model{3, 2};
  Routines* r = model.newRoutines();
  UMCB* cb = nullptr;

  // Holds only the nonlinear part of the objective. The linear 3 x1 is added to the model
  // separately, so a quotient formed from f lacks that 3.
  static double f(const double* x) { return std::exp(x[0]) * std::sin(x[1]) + x[2] * x[2] * x[2] / 3 + x[0] * x[2]; }

  explicit SmoothModel(int gradopt) {
    r->values = [](const double* x, double* obj, double* c) {
      *obj = f(x);
      c[0] = x[0] * x[0] * x[1] + std::cos(x[2]);
      c[1] = std::log(1 + x[0] * x[0] + x[1] * x[1]) + x[1] * x[2];
      return 0;
    };
    cb = model.block(1, {0, 1}, r, gradopt);
    UM_context* ctx = model.ctx;
    // Linear terms stay outside the callback and therefore are not differenced; their coefficients
    // must turn up in the finished gradient and Jacobian. They are added before load(), and the
    // point is set after it.
    EXPECT_EQ(UM_add_obj_linear_term(ctx, 1, 3.0), 0);
    EXPECT_EQ(UM_add_con_linear_term(ctx, 0, 2, 2.0), 0);
    model.load();
    model.setX({0.3, -0.7, 1.2});
  }

  // Derivatives of the whole model, linear terms included: that is where the 3.0 in g[1] and the
  // 2.0 in J[0][2] come from. J is dense and indexed by constraint, then variable.
  void analytic(const double* x, double* g, double J[2][3]) const {
    const double q = 1 + x[0] * x[0] + x[1] * x[1];
    g[0] = std::exp(x[0]) * std::sin(x[1]) + x[2];
    g[1] = std::exp(x[0]) * std::cos(x[1]) + 3.0;
    g[2] = x[2] * x[2] + x[0];
    J[0][0] = 2 * x[0] * x[1];
    J[0][1] = x[0] * x[0];
    J[0][2] = -std::sin(x[2]) + 2.0;
    J[1][0] = 2 * x[0] / q;
    J[1][1] = 2 * x[1] / q + x[2];
    J[1][2] = x[1];
  }

  // Differences at ctx->x and leaves the results in the context's own arrays. The trailing nulls
  // include the three best-point outputs that IntegerStepsKeepTheBestFeasiblePoint passes.
  int gradient() {
    UM_context* ctx = model.ctx;
    return evaluateGA(ctx, ctx->x, nullptr, &ctx->obj, ctx->c, ctx->objGrad, ctx->jac, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr);
  }
};

TEST(FiniteDiff, ForwardAndCentralMatchAnalyticGradients) {
  struct Case {
    const char* name;
    int gradopt;
    double tol;
    int evaluations;  // base point plus one or two per variable
  };
  // With three variables, forward differences cost 1 + 3 = 4 evaluations and central ones 1 + 2 *
  // 3 = 7. The central tolerance can be tighter because its truncation error shrinks with the
  // square of the step, not linearly.
  const Case cases[] = {{"forward", 2, 1e-6, 4}, {"central", 3, 1e-9, 7}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    SmoothModel sm(tc.gradopt);
    UM_context* ctx = sm.model.ctx;
    ASSERT_EQ(sm.gradient(), 0) << sm.model.out.text;
    double g[3];
    double J[2][3];
    sm.analytic(ctx->x, g, J);
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(near(ctx->objGrad[j], g[j], tc.tol, tc.tol)) << j << ": " << ctx->objGrad[j];
    auto jac = sm.model.jacobian(ctx->jac);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_TRUE(near((jac[{i, j}]), J[i][j], tc.tol, tc.tol)) << i << "," << j;
    EXPECT_EQ(ctx->stats.numFCevals, tc.evaluations);
    // Every request must be a plain value request, which shows that the routine was never asked
    // for derivatives.
    EXPECT_EQ(sm.r->requests, std::vector<int>(static_cast<size_t>(tc.evaluations), EVALFC));
  }
}

// Ten variables, the objective and three constraints in one block.
struct WideModel {
  EvalModel model{10, 3};
  Routines* r = model.newRoutines();

  WideModel(int gradopt, int threads, int concurrentEvals) {
    r->values = [](const double* x, double* obj, double* c) {
      // All ten variables feed both sums, and the objective and constraints combine them
      // nonlinearly, so a wrong point or a mixed-up column would alter the resulting bits.
      double s = 0.0;
      double p = 0.0;
      for (int j = 0; j < 10; ++j) {
        s += std::sin(x[j] * (j + 1)) + 0.1 * x[j] * x[j] * x[j];
        p += std::exp(0.1 * x[j]) * (j % 3 + 1);
      }
      *obj = s * p;
      c[0] = s + x[0] * x[9];
      c[1] = p * p;
      c[2] = std::log(1 + s * s);
      return 0;
    };
    model.block(1, {0, 1, 2}, r, gradopt);
    UM_context* ctx = model.ctx;
    ctx->findiff_numthreads = threads;
    ctx->concurrent_evals = concurrentEvals;
    ctx->threadCount = threads;  // the root's count decides the "evals" section
    model.load();
    std::vector<double> x(10);
    // Spreads the variables from -1.1 to 1.6, which gives both signs and some magnitudes above 1,
    // where the step starts to scale.
    for (int j = 0; j < 10; ++j) x[static_cast<size_t>(j)] = 0.3 * j - 1.1;
    model.setX(x);
  }
  int gradient() {
    UM_context* ctx = model.ctx;
    return evaluateGA(ctx, ctx->x, nullptr, &ctx->obj, ctx->c, ctx->objGrad, ctx->jac, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr);
  }
};

TEST(FiniteDiff, ResultsAreTheSameBitsOnOneAndFourThreads) {
  for (const int gradopt : {2, 3}) {
    // Whether user routines may run concurrently must affect neither the numbers nor the printed
    // thread count, so both settings share the same expectations.
    for (const int concurrentEvals : {1, 0}) {
      SCOPED_TRACE("gradopt " + std::to_string(gradopt) + ", concurrent_evals " + std::to_string(concurrentEvals));
      WideModel serial(gradopt, 1, concurrentEvals);
      WideModel parallel(gradopt, 4, concurrentEvals);
      ASSERT_EQ(serial.gradient(), 0);
      ASSERT_EQ(parallel.gradient(), 0);
      ASSERT_EQ(parallel.gradient(), 0);  // the line is printed once per context
      const UM_context* a = serial.model.ctx;
      const UM_context* b = parallel.model.ctx;
      // The memcmp on the Jacobian takes its length from a, so the two sizes must agree before it
      // runs.
      ASSERT_EQ(a->app_nnzJ, b->app_nnzJ);
      // memcmp is stricter than comparing doubles: it would also tell 0.0 from -0.0.
      EXPECT_EQ(std::memcmp(a->objGrad, b->objGrad, 10 * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(a->jac, b->jac, static_cast<size_t>(a->app_nnzJ) * sizeof(double)), 0);
      // The serial output must consist of this line and nothing else, whereas the parallel output
      // is only searched for its two fragments.
      EXPECT_EQ(serial.model.out.text, "Ulmora performing finite-difference gradient computation with 1 thread.\n");
      EXPECT_EQ(countOf(parallel.model.out.text, "Ulmora performing finite-difference gradient computation"), 1);
      EXPECT_EQ(countOf(parallel.model.out.text, "in parallel with 4 threads.\n"), 1);
    }
  }
}

// f = 3 x0 + 2 x1^2 + x2^3 + x3 x2 and c0 = x0 + x2^2 with x0, x1 binary
// at 0 and 1, x2 integer at 2 in [0, 5], x3 integer fixed at 1.
struct IntegerModel {
  EvalModel model{4, 1};
  Routines* r = model.newRoutines();

  static double f(const double* x) { return 3 * x[0] + 2 * x[1] * x[1] + x[2] * x[2] * x[2] + x[3] * x[2]; }

  explicit IntegerModel(int relaxable) {
    UM_context* ctx = model.ctx;
    r->values = [](const double* x, double* obj, double* c) {
      *obj = f(x);
      c[0] = x[0] + x[2] * x[2];
      return 0;
    };
    // Keeps every evaluated point in pointsSeen, which the integrality check reads afterwards.
    r->record = true;
    model.block(1, {0}, r, 2);
    // Type 2 is used for the binaries and 1 for the general integers. Equal bounds of 1 on x3
    // leave it no neighbour to step to.
    const int types[] = {2, 2, 1, 1};
    const double lo[] = {0, 0, 0, 1};
    const double up[] = {1, 1, 5, 1};
    EXPECT_EQ(UM_set_var_types_all(ctx, types), 0);
    EXPECT_EQ(UM_set_var_lobnds_all(ctx, lo), 0);
    EXPECT_EQ(UM_set_var_upbnds_all(ctx, up), 0);
    // Parameter 2031 decides whether integer variables may take fractional values during
    // differencing. It is set before load(), like the types and bounds.
    EXPECT_EQ(UM_set_int_param(ctx, 2031, relaxable), 0);
    model.load();
    model.setX({0.0, 1.0, 2.0, 1.0});
  }
};

TEST(FiniteDiff, IntegerVariablesStepByOneWhenNotRelaxable) {
  struct Case {
    const char* name;
    int relaxable;
    double tol;
    double grad[4];
    double jac[2];  // (0, 0) and (0, 2)
  };
  // For x1, f drops from 12 to 10, so (10 - 12) / -1 = 2, while the true slope is 4. The Jacobian
  // entry for x2 is 4 in both modes, since (1 - 9) / -2 equals the derivative of x2^2 at 2. Unit
  // steps give small whole numbers, hence the zero tolerance.
  const Case cases[] = {
      // +1 from 0; -1 from 1; (f(1) - f(3)) / -2; no admissible step: 0.
      {"not relaxable", 0, 0.0, {3.0, 2.0, 14.0, 0.0}, {1.0, 4.0}},
      {"relaxable", 1, 1e-6, {3.0, 4.0, 13.0, 2.0}, {1.0, 4.0}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    IntegerModel im(tc.relaxable);
    UM_context* ctx = im.model.ctx;
    ASSERT_EQ(evaluateGA(ctx, ctx->x, nullptr, &ctx->obj, ctx->c, ctx->objGrad, ctx->jac, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr),
              0);
    for (int j = 0; j < 4; ++j) EXPECT_TRUE(near(ctx->objGrad[j], tc.grad[j], tc.tol, tc.tol)) << j;
    auto jac = im.model.jacobian(ctx->jac);
    EXPECT_TRUE(near((jac[{0, 0}]), tc.jac[0], tc.tol, tc.tol));
    EXPECT_TRUE(near((jac[{0, 2}]), tc.jac[1], tc.tol, tc.tol));
    bool allIntegral = true;
    for (const auto& point : im.r->pointsSeen)
      for (double v : point) allIntegral = allIntegral && v == std::floor(v);
    // Works in both directions: unit steps must never leave the integers, and the relaxable run
    // must have visited at least one fractional point.
    EXPECT_EQ(allIntegral, tc.relaxable == 0);
  }
}

TEST(FiniteDiff, IntegerStepsKeepTheBestFeasiblePoint) {
  IntegerModel im(0);
  UM_context* ctx = im.model.ctx;
  ASSERT_EQ(ctx->isMip, 1);
  std::vector<double> bestX(4, -1.0);
  std::vector<double> bestC(1, -1.0);
  // Starting from infinity lets the first acceptable point replace it; the -1 fillers above would
  // reveal outputs that were never written.
  double bestObj = std::numeric_limits<double>::infinity();
  ASSERT_EQ(evaluateGA(ctx, ctx->x, nullptr, &ctx->obj, ctx->c, ctx->objGrad, ctx->jac, nullptr, nullptr,
                       bestX.data(), &bestObj, bestC.data(), nullptr),
            0);
  // Objectives: base 12, x0 = 1: 15, x1 = 0: 10, x2 = 1: 4, x2 = 3: 32.
  EXPECT_EQ(bestObj, 4.0);
  // The winner is a point visited only for differencing, x2 = 1, where c0 = 0 + 1^2 = 1. All three
  // best outputs must describe that same point.
  EXPECT_EQ(bestX, (std::vector<double>{0.0, 1.0, 1.0, 1.0}));
  EXPECT_EQ(bestC[0], 1.0);
  EXPECT_EQ(ctx->obj, 12.0);  // the full objective of the base point
}

TEST(FiniteDiff, EvaluationErrorOnOneSideGivesAForwardQuotientForThatVariable) {
  SmoothModel sm(3);
  UM_context* ctx = sm.model.ctx;
  const double x1 = ctx->x[1];
  // A copy is taken because the next statement replaces sm.r->values; calling through the member
  // would recurse. The new lambda refers to this copy and to x1, so both must live until the last
  // evaluation.
  const auto values = sm.r->values;
  // Fails only where x1 lies below its base value, so the base point, the positive side of
  // variable 1 and both sides of the other variables still succeed.
  sm.r->values = [&](const double* x, double* obj, double* c) { return x[1] < x1 ? UM_RC_EVAL_ERR : values(x, obj, c); };
  ASSERT_EQ(sm.gradient(), 0);
  double g[3];
  double J[2][3];
  sm.analytic(ctx->x, g, J);
  // Variable 1: the forward quotient with the forward step, plus the linear 3.
  std::vector<double> xp(ctx->x, ctx->x + 3);
  // Asks for the one-sided step, not the central one: the fall-back evaluates a new point instead
  // of reusing the successful central side.
  const double h = getFinDiffDelta(ctx, sm.cb, 1, ctx->x, 1, 1);
  xp[1] = ctx->x[1] + h;
  const double forward = (SmoothModel::f(xp.data()) - SmoothModel::f(ctx->x)) / h;
  // The bits match only if the quotient is formed as (f(x + h) - f(x)) / h and the linear 3 is
  // added afterwards.
  EXPECT_EQ(ctx->objGrad[1], forward + 3.0);
  EXPECT_TRUE(near(ctx->objGrad[1], g[1], 1e-6, 1e-6));
  // The other variables keep central accuracy.
  EXPECT_TRUE(near(ctx->objGrad[0], g[0], 1e-9, 1e-9));
  EXPECT_TRUE(near(ctx->objGrad[2], g[2], 1e-9, 1e-9));
}

TEST(FiniteDiff, FailuresEndTheGradientWithTheirCodes) {
  struct Case {
    const char* name;
    int gradopt;
    bool integer;
    int maxfevals;
    int rcAwayFromBase;  // routine result at every point other than the base
    int rcAtBase;
    int returnCode;
  };
  // The limit row needs 1 + 2 * 6 = 13 central evaluations but allows 4. An evaluation error away
  // from the base leads to ever smaller steps before it becomes final, while an integer step of
  // one cannot shrink.
  const Case cases[] = {
      {"routine failure", 2, false, 0, -1, 0, UM_RC_CALLBACK_ERR},
      {"user stop", 3, false, 0, UM_RC_USER_TERMINATION, 0, UM_RC_USER_TERMINATION},
      {"evaluation error at the base point", 2, false, 0, 0, UM_RC_EVAL_ERR, UM_RC_EVAL_ERR},
      {"evaluation errors down to the smallest step", 2, false, 0, UM_RC_EVAL_ERR, 0, UM_RC_EVAL_ERR},
      {"evaluation error at an integer step", 2, true, 0, UM_RC_EVAL_ERR, 0, UM_RC_EVAL_ERR},
      {"evaluation limit", 3, false, 4, 0, 0, UM_RC_FEVAL_LIMIT_INFEAS},
  };
  for (const Case& tc : cases) {
    // The reported code must not depend on which thread meets the failure first, so each row runs
    // serially and with four threads.
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::string(tc.name) + ", " + std::to_string(threads) + " threads");
      EvalModel model(6, 1);
      UM_context* ctx = model.ctx;
      Routines* r = model.newRoutines();
      r->values = [&](const double* x, double* obj, double* c) {
        bool base = true;
        // Exact comparison works because setX stores 1.0 in every variable, and any step, however
        // small, that changes a coordinate makes it false.
        for (int j = 0; j < 6; ++j) base = base && x[j] == 1.0;
        *obj = x[0] + x[5];
        c[0] = x[1] * x[2];
        // The integer case fails only at the integer variable's steps.
        if (tc.integer && x[3] == 1.0) return 0;
        return base ? tc.rcAtBase : tc.rcAwayFromBase;
      };
      model.block(1, {0}, r, tc.gradopt);
      if (tc.integer) {
        // At 1 within [0, 4] the variable has integer neighbours on both sides, 0 and 2, and the
        // routine fails at each.
        EXPECT_EQ(UM_set_var_type(ctx, 3, 1), 0);
        EXPECT_EQ(UM_set_var_lobnd(ctx, 3, 0.0), 0);
        EXPECT_EQ(UM_set_var_upbnd(ctx, 3, 4.0), 0);
        EXPECT_EQ(UM_set_int_param(ctx, 2031, 0), 0);
      }
      ctx->findiff_numthreads = threads;
      model.load();
      model.setX(std::vector<double>(6, 1.0));
      ctx->maxfevals = tc.maxfevals;
      // An arbitrary nonzero value that the call has to overwrite, so a stale code cannot pass for
      // the right one. The call itself returns -1 for every failure; only returnCode tells them
      // apart.
      ctx->returnCode = 7;
      EXPECT_EQ(evaluateGA(ctx, ctx->x, nullptr, &ctx->obj, ctx->c, ctx->objGrad, ctx->jac, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr),
                -1);
      EXPECT_EQ(ctx->returnCode, tc.returnCode);
      EXPECT_EQ(ctx->requestCode, 5);
    }
  }
}

TEST(FiniteDiff, EvaluationCountIsAveragedOverDifferencedBlocks) {
  // Three forward blocks with 2, 3 and 2 pattern variables: 3 + 4 + 3 = 10
  // evaluations of single blocks count as 10 / 3 = 3 of the model.
  EvalModel model(4, 3);
  UM_context* ctx = model.ctx;
  const std::vector<std::vector<int>> patterns = {{0, 1}, {1, 2, 3}, {0, 3}};
  for (int b = 0; b < 3; ++b) {
    Routines* r = model.newRoutines();
    const std::vector<int> vars = patterns[static_cast<size_t>(b)];
    // Captures vars by value, since the routine is called long after this loop iteration has
    // ended.
    r->values = [vars](const double* x, double*, double* c) {
      c[0] = 0.0;
      for (int v : vars) c[0] += x[v] * x[v];
      return 0;
    };
    UMCB* cb = model.block(0, {b}, r, 2);
    const std::vector<int> cons(vars.size(), b);
    // Passing no gradient routine supplies the sparsity pattern alone. The derivatives are still
    // differenced, but only over the listed variables, which is why the first block costs 1 + 2
    // calls and not 1 + 4.
    ASSERT_EQ(UM_set_cb_grad(ctx, cb, 0, nullptr, static_cast<int64_t>(vars.size()), cons.data(), vars.data(), nullptr),
              0);
  }
  model.load();
  model.setX({1.0, 2.0, 3.0, 4.0});
  ASSERT_EQ(evaluateGA(ctx, ctx->x, nullptr, &ctx->obj, ctx->c, ctx->objGrad, ctx->jac, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr),
            0);
  int calls = 0;
  for (const auto& r : model.routines) calls += r->valueCalls.load();
  EXPECT_EQ(calls, 10);
  EXPECT_EQ(ctx->stats.numFCevals, 3);
  auto jac = model.jacobian(ctx->jac);
  // Constraint 1 contains x3^2 with x3 = 4, so the entry is 2 * 4 = 8.
  EXPECT_TRUE(near((jac[{1, 3}]), 8.0, 1e-6, 1e-6));
}

// One step along v, scaled so that no component moves by more than 1e-7 of
// max(1, |x_i|): a huge component must not push a small one far away.
TEST(FiniteDiff, PerturbedPointOfAHessianVectorProduct) {
  struct Case {
    const char* name;
    double x[2], v[2];
    double eps;
  };
  // The expected eps is 1e-7 divided by the norm of v_i / max(1, |x_i|). In the first row that is
  // the norm of (1/3, -2/4), or sqrt(13) / 6. A zero vector has norm 0, and eps falls back to 1e-7
  // instead of dividing by it.
  const Case cases[] = {
      {"moderate", {3.0, 4.0}, {1.0, -2.0}, 1e-7 * 6.0 / std::sqrt(13.0)},
      {"huge and small component", {6.5e11, 0.5}, {1e-3, 1.0}, 1e-7 / std::sqrt(1.0 + 1e-3 * 1e-3 / (6.5e11 * 6.5e11))},
      {"vector along the huge component", {6.5e11, 0.5}, {2.0, 0.0}, 1e-7 * 6.5e11 / 2.0},
      {"zero vector", {6.5e11, 0.5}, {0.0, 0.0}, 1e-7},
  };
  EvalModel model(2, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double xpv[2];
    double eps = 0.0;
    setxpv(model.ctx, 2, c.x, c.v, xpv, &eps);
    EXPECT_TRUE(near(eps, c.eps, 1e-14 * c.eps, 0.0)) << eps;
    for (int i = 0; i < 2; ++i) {
      // The point must be built from the very eps that is returned, because a caller divides by
      // that value to recover the product.
      EXPECT_EQ(xpv[i], c.x[i] + eps * c.v[i]);
      // The small factor absorbs rounding: with a single nonzero component, as in the third row,
      // the move reaches the limit itself.
      EXPECT_LE(std::fabs(eps * c.v[i]), 1e-7 * std::max(1.0, std::fabs(c.x[i])) * (1.0 + 1e-14));
    }
  }
}

TEST(FiniteDiff, OlderStepSizeSetter) {
  EXPECT_EQ(ULM_set_findiff_relstepsizes(nullptr, nullptr), UM_RC_BAD_KCPTR);

  UM_context* fresh = ULM_new();
  ASSERT_NE(fresh, nullptr);
  PrintCapture out;
  out.attach(fresh);
  EXPECT_EQ(ULM_set_findiff_relstepsizes(fresh, nullptr), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(out.text,
            "ERROR: Cannot call ULM_set_findiff_relstepsizes before ULM_init_problem/ULM_mip_init_problem.\n");
  EXPECT_EQ(ULM_free(&fresh), 0);

  EvalModel model(3, 0);
  UM_context* ctx = model.ctx;
  const double steps[] = {1e-4, 0.0, 2e-5};
  // Solver state is imitated by setting the flags by hand, and each is reset before the next check
  // so that only one reason for refusal applies at a time.
  ctx->solving = 1;
  EXPECT_EQ(ULM_set_findiff_relstepsizes(ctx, steps), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(model.out.text, "ERROR: Cannot call ULM_set_findiff_relstepsizes while solving.\n");
  ctx->solving = 0;
  model.out.text.clear();
  ctx->illegalCallLatch = 1;
  EXPECT_EQ(ULM_set_findiff_relstepsizes(ctx, steps), UM_RC_ILLEGAL_CALL);
  // With the latch set, the call is refused with the same code but prints nothing.
  EXPECT_EQ(model.out.text, "");
  ctx->illegalCallLatch = 0;

  ASSERT_EQ(ULM_set_findiff_relstepsizes(ctx, steps), 0);
  ASSERT_NE(ctx->relStepSizes, nullptr);
  EXPECT_EQ(std::vector<double>(ctx->relStepSizes, ctx->relStepSizes + 3), (std::vector<double>{1e-4, 0.0, 2e-5}));
  // Null is a valid argument once a problem exists: it removes the stored steps, whereas the
  // earlier null failed only because no problem was loaded.
  ASSERT_EQ(ULM_set_findiff_relstepsizes(ctx, nullptr), 0);
  EXPECT_EQ(ctx->relStepSizes, nullptr);
}

}  // namespace
