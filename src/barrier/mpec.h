// Complementarity terms of the interior-point method.
#pragma once

#include "core/context.h"

// Sum of the products of the complementary pairs of x.
double mpecDotProduct(UM_context* ctx, const double* x);
// Adds the complementarity curvature times v to Hv.
void mpecUpdateWv(UM_context* ctx, const double* v, double* Hv);
// Complementarity penalty update at the iterate x.
void mpecUpdatePi(UM_context* ctx, const double* x);
