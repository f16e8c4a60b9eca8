// The LP drivers of the external libraries: one LP subproblem of the active
// set solved on CPLEX or Gorvat. The LP arrives in the LP layer's arrays
// (rows "activity >= right-hand side", the first numEqCons equalities) with
// a mode that says what changed since the last solve: 0 a new LP, 1 the
// objective and bounds, 2 the objective, 3 everything, other values
// nothing. The results come back in the LP layer's codes (lpStatus 0
// optimal, 1 not solved, 2 limit, 3 engine error, 4 infeasible, 5 unbounded;
// basis codes 0 at lower, 1 at upper, 2 between bounds, 3 basic for a
// column, 0 nonbasic and 3 basic for a row). Failures of library calls never
// stop the solve: under debug 1 and outlev > 0 they are reported on standard
// error.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

void cplexdriver(UM_context* ctx, int lpNumCols, int lpNumRows, int numEqCons, int* lpStatus, double* lpObjValue,
                 double* lpSol, double* lpRowDual, double* lpReducedCost, int mode, double* lpRowLo, double* lpObj,
                 nnzint* lpColStart, int* lpColCount, int* lpMatRow, double* lpMatVal, double* lpColLo,
                 double* lpColUp, double* lpExtWork, nnzint lpNnz, int* lpBasisStatus, int* iterations,
                 int* lpMatCol, int preN, double* linCWork);

void gorvatdriver(UM_context* ctx, int lpNumCols, int lpNumRows, int numEqCons, int* lpStatus, double* lpObjValue,
                  double* lpSol, double* lpRowDual, double* lpReducedCost, int mode, double* lpRowLo, double* lpObj,
                  nnzint* lpColStart, int* lpColCount, int* lpMatRow, double* lpMatVal, double* lpColLo,
                  double* lpColUp, double* lpExtWork, nnzint lpNnz, int* lpBasisStatus, int* iterations,
                  int* lpMatCol, int preN, double* linCWork);

// The multiplier LP on the library's second problem: ncols columns (starts
// and counts column-ordered), nrows equality rows with right-hand sides
// rhs, minimised, at most iterLimit iterations, tight tolerances. Returns 0
// with the primal values of the columns in solution, or -1 when they could
// not be read: solution is then left as it was, so the caller keeps its
// multipliers. Failed calls are reported as by the drivers.
int cplexSolveMultiplierLp(UM_context* ctx, int ncols, int nrows, const double* obj, const double* rhs,
                           const nnzint* colStart, const int* colCount, const int* matRow, const double* matVal,
                           const double* colLo, const double* colUp, int iterLimit, double* solution);
int gorvatSolveMultiplierLp(UM_context* ctx, int ncols, int nrows, const double* obj, const double* rhs,
                            const nnzint* colStart, const int* colCount, const int* matRow, const double* matVal,
                            const double* colLo, const double* colUp, int iterLimit, double* solution);
