// The library's own BLAS loops: what the wrappers run when no external back
// end takes a call. They compute what the reference BLAS computes, with the
// small integer option codes of blas.h. Level-2 and level-3 kernels validate
// their arguments, print "WARNING:  Bad parameter for <routine>: <p>" on the
// first failure and return without touching any output.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

// Level 1 (the wrappers' quick returns have already happened).
double blasOwnDasum(int n, const double* x, int incx);
void blasOwnDaxpy(int n, double alpha, const double* x, int incx, double* y, int incy);
void blasOwnDcopy(int n, const double* x, int incx, double* y, int incy);
double blasOwnDdot(int n, const double* x, int incx, const double* y, int incy);
double blasOwnDnrm2(int n, const double* x, int incx);
void blasOwnDscal(int64_t n, double alpha, double* x, int incx);
void blasOwnDswap(int n, double* x, int incx, double* y, int incy);
int blasOwnIdamax(int n, const double* x, int incx);

// Argument checks: the parameter number of the first bad argument, 0 if none.
int blasCheckDgemv(int trans, int m, int n, int lda, int incx, int incy);
int blasCheckDgemvRowwise(int trans, int m, int n, int ldaChecked, int incx, int incy);
int blasCheckDtpsv(int uplo, int trans, int diag, int n, int incx);
int blasCheckDtrmv(int uplo, int trans, int diag, int n, int lda, int incx);
int blasCheckDger(int m, int n, int incx, int incy, int lda);
int blasCheckDspmv(int uplo, int n, int incx, int incy);
int blasCheckDsbmv(int uplo, int n, int k, int lda, int incx, int incy);
int blasCheckDgemm(int transa, int transb, int m, int n, int k, int lda, int ldb, int ldc);
int blasCheckDtrxm(int side, int uplo, int transa, int diag, int m, int n, int lda, int ldb);
int blasCheckDsyrk(int uplo, int trans, int n, int k, int lda, int ldc);

// Level 2.
void blasOwnDgemv(UM_context* ctx, int trans, int m, int n, double alpha, const double* A,
                  int lda, const double* x, int incx, double beta, double* y, int incy);
void blasOwnDgemvRowwise(UM_context* ctx, int trans, int m, int n, const double* A,
                         int ldaChecked, double alpha, double beta, int lda, const double* x,
                         int incx, double* y, int incy);
void blasOwnDtpsv(UM_context* ctx, int uplo, int trans, int diag, int n, const double* AP,
                  double* x, int incx);
void blasOwnDtrmv(UM_context* ctx, int uplo, int trans, int diag, int n, const double* A,
                  int lda, double* x, int incx);
void blasOwnDger(UM_context* ctx, int m, int n, double alpha, const double* x, int incx,
                 const double* y, int incy, double* A, int lda);
void blasOwnDspmv(UM_context* ctx, int uplo, int n, double alpha, const double* AP,
                  const double* x, int incx, double beta, double* y, int incy);
void blasOwnDsbmv(UM_context* ctx, int uplo, int n, int k, double alpha, const double* A,
                  int lda, const double* x, int incx, double beta, double* y, int incy);

// Level 3.
void blasOwnDgemm(UM_context* ctx, int transa, int transb, int m, int n, int k, double alpha,
                  const double* A, int lda, const double* B, int ldb, double beta, double* C,
                  int ldc);
void blasOwnDtrmm(UM_context* ctx, int side, int uplo, int transa, int diag, int m, int n,
                  double alpha, const double* A, int lda, double* B, int ldb);
void blasOwnDtrsm(UM_context* ctx, int side, int uplo, int transa, int diag, int m, int n,
                  double alpha, const double* A, int lda, double* B, int ldb);
void blasOwnDsyrk(UM_context* ctx, int uplo, int trans, int n, int k, double alpha,
                  const double* A, int lda, double beta, double* C, int ldc);
