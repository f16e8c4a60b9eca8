// The EQP step of an active-set iteration: the quadratic model minimised on
// the working set within the trust region (projected conjugate gradients, or
// a direct KKT solve with inertia correction after a QP step), the cut of the
// EQP segment at the variable bounds and the model search along it.
#pragma once

#include "core/context.h"

// eqpStep (and eqpStepNorm, asLambdaWork) inside eqpRadius: 0 (step
// computed, or skipped with eqpSkipped set) or 1 (stop; returnCode set by a
// time limit or left by a failed evaluation).
int EQPsolve(UM_context* ctx);
// eqpTruncAlpha: the fraction of eqpSegment that keeps x + dC + a segment
// within the bounds of the variables outside the working set (1 when no EQP
// step was computed).
void EQPtruncateStep(UM_context* ctx);
// eqpAlpha and eqpModel from the model search along the segment from the
// Cauchy point: 0, or 1 when a Hessian-vector product failed.
int EQPlineSearch(UM_context* ctx);

// Projected conjugate gradients on min g.x + 0.5 x.Hx, A_W x = 0,
// ||x||^2 <= radiusSq, with the Hessian of the active-set iterate and the
// projections of the working set's augmented system (or QR factor). Writes x
// (pre_n), the multipliers y of the last projection (numWorkingRows),
// *status (a ProjectedCgStatus of linalg/projected_cg.h) and *count. Returns
// a ProjectedCgResult: 0, 1 when a Hessian-vector product failed, -1 at the
// time limit.
int slqpProjectedCG(UM_context* ctx, double radiusSq, const double* g, double* x, double* y, int* status,
                    int* count);
