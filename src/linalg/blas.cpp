// The BLAS wrappers: quick return, debug timing, then the back end the
// context's effective blasoption selects.
//
// External back ends only ever see arguments the own loops accept: a call
// with a bad code or size runs the own loop, which prints the parameter
// warning and leaves the outputs alone, instead of handing the library
// something it may abort on or report on its own stream.
#include "linalg/blas.h"

#include <cblas.h>

#include <climits>
#include <cstdint>

#include "core/timers.h"
#include "linalg/blas_kernels.h"

namespace {

enum class Backend { Own, Vendor, Table };

// Nothing but the own loops runs until the back end is set up.
inline Backend backendOf(const UM_context* ctx) {
  if (ctx->eff_blasoption == opt::blasoption::Ulmora || ctx->blasLoaded == 0) return Backend::Own;
  if (ctx->eff_blasoption == opt::blasoption::Intel || ctx->eff_blasoption == opt::blasoption::Apple)
    return Backend::Vendor;
  return Backend::Table;
}

inline const BlasRoutineTable* tableOf(const UM_context* ctx) {
  return static_cast<const BlasRoutineTable*>(ctx->blasRoutineTable);
}

// Counts a call and times it in the BLAS timer while debug is 1; the timer
// stops on every way out of the wrapper.
class BlasTiming {
 public:
  explicit BlasTiming(UM_context* ctx)
      : timers_(ctx->debug == opt::debug::Problem ? ctx->timers : nullptr) {
    if (timers_ != nullptr) {
      ++ctx->blasCallCounts;
      startTimer(timers_, ULM_BLAS_TIMER);
    }
  }
  ~BlasTiming() {
    if (timers_ != nullptr) stopTimer(timers_, ULM_BLAS_TIMER);
  }
  BlasTiming(const BlasTiming&) = delete;
  BlasTiming& operator=(const BlasTiming&) = delete;

 private:
  UMTimerSet* timers_;
};

// CBLAS values of the option codes (only called on codes already checked).
constexpr int kColMajor = 102;
constexpr int kRowMajor = 101;
inline int cblasTrans(int code) { return code == 1 ? 111 : 112; }
inline int cblasUplo(int code) { return code == 1 ? 121 : 122; }
inline int cblasDiag(int code) { return code == 1 ? 132 : 131; }
inline int cblasSide(int code) { return code == 1 ? 141 : 142; }

inline CBLAS_TRANSPOSE vTrans(int code) { return static_cast<CBLAS_TRANSPOSE>(cblasTrans(code)); }
inline CBLAS_UPLO vUplo(int code) { return static_cast<CBLAS_UPLO>(cblasUplo(code)); }
inline CBLAS_DIAG vDiag(int code) { return static_cast<CBLAS_DIAG>(cblasDiag(code)); }
inline CBLAS_SIDE vSide(int code) { return static_cast<CBLAS_SIDE>(cblasSide(code)); }

}  // namespace

// ---------------------------------------------------------------- level 1 --

double cdasum(UM_context* ctx, int n, const double* x, int incx) {
  if (n < 1 || incx < 1) return 0.0;
  BlasTiming timing(ctx);
  switch (backendOf(ctx)) {
    case Backend::Vendor:
      return cblas_dasum(n, x, incx);
    case Backend::Table:
      if (tableOf(ctx) != nullptr && tableOf(ctx)->dasum != nullptr) {
        return tableOf(ctx)->dasum(n, x, incx);
      }
      break;
    case Backend::Own:
      break;
  }
  return blasOwnDasum(n, x, incx);
}

void cdaxpy(UM_context* ctx, int n, const double* x, int incx, double* y, int incy,
            double alpha) {
  if (n < 1 || alpha == 0.0) return;
  BlasTiming timing(ctx);
  switch (backendOf(ctx)) {
    case Backend::Vendor:
      cblas_daxpy(n, alpha, x, incx, y, incy);
      return;
    case Backend::Table:
      if (tableOf(ctx) != nullptr && tableOf(ctx)->daxpy != nullptr) {
        tableOf(ctx)->daxpy(n, alpha, x, incx, y, incy);
        return;
      }
      break;
    case Backend::Own:
      break;
  }
  blasOwnDaxpy(n, alpha, x, incx, y, incy);
}

void cdcopy(UM_context* ctx, int n, const double* x, int incx, double* y, int incy) {
  if (n < 1) return;
  BlasTiming timing(ctx);
  switch (backendOf(ctx)) {
    case Backend::Vendor:
      cblas_dcopy(n, x, incx, y, incy);
      return;
    case Backend::Table:
      if (tableOf(ctx) != nullptr && tableOf(ctx)->dcopy != nullptr) {
        tableOf(ctx)->dcopy(n, x, incx, y, incy);
        return;
      }
      break;
    case Backend::Own:
      break;
  }
  blasOwnDcopy(n, x, incx, y, incy);
}

double cddot(UM_context* ctx, int n, const double* x, int incx, const double* y, int incy) {
  if (n < 1) return 0.0;
  BlasTiming timing(ctx);
  switch (backendOf(ctx)) {
    case Backend::Vendor:
      return cblas_ddot(n, x, incx, y, incy);
    case Backend::Table:
      if (tableOf(ctx) != nullptr && tableOf(ctx)->ddot != nullptr) {
        return tableOf(ctx)->ddot(n, x, incx, y, incy);
      }
      break;
    case Backend::Own:
      break;
  }
  return blasOwnDdot(n, x, incx, y, incy);
}

double cdnrm2(UM_context* ctx, int n, const double* x, int incx) {
  if (n < 1 || incx < 1) return 0.0;
  BlasTiming timing(ctx);
  switch (backendOf(ctx)) {
    case Backend::Vendor:
      return cblas_dnrm2(n, x, incx);
    case Backend::Table:
      if (tableOf(ctx) != nullptr && tableOf(ctx)->dnrm2 != nullptr) {
        return tableOf(ctx)->dnrm2(n, x, incx);
      }
      break;
    case Backend::Own:
      break;
  }
  return blasOwnDnrm2(n, x, incx);
}

void cdscal(UM_context* ctx, int n, double* x, int incx, double alpha) {
  if (n < 1 || incx < 1) return;
  BlasTiming timing(ctx);
  switch (backendOf(ctx)) {
    case Backend::Vendor:
      cblas_dscal(n, alpha, x, incx);
      return;
    case Backend::Table:
      if (tableOf(ctx) != nullptr && tableOf(ctx)->dscal != nullptr) {
        tableOf(ctx)->dscal(n, alpha, x, incx);
        return;
      }
      break;
    case Backend::Own:
      break;
  }
  blasOwnDscal(n, alpha, x, incx);
}

// The vendor CBLAS takes 32-bit counts: a longer vector is scaled in pieces
// of at most chunk elements rather than with a truncated count.
void blasVendorDscalChunked(nnzint n, double alpha, double* x, int incx, nnzint chunk) {
  nnzint done = 0;
  while (done < n) {
    const nnzint len = n - done < chunk ? n - done : chunk;
    cblas_dscal(static_cast<int>(len), alpha, x + done * incx, incx);
    done += len;
  }
}

void cdscal_nnzint(UM_context* ctx, nnzint n, double* x, int incx, double alpha) {
  if (n < 1 || incx < 1) return;
  BlasTiming timing(ctx);
  switch (backendOf(ctx)) {
    case Backend::Vendor:
      blasVendorDscalChunked(n, alpha, x, incx, INT_MAX);
      return;
    case Backend::Table:
      if (n < INT_MAX && tableOf(ctx) != nullptr && tableOf(ctx)->dscal != nullptr) {
        tableOf(ctx)->dscal(static_cast<int>(n), alpha, x, incx);
        return;
      }
      break;
    case Backend::Own:
      break;
  }
  blasOwnDscal(n, alpha, x, incx);
}

void cdswap(UM_context* ctx, int n, double* x, int incx, double* y, int incy) {
  if (n < 1) return;
  BlasTiming timing(ctx);
  switch (backendOf(ctx)) {
    case Backend::Vendor:
      cblas_dswap(n, x, incx, y, incy);
      return;
    case Backend::Table:
      if (tableOf(ctx) != nullptr && tableOf(ctx)->dswap != nullptr) {
        tableOf(ctx)->dswap(n, x, incx, y, incy);
        return;
      }
      break;
    case Backend::Own:
      break;
  }
  blasOwnDswap(n, x, incx, y, incy);
}

int cidamax(UM_context* ctx, int n, const double* x, int incx) {
  if (n < 2 || incx < 1) return 0;
  BlasTiming timing(ctx);
  return blasOwnIdamax(n, x, incx);
}

// ---------------------------------------------------------------- level 2 --

void cdgemv(UM_context* ctx, int trans, const int* m, const int* n, const double* alpha,
            const double* A, const int* lda, const double* x, const int* incx,
            const double* beta, double* y, const int* incy) {
  if (*m == 0 || *n == 0 || (*alpha == 0.0 && *beta == 1.0)) return;
  BlasTiming timing(ctx);
  const Backend be = backendOf(ctx);
  if (be != Backend::Own && blasCheckDgemv(trans, *m, *n, *lda, *incx, *incy) == 0) {
    if (be == Backend::Vendor) {
      cblas_dgemv(CblasColMajor, vTrans(trans), *m, *n, *alpha, A, *lda, x, *incx, *beta, y,
                  *incy);
      return;
    }
    if (tableOf(ctx) != nullptr && tableOf(ctx)->dgemv != nullptr) {
      tableOf(ctx)->dgemv(kColMajor, cblasTrans(trans), *m, *n, *alpha, A, *lda, x, *incx,
                          *beta, y, *incy);
      return;
    }
  }
  blasOwnDgemv(ctx, trans, *m, *n, *alpha, A, *lda, x, *incx, *beta, y, *incy);
}

void cdgemv_rowwise(UM_context* ctx, int trans, int m, int n, const double* A, int ldaChecked,
                    double alpha, double beta, int lda, const double* x, int incx, double* y,
                    int incy) {
  if (m == 0 || n == 0 || (alpha == 0.0 && beta == 1.0)) return;
  BlasTiming timing(ctx);
  const Backend be = backendOf(ctx);
  // A row-major library call also needs a row stride of at least n.
  if (be != Backend::Own && blasCheckDgemvRowwise(trans, m, n, ldaChecked, incx, incy) == 0 &&
      lda >= (n > 1 ? n : 1)) {
    if (be == Backend::Vendor) {
      cblas_dgemv(CblasRowMajor, vTrans(trans), m, n, alpha, A, lda, x, incx, beta, y, incy);
      return;
    }
    if (tableOf(ctx) != nullptr && tableOf(ctx)->dgemv != nullptr) {
      tableOf(ctx)->dgemv(kRowMajor, cblasTrans(trans), m, n, alpha, A, lda, x, incx, beta, y,
                          incy);
      return;
    }
  }
  blasOwnDgemvRowwise(ctx, trans, m, n, A, ldaChecked, alpha, beta, lda, x, incx, y, incy);
}

void cdtpsv(UM_context* ctx, int uplo, int trans, int diag, const int* n, const double* AP,
            double* x, const int* incx) {
  if (*n == 0) return;
  BlasTiming timing(ctx);
  const Backend be = backendOf(ctx);
  if (be != Backend::Own && blasCheckDtpsv(uplo, trans, diag, *n, *incx) == 0) {
    if (be == Backend::Vendor) {
      cblas_dtpsv(CblasColMajor, vUplo(uplo), vTrans(trans), vDiag(diag), *n, AP, x, *incx);
      return;
    }
    if (tableOf(ctx) != nullptr && tableOf(ctx)->dtpsv != nullptr) {
      tableOf(ctx)->dtpsv(kColMajor, cblasUplo(uplo), cblasTrans(trans), cblasDiag(diag), *n,
                          AP, x, *incx);
      return;
    }
  }
  blasOwnDtpsv(ctx, uplo, trans, diag, *n, AP, x, *incx);
}

void cdtrmv(UM_context* ctx, int uplo, int trans, int diag, const int* n, const double* A,
            const int* lda, double* x, const int* incx) {
  if (*n == 0) return;
  BlasTiming timing(ctx);
  const Backend be = backendOf(ctx);
  if (be != Backend::Own && blasCheckDtrmv(uplo, trans, diag, *n, *lda, *incx) == 0) {
    if (be == Backend::Vendor) {
      cblas_dtrmv(CblasColMajor, vUplo(uplo), vTrans(trans), vDiag(diag), *n, A, *lda, x,
                  *incx);
      return;
    }
    if (tableOf(ctx) != nullptr && tableOf(ctx)->dtrmv != nullptr) {
      tableOf(ctx)->dtrmv(kColMajor, cblasUplo(uplo), cblasTrans(trans), cblasDiag(diag), *n, A,
                          *lda, x, *incx);
      return;
    }
  }
  blasOwnDtrmv(ctx, uplo, trans, diag, *n, A, *lda, x, *incx);
}

void cdger(UM_context* ctx, const int* m, const int* n, const double* alpha, const double* x,
           const int* incx, const double* y, const int* incy, double* A, const int* lda) {
  if (*m == 0 || *n == 0 || *alpha == 0.0) return;
  BlasTiming timing(ctx);
  const Backend be = backendOf(ctx);
  if (be != Backend::Own && blasCheckDger(*m, *n, *incx, *incy, *lda) == 0) {
    if (be == Backend::Vendor) {
      cblas_dger(CblasColMajor, *m, *n, *alpha, x, *incx, y, *incy, A, *lda);
      return;
    }
    if (tableOf(ctx) != nullptr && tableOf(ctx)->dger != nullptr) {
      tableOf(ctx)->dger(kColMajor, *m, *n, *alpha, x, *incx, y, *incy, A, *lda);
      return;
    }
  }
  blasOwnDger(ctx, *m, *n, *alpha, x, *incx, y, *incy, A, *lda);
}

void cdspmv(UM_context* ctx, int uplo, const int* n, const double* alpha, const double* AP,
            const double* x, const int* incx, const double* beta, double* y, const int* incy) {
  if (*n == 0 || (*alpha == 0.0 && *beta == 1.0)) return;
  BlasTiming timing(ctx);
  const Backend be = backendOf(ctx);
  if (be != Backend::Own && blasCheckDspmv(uplo, *n, *incx, *incy) == 0) {
    if (be == Backend::Vendor) {
      cblas_dspmv(CblasColMajor, vUplo(uplo), *n, *alpha, AP, x, *incx, *beta, y, *incy);
      return;
    }
    if (tableOf(ctx) != nullptr && tableOf(ctx)->dspmv != nullptr) {
      tableOf(ctx)->dspmv(kColMajor, cblasUplo(uplo), *n, *alpha, AP, x, *incx, *beta, y, *incy);
      return;
    }
  }
  blasOwnDspmv(ctx, uplo, *n, *alpha, AP, x, *incx, *beta, y, *incy);
}

void cdsbmv(UM_context* ctx, int uplo, const int* n, const int* k, const double* alpha,
            const double* A, const int* lda, const double* x, const int* incx,
            const double* beta, double* y, const int* incy) {
  if (*n == 0 || (*alpha == 0.0 && *beta == 1.0)) return;
  BlasTiming timing(ctx);
  const Backend be = backendOf(ctx);
  if (be != Backend::Own && blasCheckDsbmv(uplo, *n, *k, *lda, *incx, *incy) == 0) {
    if (be == Backend::Vendor) {
      cblas_dsbmv(CblasColMajor, vUplo(uplo), *n, *k, *alpha, A, *lda, x, *incx, *beta, y,
                  *incy);
      return;
    }
    if (tableOf(ctx) != nullptr && tableOf(ctx)->dsbmv != nullptr) {
      tableOf(ctx)->dsbmv(kColMajor, cblasUplo(uplo), *n, *k, *alpha, A, *lda, x, *incx, *beta,
                          y, *incy);
      return;
    }
  }
  blasOwnDsbmv(ctx, uplo, *n, *k, *alpha, A, *lda, x, *incx, *beta, y, *incy);
}

// ---------------------------------------------------------------- level 3 --

void cdgemm(UM_context* ctx, int transa, int transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* A, const int* lda, const double* B,
            const int* ldb, const double* beta, double* C, const int* ldc) {
  if (*m == 0 || *n == 0 || ((*alpha == 0.0 || *k == 0) && *beta == 1.0)) return;
  BlasTiming timing(ctx);
  const Backend be = backendOf(ctx);
  if (be != Backend::Own && blasCheckDgemm(transa, transb, *m, *n, *k, *lda, *ldb, *ldc) == 0) {
    if (be == Backend::Vendor) {
      cblas_dgemm(CblasColMajor, vTrans(transa), vTrans(transb), *m, *n, *k, *alpha, A, *lda, B,
                  *ldb, *beta, C, *ldc);
      return;
    }
    if (tableOf(ctx) != nullptr && tableOf(ctx)->dgemm != nullptr) {
      tableOf(ctx)->dgemm(kColMajor, cblasTrans(transa), cblasTrans(transb), *m, *n, *k, *alpha,
                          A, *lda, B, *ldb, *beta, C, *ldc);
      return;
    }
  }
  blasOwnDgemm(ctx, transa, transb, *m, *n, *k, *alpha, A, *lda, B, *ldb, *beta, C, *ldc);
}

void cdtrmm(UM_context* ctx, int side, int uplo, int transa, int diag, const int* m,
            const int* n, const double* alpha, const double* A, const int* lda, double* B,
            const int* ldb) {
  if (*m == 0 || *n == 0) return;
  BlasTiming timing(ctx);
  const Backend be = backendOf(ctx);
  if (be != Backend::Own && blasCheckDtrxm(side, uplo, transa, diag, *m, *n, *lda, *ldb) == 0) {
    if (be == Backend::Vendor) {
      cblas_dtrmm(CblasColMajor, vSide(side), vUplo(uplo), vTrans(transa), vDiag(diag), *m, *n,
                  *alpha, A, *lda, B, *ldb);
      return;
    }
    if (tableOf(ctx) != nullptr && tableOf(ctx)->dtrmm != nullptr) {
      tableOf(ctx)->dtrmm(kColMajor, cblasSide(side), cblasUplo(uplo), cblasTrans(transa),
                          cblasDiag(diag), *m, *n, *alpha, A, *lda, B, *ldb);
      return;
    }
  }
  blasOwnDtrmm(ctx, side, uplo, transa, diag, *m, *n, *alpha, A, *lda, B, *ldb);
}

void cdtrsm(UM_context* ctx, int side, int uplo, int transa, int diag, const int* m,
            const int* n, const double* alpha, const double* A, const int* lda, double* B,
            const int* ldb) {
  if (*m == 0 || *n == 0) return;
  BlasTiming timing(ctx);
  const Backend be = backendOf(ctx);
  if (be != Backend::Own && blasCheckDtrxm(side, uplo, transa, diag, *m, *n, *lda, *ldb) == 0) {
    if (be == Backend::Vendor) {
      cblas_dtrsm(CblasColMajor, vSide(side), vUplo(uplo), vTrans(transa), vDiag(diag), *m, *n,
                  *alpha, A, *lda, B, *ldb);
      return;
    }
    if (tableOf(ctx) != nullptr && tableOf(ctx)->dtrsm != nullptr) {
      tableOf(ctx)->dtrsm(kColMajor, cblasSide(side), cblasUplo(uplo), cblasTrans(transa),
                          cblasDiag(diag), *m, *n, *alpha, A, *lda, B, *ldb);
      return;
    }
  }
  blasOwnDtrsm(ctx, side, uplo, transa, diag, *m, *n, *alpha, A, *lda, B, *ldb);
}

void cdsyrk(UM_context* ctx, int uplo, int trans, const int* n, const int* k,
            const double* alpha, const double* A, const int* lda, const double* beta, double* C,
            const int* ldc) {
  if (*n == 0 || ((*alpha == 0.0 || *k == 0) && *beta == 1.0)) return;
  BlasTiming timing(ctx);
  const Backend be = backendOf(ctx);
  if (be != Backend::Own && blasCheckDsyrk(uplo, trans, *n, *k, *lda, *ldc) == 0) {
    if (be == Backend::Vendor) {
      cblas_dsyrk(CblasColMajor, vUplo(uplo), vTrans(trans), *n, *k, *alpha, A, *lda, *beta, C,
                  *ldc);
      return;
    }
    if (tableOf(ctx) != nullptr && tableOf(ctx)->dsyrk != nullptr) {
      tableOf(ctx)->dsyrk(kColMajor, cblasUplo(uplo), cblasTrans(trans), *n, *k, *alpha, A,
                          *lda, *beta, C, *ldc);
      return;
    }
  }
  blasOwnDsyrk(ctx, uplo, trans, *n, *k, *alpha, A, *lda, *beta, C, *ldc);
}
