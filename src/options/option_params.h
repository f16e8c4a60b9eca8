// Helpers shared by the option calls that change a context.
#pragma once

#include "core/context.h"

// True, after printing "WARNING: Cannot call <fnName> while solving.", when a
// solve of ctx runs and ctx is not a multistart, multi-algorithm or tuner
// sub-solve context (those are set up by their parent while it solves).
// True for a finite value; otherwise prints that option name's value is not
// a finite number (no double option takes NaN or an infinity).
bool ulmOptionValueFinite(UM_context* ctx, const char* name, double value);

bool ulmOptionsRefusedWhileSolving(UM_context* ctx, const char* fnName);
