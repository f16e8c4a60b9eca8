// Complementarity terms of the interior-point method.
#pragma once

#include "core/context.h"

// Sum of the products of the complementary pairs of x.
double mpecDotProduct(UM_context* ctx, const double* x);
// Adds the complementarity curvature times v to Hv.
void mpecUpdateWv(UM_context* ctx, const double* v, double* Hv);
// Complementarity penalty update at the iterate x.
void mpecUpdatePi(UM_context* ctx, const double* x);
// Adds the complementarity pair terms to the assembled KKT values.
void mpecUpdateKKT(UM_context* ctx);
// Complementarity violation of the presolved point x.
double mpecFeasError(UM_context* ctx, const double* x);
void mpecFormHess(UM_context* ctx);
