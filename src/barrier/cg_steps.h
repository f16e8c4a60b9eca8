// Trust-region steps of the conjugate-gradient variant of the interior-point
// method: the normal step (dogleg on ||c + A v|| within 0.8 of the radius)
// and the tangential step (projected CG on the quadratic model in the null
// space of A). The main loop's entries normalStepRestricted, normalStepFree,
// normalStepFreeTruncate and tangentialStep are declared in
// barrier_services.h; this header adds what they are built from.
//
// All vectors are in the slack-scaled primal space of the method: A is the
// interior-point Jacobian (barJacVals, S rows, P columns) and a slack entry of
// a step holds ds/s.
#pragma once

#include "core/context.h"
#include "core/types.h"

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
// augmented system (or the QR factor). Writes x (P), the first iterate x1
// (P), the multipliers y of the last projection (S), *status (codes 1-6, 8)
// and *count (iterations). Returns 0, 1 when a Hessian-vector product
// failed, -1 at the time limit. *needAnalysis is set to 1 when the
// projections were too inaccurate for the current factorisation.
int projectedCG(UM_context* ctx, int n, int m, nnzint nnzJ, const double* jacVals, const int* jacRows,
                const int* jacCols, const double* rowNorms, double radiusSq, const double* g, const double* lambda,
                double* x, double* x1, int* status, int* count, double* y, int* needAnalysis);
