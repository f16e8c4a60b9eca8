// Dense update kernel of the LDL^T's fronts: C -= A B^T on column-major
// blocks, on a lower trapezoid only where asked, through packed panels and a
// register-blocked inner kernel.
//
// Every entry of C is computed by the same sequence of operations however
// the work is tiled or shared among threads: the inner dimension is cut at
// fixed points and each piece is summed in order before it is subtracted.
// Nothing here allocates or keeps state; the caller hands in the packing
// work.
#pragma once

#include <cstdint>

// Packing work of one member of a team.
constexpr int64_t kLdltTeamPackDoubles = 120 * 256 + 256 * 96;

// Packing work of a caller alone whose updates are at most m x n with inner
// dimension at most k.
int64_t ldltPackDoubles(int m, int n, int k);

// C (m x n) -= A (m x k) * B (n x k)^T. lower: only the entries (i, j) with
// i >= j are computed and written. threads > 1 shares the tiles among an
// OpenMP team of that size (pack: threads * kLdltTeamPackDoubles; else
// ldltPackDoubles(m, n, k)); the result is the same for any count.
void ldltUpdate(int m, int n, int k, const double* A, int64_t lda, const double* B, int64_t ldb, double* C,
                int64_t ldc, bool lower, int threads, double* pack);

// out[r] -= sum over c < nc of L[r + c ldl] w[c ldw], r < len, taking the
// columns in order: one column of C brought up to date.
void ldltColumnUpdate(int len, int nc, const double* L, int64_t ldl, const double* w, int64_t ldw, double* out);
