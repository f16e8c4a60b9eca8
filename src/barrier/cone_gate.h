// Release of the cone tables and of the quadratic rewrite of L2-norm
// constraints that the interior-point initialisation builds
// (identifySOConeCons, setConicAsQuadratic; declared in barrier_init.h).
// Both restore the presolved row codes (and the freed head bounds) and must
// run before the run's work memory goes.
#pragma once

#include "core/context.h"

// Row codes 2 (quadratic, L2-norm rows keep 3) and upper bound only, head
// lower bounds 0 again, counts 0, tables freed.
void freeSOConeConsStuff(UM_context* ctx);
// Row codes 3 (conic) and upper bound only, counts 0, tables freed.
void freeConicAsQuadratic(UM_context* ctx);
