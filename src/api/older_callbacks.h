// The store through which a problem of the older one-call loader is
// evaluated with the routines its setters registered.
#pragma once

#include "core/context.h"

// At each solve of such a problem: takes the solve's user pointer, starts
// the solve's clock and, at the first, builds a model store with one
// callback block whose routines call the older ones (nothing without a
// function or residual routine). 0, or -521 (stored, latched) when the
// gradient option asks for derivatives that no routine delivers.
int ulmBuildOlderModel(UM_context* ctx, void* userParams);
