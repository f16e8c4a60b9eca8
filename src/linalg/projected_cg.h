// The projected conjugate-gradient iteration on min g.x + 0.5 x.Hx in the
// null space of a constraint matrix, inside ||x||^2 <= radiusSq, shared by
// the interior point's tangential step and the active set's EQP step. The
// caller supplies the Hessian product, the projection and the bookkeeping of
// its own record through an operations object; the iteration's arithmetic
// is the same for both.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/numeric_constants.h"
#include "linalg/vector_kernels.h"

// Exit status of a projected-CG run (the callers' records keep it as an int).
enum ProjectedCgStatus : int {
  kCgRunning = 0,            // not ended by a test (a caller's stop after the first step)
  kCgNoStep = 1,             // projected start residual zero, negative or unusable: x = 0
  kCgConverged = 2,          // projected residual below the stop tolerance
  kCgNegativeCurvature = 3,  // direction of non-positive curvature
  kCgBoundary = 4,           // the step reached the trust-region boundary
  kCgIterationLimit = 5,     // iteration limit reached
  kCgResidualBlowUp = 6,     // projected residual blew up: x is the first iterate
  kCgNotRun = 7,             // no CG run: the step came from a factored KKT matrix
  kCgTimeLimit = 8,          // time limit reached
};

// What a run returns besides its status.
enum ProjectedCgResult : int {
  kCgDone = 0,           // ended by one of the tests (or a caller's stop)
  kCgProductFailed = 1,  // a Hessian-vector product failed
  kCgOutOfTime = -1,     // the time limit ended it (status kCgTimeLimit)
};

// A residual r.Pr at or above this marks the projection inaccurate.
constexpr double kCgResidualLarge = 1e20;
// A start residual at or above this is unusable.
constexpr double kCgResidualUnusable = 1e100;
// A start residual norm below this leaves nothing to do.
constexpr double kCgResidualNegligible = 1e-10;

// The refinement of a projection s = P r computed through a factored
// system, judged by its relative row residual max_i |a_i.s| / (||a_i|| ||s||):
// at most kProjectionAccurate after the first solve it needs none, and a
// refinement step ends it once the residual is down to the machine epsilon;
// above kProjectionInaccurate after kProjectionRefineSteps steps the
// projection is inaccurate.
constexpr double kProjectionAccurate = 2.22e-14;
constexpr int kProjectionRefineSteps = 7;
constexpr double kProjectionInaccurate = 1e-4;
// A row of at most this norm counts as zero in the residual.
constexpr double kProjectionZeroRow = 1e-15;

// Refines s = P r (n long) in place: residual() is the relative row residual
// of the current s, refine() one correction step of s and its multipliers.
// False when the projection stays inaccurate.
template <class Residual, class Refine>
bool refineProjection(int n, const double* r, const double* s, Residual residual, Refine refine) {
  double w = residual();
  if (w <= kProjectionAccurate && dot(n, r, s) >= 0.0) return true;
  for (int k = 0; k < kProjectionRefineSteps; ++k) {
    refine();
    w = residual();
    if (w <= kMachineEpsilon && dot(n, r, s) >= 0.0) return true;
  }
  return !(w > kProjectionInaccurate);
}

// How one run differs between its callers.
struct ProjectedCgParams {
  int n;                             // length of x
  int nullDim;                       // n minus the rows: more iterations mark the projection inaccurate
  int limit;                         // iterations after which the run stops (kCgIterationLimit)
  double radiusSq;                   // squared trust radius
  bool negativeCurvatureToBoundary;  // at non-positive curvature x moves to the boundary along w
  bool rhoFromDirection;             // after a direction update rho becomes v.w (else it stays r.v)
};

// x += alpha w with alpha >= 0 and ||x + alpha w||^2 = radiusSq; false when
// the discriminant was negative (it is then taken as 0).
inline bool cgMoveToBoundary(int n, double radiusSq, const double* w, double* x) {
  const double a = dot(n, w, w), b = dot(n, x, w), c = dot(n, x, x);
  double q = (radiusSq - c) * a + b * b;
  const bool real = q >= 0.0;
  if (q < 0.0) q = 0.0;
  const double alpha = a > 0.0 ? (std::sqrt(q) - b) / a : 0.0;
  for (int i = 0; i < n; ++i) x[i] += alpha * w[i];
  return real;
}

// Runs the iteration from r (the start residual -g, with whatever the caller
// added) and v = P r, both n long and updated in place. x and x1 (the first
// iterate) must hold zeros; rho and rhoPrev are the caller's record of r.Pr
// now and one iteration earlier. Ops provides:
//   int hessianTimes(const double* w, double* Hw)  nonzero on failure
//   void project()           v = P r after r changed (and what the caller keeps of it)
//   void inaccurate()        the projection proved inaccurate
//   void startResidual(double rho)  the caller's own checks of the start residual
//   double stopTolerance(double rho)  absolute stop tolerance on sqrt(rho)
//   void negativeCurvature()  non-positive curvature met
//   void negativeDiscriminant()  the move to the boundary met a negative discriminant
//   bool stopAfterStep()     true: return after the step just taken
//   bool timeUp()
template <class Ops>
int projectedCgIterate(Ops& ops, const ProjectedCgParams& p, double* r, double* v, double* x, double* x1, double* rho,
                       double* rhoPrev, int* status, int* count) {
  const int n = p.n;
  const size_t len = static_cast<size_t>(n);
  std::vector<double> w(v, v + n), Hw(len), trial(len);
  *count = 0;
  *status = kCgRunning;
  double now = dot(n, r, v);
  *rho = *rhoPrev = now;
  if (now < 0.0 || now >= kCgResidualLarge) ops.inaccurate();
  ops.startResidual(now);
  if (now < 0.0 || now >= kCgResidualUnusable || std::sqrt(now) < kCgResidualNegligible) {
    *status = kCgNoStep;
    return kCgDone;
  }
  const double tol = ops.stopTolerance(now);
  auto toBoundary = [&]() {
    if (!cgMoveToBoundary(n, p.radiusSq, w.data(), x)) ops.negativeDiscriminant();
  };
  for (;;) {
    ++*count;
    if (ops.hessianTimes(w.data(), Hw.data()) != 0) return kCgProductFailed;
    const double kappa = dot(n, w.data(), Hw.data());
    if (kappa <= 0.0) {
      ops.negativeCurvature();
      if (p.negativeCurvatureToBoundary) toBoundary();
      *status = kCgNegativeCurvature;
      break;
    }
    const double alpha = *rho / kappa;
    for (int i = 0; i < n; ++i) trial[static_cast<size_t>(i)] = x[i] + alpha * w[static_cast<size_t>(i)];
    if (dot(n, trial.data(), trial.data()) >= p.radiusSq) {
      toBoundary();
      *status = kCgBoundary;
      break;
    }
    std::copy(trial.begin(), trial.end(), x);
    if (*count == 1) std::copy(x, x + n, x1);
    if (ops.stopAfterStep()) return kCgDone;
    for (int i = 0; i < n; ++i) r[i] -= alpha * Hw[static_cast<size_t>(i)];
    ops.project();
    now = dot(n, r, v);
    if (now < 0.0) {
      ops.inaccurate();
      *rho = 0.0;
      now = 0.0;
    } else {
      *rho = now;
      if (now >= kCgResidualLarge) {
        ops.inaccurate();
        std::copy(x1, x1 + n, x);
        *status = kCgResidualBlowUp;
        break;
      }
    }
    if (tol >= std::sqrt(now)) {
      *status = kCgConverged;
      break;
    }
    if (*count > p.limit) {
      if (*count > p.nullDim) ops.inaccurate();
      *status = kCgIterationLimit;
      break;
    }
    if (ops.timeUp()) {
      *status = kCgTimeLimit;
      return kCgOutOfTime;
    }
    const double beta = *rho / *rhoPrev;
    *rhoPrev = *rho;
    for (int i = 0; i < n; ++i) w[static_cast<size_t>(i)] = beta * w[static_cast<size_t>(i)] + v[i];
    if (p.rhoFromDirection) *rho = dot(n, v, w.data());
  }
  if (*count == 1) std::copy(x, x + n, x1);
  return kCgDone;
}
