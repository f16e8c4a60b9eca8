// LINPACK-form dense routines: Cholesky, triangular solve, LU with partial
// pivoting and its solve. Scalars by value; matrices stored by rows, entry
// (i, j) at a[i*lda + j], so a caller holding a matrix by columns works with
// its transpose. Vector work goes through the context's BLAS wrappers.
#pragma once

#include "core/context.h"

// A = R^T R on the upper triangle; *info = j + 1 at the first non-positive
// pivot j (0-based), 0 on success.
void cdpofa(UM_context* ctx, double* a, int lda, int n, int* info);
// Triangular solve in place of b. job: units digit non-zero for upper T,
// tens digit non-zero for T^T x = b. *info is the 1-based position of the
// first zero diagonal entry (nothing solved), 0 otherwise.
void cdtrsl(UM_context* ctx, const double* t, int ldt, int n, double* b, int job, int* info);
// LU with partial pivoting; ipvt is 1-based, *info the 1-based number of the
// last column with a zero pivot (the factorisation always runs to the end).
void cdgefa(UM_context* ctx, double* a, int lda, int n, int* ipvt, int* info);
// Solves A x = b (job 0) or A^T x = b (job non-zero) with the factors of
// cdgefa; no checks.
void cdgesl(UM_context* ctx, const double* a, int lda, int n, const int* ipvt, double* b, int job);
