// The pieces of an active-set step: the normal step dN towards the
// linearised working constraints, the Cauchy step dC along the LP step, the
// second-order correction at a rejected trial point and the total step that
// joins dC and the EQP segment inside the bounds. All work on the presolved
// variables and the working set of the active-set record.
#pragma once

#include "core/context.h"

// dN into normalStep, its 2-norm into normalStepNorm: the least-norm step
// that meets the linearised working rows and active bounds, cut to
// lpRadiusFactor * trustRadius (and, in vertex mode, to the bounds).
void slqpNormalStep(UM_context* ctx);
// The Cauchy step: cauchyAlpha, cauchyStep, cauchyStepNormInf, lpModel0,
// cauchyModel. Nonzero when a Hessian-vector product failed.
int slqpCauchyStep(UM_context* ctx);
// Second-order correction at trialX into socStep, shortened to the bounds.
// 1 when a Hessian-vector product failed, else 0.
int slqpSOCstep(UM_context* ctx);
// d (totalStep) from dC, the segment and eqpAlpha.
void slqpTotalStep(UM_context* ctx);

// The minimum-norm solution x (pre_n) of A_W x = b (b: one entry per working
// row, in working-matrix order), through the augmented system or the QR
// factor of A_W^T.
void slqpWorkingMinNorm(UM_context* ctx, const double* b, double* x);
