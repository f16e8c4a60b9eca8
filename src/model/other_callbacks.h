// The user's linear-solver routine as the solvers call it.
#pragma once

#include <cstdint>

#include "core/context.h"

// Hands one phase of a linear system (0 initialise, 1 analyse, 2 factorise,
// 3 solve, 4 release) to the user's linear-solver routine. The caller's
// 1-based index arrays are shown 0-based for the duration of the call and
// restored on every path. Phase 2 stores the negative-eigenvalue count in
// negeigOut, phase 3 the solution in solutionOut (n values). Returns 0, -522
// when the routine declined the system at phase 1, or -500.
int UMCBlinsolver(UM_context* ctx, int linsysID, int phase, int n, int nVars, int* matIndex, int64_t* matStarts,
                  double* matValues, double* rhs, int* negeigOut, double* solutionOut);
