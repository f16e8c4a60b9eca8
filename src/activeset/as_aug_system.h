// The augmented system of the active-set method,
//   K = [ I    A_W^T ]
//       [ A_W  -delta I ],
// A_W the Jacobian of the working rows (constraints and active bounds):
// forming, factorising with one regularised retry of a singular matrix, and
// solving with optional iterative refinement. Under the dense QR option the
// factor step is the QR factorisation of A_W^T instead.
#pragma once

#include "core/context.h"

// Fills K (upper triangle, 1-based coordinates) from the working-set
// Jacobian of the active-set state: the identity, the Jacobian entries
// (variable, n + row), then -delta on every working row. continuousOnly asks
// for the form over the continuous variables of a mixed-integer SQP solve.
// n is pre_n; reserved is not read; mW is numWorkingRows; *nnzOut receives
// the number of entries. Does nothing under the dense QR option.
void slqpAUGform(UM_context* ctx, int continuousOnly, int n, int reserved, int mW, nnzint* nnzOut);

// Analyses and factorises the formed K; a singular K is re-formed with
// delta and factorised once more while augRegCount is below 3.
void slqpAUGfactor(UM_context* ctx, int continuousOnly);

// Solves K x = v in place (v of length sysDim); maxRefine > 0 allows that
// many refinement solves. Non-finite entries of the solution come back as 0.
void slqpAUGsolve(UM_context* ctx, double* v, int maxRefine);

// Dense QR option: QR factorisation of A_W^T (pre_n x mW) into qrMat/qrQ with
// its numerical rank in qrRank (0 without working rows).
void slqpFactorJac(UM_context* ctx);
