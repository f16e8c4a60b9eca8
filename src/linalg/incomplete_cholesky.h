// Limited-memory incomplete Cholesky factorisation with diagonal shifts.
//
// A symmetric n x n matrix A is given by its diagonal and its strictly lower
// triangle in compressed columns (0-based; rows of a column in any order).
// The factor L is lower triangular: its diagonal apart and its strictly
// lower part in compressed columns, rows ascending in every column. Column j
// of L keeps the largest entries (by magnitude) of the exact column, at most
// as many as column j of A holds plus p, so the factor never needs more than
// nnz(A) + n p off-diagonal slots.
//
// The work runs on A scaled to D^-1/2 A D^-1/2 with D the 2-norms of A's
// columns (1 for an empty column). When a pivot is not positive the scaled
// matrix is shifted by alpha I and the factorisation restarts, so that
// L L^T ~ A + alpha D on return.
#pragma once

#include <cstdint>

#include "core/types.h"

// How the shift grows: the first try uses `initial` (raised to
// low - min(scaled diagonal) when the scaled diagonal has an entry <= 0);
// each breakdown multiplies the shift by `growth`, never below `low`.
struct IcholShift {
  double initial;  // first shift tried
  double low;      // smallest positive shift
  double growth;   // factor after a breakdown (> 1)
  int32_t maxTries;  // factorisations tried before giving up
};

// initial 0, low 1e-3, growth 2, 60 tries.
IcholShift icholDefaultShift();

// Factors A. lColStart has n + 1 entries, lRowIdx and lVals room for
// colStart[n] + n p entries, lDiag n. *alpha receives the shift used.
// Returns 0, or -1 when no tried shift gave positive pivots (the factor is
// then not usable).
int icholFactor(int n, const nnzint* colStart, const int32_t* rowIdx, const double* vals, const double* diag,
                int p, const IcholShift& shift, nnzint* lColStart, int32_t* lRowIdx, double* lVals, double* lDiag,
                double* alpha);

// In place: task 1 solves L x = r, task 2 solves L^T x = r.
void icholSolve(int n, const nnzint* lColStart, const int32_t* lRowIdx, const double* lVals, const double* lDiag,
                double* r, int task);
