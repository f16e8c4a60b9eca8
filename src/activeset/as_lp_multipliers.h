// The auxiliary LPs of the active-set method: the multiplier LP at the
// final point, the projection LP of a step, and the LP layer's end of
// iteration.
#pragma once

#include "core/context.h"

// Fits row and bound multipliers to the stationarity conditions in the l1
// sense and writes them to asLambda (asNumRows, then pre_n) when the LP is
// solved to optimality; otherwise asLambda is left as it was. work: pre_n
// entries of the caller.
void LPsolveForMultipliers2(UM_context* ctx, double* work);

// The step s closest in the l1 sense to the target t among the steps that
// keep the active bounds and make no linearised row (values r at the base
// point y) more violated: 0, or -1 with s = 0.
int LPsolveProjection(UM_context* ctx, const double* y, const double* r, const double* t, double* s);

// End of an iteration for the LP layer: returns 0.
int LPskipCheck(UM_context* ctx);
