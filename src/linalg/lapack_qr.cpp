// Householder QR: reflectors, blocked and column-pivoted factorisation, and
// forming and applying the orthogonal factor. Indices in the comments are
// 1-based as in the LAPACK routines these mirror.
#include <cmath>
#include <cstdint>

#include "core/array_utils.h"
#include "linalg/blas.h"
#include "linalg/lapack.h"

namespace {

// Reflector generation: 1e-308 / 2^-52 and its reciprocal.
constexpr double kSmlnum = 4.5035996273704956e-293;
// Scaling up by this value and down by kSmlnum cancel out, which lets cdlarfp lift a tiny column
// and bring beta back afterwards.
constexpr double kBignum = 2.220446049250313e292;
// Column-norm downdating of pivoted QR: sqrt(2^-52).
constexpr double kTol3z = 1.4901161193847656e-8;

// Block sizes and crossover points (fixed, not tunable).
constexpr int kNb = 32;
// Smallest block width for which the blocked paths of cdgeqrf, cdorgqr and cdgeqp3 are still used
// when the workspace forces a narrower block.
constexpr int kNbMin = 2;
// Crossover: these routines block only when more than 128 reflectors are involved, and they leave
// the last stretch to unblocked code.
constexpr int kNx = 128;
// Equal to kNb, so any narrowing of the block for lack of workspace sends cdormqr to cdorm2r.
constexpr int kOrmqrNbMin = 32;
// Leading dimension of the local triangular factor in cdormqr; together with kOrmqrNbMax it makes
// an array of 65 x 64 doubles on the stack.
constexpr int kOrmqrLdt = 65;
constexpr int kOrmqrNbMax = 64;

constexpr double kOne = 1.0;
constexpr double kMinusOne = -1.0;
constexpr double kZero = 0.0;
constexpr int kIncOne = 1;

inline int imax(int a, int b) { return a > b ? a : b; }
inline int imin(int a, int b) { return a < b ? a : b; }

// Pointer to entry (i, j), 1-based, of a column-major matrix.
inline double* at(double* a, int64_t ld, int i, int j) { return a + (i - 1) + (j - 1) * ld; }
inline const double* at(const double* a, int64_t ld, int i, int j) {
  return a + (i - 1) + (j - 1) * ld;
}

// sqrt(a^2 + b^2) without overflow; no NaN test.
double safeHypot(double a, double b) {
  const double xa = std::fabs(a), ya = std::fabs(b);
  const double w = xa > ya ? xa : ya;
  const double z = xa > ya ? ya : xa;
  // Returning here also avoids 0/0 when both arguments are zero. For 3 and 4 the ratio is 0.75,
  // the root 1.25 and the result 5.
  if (z == 0.0) return w;
  const double r = z / w;
  return w * std::sqrt(1.0 + r * r);
}

// Unblocked QR of an r x c block (the inner factorisation of cdgeqrf).
void geqr2(UM_context* ctx, int r, int c, double* a, int lda, double* tau, double* work) {
  if (r < 0 || c < 0 || lda < imax(1, r)) return;
  const int64_t ld = lda;
  const int k = imin(r, c);
  for (int i = 1; i <= k; ++i) {
    const int len = r - i + 1;
    // In the last row nothing lies below the diagonal; imin keeps the address of the empty
    // remainder within the block.
    cdlarfp(ctx, &len, at(a, ld, i, i), at(a, ld, imin(i + 1, r), i), &kIncOne, &tau[i - 1]);
    if (i < c) {
      double* aii = at(a, ld, i, i);
      // The leading 1 of the reflector is not stored, since its slot holds the diagonal entry of
      // R. It is put in for the length of the cdlarf call and R is restored afterwards.
      const double saved = *aii;
      *aii = 1.0;
      const int cols = c - i;
      cdlarf(ctx, ULM_BLAS_LEFT, &len, &cols, aii, &kIncOne, &tau[i - 1], at(a, ld, i, i + 1),
             &lda, work);
      *aii = saved;
    }
  }
}

}  // namespace

int ciladlr(const int* m, const int* n, const double* a, const int* lda) {
  const int M = *m, N = *n;
  if (M == 0) return M;
  if (N <= 0) return 0;
  const int64_t ld = *lda;
  // A non-zero in either bottom corner settles the answer without a scan, which is cheap to test
  // and common for dense data.
  if (*at(a, ld, M, 1) != 0.0 || *at(a, ld, M, N) != 0.0) return M;
  int result = 0;
  for (int j = 1; j <= N; ++j) {
    // Scans column j upwards from the bottom; the largest row found over the columns is the
    // result, and 0 means the matrix is entirely zero.
    int i = M;
    while (i >= 1 && *at(a, ld, i, j) == 0.0) --i;
    result = imax(result, i);
  }
  return result;
}

int ciladlc(const int* m, const int* n, const double* a, const int* lda) {
  const int M = *m, N = *n;
  if (N == 0) return N;
  if (M <= 0) return 0;
  const int64_t ld = *lda;
  if (*at(a, ld, 1, N) != 0.0 || *at(a, ld, M, N) != 0.0) return N;
  // Columns are scanned from the right, so the first one holding a non-zero is the answer and the
  // search can stop there.
  for (int j = N; j >= 1; --j) {
    for (int i = 1; i <= M; ++i) {
      if (*at(a, ld, i, j) != 0.0) return j;
    }
  }
  return 0;
}

void cdlarfp(UM_context* ctx, const int* n, double* alpha, double* x, const int* incx,
             double* tau) {
  const int N = *n;
  // An empty vector gives tau = 0, which cdlarf treats as the identity.
  if (N <= 0) {
    *tau = 0.0;
    return;
  }
  const int nm1 = N - 1;
  const int inc = *incx;
  double xnorm = cdnrm2(ctx, nm1, x, inc);
  if (xnorm == 0.0) {
    // Nothing needs eliminating below alpha. A non-negative alpha is already the wanted beta, so H
    // stays the identity.
    if (*alpha >= 0.0) {
      *tau = 0.0;
    } else {
      // H = -I would leave a negative beta: reflect through 2 instead.
      *tau = 2.0;
      const int64_t step = inc < 0 ? -static_cast<int64_t>(inc) : inc;
      for (int64_t j = 0; j < nm1; ++j) x[j * step] = 0.0;
      *alpha = -*alpha;
    }
    return;
  }
  // Beta takes the sign of alpha so that the sum alpha + beta below adds two numbers of equal sign
  // and loses no digits to cancellation.
  double beta = std::copysign(safeHypot(*alpha, xnorm), *alpha);
  int knt = 0;
  if (std::fabs(beta) < kSmlnum) {
    // Tiny column: rescale until beta is representable with full accuracy.
    do {
      ++knt;
      cdscal(ctx, nm1, x, inc, kBignum);
      beta *= kBignum;
      *alpha *= kBignum;
    } while (std::fabs(beta) < kSmlnum);
    // The norm and beta are formed again from the scaled vector, since the values computed from
    // the tiny entries may be inaccurate.
    xnorm = cdnrm2(ctx, nm1, x, inc);
    beta = std::copysign(safeHypot(*alpha, xnorm), *alpha);
  }
  *alpha += beta;
  // Both branches end with beta > 0. For alpha = 3 and x = 4, beta is 5, tau = 2/5 = 0.4 and x
  // becomes 4/(-2) = -2. For alpha = -3, tau = 8/5 = 1.6 and x becomes 4/(-8) = -0.5. The positive
  // case uses xnorm^2 / (alpha + beta) in place of the cancelling difference beta - alpha.
  if (beta < 0.0) {
    beta = -beta;
    *tau = -*alpha / beta;
  } else {
    *alpha = xnorm * (xnorm / *alpha);
    *tau = *alpha / beta;
    *alpha = -*alpha;
  }
  cdscal(ctx, nm1, x, inc, 1.0 / *alpha);
  // Only beta carries the scaling: tau and the stored vector are ratios and do not change with it.
  for (int j = 0; j < knt; ++j) beta *= kSmlnum;
  *alpha = beta;
}

void cdlarf(UM_context* ctx, int side, const int* m, const int* n, const double* v,
            const int* incv, const double* tau, double* c, const int* ldc, double* work) {
  const bool left = side == ULM_BLAS_LEFT;
  int lastv = 0, lastc = 0;
  // With tau = 0 the transformation is the identity; lastv stays 0 and the routine returns without
  // touching c.
  if (*tau != 0.0) {
    lastv = left ? *m : *n;
    const int inc = *incv;
    // Index of the last logical element of v. For a negative increment the BLAS convention places
    // it at offset 0, and subtracting the increment then walks towards the first element.
    int64_t i = inc > 0 ? static_cast<int64_t>(lastv - 1) * inc : 0;
    // Trailing zeros of v do no work; a NaN counts as non-zero.
    while (lastv > 0 && v[i] == 0.0) {
      --lastv;
      i -= inc;
    }
    // Columns (or rows, from the right) of c that are zero where v is non-zero stay zero, so the
    // product is limited to the part before them.
    lastc = left ? ciladlc(&lastv, n, c, ldc) : ciladlr(m, &lastv, c, ldc);
  }
  if (lastv <= 0) return;
  const double mtau = -*tau;
  // Two steps: w = C^T v goes to work, then C loses tau v w^T. Work needs n entries from the left
  // and m from the right, and must not overlap c.
  if (left) {
    cdgemv(ctx, ULM_BLAS_TRANS, &lastv, &lastc, &kOne, c, ldc, v, incv, &kZero, work, &kIncOne);
    cdger(ctx, &lastv, &lastc, &mtau, v, incv, work, &kIncOne, c, ldc);
  } else {
    cdgemv(ctx, ULM_BLAS_NOTRANS, &lastc, &lastv, &kOne, c, ldc, v, incv, &kZero, work,
           &kIncOne);
    cdger(ctx, &lastc, &lastv, &mtau, work, &kIncOne, v, incv, c, ldc);
  }
}

void cdlarft(UM_context* ctx, int /*direct*/, int /*storev*/, const int* n, const int* k,
             double* v, const int* ldv, const double* tau, double* t, const int* ldt) {
  const int N = *n, K = *k;
  if (N == 0) return;
  const int64_t lv = *ldv, lt = *ldt;
  int prevlastv = N;
  for (int i = 1; i <= K; ++i) {
    // Tracks how far down the earlier columns of V reach. The products below can stop at the
    // shorter of this and the length of column i, as one of the factors is zero beyond it.
    prevlastv = imax(i, prevlastv);
    const double ti = tau[i - 1];
    // A reflector with tau = 0 is the identity, so its column of T is zero and V needs no look.
    if (ti == 0.0) {
      for (int j = 1; j <= i; ++j) *at(t, lt, j, i) = 0.0;
      continue;
    }
    double* vii = at(v, lv, i, i);
    // The diagonal slot belongs to R, so the implied 1 is lent for the product and the stored
    // value put back.
    const double saved = *vii;
    *vii = 1.0;
    int lastv = N;
    while (lastv > i && *at(v, lv, lastv, i) == 0.0) --lastv;
    const int j = imin(lastv, prevlastv);
    // T(1:i-1, i) := -tau(i) * V(i:j, 1:i-1)^T * V(i:j, i)
    const int rows = j - i + 1;
    // Column i of T couples reflector i with the i - 1 before it. For two reflectors T has tau1
    // and tau2 on the diagonal and -tau1 tau2 (v1^T v2) above it; for i = 1 there is nothing to
    // couple.
    const int cols = i - 1;
    const double mtau = -ti;
    cdgemv(ctx, ULM_BLAS_TRANS, &rows, &cols, &mtau, at(v, lv, i, 1), ldv, vii, &kIncOne, &kZero,
           at(t, lt, 1, i), &kIncOne);
    *vii = saved;
    // T(1:i-1, i) := T(1:i-1, 1:i-1) * T(1:i-1, i)
    cdtrmv(ctx, ULM_BLAS_UPPER, ULM_BLAS_NOTRANS, ULM_BLAS_NONUNIT, &cols, t, ldt,
           at(t, lt, 1, i), &kIncOne);
    *at(t, lt, i, i) = ti;
    // The starting value N was a mere upper bound, so the first column replaces it by its true
    // length instead of taking the maximum.
    prevlastv = i > 1 ? imax(prevlastv, lastv) : lastv;
  }
}

void cdlarfb(UM_context* ctx, int side, int trans, int /*direct*/, int /*storev*/, const int* m,
             const int* n, const int* k, const double* v, const int* ldv, const double* t,
             const int* ldt, double* c, const int* ldc, double* work, const int* ldwork) {
  const int M = *m, N = *n, K = *k;
  if (M <= 0 || N <= 0) return;
  const int64_t lv = *ldv, lc = *ldc, lw = *ldwork;
  // From the left the work matrix holds the transpose of V^T C, so T has to be applied with the
  // opposite transposition. The right-hand branch uses trans as it is.
  const int transt = trans == ULM_BLAS_NOTRANS ? ULM_BLAS_TRANS : ULM_BLAS_NOTRANS;
  if (side == ULM_BLAS_LEFT) {
    // C := H C or H^T C; W := C^T V, n x k.
    const int lastv = imax(K, ciladlr(m, k, v, ldv));
    // Trailing zero rows of V and zero columns of C are cut off. lastv is at least K, so the
    // triangular top of V is included even if its lower part is zero.
    const int lastc = ciladlc(&lastv, n, c, ldc);
    for (int j = 1; j <= K; ++j) {
      cdcopy(ctx, lastc, at(c, lc, j, 1), *ldc, at(work, lw, 1, j), 1);
    }
    // The first K rows of V form a unit lower triangle. Unit mode leaves its diagonal and upper
    // part unread, which is why R may stay stored there.
    cdtrmm(ctx, ULM_BLAS_RIGHT, ULM_BLAS_LOWER, ULM_BLAS_NOTRANS, ULM_BLAS_UNIT, &lastc, k, &kOne,
           v, ldv, work, ldwork);
    if (lastv > K) {
      const int rest = lastv - K;
      cdgemm(ctx, ULM_BLAS_TRANS, ULM_BLAS_NOTRANS, &lastc, k, &rest, &kOne, at(c, lc, K + 1, 1),
             ldc, at(v, lv, K + 1, 1), ldv, &kOne, work, ldwork);
    }
    cdtrmm(ctx, ULM_BLAS_RIGHT, ULM_BLAS_UPPER, transt, ULM_BLAS_NONUNIT, &lastc, k, &kOne, t,
           ldt, work, ldwork);
    // C2 -= V2 W^T has to run before the next cdtrmm, which overwrites W with the product for the
    // top K rows.
    if (lastv > K) {
      const int rest = lastv - K;
      cdgemm(ctx, ULM_BLAS_NOTRANS, ULM_BLAS_TRANS, &rest, &lastc, k, &kMinusOne,
             at(v, lv, K + 1, 1), ldv, work, ldwork, &kOne, at(c, lc, K + 1, 1), ldc);
    }
    cdtrmm(ctx, ULM_BLAS_RIGHT, ULM_BLAS_LOWER, ULM_BLAS_TRANS, ULM_BLAS_UNIT, &lastc, k, &kOne,
           v, ldv, work, ldwork);
    // W is laid out transposed with respect to C, hence the exchanged indices in the subtraction.
    for (int j = 1; j <= K; ++j) {
      for (int i = 1; i <= lastc; ++i) *at(c, lc, j, i) -= *at(work, lw, i, j);
    }
  } else {
    // C := C H or C H^T; W := C V, m x k.
    const int lastv = imax(K, ciladlr(n, k, v, ldv));
    const int lastc = ciladlr(m, &lastv, c, ldc);
    for (int j = 1; j <= K; ++j) {
      cdcopy(ctx, lastc, at(c, lc, 1, j), 1, at(work, lw, 1, j), 1);
    }
    cdtrmm(ctx, ULM_BLAS_RIGHT, ULM_BLAS_LOWER, ULM_BLAS_NOTRANS, ULM_BLAS_UNIT, &lastc, k, &kOne,
           v, ldv, work, ldwork);
    if (lastv > K) {
      const int rest = lastv - K;
      cdgemm(ctx, ULM_BLAS_NOTRANS, ULM_BLAS_NOTRANS, &lastc, k, &rest, &kOne,
             at(c, lc, 1, K + 1), ldc, at(v, lv, K + 1, 1), ldv, &kOne, work, ldwork);
    }
    // C H = C - (C V T) V^T, so here T or its transpose multiplies W directly.
    cdtrmm(ctx, ULM_BLAS_RIGHT, ULM_BLAS_UPPER, trans, ULM_BLAS_NONUNIT, &lastc, k, &kOne, t, ldt,
           work, ldwork);
    if (lastv > K) {
      const int rest = lastv - K;
      cdgemm(ctx, ULM_BLAS_NOTRANS, ULM_BLAS_TRANS, &lastc, &rest, k, &kMinusOne, work, ldwork,
             at(v, lv, K + 1, 1), ldv, &kOne, at(c, lc, 1, K + 1), ldc);
    }
    cdtrmm(ctx, ULM_BLAS_RIGHT, ULM_BLAS_LOWER, ULM_BLAS_TRANS, ULM_BLAS_UNIT, &lastc, k, &kOne,
           v, ldv, work, ldwork);
    for (int j = 1; j <= K; ++j) {
      for (int i = 1; i <= lastc; ++i) *at(c, lc, i, j) -= *at(work, lw, i, j);
    }
  }
}

void cdgeqrf(UM_context* ctx, const int* m, const int* n, double* a, const int* lda, double* tau,
             double* work, const int* lwork, int* info) {
  const int M = *m, N = *n, LW = *lwork;
  *info = 0;
  int nb = kNb;
  // The preferred size is stored before the arguments are checked, so a query with LWORK = -1
  // finds it here.
  work[0] = static_cast<double>(N) * nb;
  const bool lquery = LW == -1;
  if (M < 0) {
    *info = -1;
  } else if (N < 0) {
    *info = -2;
  } else if (*lda < imax(1, M)) {
    *info = -4;
  } else if (LW < imax(1, N) && !lquery) {
    *info = -7;
  }
  if (*info != 0 || lquery) return;

  const int K = imin(M, N);
  if (K == 0) {
    work[0] = 1.0;
    return;
  }
  const int64_t ld = *lda;
  int nbmin = kNbMin, nx = 0, iws = N;
  const int ldwork = N;
  if (nb > 1 && nb < K) {
    nx = kNx;
    if (nx < K) {
      iws = ldwork * nb;
      // Too little workspace narrows the block rather than failing: N = 200 with 3200 doubles
      // gives nb = 16. Below kNbMin the unblocked path does the whole job.
      if (LW < iws) nb = LW / ldwork;
    }
  }
  int i = 1;
  if (nb >= nbmin && nb < K && nx < K) {
    // The last nx or so columns are left over. For K = 200 and nb = 32 the blocks start at 1, 33
    // and 65, and geqr2 finishes from column 97.
    for (i = 1; i <= K - nx; i += nb) {
      const int ib = imin(K - i + 1, nb);
      const int rows = M - i + 1;
      geqr2(ctx, rows, ib, at(a, ld, i, i), *lda, &tau[i - 1], work);
      if (i + ib <= N) {
        // T occupies the first ib rows of work and the cdlarfb scratch starts at work + ib, both
        // with leading dimension N. They do not collide because the trailing columns number at
        // most N - ib.
        cdlarft(ctx, 1, 1, &rows, &ib, at(a, ld, i, i), lda, &tau[i - 1], work, &ldwork);
        const int cols = N - i - ib + 1;
        // Applies H^T to the trailing columns, since the factorisation turns A into R = Q^T A.
        cdlarfb(ctx, ULM_BLAS_LEFT, ULM_BLAS_TRANS, 1, 1, &rows, &cols, &ib, at(a, ld, i, i), lda,
                work, &ldwork, at(a, ld, i, i + ib), lda, work + ib, &ldwork);
      }
    }
  }
  if (i <= K) geqr2(ctx, M - i + 1, N - i + 1, at(a, ld, i, i), *lda, &tau[i - 1], work);
  work[0] = iws;
}

void cdlaqp2(UM_context* ctx, const int* m, const int* n, const int* offset, double* a,
             const int* lda, int* jpvt, double* tau, double* vn1, double* vn2, double* work) {
  const int M = *m, N = *n, off = *offset;
  const int64_t ld = *lda;
  const int mn = imin(M - off, N);
  for (int i = 1; i <= mn; ++i) {
    const int offpi = off + i;
    // Pivot: the free column of largest remaining norm.
    const int pvt = i + cidamax(ctx, N - i + 1, &vn1[i - 1], 1);
    if (pvt != i) {
      // Full columns are exchanged, including the rows above the offset, because these already
      // belong to R and must follow the permutation.
      cdswap(ctx, M, at(a, ld, 1, pvt), 1, at(a, ld, 1, i), 1);
      const int itemp = jpvt[pvt - 1];
      jpvt[pvt - 1] = jpvt[i - 1];
      jpvt[i - 1] = itemp;
      // Column i leaves the set of free columns, so its norms move to position pvt and the old
      // ones there are not needed any more.
      vn1[pvt - 1] = vn1[i - 1];
      vn2[pvt - 1] = vn2[i - 1];
    }
    if (offpi < M) {
      const int len = M - offpi + 1;
      cdlarfp(ctx, &len, at(a, ld, offpi, i), at(a, ld, offpi + 1, i), &kIncOne, &tau[i - 1]);
    } else {
      // In the last row there is no vector below the diagonal; length 1 makes cdlarfp deal only
      // with the sign of the entry.
      const int len = 1;
      cdlarfp(ctx, &len, at(a, ld, M, i), at(a, ld, M, i), &kIncOne, &tau[i - 1]);
    }
    if (i < N) {
      double* aii = at(a, ld, offpi, i);
      const double saved = *aii;
      *aii = 1.0;
      const int rows = M - offpi + 1, cols = N - i;
      cdlarf(ctx, ULM_BLAS_LEFT, &rows, &cols, aii, &kIncOne, &tau[i - 1], at(a, ld, offpi, i + 1),
             lda, work);
      *aii = saved;
    }
    // Downdate the norms of the remaining columns.
    for (int j = i + 1; j <= N; ++j) {
      if (vn1[j - 1] == 0.0) continue;
      // The squared norm loses the square of the entry that just became part of R. With norm 5 and
      // entry 3, q = 0.6, temp = 0.64 and the new norm is 5 x 0.8 = 4.
      const double q = std::fabs(*at(a, ld, offpi, j)) / vn1[j - 1];
      double temp = 1.0 - q * q;
      temp = temp > 0.0 ? temp : 0.0;
      // vn2 keeps the norm from the last direct computation. If the downdated square has shrunk
      // below kTol3z relative to it, cancellation has used up the digits and the norm is computed
      // anew from the rows below.
      const double r = vn1[j - 1] / vn2[j - 1];
      const double temp2 = temp * r * r;
      if (temp2 <= kTol3z) {
        if (offpi < M) {
          vn1[j - 1] = cdnrm2(ctx, M - offpi, at(a, ld, offpi + 1, j), 1);
          vn2[j - 1] = vn1[j - 1];
        } else {
          vn1[j - 1] = 0.0;
          vn2[j - 1] = 0.0;
        }
      } else {
        vn1[j - 1] *= std::sqrt(temp);
      }
    }
  }
}

void cdlaqps(UM_context* ctx, const int* m, const int* n, const int* offset, const int* nb,
             int* kb, double* a, const int* lda, int* jpvt, double* tau, double* vn1, double* vn2,
             double* auxv, double* f, const int* ldf) {
  const int M = *m, N = *n, off = *offset, NB = *nb;
  const int64_t ld = *lda, lf = *ldf;
  // Last row that can still take a pivot; past it no norm is needed for a further choice.
  const int lastrk = imin(M, N + off);
  int lsticc = 0;
  int k = 0;
  int rk = 0;
  // The block ends early once a norm has become unreliable (lsticc non-zero), as the next pivot
  // could not be chosen from it. The caller learns the number of columns done through kb.
  while (k < NB && lsticc == 0) {
    ++k;
    rk = off + k;
    const int pvt = k + cidamax(ctx, N - k + 1, &vn1[k - 1], 1);
    if (pvt != k) {
      cdswap(ctx, M, at(a, ld, 1, pvt), 1, at(a, ld, 1, k), 1);
      // Row pvt of F belongs to column pvt of A, so the rows filled so far are exchanged along
      // with the columns.
      cdswap(ctx, k - 1, at(f, lf, pvt, 1), *ldf, at(f, lf, k, 1), *ldf);
      const int itemp = jpvt[pvt - 1];
      jpvt[pvt - 1] = jpvt[k - 1];
      jpvt[k - 1] = itemp;
      vn1[pvt - 1] = vn1[k - 1];
      vn2[pvt - 1] = vn2[k - 1];
    }
    const int rows = M - rk + 1;
    // Apply the earlier reflectors of this block to column k.
    if (k > 1) {
      const int cols = k - 1;
      // The trailing matrix is not updated within the block; the pending change is -V F^T. Column
      // k must receive it before its reflector can be formed.
      cdgemv(ctx, ULM_BLAS_NOTRANS, &rows, &cols, &kMinusOne, at(a, ld, rk, 1), lda,
             at(f, lf, k, 1), ldf, &kOne, at(a, ld, rk, k), &kIncOne);
    }
    if (rk < M) {
      cdlarfp(ctx, &rows, at(a, ld, rk, k), at(a, ld, rk + 1, k), &kIncOne, &tau[k - 1]);
    } else {
      const int one = 1;
      cdlarfp(ctx, &one, at(a, ld, rk, k), at(a, ld, rk, k), &kIncOne, &tau[k - 1]);
    }
    double* akkp = at(a, ld, rk, k);
    const double akk = *akkp;
    *akkp = 1.0;
    // F(k+1:n, k) := tau(k) * A(rk:m, k+1:n)^T * A(rk:m, k)
    if (k < N) {
      const int cols = N - k;
      cdgemv(ctx, ULM_BLAS_TRANS, &rows, &cols, &tau[k - 1], at(a, ld, rk, k + 1), lda, akkp,
             &kIncOne, &kZero, at(f, lf, k + 1, k), &kIncOne);
    }
    // The reflector leaves the columns up to k alone, so F starts at zero there; the correction
    // below fills the entries that the earlier reflectors bring in.
    for (int j = 1; j <= k; ++j) *at(f, lf, j, k) = 0.0;
    // Incremental update of F(1:n, k).
    if (k > 1) {
      const int cols = k - 1;
      const double mtau = -tau[k - 1];
      // The first product worked on columns that still lack the earlier updates. This adds -tau F
      // (V^T v) over the previous k - 1 columns, with V^T v held in auxv, to make up for that.
      cdgemv(ctx, ULM_BLAS_TRANS, &rows, &cols, &mtau, at(a, ld, rk, 1), lda, akkp, &kIncOne,
             &kZero, auxv, &kIncOne);
      cdgemv(ctx, ULM_BLAS_NOTRANS, &N, &cols, &kOne, f, ldf, auxv, &kIncOne, &kOne,
             at(f, lf, 1, k), &kIncOne);
    }
    // Update the current row: A(rk, k+1:n) -= A(rk, 1:k) * F(k+1:n, 1:k)^T
    if (k < N) {
      const int cols = N - k;
      // Row rk is brought up to date at once, while the rows below wait: it is a finished row of R
      // and the norm downdate reads it next.
      cdgemv(ctx, ULM_BLAS_NOTRANS, &cols, &k, &kMinusOne, at(f, lf, k + 1, 1), ldf,
             at(a, ld, rk, 1), lda, &kOne, at(a, ld, rk, k + 1), lda);
    }
    // Downdate the norms; columns that lost too much accuracy are chained
    // through vn2 and recomputed after the block.
    if (rk < lastrk) {
      for (int j = k + 1; j <= N; ++j) {
        if (vn1[j - 1] == 0.0) continue;
        const double q = std::fabs(*at(a, ld, rk, j)) / vn1[j - 1];
        double temp = (1.0 + q) * (1.0 - q);
        temp = temp > 0.0 ? temp : 0.0;
        const double r = vn1[j - 1] / vn2[j - 1];
        const double temp2 = r * (r * temp);
        if (temp2 <= kTol3z) {
          // vn2 is about to be recomputed, so it can carry the chain meanwhile. If columns 4 and 7
          // fail, vn2 of 4 holds 0, vn2 of 7 holds 4 and lsticc is 7; a 0 ends the chain.
          vn2[j - 1] = static_cast<double>(lsticc);
          lsticc = j;
        } else {
          vn1[j - 1] *= std::sqrt(temp);
        }
      }
    }
    *akkp = akk;
  }
  *kb = k;
  rk = off + k;
  // Rank-kb update of the trailing columns.
  if (k < imin(N, M - off)) {
    const int rows = M - rk, cols = N - k;
    // One matrix product applies the k pending reflectors to the rows below the block, which is
    // the gain over cdlaqp2.
    cdgemm(ctx, ULM_BLAS_NOTRANS, ULM_BLAS_TRANS, &rows, &cols, kb, &kMinusOne,
           at(a, ld, rk + 1, 1), lda, at(f, lf, k + 1, 1), ldf, &kOne, at(a, ld, rk + 1, k + 1),
           lda);
  }
  while (lsticc > 0) {
    // The link is read before the new norm overwrites it. The norms must wait for the cdgemm
    // above, since they are taken from the updated entries.
    const int next = roundToInteger(vn2[lsticc - 1]);
    vn1[lsticc - 1] = cdnrm2(ctx, M - rk, at(a, ld, rk + 1, lsticc), 1);
    vn2[lsticc - 1] = vn1[lsticc - 1];
    lsticc = next;
  }
}

void cdgeqp3(UM_context* ctx, const int* m, const int* n, double* a, const int* lda, int* jpvt,
             double* tau, double* work, const int* lwork, int* info) {
  const int M = *m, N = *n, LW = *lwork;
  *info = 0;
  const bool lquery = LW == -1;
  if (M < 0) {
    *info = -1;
  } else if (N < 0) {
    *info = -2;
  } else if (*lda < imax(1, M)) {
    *info = -4;
  }
  if (*info != 0) return;
  const int minmn = imin(M, N);
  int iws = 1;
  if (minmn == 0) {
    work[0] = 1.0;
  } else {
    // The minimum leaves 2N doubles for the two norm arrays and N + 1 for scratch; the preferred
    // size replaces the latter by nb (N + 1) for auxv and F.
    iws = 3 * N + 1;
    work[0] = 2.0 * N + static_cast<double>(kNb) * (N + 1);
  }
  if (LW < iws && !lquery) *info = -8;
  if (*info != 0 || lquery || minmn == 0) return;

  const int64_t ld = *lda;
  // Move the fixed columns to the front.
  int nfxd = 1;
  // nfxd is the next front slot. For jpvt = (0, 0, 1) the third column trades places with the
  // first and jpvt becomes (3, 2, 1), so entry j names the original column now at place j.
  for (int j = 1; j <= N; ++j) {
    if (jpvt[j - 1] != 0) {
      if (j != nfxd) {
        cdswap(ctx, M, at(a, ld, 1, j), 1, at(a, ld, 1, nfxd), 1);
        jpvt[j - 1] = jpvt[nfxd - 1];
        jpvt[nfxd - 1] = j;
      } else {
        jpvt[j - 1] = j;
      }
      ++nfxd;
    } else {
      jpvt[j - 1] = j;
    }
  }
  // Back from next free slot to the number of fixed columns.
  --nfxd;

  // Factor the fixed columns and update the rest.
  if (nfxd > 0) {
    // Fixed columns are factored without pivoting, and Q^T is then applied to the others so that
    // the pivoted part starts from updated data.
    const int na = imin(M, nfxd);
    cdgeqrf(ctx, m, &na, a, lda, tau, work, lwork, info);
    iws = imax(iws, static_cast<int>(work[0]));
    if (na < N) {
      const int cols = N - na;
      cdormqr(ctx, ULM_BLAS_LEFT, ULM_BLAS_TRANS, m, &cols, &na, a, lda, tau, at(a, ld, 1, na + 1),
              lda, work, lwork, info);
      iws = imax(iws, static_cast<int>(work[0]));
    }
  }

  // Factor the free columns.
  if (nfxd < minmn) {
    const int sm = M - nfxd, sn = N - nfxd, sminmn = minmn - nfxd;
    int nb = kNb;
    const int nbmin = kNbMin;
    int nx = 0;
    if (nb > 1 && nb < sminmn) {
      nx = kNx;
      if (nx < sminmn) {
        const int minws = 2 * sn + (sn + 1) * nb;
        iws = imax(iws, minws);
        // What remains after the 2 sn norms is shared out in units of sn + 1, the need of one
        // block column in auxv and F.
        if (LW < minws) nb = (LW - 2 * sn) / (sn + 1);
      }
    }
    for (int j = nfxd + 1; j <= N; ++j) {
      // Norms cover only the rows below the fixed part, as the rows above are finished. The second
      // copy is the reference value for detecting cancellation.
      work[j - 1] = cdnrm2(ctx, sm, at(a, ld, nfxd + 1, j), 1);
      work[N + j - 1] = work[j - 1];
    }
    int j = nfxd + 1;
    if (nb >= nbmin && nb < sminmn && nx < sminmn) {
      // The blocked part stops nx columns before the end: with 200 free columns and none fixed it
      // covers columns up to 72.
      const int topbmn = minmn - nx;
      while (j <= topbmn) {
        const int jb = imin(nb, topbmn - j + 1);
        const int cols = N - j + 1, offs = j - 1, ldf = N - j + 1;
        int fjb = 0;
        cdlaqps(ctx, m, &cols, &offs, &jb, &fjb, at(a, ld, 1, j), lda, &jpvt[j - 1], &tau[j - 1],
                &work[j - 1], &work[N + j - 1], &work[2 * N], &work[2 * N + jb], &ldf);
        // cdlaqps may stop before jb columns, so the step is the number it reports. It completes
        // at least one, which keeps the loop moving.
        j += fjb;
      }
    }
    if (j <= minmn) {
      const int cols = N - j + 1, offs = j - 1;
      // Takes the columns that remain, or the entire free part if blocking was not worthwhile,
      // using the norms left by the previous blocks.
      cdlaqp2(ctx, m, &cols, &offs, at(a, ld, 1, j), lda, &jpvt[j - 1], &tau[j - 1], &work[j - 1],
              &work[N + j - 1], &work[2 * N]);
    }
  }
  work[0] = iws;
}

void cdorg2r(UM_context* ctx, const int* m, const int* n, const int* k, double* a,
             const int* lda, const double* tau, double* work, int* info) {
  const int M = *m, N = *n, K = *k;
  *info = 0;
  if (M < 0) {
    *info = -1;
  } else if (N < 0 || N > M) {
    *info = -2;
  } else if (K < 0 || K > N) {
    *info = -3;
  } else if (*lda < imax(1, M)) {
    *info = -5;
  }
  if (*info != 0 || N <= 0) return;
  const int64_t ld = *lda;
  // Columns k+1:n start as columns of the identity.
  for (int j = K + 1; j <= N; ++j) {
    for (int l = 1; l <= M; ++l) *at(a, ld, l, j) = 0.0;
    *at(a, ld, j, j) = 1.0;
  }
  // The reflectors are applied last to first. The columns before i are still unformed then, so
  // reflector i need act only on rows and columns from i on.
  for (int i = K; i >= 1; --i) {
    if (i < N) {
      *at(a, ld, i, i) = 1.0;
      const int rows = M - i + 1, cols = N - i;
      cdlarf(ctx, ULM_BLAS_LEFT, &rows, &cols, at(a, ld, i, i), &kIncOne, &tau[i - 1],
             at(a, ld, i, i + 1), lda, work);
    }
    // Column i of the result is e_i - tau v: -tau times the stored vector below the diagonal and 1
    // - tau on it. This overwrites the reflector, so it must follow the cdlarf call.
    if (i < M) cdscal(ctx, M - i, at(a, ld, i + 1, i), 1, -tau[i - 1]);
    *at(a, ld, i, i) = 1.0 - tau[i - 1];
    for (int l = 1; l <= i - 1; ++l) *at(a, ld, l, i) = 0.0;
  }
}

void cdorgqr(UM_context* ctx, const int* m, const int* n, const int* k, double* a,
             const int* lda, const double* tau, double* work, const int* lwork, int* info) {
  const int M = *m, N = *n, K = *k, LW = *lwork;
  *info = 0;
  int nb = kNb;
  work[0] = static_cast<double>(imax(1, N)) * nb;
  const bool lquery = LW == -1;
  if (M < 0) {
    *info = -1;
  } else if (N < 0 || N > M) {
    *info = -2;
  } else if (K < 0 || K > N) {
    *info = -3;
  } else if (*lda < imax(1, M)) {
    *info = -5;
  } else if (LW < imax(1, N) && !lquery) {
    *info = -8;
  }
  if (*info != 0 || lquery) return;
  if (N <= 0) {
    work[0] = 1.0;
    return;
  }
  const int64_t ld = *lda;
  int nbmin = kNbMin, nx = 0, iws = N;
  const int ldwork = N;
  if (nb > 1 && nb < K) {
    nx = kNx;
    if (nx < K) {
      iws = ldwork * nb;
      if (LW < iws) nb = LW / ldwork;
    }
  }
  int ki = 0, kk = 0;
  if (nb >= nbmin && nb < K && nx < K) {
    // The last block is formed unblocked; blocks before it are applied
    // backwards.
    ki = ((K - nx - 1) / nb) * nb;
    // For K = 200 and nb = 32, ki = (71 / 32) x 32 = 64 and kk = 96: reflectors 97 to 200 go to
    // cdorg2r, and the blocks at 65, 33 and 1 follow.
    kk = imin(K, ki + nb);
    // The first kk rows of the later columns still hold entries of R; they must be zero before the
    // blocks are applied to them.
    for (int j = kk + 1; j <= N; ++j) {
      for (int i = 1; i <= kk; ++i) *at(a, ld, i, j) = 0.0;
    }
  }
  int iinfo = 0;
  if (kk < N) {
    const int rows = M - kk, cols = N - kk, refl = K - kk;
    // The trailing part is formed first because the block reflectors of the loop below act on its
    // finished columns.
    cdorg2r(ctx, &rows, &cols, &refl, at(a, ld, kk + 1, kk + 1), lda, &tau[kk], work, &iinfo);
  }
  if (kk > 0) {
    for (int i = ki + 1; i >= 1; i -= nb) {
      const int ib = imin(nb, K - i + 1);
      const int rows = M - i + 1;
      // The block is applied to the columns on its right while its vectors are intact; the cdorg2r
      // call afterwards replaces them by columns of Q.
      if (i + ib <= N) {
        cdlarft(ctx, 1, 1, &rows, &ib, at(a, ld, i, i), lda, &tau[i - 1], work, &ldwork);
        const int cols = N - i - ib + 1;
        cdlarfb(ctx, ULM_BLAS_LEFT, ULM_BLAS_NOTRANS, 1, 1, &rows, &cols, &ib, at(a, ld, i, i),
                lda, work, &ldwork, at(a, ld, i, i + ib), lda, work + ib, &ldwork);
      }
      cdorg2r(ctx, &rows, &ib, &ib, at(a, ld, i, i), lda, &tau[i - 1], work, &iinfo);
      // Clears the entries of R above the block, which cdorg2r does not reach as it starts at row
      // i.
      for (int j = i; j <= i + ib - 1; ++j) {
        for (int l = 1; l <= i - 1; ++l) *at(a, ld, l, j) = 0.0;
      }
    }
  }
  work[0] = iws;
}

void cdorm2r(UM_context* ctx, int side, int trans, const int* m, const int* n, const int* k,
             double* a, const int* lda, const double* tau, double* c, const int* ldc,
             double* work, int* info) {
  const int M = *m, N = *n, K = *k;
  const bool left = side == ULM_BLAS_LEFT;
  const bool notran = trans == ULM_BLAS_NOTRANS;
  const int nq = left ? M : N;
  *info = 0;
  if (side != ULM_BLAS_LEFT && side != ULM_BLAS_RIGHT) {
    *info = -1;
  } else if (trans != ULM_BLAS_NOTRANS && trans != ULM_BLAS_TRANS) {
    *info = -2;
  } else if (M < 0) {
    *info = -3;
  } else if (N < 0) {
    *info = -4;
  } else if (K < 0 || K > nq) {
    *info = -5;
  } else if (*lda < imax(1, nq)) {
    *info = -7;
  } else if (*ldc < imax(1, M)) {
    *info = -10;
  }
  if (*info != 0 || M == 0 || N == 0 || K == 0) return;
  const int64_t ld = *lda, lc = *ldc;
  // Q is the product H1 H2 ... Hk, and the factor next to C has to act first. With K = 3, Q C
  // takes reflectors 3, 2, 1, while Q^T C takes 1, 2, 3; from the right it is the other way round.
  const bool forwards = (left && !notran) || (!left && notran);
  for (int s = 0; s < K; ++s) {
    const int i = forwards ? s + 1 : K - s;
    int mi = M, ni = N, ic = 1, jc = 1;
    // Reflector i is the identity on the first i - 1 rows (columns, from the right), so just the
    // part of C from i on is passed.
    if (left) {
      mi = M - i + 1;
      ic = i;
    } else {
      ni = N - i + 1;
      jc = i;
    }
    double* aii = at(a, ld, i, i);
    // a is changed during the call and restored, so it cannot be shared with another thread
    // meanwhile even though its contents come back.
    const double saved = *aii;
    *aii = 1.0;
    cdlarf(ctx, side, &mi, &ni, aii, &kIncOne, &tau[i - 1], at(c, lc, ic, jc), ldc, work);
    *aii = saved;
  }
}

void cdormqr(UM_context* ctx, int side, int trans, const int* m, const int* n, const int* k,
             double* a, const int* lda, const double* tau, double* c, const int* ldc,
             double* work, const int* lwork, int* info) {
  const int M = *m, N = *n, K = *k, LW = *lwork;
  const bool left = side == ULM_BLAS_LEFT;
  const bool notran = trans == ULM_BLAS_NOTRANS;
  const int nq = left ? M : N;
  const int nw = left ? imax(1, N) : imax(1, M);
  const bool lquery = LW == -1;
  *info = 0;
  if (side != ULM_BLAS_LEFT && side != ULM_BLAS_RIGHT) {
    *info = -1;
  } else if (trans != ULM_BLAS_NOTRANS && trans != ULM_BLAS_TRANS) {
    *info = -2;
  } else if (M < 0) {
    *info = -3;
  } else if (N < 0) {
    *info = -4;
  } else if (K < 0 || K > nq) {
    *info = -5;
  } else if (*lda < imax(1, nq)) {
    *info = -7;
  } else if (*ldc < imax(1, M)) {
    *info = -10;
  } else if (LW < nw && !lquery) {
    *info = -12;
  }
  if (*info != 0) return;
  int nb = kNb;
  const double lwkopt = static_cast<double>(nw) * nb;
  work[0] = lwkopt;
  if (lquery) return;
  if (M == 0 || N == 0 || K == 0) {
    work[0] = 1.0;
    return;
  }
  const int ldwork = nw;
  // Blocking needs nw x nb doubles for the scratch matrix of cdlarfb alone, as T has its own
  // storage.
  if (nb > 1 && nb < K && LW < nw * nb) nb = LW / ldwork;
  if (nb < kOrmqrNbMin || nb >= K) {
    int iinfo = 0;
    cdorm2r(ctx, side, trans, m, n, k, a, lda, tau, c, ldc, work, &iinfo);
  } else {
    // The triangular factor of one block lives here, not in the caller's work.
    double t[kOrmqrLdt * kOrmqrNbMax];
    const int ldt = kOrmqrLdt;
    const int64_t ld = *lda, lc = *ldc;
    const bool forwards = (left && !notran) || (!left && notran);
    // Going backwards, the loop begins at the last, possibly short, block: K = 70 gives blocks at
    // 65, 33 and 1, the first with 6 reflectors.
    const int first = forwards ? 1 : ((K - 1) / nb) * nb + 1;
    const int step = forwards ? nb : -nb;
    for (int i = first; forwards ? i <= K : i >= 1; i += step) {
      const int ib = imin(nb, K - i + 1);
      const int rows = nq - i + 1;
      // T does not depend on the side or on the transposition; cdlarfb takes care of both.
      cdlarft(ctx, 1, 1, &rows, &ib, at(a, ld, i, i), lda, &tau[i - 1], t, &ldt);
      int mi = M, ni = N, ic = 1, jc = 1;
      if (left) {
        mi = M - i + 1;
        ic = i;
      } else {
        ni = N - i + 1;
        jc = i;
      }
      // Hands over the part of C from row or column i on, matching the rows of V, which start at
      // the diagonal of the block.
      cdlarfb(ctx, side, trans, 1, 1, &mi, &ni, &ib, at(a, ld, i, i), lda, t, &ldt,
              at(c, lc, ic, jc), ldc, work, &ldwork);
    }
  }
  work[0] = lwkopt;
}
