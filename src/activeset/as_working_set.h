// The working set W of the active-set method: the rows (equality rows, then
// inequality rows) and variable bounds taken to hold with equality, read
// off the LP or QP subproblem; the working matrix A_W; the violated sets of
// the l1 model; LP basis statuses for warm starts; the sorted step lengths
// to the boundary and the blocking constraints they add to W.
//
// LP basis statuses: 0 at lower bound, 1 at upper bound, 3 basic; columns
// first (lpNumCols), then one per row.
#pragma once

#include <cstdint>

#include "core/context.h"

// Rebuilds W from the LP solution lpSol (first n entries dLP) and its basis
// lpBasisStatus, then the working matrix. Returns numWorkingRows.
int workingset(UM_context* ctx);

// The working matrix of the current W: the Jacobian entries of the working
// rows (row = workRowPos), then one row per working bound in variable order
// with +1 (lower) or -1 (upper). Recounts numWorkBnds and numWorkingRows.
void updateAwork(UM_context* ctx);

// violated over nE + nI rows from the linearized values v: equality rows
// +1 / -1 beyond +-tol, inequality rows 1 below -tol; rows in W 0.
void violatedSetCompute(int nE, int nI, const int32_t* workRowPos, int32_t* violated, const double* v, double tol);

// Rows outside W whose violated-set mark would change at the values v.
int32_t violatedSetDiff(UM_context* ctx, const int32_t* violated, const double* v);

// W and LP basis statuses from the current point (asX, asC); returns the
// number of nonbasic statuses.
int32_t warmStartLP(UM_context* ctx);

// LP basis statuses from the working set seeded by the crossover, with
// more nonbasic variables chosen by their dual residuals when too few.
void warmStartBasisCrossover(UM_context* ctx);

// Basis adjustment of count statuses for unflagged entries (flag 0) by the
// direction v: type 1 flips each nonbasic status by the sign of v; type 2
// orders by -up/v (v < 0) or -lo/v (v > 0) and keeps as many nonbasic as
// before, the others basic.
void warmStartBasis(int count, int32_t* status, const int32_t* flag, const double* v, const double* lo,
                    const double* up, int type);

// Step lengths to the boundary of the rows and bounds along p from
// x + s base (stepLengths, sorted, with the permutation stepSortIndex); also
// leaves c + A (dN + dQ) in linCWork.
void steplengthsToBoundary(UM_context* ctx, const double* base, const double* p, double s);

// Adds the blocking rows and bounds with step length below alpha, in the
// sorted order, while W has fewer than n members.
void addActivities(UM_context* ctx, double alpha, const double* p);
