// The diagonal scaling and the infinity norm: array routines built on the
// BLAS wrappers.
#include <cmath>

#include "linalg/blas.h"

void cdscalvec(UM_context* ctx, int n, const double* d, const double* x, double* y) {
  if (n < 1) return;
  // A band of width 0 is a diagonal: y = 1*diag(d)*x + 0*y.
  const int k = 0;
  const int lda = 1;
  const int inc = 1;
  const double alpha = 1.0;
  const double beta = 0.0;
  cdsbmv(ctx, 2, &n, &k, &alpha, d, &lda, x, &inc, &beta, y, &inc);
}

double cdnrminf(UM_context* ctx, int n, const double* x, int incx) {
  if (n < 1) return 0.0;
  const int k = cidamax(ctx, n, x, incx);
  return std::fabs(x[static_cast<nnzint>(k) * incx]);
}
