// Messages about derivatives of the user's functions that are undefined
// at the current point; each ends with "No further progress can be made."
#pragma once

#include "core/context.h"
#include "core/types.h"

// Element i of the user's objective gradient (its variable by name where
// named).
void barrierReportUndefinedGradient(UM_context* ctx, int i);

// Element k of the user's Jacobian (its row and column by name where named).
void barrierReportUndefinedJacobian(UM_context* ctx, nnzint k);
