// Second-order-cone algebra of the interior-point method.
#pragma once

#include "core/context.h"

// Cone rows := M in (cleared first).
void SOConeMultiplyToM(UM_context* ctx, const double* in, double* out);
// det of each cone block of in, one value per cone.
void SOConeDet(UM_context* ctx, const double* in, double* out);
// Jordan inverse of each cone block of in.
void SOConeInv(UM_context* ctx, const double* in, double* out);
// Cone block of the primal-dual matrix times the cone-slack part v.
void SOConeMultiplyToP2(UM_context* ctx, const double* v, double* out);
// Cone multipliers and the scaling point at the iterate.
void SOConeScalingPoint(UM_context* ctx);
