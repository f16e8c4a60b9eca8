// Mixed-integer SQP: rounding and clipping of trial points, the incumbent,
// the integer step norm, the rescaling of a dense quasi-Newton matrix, the
// radii after a restart and the progress line; and the projection onto the
// null space of the working rows.
#pragma once

#include <cstdint>

#include "core/context.h"

// Clips each x_j into [lo_j, up_j] and moves integer and binary variables
// (types 1 and 2) to the nearer integer inside the box (ties down). A value
// never leaves its box: a variable with no integer in [lo_j, up_j] keeps its
// clipped value. Returns the number of variables outside their box or
// fractional; with apply 0 nothing is changed.
int misqpCheckVars(UM_context* ctx, int apply, int count, const int32_t* types, const double* lo, const double* up,
                   double* x);

// Records (x, c, obj), in the user's problem, as the best point when it is
// feasible and better than misqpBestObj; publishes the incumbent.
void misqpCheckIncumbent(UM_context* ctx, const double* x, const double* c, double obj);

// max |d_j| over the integer and binary presolved variables (0 without any).
double misqpGetNormdI(UM_context* ctx, const double* d);

// Scales the packed dense quasi-Newton matrix B (n(n+1)/2 entries) by
// t/max|B| with t = gradNorm/n when max|B| > t > 1e-8: 1 and the factor in
// *factorOut; else 0 and B unchanged.
int misqpRescaleB(UM_context* ctx, int n, double* B, double gradNorm, double* factorOut);

// Trust radii after a restart: Delta = sqrt(n) delta, a whole-number
// integer radius, the LP radius.
void misqpRestart(UM_context* ctx);

// The progress line of a mixed-integer SQP iteration.
void misqpPrintIter(UM_context* ctx);

// Projection of v (nProj entries) onto the null space of the working rows,
// with the augmented-system factors (right-hand side padded with zeros to
// nTotal) or the dense QR factors.
void l1proj(UM_context* ctx, int nProj, int nTotal, const double* v, double* out);
