// Double copies with 64-bit counts, the diagonal scaling and the infinity
// norm: array routines that run through the BLAS back end.
#include <cblas.h>

#include <cmath>

#include "core/array_utils.h"
#include "linalg/blas.h"

namespace {

// Copy through the external BLAS back end when one is set up; false when the
// internal loop must do the work. Both back ends take 32-bit counts.
bool externalDoubleCopy(UM_context* ctx, nnzint n, const double* x, int incx, double* y, int incy) {
  if (ctx == nullptr || n >= 2147483647 || ctx->eff.blasoption == opt::blasoption::Ulmora || ctx->blasLoaded == 0)
    return false;
  if (ctx->eff.blasoption == opt::blasoption::Intel || ctx->eff.blasoption == opt::blasoption::Apple) {
    cblas_dcopy(static_cast<int>(n), x, incx, y, incy);
    return true;
  }
  const auto* table = static_cast<const BlasRoutineTable*>(ctx->blasRoutineTable);
  if (table == nullptr || table->dcopy == nullptr) return false;
  table->dcopy(static_cast<int>(n), x, incx, y, incy);
  return true;
}

void copyDoubles64(UM_context* ctx, nnzint n, const double* x, int incx, double* y, int incy) {
  if (n < 1) return;
  BlasDebugScope scope(ctx);
  if (externalDoubleCopy(ctx, n, x, incx, y, incy)) return;
  stridedCopy(n, x, incx, y, incy);
}

}  // namespace

void cdcopy_nnzint(UM_context* ctx, nnzint n, const double* x, int incx, double* y, int incy) {
  copyDoubles64(ctx, n, x, incx, y, incy);
}

void cdcopy_hslint(UM_context* ctx, hslint n, const double* x, int incx, double* y, int incy) {
  copyDoubles64(ctx, n, x, incx, y, incy);
}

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
