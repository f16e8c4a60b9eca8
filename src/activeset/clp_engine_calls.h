// The simplex engine's adapter as a table of calls, handed down to presolve.
#pragma once

#include "core/layer_calls.h"

const UmLpEngineCalls* ulmClpEngineCalls();
