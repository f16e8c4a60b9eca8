// The LP step of an active-set iteration: repeated LP solves that steer the
// penalty parameter, or the search over the LP trust radius.
#pragma once

#include "core/context.h"

// 0 with the step in the first n entries of lpSol; 1 when the solve must
// end (a time limit, with returnCode set, or a failed model evaluation).
int LPstepModule(UM_context* ctx);

// Bisection on the LP trust radius within [0, trustRadius] around the
// current radius, keeping the step of the best quadratic l1 model; ends
// when the bracket is narrow or the LP set-up count reaches its limit.
void stencilSearch(UM_context* ctx);

// theta(d): l1 infeasibility of the linearised rows c + A d, written to
// rowsOut (asNumRows values).
double lpLinearisedInfeasibility(UM_context* ctx, const double* d, double* rowsOut);
