// The parallel tree search's entry for a mixed-integer solve.
#pragma once

#include "core/context.h"

// Runs the deterministic parallel tree search on the context; its code.
int UM_mip_solve(UM_context* ctx);
