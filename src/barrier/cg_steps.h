// Trust-region steps of the conjugate-gradient variant of the interior-point
// method: the normal step (dogleg on ||c + A v|| within 0.8 of the radius)
// and the tangential step (projected CG on the quadratic model in the null
// space of A). The main loop's entries come first, then what they are built
// from.
//
// All vectors are in the slack-scaled primal space of the method: A is the
// interior-point Jacobian (barJacVals, S rows, P columns) and a slack entry of
// a step holds ds/s.
#pragma once

#include <cmath>

#include "barrier/barrier_state.h"
#include "core/context.h"
#include "core/types.h"

// Steps of the conjugate-gradient variant: normal step into barNormalStep
// (and barNormalStepSq), tangential step into barTangStep (nonzero: failure),
// cut of the composite step back to the trust region, and the preconditioner.
void normalStepRestricted(UM_context* ctx);
void normalStepFree(UM_context* ctx);
void normalStepFreeTruncate(UM_context* ctx);
int tangentialStep(UM_context* ctx);
void formAndFactorPrecond(UM_context* ctx);

// The slack shift of the start point is still to be taken: the step's slack
// entries then carry the shift itself.
inline bool barrierShiftPending(const UM_context* ctx) {
  return ctx->bar->barShiftPending && ctx->eff.bar_initpt == opt::bar_initpt::Convex;
}

// Hv with the Hessian of the interior-point model at the iterate.
inline int barrierModelHv(UM_context* ctx, const double* v, double* Hv) {
  BarrierState* bar = ctx->bar;
  return barrierComputeHv(ctx, ctx->pre_n, bar->barNumIneqSlacks, ctx->pre_nnzH, ctx->pre_hess,
                          ctx->pre_hessIndexVars1, ctx->pre_hessRowStarts, ctx->pre_hessIndexVars2,
                          bar->barSlackLambda, ctx->barX, bar->barLambda, v, Hv);
}

// Non-finite entries := 0; the count.
inline int zeroNonFinite(int n, double* v) {
  int bad = 0;
  for (int i = 0; i < n; ++i) {
    if (std::isfinite(v[i])) continue;
    v[i] = 0.0;
    ++bad;
  }
  return bad;
}

// Calls f(i) for each slack entry of a primal vector: slack entries take
// relative steps; x and cone slacks do not.
template <class F>
void forEachSlack(const UM_context* ctx, F f) {
  const BarrierState* bar = ctx->bar;
  const int nX = bar->barNumX, ineqEnd = nX + bar->barNumIneq;
  for (int i = nX; i < ineqEnd; ++i) f(i);
  for (int i = ineqEnd + bar->socTotalDim; i < ctx->barNumPrimal; ++i) f(i);
}

// Normal step with the slack entries kept above -tau/2. complFlag 0 writes
// barNormalStep and the normal-step scalars; complFlag 1 appends the
// complementarity residual as one more row, writes barComplNormalStep and
// sets barComplConNorm and barComplLinRes (the normal-step scalars are kept).
void normalStepRestrictedRow(UM_context* ctx, int complFlag);

// The minimum-norm x with A x = b (b: S, x: P), through the factored
// augmented system or the QR factor of A^T. Returns 0, or the solve's
// negative status (x is then zero).
int cgMinNormSolve(UM_context* ctx, const double* b, double* x);

// Projected conjugate gradients on min g.x + 0.5 x.Hx, A x = 0,
// ||x||^2 <= radiusSq, with H the Hessian of the interior-point model
// (barrierComputeHv at the iterate) and the plain projection through the
// augmented system (or the QR factor) or, with cg_precond 1 outside
// restoration, the incomplete-Cholesky projection of cg_precond.h (the
// residual is then kept unprojected and rho = r.Pr). Writes x (P), the
// first iterate x1 (P), the multipliers y of the last projection (S),
// *status (a ProjectedCgStatus of linalg/projected_cg.h) and *count
// (iterations). Returns a ProjectedCgResult: 0, 1 when a Hessian-vector
// product failed, -1 at the time limit. *needAnalysis is set
// to 1 when the projections were too inaccurate for the current
// factorisation.
int projectedCG(UM_context* ctx, int n, int m, nnzint nnzJ, const double* jacVals, const int* jacRows,
                const int* jacCols, const double* rowNorms, double radiusSq, const double* g, const double* lambda,
                double* x, double* x1, int* status, int* count, double* y, int* needAnalysis);

// s = P r (n entries) with the projection of projectedCG: the plain one, with
// the multipliers y (m) such that s = r - A^T y, or the preconditioned one
// when the preconditioner is in use (y is then left as it is).
void project_r(UM_context* ctx, int n, int m, nnzint nnzJ, const double* jacVals, const int* jacRows,
               const int* jacCols, const double* rowNorms, const double* r, double* s, double* y, int* needAnalysis);
