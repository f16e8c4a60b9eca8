// Dense QR solver over the own LAPACK-form routines.
#include "linalg/qr_solver.h"

#include <cmath>
#include <cstdint>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/print.h"
#include "linalg/blas.h"
#include "linalg/lapack.h"

namespace {

constexpr double kOne = 1.0;
constexpr double kZero = 0.0;
constexpr int kIncOne = 1;

inline int imax(int a, int b) { return a > b ? a : b; }
inline int imin(int a, int b) { return a < b ? a : b; }

// The one temporary of a solve; freed on every way out.
class Scratch {
 public:
  Scratch(UM_context* ctx, int count) {
    // A request of zero still gets one double.
    ulm_malloc_double(ctx, &data_, static_cast<uint64_t>(imax(1, count)));
  }
  ~Scratch() { ulm_free_double(&data_); }
  // A copy would free the same block a second time.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  double* get() { return data_; }

 private:
  double* data_ = nullptr;
};

}  // namespace

// Factors A P = Q R with column pivoting. A is overwritten with R in its upper triangle and the
// reflectors below it, which the solves read together with tau, while Q receives the explicit m by
// m factor and so needs room for m columns of lda.
int QRfactor(UM_context* ctx, int m, int n, double* A, double* Q, int lda, double rankTol,
             int* jpvt, int* invPerm, double* tau, int* rank, double* work, int lwork) {
  // Every column is free to be pivoted.
  ciset(ctx, n, 0, jpvt, 1);
  int info = 0;
  cdgeqp3(ctx, &m, &n, A, &lda, jpvt, tau, work, &lwork, &info);
  if (info < 0) {
    if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "*** QR Jacobian factor failed with status %d\n", info);
    return info;
  }
  const int k = imin(m, n);
  const int64_t ld = lda;
  // Pivoting orders the diagonal of R by falling magnitude, so the first small entry ends the
  // count: 5, 2, 1e-12 with rankTol 1e-10 gives rank 2.
  int r = 0;
  // Leading diagonal entries above the tolerance; a NaN counts as above.
  while (r < k && !(std::fabs(A[r + r * ld]) <= rankTol)) ++r;
  *rank = r;
  if (ctx->debug == opt::debug::Problem && r < k) {
    ulm_printf(ctx, "Jacobian matrix is rank deficient: numRows=%d, numCols=%d rank=%d, rankTol=%e\n",
               m, n, r, rankTol);
  }
  // Q starts as the reflectors of the first k columns.
  if (static_cast<int64_t>(m) * k <= 2147483647) {
    cdcopy(ctx, m * k, A, 1, Q, 1);
  } else {
    // m * k would not fit an int here, so the columns are copied one by one, with 64-bit offsets.
    for (int j = 0; j < k; ++j) cdcopy(ctx, m, A + j * ld, 1, Q + j * ld, 1);
  }
  // All m columns are formed from only k reflectors, because QRprojection needs those beyond the
  // rank.
  cdorgqr(ctx, &m, &m, &k, Q, &lda, tau, work, &lwork, &info);
  // jpvt counts from 1 and invPerm from 0: jpvt = {3, 1, 2} gives invPerm = {1, 2, 0}.
  for (int j = 0; j < n; ++j) invPerm[jpvt[j] - 1] = j;
  return info;
}

int QRleastSquaresSolve(UM_context* ctx, int m, int n, int r, double* A, int lda, const int* jpvt,
                        const double* tau, double* work, int lwork, const double* b, double* x) {
  // t takes b of length m and later the solution of length n, hence the larger of the two.
  Scratch scratch(ctx, imax(m, n));
  double* t = scratch.get();
  cdcopy(ctx, m, b, 1, t, 1);
  const int k = imin(m, n);
  const int one = 1;
  const int ldt = imax(1, m);
  int info = 0;
  // Applies Q^T to b through the reflectors kept in A, so the explicit Q is not needed.
  cdormqr(ctx, ULM_BLAS_LEFT, ULM_BLAS_TRANS, &m, &one, &k, A, &lda, tau, t, &ldt, work, &lwork,
          &info);
  if (info < 0) {
    if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "QR LS solve failed with status %d\n", info);
    return info;
  }
  cdtrsm(ctx, ULM_BLAS_LEFT, ULM_BLAS_UPPER, ULM_BLAS_NOTRANS, ULM_BLAS_NONUNIT, &r, &one, &kOne,
         A, &lda, t, &lda);
  // Columns beyond the rank get zero; without this the leftover entries of Q^T b would end up in
  // x.
  for (int j = r; j < n; ++j) t[j] = 0.0;
  for (int j = 0; j < n; ++j) x[jpvt[j] - 1] = t[j];
  return info;
}

// Solves A^T x = b, with b of length n and x of length m. As x is built from the first r columns
// of Q alone, it is the solution of least norm when the system is consistent.
int QRminNormSolve(UM_context* ctx, int m, int n, int r, const double* A, const double* Q,
                   int lda, const int* invPerm, const double* /*tau*/, double* /*work*/,
                   int /*lwork*/, const double* b, double* x) {
  if (n == 0) {
    cdset(ctx, m, x, 1, 0.0);
    return 0;
  }
  Scratch scratch(ctx, imax(m, n));
  double* t = scratch.get();
  // Puts b into pivoted order, to match the columns of R.
  for (int j = 0; j < n; ++j) t[invPerm[j]] = b[j];
  const int one = 1;
  cdtrsm(ctx, ULM_BLAS_LEFT, ULM_BLAS_UPPER, ULM_BLAS_TRANS, ULM_BLAS_NONUNIT, &r, &one, &kOne, A,
         &lda, t, &lda);
  // Clears what is left of b past the rank, so those columns of Q add nothing to the product
  // below.
  for (int j = r; j < n; ++j) t[j] = 0.0;
  cdset(ctx, m, x, 1, 0.0);
  const int p = imin(m, n);
  cdgemv(ctx, ULM_BLAS_NOTRANS, &m, &p, &kOne, Q, &lda, t, &kIncOne, &kZero, x, &kIncOne);
  return 0;
}

void QRprojection(UM_context* ctx, int m, int /*n*/, int r, const double* /*A*/, const double* Q,
                  int lda, const int* /*invPerm*/, const double* /*tau*/, double* /*work*/,
                  int /*lwork*/, const double* v, double* w) {
  Scratch scratch(ctx, m);
  double* t = scratch.get();
  // The last m - r columns of Q span the complement of the range of A, and w = Q2 (Q2^T v)
  // projects onto it. At r = m nothing is left and w is zero.
  const int f = imax(0, m - r);
  if (f == 0) {
    cdset(ctx, m, w, 1, 0.0);
    return;
  }
  const double* q2 = Q + static_cast<int64_t>(r) * lda;
  cdgemv(ctx, ULM_BLAS_TRANS, &m, &f, &kOne, q2, &lda, v, &kIncOne, &kZero, t, &kIncOne);
  cdgemv(ctx, ULM_BLAS_NOTRANS, &m, &f, &kOne, q2, &lda, t, &kIncOne, &kZero, w, &kIncOne);
}

// Solves R^T R x = b with two triangular solves on the leading r by r block, without using Q. No
// permutation is applied, so b and x are both in pivoted column order.
void QRATASolve(UM_context* ctx, int m, int n, int r, const double* A, int lda, const double* b,
                double* x) {
  const int len = imax(m, n);
  Scratch scratch(ctx, len);
  double* t = scratch.get();
  cdcopy(ctx, n, b, 1, t, 1);
  const int one = 1;
  cdtrsm(ctx, ULM_BLAS_LEFT, ULM_BLAS_UPPER, ULM_BLAS_TRANS, ULM_BLAS_NONUNIT, &r, &one, &kOne, A,
         &lda, t, &lda);
  for (int j = r; j < len; ++j) t[j] = 0.0;
  cdtrsm(ctx, ULM_BLAS_LEFT, ULM_BLAS_UPPER, ULM_BLAS_NOTRANS, ULM_BLAS_NONUNIT, &r, &one, &kOne,
         A, &lda, t, &lda);
  cdcopy(ctx, r, t, 1, x, 1);
  for (int j = r; j < n; ++j) x[j] = 0.0;
}

// Only context and status are set here; the block is raw storage that the caller owns until
// QRdestruct.
QRrecord* QRconstruct(UM_context* ctx) {
  void* block = nullptr;
  ulm_malloc(ctx, &block, sizeof(QRrecord));
  auto* record = static_cast<QRrecord*>(block);
  record->context = ctx;
  record->status = 0;
  return record;
}

void QRdestruct(QRrecord** record) {
  if (record == nullptr || *record == nullptr) return;
  ulm_free_any(record);
}
