/* A small BLAS library for the run-time loading tests: each routine counts
 * its call and hands the work to the linked CBLAS. Built in variants:
 *   FAKE_BLAS_NO_IDAMAX  without UM_idamax (still a complete library);
 *   FAKE_BLAS_PARTIAL    without UM_idamax, UM_ddot and UM_dgemm. */
#include <cblas.h>

/* Each BLAS entry point adds one to a counter shared by the whole file and then passes its
   arguments on to the matching CBLAS routine, so the numerical results are those of the linked
   library. A test resets the counter, runs the code under test and reads the counter to learn
   whether its calls came through here. Options such as storage order arrive as plain int and are
   cast to the CBLAS enums, so callers must use the CBLAS numbering. The counter has internal
   linkage, so each built variant keeps its own count. */
static int callCount = 0;

int fake_blas_calls(void) { return callCount; }
/* Clear the count before the calls to be measured: a reset followed by one UM_dscal and one
   UM_dgemv reads back as 2. Reading leaves the count as it is. */
void fake_blas_reset(void) { callCount = 0; }

double UM_dasum(int n, const double* x, int incx) {
  ++callCount;
  return cblas_dasum(n, x, incx);
}
void UM_daxpy(int n, double alpha, const double* x, int incx, double* y, int incy) {
  ++callCount;
  cblas_daxpy(n, alpha, x, incx, y, incy);
}
void UM_dcopy(int n, const double* x, int incx, double* y, int incy) {
  ++callCount;
  cblas_dcopy(n, x, incx, y, incy);
}
#ifndef FAKE_BLAS_PARTIAL
/* The guard drops the symbol itself instead of leaving a stub, so a lookup by name in the partial
   variant finds nothing. */
double UM_ddot(int n, const double* x, int incx, const double* y, int incy) {
  ++callCount;
  return cblas_ddot(n, x, incx, y, incy);
}
#endif
double UM_dnrm2(int n, const double* x, int incx) {
  ++callCount;
  return cblas_dnrm2(n, x, incx);
}
void UM_dscal(int n, double alpha, double* x, int incx) {
  ++callCount;
  cblas_dscal(n, alpha, x, incx);
}
void UM_dswap(int n, double* x, int incx, double* y, int incy) {
  ++callCount;
  cblas_dswap(n, x, incx, y, incy);
}
#if !defined(FAKE_BLAS_NO_IDAMAX) && !defined(FAKE_BLAS_PARTIAL)
int UM_idamax(int n, const double* x, int incx) {
  ++callCount;
  /* CBLAS counts positions from zero, so x = {1, -5, 3} with step 1 gives 1. For n > 0 the index
     is below n and fits the int result. */
  return (int)cblas_idamax(n, x, incx);
}
#endif
void UM_dgemv(int order, int trans, int m, int n, double alpha, const double* a, int lda,
              const double* x, int incx, double beta, double* y, int incy) {
  ++callCount;
  /* In the CBLAS numbering, order 102 with trans 111 means column-major and not transposed. */
  cblas_dgemv((enum CBLAS_ORDER)order, (enum CBLAS_TRANSPOSE)trans, m, n, alpha, a, lda, x, incx,
              beta, y, incy);
}
void UM_dtpsv(int order, int uplo, int trans, int diag, int n, const double* ap, double* x,
              int incx) {
  ++callCount;
  /* The right-hand side in x is overwritten by the solution. ap is packed, n(n+1)/2 entries
     without a leading dimension, so n = 3 takes six. */
  cblas_dtpsv((enum CBLAS_ORDER)order, (enum CBLAS_UPLO)uplo, (enum CBLAS_TRANSPOSE)trans,
              (enum CBLAS_DIAG)diag, n, ap, x, incx);
}
void UM_dtrmv(int order, int uplo, int trans, int diag, int n, const double* a, int lda, double* x,
              int incx) {
  ++callCount;
  cblas_dtrmv((enum CBLAS_ORDER)order, (enum CBLAS_UPLO)uplo, (enum CBLAS_TRANSPOSE)trans,
              (enum CBLAS_DIAG)diag, n, a, lda, x, incx);
}
void UM_dger(int order, int m, int n, double alpha, const double* x, int incx, const double* y,
             int incy, double* a, int lda) {
  ++callCount;
  cblas_dger((enum CBLAS_ORDER)order, m, n, alpha, x, incx, y, incy, a, lda);
}
void UM_dspmv(int order, int uplo, int n, double alpha, const double* ap, const double* x, int incx,
              double beta, double* y, int incy) {
  ++callCount;
  cblas_dspmv((enum CBLAS_ORDER)order, (enum CBLAS_UPLO)uplo, n, alpha, ap, x, incx, beta, y, incy);
}
void UM_dsbmv(int order, int uplo, int n, int k, double alpha, const double* a, int lda,
              const double* x, int incx, double beta, double* y, int incy) {
  ++callCount;
  /* k counts the off-diagonals on one side: a tridiagonal matrix has k = 1 and needs lda of at
     least 2. */
  cblas_dsbmv((enum CBLAS_ORDER)order, (enum CBLAS_UPLO)uplo, n, k, alpha, a, lda, x, incx, beta,
              y, incy);
}
#ifndef FAKE_BLAS_PARTIAL
void UM_dgemm(int order, int transa, int transb, int m, int n, int k, double alpha,
              const double* a, int lda, const double* b, int ldb, double beta, double* c, int ldc) {
  ++callCount;
  cblas_dgemm((enum CBLAS_ORDER)order, (enum CBLAS_TRANSPOSE)transa, (enum CBLAS_TRANSPOSE)transb,
              m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
#endif
void UM_dtrmm(int order, int side, int uplo, int transa, int diag, int m, int n, double alpha,
              const double* a, int lda, double* b, int ldb) {
  ++callCount;
  cblas_dtrmm((enum CBLAS_ORDER)order, (enum CBLAS_SIDE)side, (enum CBLAS_UPLO)uplo,
              (enum CBLAS_TRANSPOSE)transa, (enum CBLAS_DIAG)diag, m, n, alpha, a, lda, b, ldb);
}
void UM_dtrsm(int order, int side, int uplo, int transa, int diag, int m, int n, double alpha,
              const double* a, int lda, double* b, int ldb) {
  ++callCount;
  cblas_dtrsm((enum CBLAS_ORDER)order, (enum CBLAS_SIDE)side, (enum CBLAS_UPLO)uplo,
              (enum CBLAS_TRANSPOSE)transa, (enum CBLAS_DIAG)diag, m, n, alpha, a, lda, b, ldb);
}
void UM_dsyrk(int order, int uplo, int trans, int n, int k, double alpha, const double* a, int lda,
              double beta, double* c, int ldc) {
  ++callCount;
  /* Only the triangle of c named by uplo is updated; the other one keeps its old contents. */
  cblas_dsyrk((enum CBLAS_ORDER)order, (enum CBLAS_UPLO)uplo, (enum CBLAS_TRANSPOSE)trans, n, k,
              alpha, a, lda, beta, c, ldc);
}
