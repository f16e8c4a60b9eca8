// The library's own LAPACK-form routines: Householder QR (plain, blocked and
// column-pivoted), forming and applying Q, Cholesky and triangular solves.
//
// Column-major storage, every scalar by address in the argument order of the
// LAPACK routine of the same name, option codes of blas.h. Every vector and
// matrix operation goes through the context's BLAS wrappers, so the back end
// chosen for the context applies inside. An illegal argument only sets INFO
// to minus its position; nothing is printed and nothing is allocated.
// Routines with LWORK take -1 as a size query answered in WORK[0].
#pragma once

#include "core/context.h"
#include "core/timers.h"

// Last non-zero row / column of an m x n matrix (scanning routines).
int ciladlr(const int* m, const int* n, const double* a, const int* lda);
int ciladlc(const int* m, const int* n, const double* a, const int* lda);

// Elementary reflector with a non-negative beta.
void cdlarfp(UM_context* ctx, const int* n, double* alpha, double* x, const int* incx,
             double* tau);
// Applies H = I - tau v v^T from the left (side 1) or right (side 2).
void cdlarf(UM_context* ctx, int side, const int* m, const int* n, const double* v,
            const int* incv, const double* tau, double* c, const int* ldc, double* work);
// Triangular factor of a forward, column-wise block reflector.
void cdlarft(UM_context* ctx, int direct, int storev, const int* n, const int* k, double* v,
             const int* ldv, const double* tau, double* t, const int* ldt);
// Applies a forward, column-wise block reflector (trans 1: H, 2: H^T).
void cdlarfb(UM_context* ctx, int side, int trans, int direct, int storev, const int* m,
             const int* n, const int* k, const double* v, const int* ldv, const double* t,
             const int* ldt, double* c, const int* ldc, double* work, const int* ldwork);

void cdgeqrf(UM_context* ctx, const int* m, const int* n, double* a, const int* lda, double* tau,
             double* work, const int* lwork, int* info);
void cdlaqp2(UM_context* ctx, const int* m, const int* n, const int* offset, double* a,
             const int* lda, int* jpvt, double* tau, double* vn1, double* vn2, double* work);
void cdlaqps(UM_context* ctx, const int* m, const int* n, const int* offset, const int* nb,
             int* kb, double* a, const int* lda, int* jpvt, double* tau, double* vn1, double* vn2,
             double* auxv, double* f, const int* ldf);
// QR with column pivoting; jpvt is 1-based (non-zero on entry: fixed column).
void cdgeqp3(UM_context* ctx, const int* m, const int* n, double* a, const int* lda, int* jpvt,
             double* tau, double* work, const int* lwork, int* info);

void cdorg2r(UM_context* ctx, const int* m, const int* n, const int* k, double* a,
             const int* lda, const double* tau, double* work, int* info);
void cdorgqr(UM_context* ctx, const int* m, const int* n, const int* k, double* a,
             const int* lda, const double* tau, double* work, const int* lwork, int* info);
void cdorm2r(UM_context* ctx, int side, int trans, const int* m, const int* n, const int* k,
             double* a, const int* lda, const double* tau, double* c, const int* ldc,
             double* work, int* info);
void cdormqr(UM_context* ctx, int side, int trans, const int* m, const int* n, const int* k,
             double* a, const int* lda, const double* tau, double* c, const int* ldc,
             double* work, const int* lwork, int* info);

// Triangular solve with a check for an exactly zero diagonal (INFO > 0).
void cdtrtrs(UM_context* ctx, int uplo, int trans, int diag, const int* n, const int* nrhs,
             const double* a, const int* lda, double* b, const int* ldb, int* info);
// Cholesky: INFO = j > 0 when the leading minor j is not positive definite
// (the failing pivot value is left on the diagonal).
void cdpotf2(UM_context* ctx, int uplo, const int* n, double* a, const int* lda, int* info);
void cdpotrf(UM_context* ctx, int uplo, const int* n, double* a, const int* lda, int* info);
void cdpotrs(UM_context* ctx, int uplo, const int* n, const int* nrhs, const double* a,
             const int* lda, double* b, const int* ldb, int* info);

// Wall timer of the timed LAPACK and LINPACK entries while debug is 1.
constexpr int ULM_LAPACK_TIMER = ULM_WT_LAPACK;
