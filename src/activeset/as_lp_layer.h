// The LP subproblem of an active-set iteration: its column and row layout,
// bounds, objective and column-ordered matrix, kept in the active-set record.
//
// Columns: the n step variables, then E elastic columns p (coefficient -1)
// and E elastic columns q (+1) of the penalised equality rows, then I
// elastic columns (+1) of the penalised inequality rows. Rows: the
// active-set rows (equalities first, then rows of the form value >= 0).
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

// Largest |value| a trust-box derived bound or a row lower bound keeps on
// the internal simplex engine.
constexpr double kLpBoundClip = 9.99e14;
// A trust box wider than kLpBoundClip reaches the engine divided by
// lpBoxScale, as a box of kLpScaledBox, where the rounding of the rows stays
// well inside the engine's absolute tolerances; the scale stops at
// kMaxLpBoxScale (a box of 1e25), and the box at kLpBoundClip times it.
constexpr double kLpScaledBox = 1e8;
constexpr double kMaxLpBoxScale = 1e17;

// A recorded lpBoxScale as a divisor: 1 also where none was recorded yet
// (a record set up without the start values holds 0).
double lpEngineDivisor(double scale);

// The bound value "infinite" of the LP engine in use: the largest double
// for the internal engine, 1e20 for the external libraries.
double lpInfinity(const UM_context* ctx);

// The penalty parameter nu shared with the interior point's crossover.
double& lpPenaltyParam(UM_context* ctx);

// 1 when row i of the active-set form is a row of a linear constraint.
bool lpRowIsLinear(const UM_context* ctx, int i);

// Elastic column counts of a penalty mode: E and I.
void lpElasticCounts(const UM_context* ctx, int mode, int32_t* E, int32_t* I);

// Rebuilds the LP for penalty mode (0, 1, 2); resets the per-iteration LP
// counters. Returns mode.
int LPinitialize(UM_context* ctx, int mode);

void LPsetColBounds(UM_context* ctx, int n, int asNumRows, int numEqCons, int asNumIneqRows, const double* x,
                    double radius, const double* xLo, const double* xUp, const double* c, double* colLo,
                    double* colUp, int lpSolver, int mode, int qpStep);

void LPsetRowBounds(UM_context* ctx, const double* c, const double* plaHessDiag, int plaPieces, double* rowLo,
                    double* rowUp, double plaInterval);

void LPsetJacStructure(UM_context* ctx, nnzint nnz, const int32_t* rows, const int32_t* cols,
                       const int32_t* colCountSrc, int mode, int pieces, nnzint* colFill, int32_t* matRow,
                       int32_t* matCol, int32_t* colCount, nnzint* colStart);

void LPsetJacVals(UM_context* ctx, nnzint nnz, const double* jacVal, const int32_t* cols, int mode,
                  const double* plaHessDiag, double plaInterval, int pieces, const nnzint* colStart,
                  nnzint* colFill, double* matVal);

void LPparms(UM_context* ctx, int asNumRows, int lpNumCols, int32_t* basisStatus, double* sol, double* rowDual);
