// Values and first derivatives at the start point, on the context's own
// arrays, before an algorithm starts.
#pragma once

#include <cstdint>

#include "core/context.h"

// withFunctions 1: functions, then first derivatives; 0: first derivatives
// only (the values are already there). 0 on success with *requestCodeOut
// set to EVALGA; -2 when the functions could not be evaluated at the point
// (an evaluation error: the driver may try perturbed points); -1 for any
// other failure, whose code is in the context.
int callbackEvalFCGAatX0(UM_context* ctx, int32_t* requestCodeOut, int withFunctions);
