// The internal simplex driver of the LP subproblem, the LP dump in MPS
// format and the bisection on the LP trust radius.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/context.h"
#include "core/types.h"

// Update modes of an LP engine driver: how much of the engine's model
// changes before the solve.
enum LpUpdateMode : int {
  LP_UPDATE_LOAD = 0,      // load the whole LP (cold start, warm basis where known)
  LP_UPDATE_OBJ_COLS = 1,  // objective and column bounds
  LP_UPDATE_OBJ = 2,       // objective only
  LP_UPDATE_ALL = 3,       // objective, row and column bounds, matrix
};

// Solves the LP on the context's internal simplex model. Statuses in
// basis: columns then rows, 0 at lower bound, 1 at upper, 2 superbasic, 3
// basic. An allocation failure of the engine ends the solve with -503.
void clpdriver(UM_context* ctx, int lpNumCols, int lpNumRows, int numEqCons, int32_t* lpStatus, double* lpObjValue,
               double* lpSol, double* lpRowDual, double* lpReducedCost, int mode, double* lpRowLo, double* lpObj,
               const nnzint* lpColStart, const int32_t* lpMatRow, double* lpMatVal, double* lpColLo, double* lpColUp,
               double* lpRowUp, nnzint lpNnz, int32_t* lpBasisStatus, int32_t* iterations);

// An allocation failure of an LP engine: prints "Not enough memory (LP
// solver)." (outlev > 0) and raises -503.
[[noreturn]] void asLpOutOfMemory(UM_context* ctx);

// Column starts narrowed to the engine's 32-bit type (count + 1 of them); a
// start beyond its range fails as out of memory.
std::vector<int> asLpStarts32(UM_context* ctx, const nnzint* starts, int count);

// Writes the current LP as "LP_<iteration>_<solve>_<set-up>.mps" into the
// output directory (fixed-column layout, numbers as %12g).
void dumpMPS(UM_context* ctx);

// The active-set debug stream of slot (ULM_DBG_AS_*) when debug is 1 and
// the files are open, else null.
FILE* asDebugFile(UM_context* ctx, int slot);
