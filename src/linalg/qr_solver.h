// Dense QR solver: A P = Q R with column pivoting, the numerical rank from
// the diagonal of R, and least-squares, minimum-norm, projection and
// R11^T R11 solves with the factorisation. Every caller passes lda = m.
#pragma once

#include <cstdint>

#include "core/context.h"

// Factors the m x n matrix A (overwritten by R and the reflectors), forms the
// full m x m Q and sets jpvt (1-based), invPerm (0-based) and *rank. work
// holds at least max(3n + 1, m) doubles; 34n + 32 and 32m let the blocked
// code run. Returns the negative INFO of a failed factorisation, else the
// INFO of forming Q.
int QRfactor(UM_context* ctx, int m, int n, double* A, double* Q, int lda, double rankTol,
             int* jpvt, int* invPerm, double* tau, int* rank, double* work, int lwork);
// x (n) minimises ||A x - b|| (b: m), the components of the pivoted columns
// beyond r set to zero. Returns the INFO of applying Q^T.
int QRleastSquaresSolve(UM_context* ctx, int m, int n, int r, double* A, int lda, const int* jpvt,
                        const double* tau, double* work, int lwork, const double* b, double* x);
// x (m) is the minimum-norm solution of A^T x = b (b: n) restricted to the
// first r pivoted columns. Returns 0.
int QRminNormSolve(UM_context* ctx, int m, int n, int r, const double* A, const double* Q,
                   int lda, const int* invPerm, const double* tau, double* work, int lwork,
                   const double* b, double* x);
// w (m) is the component of v (m) in the span of the trailing m - r columns
// of Q.
void QRprojection(UM_context* ctx, int m, int n, int r, const double* A, const double* Q, int lda,
                  const int* invPerm, const double* tau, double* work, int lwork, const double* v,
                  double* w);
// x(1:r) solves R11^T R11 x = b(1:r) in the pivoted order; x(r+1:n) = 0.
void QRATASolve(UM_context* ctx, int m, int n, int r, const double* A, int lda, const double* b,
                double* x);

// A QR record; no component keeps its factor data in one.
struct QRrecord {
  UM_context* context;  // the context whose allocator made the record; not owned
  int32_t status;       // zero at construction
};
QRrecord* QRconstruct(UM_context* ctx);
// Frees the record and clears *record; nothing for NULL.
void QRdestruct(QRrecord** record);
