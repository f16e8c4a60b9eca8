// Services of the interior-point method that the barrier forms call and that
// other parts of the method provide: complementarity terms, second-order-cone
// algebra and the multiplier map to the presolved problem. Mode switching and
// the proximal terms of the restoration mode come with mode_switch.h.
#pragma once

#include "barrier/mode_switch.h"
#include "core/context.h"

// Sum of the products of the complementary pairs of x.
double mpecDotProduct(UM_context* ctx, const double* x);
// Adds the complementarity curvature times v to Hv.
void mpecUpdateWv(UM_context* ctx, const double* v, double* Hv);

// Cone rows := M in (cleared first).
void SOConeMultiplyToM(UM_context* ctx, const double* in, double* out);
// det of each cone block of in, one value per cone.
void SOConeDet(UM_context* ctx, const double* in, double* out);
// Jordan inverse of each cone block of in.
void SOConeInv(UM_context* ctx, const double* in, double* out);
// Cone block of the primal-dual matrix times the cone-slack part v.
void SOConeMultiplyToP2(UM_context* ctx, const double* v, double* out);

// Multipliers of the presolved problem (pre_m constraint, then pre_n bound
// multipliers) from the interior-point multipliers z.
void barrierLambdaTransformToPre(UM_context* ctx, const double* z, double* preLambda, const int* rowSign,
                                 const double* xLo, const double* xUp, const int* conRow, double* work,
                                 const int* varBndKind);

// services the main loop calls ------------------------------------------
// Steps of the conjugate-gradient variant: normal step into barNormalStep
// (and barNormalStepSq), tangential step into barTangStep (nonzero: failure),
// cut of the composite step back to the trust region, and the preconditioner.
void normalStepRestricted(UM_context* ctx);
void normalStepFree(UM_context* ctx);
void normalStepFreeTruncate(UM_context* ctx);
int tangentialStep(UM_context* ctx);
void formAndFactorPrecond(UM_context* ctx);
// Complementarity penalty update at the iterate x.
void mpecUpdatePi(UM_context* ctx, const double* x);
// Cone multipliers and the scaling point at the iterate.
void SOConeScalingPoint(UM_context* ctx);
