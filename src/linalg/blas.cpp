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

#include "core/array_utils.h"
#include "linalg/blas_kernels.h"

namespace {

// Where one wrapper call runs. Table stands for a library opened at run time, whose routines are
// reached through the context's pointer table. It can still end in the own loops, call by call,
// when the table or the entry is null.
enum class Backend { Own, Vendor, Table };

// Nothing but the own loops runs until the back end is set up.
inline Backend backendOf(const UM_context* ctx) {
  // The loaded flag is tested as well as the option because the effective option may already name
  // an external back end before the set-up has run. endContextBlas clears the flag, so calls made
  // after it come back to the own loops too.
  if (ctx->eff.blasoption == opt::blasoption::Ulmora || ctx->blasLoaded == 0) return Backend::Own;
  if (ctx->eff.blasoption == opt::blasoption::Intel || ctx->eff.blasoption == opt::blasoption::Apple)
    return Backend::Vendor;
  // Any remaining option value lands here, even if the set-up made no table for it. dispatch tests
  // the table pointer for null before use, so such a context ends in the own loops.
  return Backend::Table;
}

// The context keeps the table as an untyped pointer, so this is the one place where it gets its
// type back. The result may be null and must be tested before an entry is read.
inline const BlasRoutineTable* tableOf(const UM_context* ctx) {
  return static_cast<const BlasRoutineTable*>(ctx->blasRoutineTable);
}

// The one choice of back end for a call: the vendor CBLAS, or the loaded
// table's routine when it has the entry, else the own loop. A call the
// argument check refuses (accepted() false; not asked of the own back end)
// runs the own loop, which reports it.
template <class Entry, class Accepted, class Vendor, class Table, class Own>
inline auto dispatch(const UM_context* ctx, Entry BlasRoutineTable::*entry, Accepted accepted, Vendor vendor,
                     Table table, Own own) -> decltype(own()) {
  // The callables are lambdas that capture the wrapper's arguments, so exactly one of them runs
  // and the others cost nothing. All must return what own returns: void for most routines, double
  // for the sums and norms.
  const Backend be = backendOf(ctx);
  // The order of the test matters: with the own back end accepted() is never evaluated, so
  // arguments are not checked here and then again by the own loop. When it yields false, control
  // falls through both external branches to own() below.
  if (be != Backend::Own && accepted()) {
    if (be == Backend::Vendor) return vendor();
    // The entry is tested for each call because loadDynFnPtrs accepts an incomplete library. For
    // example, with dgemm found and dsyrk missing, cdgemm uses the library while cdsyrk runs the
    // own loop in the same solve.
    if (tableOf(ctx) != nullptr && tableOf(ctx)->*entry != nullptr) return table(tableOf(ctx)->*entry);
  }
  return own();
}

// Acceptance test of the level-1 wrappers with 32-bit counts: they have no option codes or leading
// dimensions to check, and their quick returns have already dropped counts below 1.
inline bool always() { return true; }

// CBLAS values of the option codes (only called on codes already checked).
constexpr int kColMajor = 102;
// The storage-order codes are plain integers for the table's routines, whose signatures take int.
// The vendor calls use the CBLAS enumerators instead.
constexpr int kRowMajor = 101;
// Codes 2 and 3 both become 112, plain transpose, since conjugation changes nothing for real data.
// A code outside 1 to 3 would also become 112, which is why accepted() has to run first.
inline int cblasTrans(int code) { return code == 1 ? 111 : 112; }
inline int cblasUplo(int code) { return code == 1 ? 121 : 122; }
// The numbering runs the other way from the neighbouring options: unit is 1 here but 132 in CBLAS,
// the higher of the pair, and non-unit is 2 here but 131. Swapping them would make a solve ignore
// or wrongly use the stored diagonal.
inline int cblasDiag(int code) { return code == 1 ? 132 : 131; }
inline int cblasSide(int code) { return code == 1 ? 141 : 142; }

// The vendor prototypes take enumeration types, so these four wrap the integer conversions above.
// Both external back ends therefore receive the same numeric codes.
inline CBLAS_TRANSPOSE vTrans(int code) { return static_cast<CBLAS_TRANSPOSE>(cblasTrans(code)); }
inline CBLAS_UPLO vUplo(int code) { return static_cast<CBLAS_UPLO>(cblasUplo(code)); }
inline CBLAS_DIAG vDiag(int code) { return static_cast<CBLAS_DIAG>(cblasDiag(code)); }
inline CBLAS_SIDE vSide(int code) { return static_cast<CBLAS_SIDE>(cblasSide(code)); }

}  // namespace

// ---------------------------------------------------------------- level 1 --

double cdasum(UM_context* ctx, int n, const double* x, int incx) {
  // Returning before the timing object is built keeps empty calls out of the debug timing. A
  // stride below 1 counts as an empty vector, giving 0.
  if (n < 1 || incx < 1) return 0.0;
  // The object must be named so that it lives until the function returns and spans the back-end
  // call. An unnamed temporary would end on this line.
  BlasDebugScope timing(ctx);
  return dispatch(
      ctx, &BlasRoutineTable::dasum, always, [&] { return cblas_dasum(n, x, incx); },
      [&](UmDasumFn f) { return f(n, x, incx); }, [&] { return blasOwnDasum(n, x, incx); });
}

void cdaxpy(UM_context* ctx, int n, const double* x, int incx, double* y, int incy,
            double alpha) {
  // With alpha 0 the update leaves y as it is, so x is not read at all. Strides are not tested,
  // because with two vectors BLAS gives a negative stride a meaning: the vector is walked from its
  // far end.
  if (n < 1 || alpha == 0.0) return;
  BlasDebugScope timing(ctx);
  // alpha is the last argument of this wrapper but the second one of every back end, so the
  // lambdas reorder it.
  dispatch(
      ctx, &BlasRoutineTable::daxpy, always, [&] { cblas_daxpy(n, alpha, x, incx, y, incy); },
      [&](UmDaxpyFn f) { f(n, alpha, x, incx, y, incy); }, [&] { blasOwnDaxpy(n, alpha, x, incx, y, incy); });
}

void cdcopy(UM_context* ctx, int n, const double* x, int incx, double* y, int incy) {
  if (n < 1) return;
  BlasDebugScope timing(ctx);
  dispatch(
      ctx, &BlasRoutineTable::dcopy, always, [&] { cblas_dcopy(n, x, incx, y, incy); },
      [&](UmDcopyFn f) { f(n, x, incx, y, incy); }, [&] { blasOwnDcopy(n, x, incx, y, incy); });
}

namespace {

// 64-bit counts: the back ends take 32-bit ones, so a longer copy runs the
// strided loop.
void copyDoubles64(UM_context* ctx, nnzint n, const double* x, int incx, double* y, int incy) {
  // Shared by both 64-bit copy wrappers, which differ only in the integer type of their count.
  if (n < 1) return;
  BlasDebugScope timing(ctx);
  const auto own = [&] { stridedCopy(n, x, incx, y, incy); };
  // dispatch reads the option and the loaded flag through the context, so a null one has to branch
  // off before it and goes straight to the strided loop.
  if (ctx == nullptr) {
    own();
    return;
  }
  // The acceptance test here guards the narrowing casts to int below: they are evaluated only
  // after n < INT_MAX holds. A count of 3,000,000,000 is refused and runs the strided loop with
  // its full 64-bit count.
  dispatch(
      ctx, &BlasRoutineTable::dcopy, [&] { return n < INT_MAX; },
      [&] { cblas_dcopy(static_cast<int>(n), x, incx, y, incy); },
      [&](UmDcopyFn f) { f(static_cast<int>(n), x, incx, y, incy); }, own);
}

}  // namespace

void cdcopy_nnzint(UM_context* ctx, nnzint n, const double* x, int incx, double* y, int incy) {
  copyDoubles64(ctx, n, x, incx, y, incy);
}

void cdcopy_hslint(UM_context* ctx, hslint n, const double* x, int incx, double* y, int incy) {
  copyDoubles64(ctx, n, x, incx, y, incy);
}

double cddot(UM_context* ctx, int n, const double* x, int incx, const double* y, int incy) {
  // An empty product is 0. The result can differ in its last digits between back ends, since each
  // may add the terms in its own order.
  if (n < 1) return 0.0;
  BlasDebugScope timing(ctx);
  return dispatch(
      ctx, &BlasRoutineTable::ddot, always, [&] { return cblas_ddot(n, x, incx, y, incy); },
      [&](UmDdotFn f) { return f(n, x, incx, y, incy); }, [&] { return blasOwnDdot(n, x, incx, y, incy); });
}

double cdnrm2(UM_context* ctx, int n, const double* x, int incx) {
  if (n < 1 || incx < 1) return 0.0;
  BlasDebugScope timing(ctx);
  return dispatch(
      ctx, &BlasRoutineTable::dnrm2, always, [&] { return cblas_dnrm2(n, x, incx); },
      [&](UmDnrm2Fn f) { return f(n, x, incx); }, [&] { return blasOwnDnrm2(n, x, incx); });
}

void cdscal(UM_context* ctx, int n, double* x, int incx, double alpha) {
  if (n < 1 || incx < 1) return;
  BlasDebugScope timing(ctx);
  dispatch(
      ctx, &BlasRoutineTable::dscal, always, [&] { cblas_dscal(n, alpha, x, incx); },
      [&](UmDscalFn f) { f(n, alpha, x, incx); }, [&] { blasOwnDscal(n, alpha, x, incx); });
}

// The vendor CBLAS takes 32-bit counts: a longer vector is scaled in pieces
// of at most chunk elements rather than with a truncated count.
void blasVendorDscalChunked(nnzint n, double alpha, double* x, int incx, nnzint chunk) {
  // With n = 5,000,000,000 and chunk = 2,147,483,647 the passes scale 2,147,483,647, 2,147,483,647
  // and 705,032,706 elements. chunk must be at least 1, or done would never advance, and at most
  // INT_MAX for the cast to hold.
  nnzint done = 0;
  while (done < n) {
    const nnzint len = n - done < chunk ? n - done : chunk;
    // The offset counts elements times the stride, so with incx 2 and 10 elements done the next
    // piece starts at x + 20.
    cblas_dscal(static_cast<int>(len), alpha, x + done * incx, incx);
    done += len;
  }
}

void cdscal_nnzint(UM_context* ctx, nnzint n, double* x, int incx, double alpha) {
  if (n < 1 || incx < 1) return;
  BlasDebugScope timing(ctx);
  // The acceptance test is always true although n may exceed 32 bits, because each branch deals
  // with long counts itself: the vendor call is split into pieces and the table's falls back to
  // the own loop.
  dispatch(
      ctx, &BlasRoutineTable::dscal, always, [&] { blasVendorDscalChunked(n, alpha, x, incx, INT_MAX); },
      [&](UmDscalFn f) {
        // The table's routine takes a 32-bit count.
        if (n < INT_MAX)
          f(static_cast<int>(n), alpha, x, incx);
        else
          blasOwnDscal(n, alpha, x, incx);
      },
      [&] { blasOwnDscal(n, alpha, x, incx); });
}

void cdswap(UM_context* ctx, int n, double* x, int incx, double* y, int incy) {
  if (n < 1) return;
  BlasDebugScope timing(ctx);
  dispatch(
      ctx, &BlasRoutineTable::dswap, always, [&] { cblas_dswap(n, x, incx, y, incy); },
      [&](UmDswapFn f) { f(n, x, incx, y, incy); }, [&] { blasOwnDswap(n, x, incx, y, incy); });
}

int cidamax(UM_context* ctx, int n, const double* x, int incx) {
  // One entry has its maximum at position 0, so no search is needed. An empty vector or a stride
  // below 1 also gives 0, so the caller must know that the vector has entries before using the
  // index.
  if (n < 2 || incx < 1) return 0;
  BlasDebugScope timing(ctx);
  // This bypasses dispatch, so the position, including the choice among equal magnitudes, does not
  // depend on blasoption.
  return blasOwnIdamax(n, x, incx);
}

// ---------------------------------------------------------------- level 2 --

void cdgemv(UM_context* ctx, int trans, const int* m, const int* n, const double* alpha,
            const double* A, const int* lda, const double* x, const int* incx,
            const double* beta, double* y, const int* incy) {
  // Only exact zeros leave here; a negative size goes on to the argument check and is reported.
  // With alpha 0 and beta other than 1 the call must still run, because y has to be scaled by
  // beta. A quick return also skips the check, so bad codes go unreported then.
  if (*m == 0 || *n == 0 || (*alpha == 0.0 && *beta == 1.0)) return;
  BlasDebugScope timing(ctx);
  dispatch(
      ctx, &BlasRoutineTable::dgemv, [&] { return blasCheckDgemv(trans, *m, *n, *lda, *incx, *incy) == 0; },
      [&] { cblas_dgemv(CblasColMajor, vTrans(trans), *m, *n, *alpha, A, *lda, x, *incx, *beta, y, *incy); },
      [&](UmDgemvFn f) { f(kColMajor, cblasTrans(trans), *m, *n, *alpha, A, *lda, x, *incx, *beta, y, *incy); },
      [&] { blasOwnDgemv(ctx, trans, *m, *n, *alpha, A, *lda, x, *incx, *beta, y, *incy); });
}

// Two leading dimensions arrive: ldaChecked goes only into the argument check, while lda is the
// real distance between rows. For m = 3, n = 5, lda = 4 the external libraries are passed over and
// the own loop gets the call.
void cdgemv_rowwise(UM_context* ctx, int trans, int m, int n, const double* A, int ldaChecked,
                    double alpha, double beta, int lda, const double* x, int incx, double* y,
                    int incy) {
  if (m == 0 || n == 0 || (alpha == 0.0 && beta == 1.0)) return;
  BlasDebugScope timing(ctx);
  // A row-major library call also needs a row stride of at least n.
  dispatch(
      ctx, &BlasRoutineTable::dgemv,
      [&] { return blasCheckDgemvRowwise(trans, m, n, ldaChecked, incx, incy) == 0 && lda >= (n > 1 ? n : 1); },
      [&] { cblas_dgemv(CblasRowMajor, vTrans(trans), m, n, alpha, A, lda, x, incx, beta, y, incy); },
      [&](UmDgemvFn f) { f(kRowMajor, cblasTrans(trans), m, n, alpha, A, lda, x, incx, beta, y, incy); },
      [&] { blasOwnDgemvRowwise(ctx, trans, m, n, A, ldaChecked, alpha, beta, lda, x, incx, y, incy); });
}

void cdtpsv(UM_context* ctx, int uplo, int trans, int diag, const int* n, const double* AP,
            double* x, const int* incx) {
  // The solve overwrites x, which holds the right-hand side on entry. AP is a packed triangle of
  // n(n+1)/2 entries, so there is no leading dimension to check.
  if (*n == 0) return;
  BlasDebugScope timing(ctx);
  dispatch(
      ctx, &BlasRoutineTable::dtpsv, [&] { return blasCheckDtpsv(uplo, trans, diag, *n, *incx) == 0; },
      [&] { cblas_dtpsv(CblasColMajor, vUplo(uplo), vTrans(trans), vDiag(diag), *n, AP, x, *incx); },
      [&](UmDtpsvFn f) { f(kColMajor, cblasUplo(uplo), cblasTrans(trans), cblasDiag(diag), *n, AP, x, *incx); },
      [&] { blasOwnDtpsv(ctx, uplo, trans, diag, *n, AP, x, *incx); });
}

void cdtrmv(UM_context* ctx, int uplo, int trans, int diag, const int* n, const double* A,
            const int* lda, double* x, const int* incx) {
  if (*n == 0) return;
  BlasDebugScope timing(ctx);
  dispatch(
      ctx, &BlasRoutineTable::dtrmv, [&] { return blasCheckDtrmv(uplo, trans, diag, *n, *lda, *incx) == 0; },
      [&] { cblas_dtrmv(CblasColMajor, vUplo(uplo), vTrans(trans), vDiag(diag), *n, A, *lda, x, *incx); },
      [&](UmDtrmvFn f) { f(kColMajor, cblasUplo(uplo), cblasTrans(trans), cblasDiag(diag), *n, A, *lda, x, *incx); },
      [&] { blasOwnDtrmv(ctx, uplo, trans, diag, *n, A, *lda, x, *incx); });
}

void cdger(UM_context* ctx, const int* m, const int* n, const double* alpha, const double* x,
           const int* incx, const double* y, const int* incy, double* A, const int* lda) {
  // With alpha 0 the rank-one update adds nothing, so A stays untouched and the vectors are not
  // read.
  if (*m == 0 || *n == 0 || *alpha == 0.0) return;
  BlasDebugScope timing(ctx);
  dispatch(
      ctx, &BlasRoutineTable::dger, [&] { return blasCheckDger(*m, *n, *incx, *incy, *lda) == 0; },
      [&] { cblas_dger(CblasColMajor, *m, *n, *alpha, x, *incx, y, *incy, A, *lda); },
      [&](UmDgerFn f) { f(kColMajor, *m, *n, *alpha, x, *incx, y, *incy, A, *lda); },
      [&] { blasOwnDger(ctx, *m, *n, *alpha, x, *incx, y, *incy, A, *lda); });
}

void cdspmv(UM_context* ctx, int uplo, const int* n, const double* alpha, const double* AP,
            const double* x, const int* incx, const double* beta, double* y, const int* incy) {
  if (*n == 0 || (*alpha == 0.0 && *beta == 1.0)) return;
  BlasDebugScope timing(ctx);
  dispatch(
      ctx, &BlasRoutineTable::dspmv, [&] { return blasCheckDspmv(uplo, *n, *incx, *incy) == 0; },
      [&] { cblas_dspmv(CblasColMajor, vUplo(uplo), *n, *alpha, AP, x, *incx, *beta, y, *incy); },
      [&](UmDspmvFn f) { f(kColMajor, cblasUplo(uplo), *n, *alpha, AP, x, *incx, *beta, y, *incy); },
      [&] { blasOwnDspmv(ctx, uplo, *n, *alpha, AP, x, *incx, *beta, y, *incy); });
}

void cdsbmv(UM_context* ctx, int uplo, const int* n, const int* k, const double* alpha,
            const double* A, const int* lda, const double* x, const int* incx,
            const double* beta, double* y, const int* incy) {
  // Only the diagonal and k neighbouring diagonals are stored, k + 1 entries per column. With k =
  // 0 and lda = 1 the matrix is a plain vector a, and the result is y[i] = alpha*a[i]*x[i] +
  // beta*y[i].
  if (*n == 0 || (*alpha == 0.0 && *beta == 1.0)) return;
  BlasDebugScope timing(ctx);
  dispatch(
      ctx, &BlasRoutineTable::dsbmv, [&] { return blasCheckDsbmv(uplo, *n, *k, *lda, *incx, *incy) == 0; },
      [&] { cblas_dsbmv(CblasColMajor, vUplo(uplo), *n, *k, *alpha, A, *lda, x, *incx, *beta, y, *incy); },
      [&](UmDsbmvFn f) { f(kColMajor, cblasUplo(uplo), *n, *k, *alpha, A, *lda, x, *incx, *beta, y, *incy); },
      [&] { blasOwnDsbmv(ctx, uplo, *n, *k, *alpha, A, *lda, x, *incx, *beta, y, *incy); });
}

// ---------------------------------------------------------------- level 3 --

void cdgemm(UM_context* ctx, int transa, int transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* A, const int* lda, const double* B,
            const int* ldb, const double* beta, double* C, const int* ldc) {
  // k = 0 means an empty product, which acts like alpha 0: nothing is added to C. The call may be
  // skipped only if beta is 1 too; with k = 0 and beta = 0.5 every entry of C must still be
  // halved.
  if (*m == 0 || *n == 0 || ((*alpha == 0.0 || *k == 0) && *beta == 1.0)) return;
  BlasDebugScope timing(ctx);
  dispatch(
      ctx, &BlasRoutineTable::dgemm, [&] { return blasCheckDgemm(transa, transb, *m, *n, *k, *lda, *ldb, *ldc) == 0; },
      [&] {
        cblas_dgemm(CblasColMajor, vTrans(transa), vTrans(transb), *m, *n, *k, *alpha, A, *lda, B, *ldb, *beta, C,
                    *ldc);
      },
      [&](UmDgemmFn f) {
        f(kColMajor, cblasTrans(transa), cblasTrans(transb), *m, *n, *k, *alpha, A, *lda, B, *ldb, *beta, C, *ldc);
      },
      [&] { blasOwnDgemm(ctx, transa, transb, *m, *n, *k, *alpha, A, *lda, B, *ldb, *beta, C, *ldc); });
}

namespace {

// dtrmm and dtrsm take the same arguments on every back end.
using VendorTriangularFn = decltype(&cblas_dtrsm);
using OwnTriangularFn = decltype(&blasOwnDtrsm);

// entry, vendor and own must name the same routine. Their types are alike for dtrmm and dtrsm, so
// a mixed set would compile and give a product on one back end and a solve on another.
void triangularMatrixCall(UM_context* ctx, UmDtrsmFn BlasRoutineTable::*entry, VendorTriangularFn vendor,
                          OwnTriangularFn own, int side, int uplo, int transa, int diag, const int* m, const int* n,
                          const double* alpha, const double* A, const int* lda, double* B, const int* ldb) {
  // There is no shortcut for alpha 0, unlike in the other level-3 wrappers: B is both input and
  // result, and alpha 0 has to set it to zero rather than leave it.
  if (*m == 0 || *n == 0) return;
  BlasDebugScope timing(ctx);
  dispatch(
      ctx, entry, [&] { return blasCheckDtrxm(side, uplo, transa, diag, *m, *n, *lda, *ldb) == 0; },
      [&] {
        vendor(CblasColMajor, vSide(side), vUplo(uplo), vTrans(transa), vDiag(diag), *m, *n, *alpha, A, *lda, B, *ldb);
      },
      [&](UmDtrsmFn f) {
        f(kColMajor, cblasSide(side), cblasUplo(uplo), cblasTrans(transa), cblasDiag(diag), *m, *n, *alpha, A, *lda, B,
          *ldb);
      },
      [&] { own(ctx, side, uplo, transa, diag, *m, *n, *alpha, A, *lda, B, *ldb); });
}

}  // namespace

void cdtrmm(UM_context* ctx, int side, int uplo, int transa, int diag, const int* m, const int* n, const double* alpha,
            const double* A, const int* lda, double* B, const int* ldb) {
  triangularMatrixCall(ctx, &BlasRoutineTable::dtrmm, &cblas_dtrmm, &blasOwnDtrmm, side, uplo, transa, diag, m, n,
                       alpha, A, lda, B, ldb);
}

void cdtrsm(UM_context* ctx, int side, int uplo, int transa, int diag, const int* m,
            const int* n, const double* alpha, const double* A, const int* lda, double* B,
            const int* ldb) {
  triangularMatrixCall(ctx, &BlasRoutineTable::dtrsm, &cblas_dtrsm, &blasOwnDtrsm, side, uplo, transa, diag, m, n,
                       alpha, A, lda, B, ldb);
}

void cdsyrk(UM_context* ctx, int uplo, int trans, const int* n, const int* k,
            const double* alpha, const double* A, const int* lda, const double* beta, double* C,
            const int* ldc) {
  // Same reasoning as in cdgemm, with k the inner dimension of A times its transpose. Only the
  // triangle of C named by uplo is updated; callers that need the full symmetric matrix must
  // mirror it themselves.
  if (*n == 0 || ((*alpha == 0.0 || *k == 0) && *beta == 1.0)) return;
  BlasDebugScope timing(ctx);
  dispatch(
      ctx, &BlasRoutineTable::dsyrk, [&] { return blasCheckDsyrk(uplo, trans, *n, *k, *lda, *ldc) == 0; },
      [&] { cblas_dsyrk(CblasColMajor, vUplo(uplo), vTrans(trans), *n, *k, *alpha, A, *lda, *beta, C, *ldc); },
      [&](UmDsyrkFn f) { f(kColMajor, cblasUplo(uplo), cblasTrans(trans), *n, *k, *alpha, A, *lda, *beta, C, *ldc); },
      [&] { blasOwnDsyrk(ctx, uplo, trans, *n, *k, *alpha, A, *lda, *beta, C, *ldc); });
}
