// Finite-difference error control: the noise estimate of the objective, the
// per-variable error bounds of forward-difference gradients, the stop rule
// built on them, and whole solves with differenced gradients.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "barrier/barrier_state.h"
#include "core/alloc.h"
#include "core/array_utils.h"
#include "eval/eval_model.h"
#include "eval/fd_error_control.h"
#include "eval/full_gradient.h"
#include "models/model_table.h"
#include "models/test_model.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"

namespace {

using evaltest::EvalModel;
using evaltest::Routines;

constexpr double kMachEps = 2.220446049250313e-16;

// Deterministic noise in [-1, 1] from the bits of the point.
double noiseAt(const double* x, int n) {
  uint64_t h = 0x9e3779b97f4a7c15ULL;
  for (int j = 0; j < n; ++j) {
    uint64_t b = 0;
    std::memcpy(&b, &x[j], sizeof b);
    h ^= b + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
  }
  return static_cast<double>(h >> 11) / 4503599627370496.0 - 1.0;  // 2^52 steps over [0, 2)
}

// Squared length of the sampling direction the estimator uses for n
// variables: the random vector scaled by its own length.
double directionNormSquared(int n) {
  int state = 0;
  double s = 0.0;
  for (int j = 0; j < n; ++j) {
    const double v = genRanNum(&state);
    s += v * v;
  }
  return s * s;
}

// One objective block over two free variables.
struct NoiseModel {
  EvalModel model{2, 0};
  Routines* r = nullptr;
  NoiseModel(std::function<double(const double*)> f, int gradopt = 0) {
    r = model.newRoutines();
    r->values = [f](const double* x, double* obj, double*) {
      *obj = f(x);
      return 0;
    };
    r->grad = [](const double*, double* g, double*) {
      g[0] = g[1] = 0.0;
      return 0;
    };
    UMCB* cb = model.block(1, {}, r, gradopt);
    if (gradopt != 0) {
      EXPECT_EQ(UM_set_cb_grad(model.ctx, cb, -1, nullptr, 0, nullptr, nullptr, nullptr), 0);
    }
    model.load();
    model.setX({0.5, 0.25});
  }
};

// ---- noise estimation ---------------------------------------------------------

TEST(FdErrorNoise, KnownNoiseLevels) {
  struct Case {
    const char* name;
    double base;       // objective value around the point
    double amplitude;  // noise is uniform in [-amplitude, amplitude]
    double expected;   // relative error bound the estimate should find
  };
  const Case cases[] = {
      {"1e-6 on 1", 1.0, 1e-6, 1e-6},
      {"1e-9 on 1", 1.0, 1e-9, 1e-9},
      {"1e-12 on 0.5", 0.5, 1e-12, 1e-12},
      {"1e-8 on 5 is relative", 5.0, 1e-8, 1e-8 / 5.0},
      {"1e-8 on -5 stays absolute", -5.0, 1e-8, 1e-8},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    NoiseModel nm([&tc](const double* x) { return tc.base + 0.01 * (x[0] - x[1]) + tc.amplitude * noiseAt(x, 2); });
    int32_t count = -1;
    const int result = estimateNoiseLevel(nm.model.ctx, nm.model.ctx->x, &count);
    EXPECT_EQ(result, 1);
    // A uniform sample of a few points: its spread is known to a factor.
    EXPECT_GT(nm.model.ctx->findiffErrBound, tc.expected / 3.0);
    EXPECT_LT(nm.model.ctx->findiffErrBound, tc.expected * 3.0);
    EXPECT_EQ(count, nm.r->valueCalls.load());
    EXPECT_EQ(nm.model.ctx->findiffCurvFactor, 1.0);
  }
}

TEST(FdErrorNoise, EstimatesThatFail) {
  struct Case {
    const char* name;
    std::function<double(const double*)> f;
    int result;
    int evaluations;
  };
  const Case cases[] = {
      // The first difference vanishes: the step grows by 50 five times,
      // past 1, re-evaluating point 1 each time.
      {"constant objective", [](const double*) { return 3.0; }, 0, 6},
      // Values apart by far more than 10 % at every step: the step shrinks
      // by 100 four times, below 1e-15, re-evaluating points 1..4.
      {"wild objective", [](const double* x) { return 1.0 + noiseAt(x, 2); }, -1, 5 + 3 * 4},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    NoiseModel nm(tc.f);
    int32_t count = -1;
    EXPECT_EQ(estimateNoiseLevel(nm.model.ctx, nm.model.ctx->x, &count), tc.result);
    EXPECT_EQ(nm.model.ctx->findiffErrBound, kMachEps);
    EXPECT_EQ(count, tc.evaluations);
    EXPECT_EQ(nm.r->valueCalls.load(), tc.evaluations);
  }
}

TEST(FdErrorNoise, NothingToSampleAtABoundOrWithoutACallbackObjective) {
  {
    NoiseModel nm([](const double* x) { return 1.0 + 1e-8 * noiseAt(x, 2); });
    UM_context* ctx = nm.model.ctx;
    ctx->findiffErrBound = 1e-3;
    ulm_malloc_double(ctx, &ctx->xLoBndsTight, 2);
    ulm_malloc_double(ctx, &ctx->xUpBndsTight, 2);
    ctx->xLoBndsTight[0] = ctx->x[0];  // on the bound: no room for samples
    ctx->xUpBndsTight[0] = 1.0;
    ctx->xLoBndsTight[1] = -1.0;
    ctx->xUpBndsTight[1] = 1.0;
    int32_t count = -1;
    EXPECT_EQ(estimateNoiseLevel(ctx, ctx->x, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(nm.r->valueCalls.load(), 0);
    EXPECT_EQ(ctx->findiffErrBound, kMachEps);
  }
  {
    NoiseModel nm([](const double* x) { return 1.0 + 1e-8 * noiseAt(x, 2); });
    UM_context* ctx = nm.model.ctx;
    ctx->modelHdr.objType = 1;  // the objective is the model's own linear part
    ctx->findiffErrBound = 1e-3;
    int32_t count = -1;
    EXPECT_EQ(estimateNoiseLevel(ctx, ctx->x, &count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(nm.r->valueCalls.load(), 0);
    EXPECT_EQ(ctx->findiffErrBound, kMachEps);
  }
}

TEST(FdErrorNoise, CurvatureFactor) {
  // f = 1 + c |x - x0|^2 + noise: along the samples x0 + i h p the second
  // difference is 2 c h^2 |p|^2, so the factor is 2 c |p|^2.
  const double c = 1e8;
  const double x0[2] = {0.5, 0.25};
  NoiseModel nm([&](const double* x) {
    const double d0 = x[0] - x0[0], d1 = x[1] - x0[1];
    return 1.0 + c * (d0 * d0 + d1 * d1) + 1e-13 * noiseAt(x, 2);
  });
  UM_context* ctx = nm.model.ctx;
  ctx->findiff_estnoise = 2;
  EXPECT_EQ(estimateNoiseLevel(ctx, ctx->x, nullptr), 1);
  EXPECT_TRUE(near(ctx->findiffCurvFactor, 2.0 * c * directionNormSquared(2), 0.0, 0.05)) << ctx->findiffCurvFactor;
  EXPECT_GT(ctx->findiffErrBound, 1e-13 / 3.0);
  EXPECT_LT(ctx->findiffErrBound, 3e-13);
}

TEST(FdErrorNoise, TwoBlocksCountHalf) {
  EvalModel model(2, 1);
  Routines* fr = model.newRoutines();
  fr->values = [](const double*, double* obj, double*) {
    *obj = 3.0;
    return 0;
  };
  Routines* cr = model.newRoutines();
  cr->values = [](const double* x, double*, double* c) {
    c[0] = x[0] * x[1];
    return 0;
  };
  model.block(1, {}, fr);
  model.block(0, {0}, cr);
  model.load();
  model.setX({0.5, 0.25});
  UM_context* ctx = model.ctx;
  const int32_t before = ctx->stats.numFCevals;
  int32_t count = -1;
  EXPECT_EQ(estimateNoiseLevel(ctx, ctx->x, &count), 0);
  EXPECT_EQ(fr->valueCalls.load(), 6);
  EXPECT_EQ(cr->valueCalls.load(), 0);  // only blocks with the objective are sampled
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ctx->stats.numFCevals, before + 3);
}

// ---- error bounds of forward differences ----------------------------------------

// f = 0.5 a0 x0^2 + 0.5 a1 x1^2 (+ noise) in one forward-difference block,
// with error control on and the gradient taken at x.
struct QuadModel {
  EvalModel model{2, 0};
  Routines* r = nullptr;
  double a[2];
  double noise;
  bool fail = false;
  QuadModel(double a0, double a1, std::vector<double> x, double eps, int estnoise, double amplitude = 0.0,
            std::vector<int> pattern = {0, 1})
      : a{a0, a1}, noise(amplitude) {
    r = model.newRoutines();
    r->values = [this](const double* x, double* obj, double*) {
      if (fail) return -1;
      *obj = 0.5 * a[0] * x[0] * x[0] + 0.5 * a[1] * x[1] * x[1] + noise * noiseAt(x, 2);
      return 0;
    };
    UMCB* cb = model.block(1, {}, r, 2);
    EXPECT_EQ(UM_set_cb_grad(model.ctx, cb, static_cast<int>(pattern.size()), pattern.data(), 0, nullptr, nullptr,
                             nullptr),
              0);
    model.load();
    UM_context* ctx = model.ctx;
    model.setX(x);
    ctx->gradopt = 2;
    ctx->findiff_estnoise = estnoise;
    ctx->findiffErrBound = eps;
    ctx->fdErrCtrl = 1;
    EXPECT_EQ(evaluateGA(ctx, ctx->x, nullptr, &ctx->obj, ctx->c, ctx->objGrad, ctx->jac, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr),
              0);
  }
  double f(const double* x) const { return 0.5 * a[0] * x[0] * x[0] + 0.5 * a[1] * x[1] * x[1]; }
};

TEST(FdErrorBound, ForwardDifferenceKnownAnswers) {
  struct Case {
    const char* name;
    double a0, a1;
    double x0, x1;
    double eps;  // relative error bound of the objective
    int estnoise;
    double e0, e1;  // 2 eps_f / h + 0.5 h a_j, h = sqrt(eps) max(1, |x_j|)
  };
  const Case cases[] = {
      {"unit curvature", 2.0, 2.0, 0.5, 0.25, 1e-10, 1, 2e-10 / 1e-5 + 1e-5, 2e-10 / 1e-5 + 1e-5},
      {"curvature 6 and a step scaled by 200", 2.0, 6.0, -200.0, 0.25, 1e-10, 1, 2e-10 / 2e-3 + 2e-3,
       2e-10 / 1e-5 + 3e-5},
      // Without the estimate only the step follows eps; the error of the
      // values is taken as the machine precision.
      {"noise estimate off", 2.0, 4.0, 0.5, 0.25, 1e-10, 0, 2.0 * kMachEps / 1e-5 + 1e-5,
       2.0 * kMachEps / 1e-5 + 2e-5},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    QuadModel qm(tc.a0, tc.a1, {tc.x0, tc.x1}, tc.eps, tc.estnoise);
    UM_context* ctx = qm.model.ctx;
    const int before = qm.r->valueCalls.load();
    ctx->run.fdSmallStepIters = 2;
    EXPECT_EQ(computeFDErrorBounds(ctx, ctx->x, nullptr), 0);
    EXPECT_EQ(ctx->run.fdBoundsReady, 1);
    EXPECT_EQ(qm.r->valueCalls.load() - before, 2);  // the backward point of each variable
    EXPECT_TRUE(near(ctx->fdErrBounds[0], tc.e0, 0.0, 1e-5)) << ctx->fdErrBounds[0];
    EXPECT_TRUE(near(ctx->fdErrBounds[1], tc.e1, 0.0, 1e-5)) << ctx->fdErrBounds[1];
  }
}

TEST(FdErrorBound, NoisyObjective) {
  // Values noisy to 1e-12 with that error bound: h = 1e-6, and the second
  // difference may be off by up to 4e-12 / h^2 = 4.
  const double A = 1e-12, h = 1e-6;
  QuadModel qm(2.0, 2.0, {0.5, 0.25}, A, 1, A);
  UM_context* ctx = qm.model.ctx;
  ctx->run.fdSmallObjChangeIters = 2;
  ASSERT_EQ(computeFDErrorBounds(ctx, ctx->x, nullptr), 0);
  for (int j = 0; j < 2; ++j) {
    EXPECT_GE(ctx->fdErrBounds[j], 2.0 * A / h) << j;
    EXPECT_LE(ctx->fdErrBounds[j], 2.0 * A / h + 0.5 * h * (2.0 + 4.0 * A / (h * h)) * (1 + 1e-9)) << j;
  }
}

TEST(FdErrorBound, BackwardStepAndUnsteppedVariable) {
  // Variable 0 was differenced backwards (next to an upper bound): its bound
  // is as large as a forward one's. Variable 1 is outside the block's
  // pattern and was never stepped: it has no differencing error.
  QuadModel qm(2.0, 2.0, {0.5, 0.25}, 1e-10, 1, 0.0, {0});
  UM_context* ctx = qm.model.ctx;
  const double h = 1e-5;
  ASSERT_EQ(ctx->fdSteps[1], 0.0);
  ctx->fdSteps[0] = -h;
  const double xm[2] = {0.5 - h, 0.25};
  ctx->fdLagValues[0] = qm.f(xm);
  ctx->run.fdSmallStepIters = 2;
  ASSERT_EQ(computeFDErrorBounds(ctx, ctx->x, nullptr), 0);
  EXPECT_TRUE(near(ctx->fdErrBounds[0], 2e-10 / h + 0.5 * h * 2.0, 0.0, 1e-5)) << ctx->fdErrBounds[0];
  EXPECT_EQ(ctx->fdErrBounds[1], 0.0);
}

TEST(FdErrorBound, ParallelLoopGivesTheSameBounds) {
  std::vector<double> bounds[2];
  for (int concurrent = 0; concurrent < 2; ++concurrent) {
    QuadModel qm(2.0, 6.0, {0.5, -3.0}, 1e-10, 1);
    UM_context* ctx = qm.model.ctx;
    ctx->concurrent_evals = concurrent;
    ctx->run.fdSmallStepIters = 2;
    ASSERT_EQ(computeFDErrorBounds(ctx, ctx->x, nullptr), 0);
    bounds[concurrent].assign(ctx->fdErrBounds, ctx->fdErrBounds + 2);
  }
  EXPECT_EQ(bounds[0], bounds[1]);
}

TEST(FdErrorBound, ReturnsAtOnceWithoutAStall) {
  QuadModel qm(2.0, 2.0, {0.5, 0.25}, 1e-10, 1);
  UM_context* ctx = qm.model.ctx;
  const int before = qm.r->valueCalls.load();
  EXPECT_EQ(computeFDErrorBounds(ctx, ctx->x, nullptr), 0);
  EXPECT_EQ(qm.r->valueCalls.load(), before);
  EXPECT_EQ(ctx->run.fdBoundsReady, 0);
}

// ---- the stop rule -----------------------------------------------------------------

TEST(FdErrorStop, RuleOnKnownBounds) {
  struct Case {
    const char* name;
    double E;  // largest error bound
    double D;  // dual infeasibility
    double tol;
    double errRef;
    int expected;
  };
  const Case cases[] = {
      {"within the differencing error", 1e-4, 5e-5, 1e-6, 1e-8, 1},
      {"at half the tolerance plus the error", 1e-4, 0.5 * 1e-6 + 1e-4, 1e-6, 1e-8, 1},
      {"beyond the differencing error", 1e-4, 2e-4, 1e-6, 1e-8, 0},
      {"error bound below half the tolerance", 4e-7, 1e-7, 1e-6, 1e-8, 0},
      {"error bound below half the tolerance, large D", 4e-7, 1.0, 1e-6, 1e-8, 0},
      {"below the caller's error figure", 1e-4, 1e-9, 1e-6, 1e-8, 0},
      {"a bound counts by its size", -1e-4, 5e-5, 1e-6, 1e-8, 1},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    QuadModel qm(2.0, 2.0, {0.5, 0.25}, 1e-10, 1);
    UM_context* ctx = qm.model.ctx;
    ulm_malloc_double(ctx, &ctx->fdErrBounds, 2);
    ctx->fdErrBounds[0] = 0.5 * tc.E;
    ctx->fdErrBounds[1] = tc.E;
    ctx->run.fdBoundsReady = 1;
    ctx->objGrad[0] = 0.0;
    ctx->objGrad[1] = -tc.D;
    const int before = qm.r->valueCalls.load();
    EXPECT_EQ(terminateOnFDError(ctx, tc.tol, tc.errRef), tc.expected);
    EXPECT_EQ(qm.r->valueCalls.load(), before);
  }
}

TEST(FdErrorStop, BoundsAreComputedOnceAfterTwoStalledIterations) {
  QuadModel qm(2.0, 2.0, {0.5, 0.25}, 1e-10, 1);
  UM_context* ctx = qm.model.ctx;
  // Near-stationary: what is left of the gradient is within E = 3e-5.
  ctx->objGrad[0] = 1e-6;
  ctx->objGrad[1] = 0.0;
  const double tol = 1e-5, errRef = 1e-8;
  const int before = qm.r->valueCalls.load();

  ctx->run.fdSmallStepIters = 1;
  ctx->run.fdSmallObjChangeIters = 1;
  EXPECT_EQ(terminateOnFDError(ctx, tol, errRef), 0);
  EXPECT_EQ(qm.r->valueCalls.load(), before);
  EXPECT_EQ(ctx->run.fdSmallStepIters, 1);

  ctx->run.fdSmallStepIters = 2;
  EXPECT_EQ(terminateOnFDError(ctx, tol, 1e-3), 0);  // D below the caller's figure: no bounds yet
  EXPECT_EQ(qm.r->valueCalls.load(), before);
  EXPECT_EQ(ctx->run.fdSmallStepIters, 2);

  EXPECT_EQ(terminateOnFDError(ctx, tol, errRef), 1);
  EXPECT_EQ(qm.r->valueCalls.load(), before + 2);
  EXPECT_EQ(ctx->run.fdSmallStepIters, 0);
  EXPECT_EQ(ctx->run.fdSmallObjChangeIters, 0);
  EXPECT_EQ(ctx->run.fdBoundsReady, 1);
  EXPECT_TRUE(near(ctx->fdErrBounds[0], 3e-5, 0.0, 1e-5));

  // Later tests reuse the bounds.
  EXPECT_EQ(terminateOnFDError(ctx, tol, errRef), 1);
  ctx->objGrad[0] = 1e-3;
  EXPECT_EQ(terminateOnFDError(ctx, tol, errRef), 0);
  EXPECT_EQ(qm.r->valueCalls.load(), before + 2);
}

TEST(FdErrorStop, FailedEvaluationSwitchesTheControlOff) {
  QuadModel qm(2.0, 2.0, {0.5, 0.25}, 1e-10, 1);
  UM_context* ctx = qm.model.ctx;
  ctx->objGrad[0] = 1e-6;
  ctx->objGrad[1] = 0.0;
  qm.fail = true;
  ctx->run.fdSmallStepIters = 2;
  ctx->returnCode = 0;
  EXPECT_EQ(terminateOnFDError(ctx, 1e-5, 1e-8), 0);
  EXPECT_EQ(ctx->fdErrCtrl, 0);
  EXPECT_EQ(ctx->run.fdBoundsReady, 0);
  EXPECT_EQ(ctx->returnCode, 0);
  EXPECT_EQ(ctx->run.fdSmallStepIters, 0);

  // Never again in this solve, even once the routine works.
  qm.fail = false;
  const int before = qm.r->valueCalls.load();
  ctx->run.fdSmallStepIters = 2;
  EXPECT_EQ(terminateOnFDError(ctx, 1e-5, 1e-8), 0);
  EXPECT_EQ(qm.r->valueCalls.load(), before);
}

// ---- whole solves -------------------------------------------------------------

struct SolveCase {
  const char* name;
  const char* model;
  int gradopt;
  int estnoise;
  double opttol;  // 0: the default
  int fdStop;     // 1 when the differencing error has to end the solve
  int hessopt;    // 2: quasi-Newton, the Hessian from the differenced gradients too
  double xtol;    // accuracy in x the differences allow
};

TEST(FdErrorSolve, DifferencedGradientsReachTheOptimum) {
  // A tolerance far below what forward differences can deliver ends the
  // solve through the error control, still at the optimum to the accuracy
  // of the differences; central differences have no such control.
  const SolveCase cases[] = {
      {"Rosenbrock, forward", "Rosenbrock", 2, 0, 0.0, 0, 2, 1e-5},
      {"Rosenbrock, forward, exact Hessian", "Rosenbrock", 2, 0, 0.0, 0, 1, 1e-5},
      {"Rosenbrock, central", "Rosenbrock", 3, 0, 0.0, 0, 2, 1e-5},
      {"Rosenbrock, central, exact Hessian", "Rosenbrock", 3, 0, 0.0, 0, 1, 1e-5},
      {"Rosenbrock, forward, tolerance out of reach", "Rosenbrock", 2, 0, 1e-13, 1, 2, 1e-5},
      {"HS71, forward", "HS71", 2, 0, 0.0, 0, 2, 1e-5},
      {"HS71, forward, exact Hessian", "HS71", 2, 0, 0.0, 0, 1, 1e-5},
      {"HS71, forward, tolerance out of reach", "HS71", 2, 0, 1e-13, 1, 2, 1e-5},
      {"HS71, forward, noise estimate, tolerance out of reach", "HS71", 2, 1, 1e-13, 1, 2, 1e-5},
  };
  for (const SolveCase& cs : cases) {
    SCOPED_TRACE(cs.name);
    const models::Model md = models::findModel(cs.model);
    ModelFixture fixture;
    UM_context* ctx = fixture.ctx;
    models::CallbackData data;
    ASSERT_EQ(models::buildModel(ctx, md, false, &data), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "algorithm", 1), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "gradopt", cs.gradopt), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "findiff_estnoise", cs.estnoise), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "hessopt", cs.hessopt), 0);
    if (cs.opttol > 0.0) {
      ASSERT_EQ(UM_set_double_param_by_name(ctx, "opttol", cs.opttol), 0);
      ASSERT_EQ(UM_set_double_param_by_name(ctx, "opttolabs", cs.opttol), 0);
    }
    const int rc = UM_solve(ctx);
    const int fdStop = ctx->run.findiffErrorStop;
    int status = -1;
    double obj = 0.0;
    std::vector<double> x(md.n), lambda(md.n + md.m());
    EXPECT_EQ(UM_get_solution(ctx, &status, &obj, x.data(), lambda.data()), 0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(fdStop, cs.fdStop);
    for (int j = 0; j < md.n; ++j) EXPECT_TRUE(near(x[j], md.xstar[j], cs.xtol, cs.xtol)) << j << ": " << x[j];
    EXPECT_TRUE(near(obj, md.fstar, 1e-6, 1e-6)) << obj;
    // Forward differences give the gradient to about sqrt(eps) |f''| (1e-5
    // on Rosenbrock's curved valley): the multipliers to that accuracy.
    check::Tolerances tol;
    if (cs.gradopt == 2) tol.dual = 1e-5;
    EXPECT_TRUE(
        check::answerIsOptimal(check::fromModel(md), check::readAnswer(ctx, md.n, md.m()), md.fstar, 1e-6, tol));
  }
}

}  // namespace
