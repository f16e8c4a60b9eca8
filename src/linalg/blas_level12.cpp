// Own loops of the level-1 and level-2 BLAS wrappers, in the reference loop
// forms so that every back end computes the same thing.
#include <cmath>
#include <cstdint>

#include "core/print.h"
#include "linalg/blas_kernels.h"

namespace {

// Position of the first element processed: a negative stride walks the
// vector from its far end.
inline int64_t startPos(int n, int inc) {
  // With n = 4 and inc = -2 the walk starts at 6 and visits 6, 4, 2, 0. Widening both factors
  // first keeps the product from overflowing int.
  return inc < 0 ? static_cast<int64_t>(n - 1) * -static_cast<int64_t>(inc) : 0;
}

inline int maxInt(int a, int b) { return a > b ? a : b; }
inline int minInt(int a, int b) { return a < b ? a : b; }

// p comes from one of the blasCheck functions. The callers return right after this, before they
// have stored anything.
void badParameter(UM_context* ctx, const char* routine, int p) {
  ulm_printf(ctx, "WARNING:  Bad parameter for %s: %d\n", routine, p);
}

// y := beta*y over len strided entries; beta 0 stores zeros without reading y.
void scaleByBeta(int len, double beta, double* y, int incy) {
  // Multiplying by 1 would change nothing, so y is not even read here.
  if (beta == 1.0) return;
  int64_t iy = startPos(len, incy);
  if (beta == 0.0) {
    for (int i = 0; i < len; ++i, iy += incy) y[iy] = 0.0;
  } else {
    for (int i = 0; i < len; ++i, iy += incy) y[iy] *= beta;
  }
}

}  // namespace

// ---------------------------------------------------------------- level 1 --

double blasOwnDasum(int n, const double* x, int incx) {
  double s = 0.0;
  if (incx == 1) {
    // The n % 6 leftovers go first so that the unrolled loop sees whole blocks: n = 14 gives m =
    // 2, then blocks at 2 and 8. The chained sum adds from left to right, in the same order as the
    // strided loop.
    const int m = n % 6;
    for (int i = 0; i < m; ++i) s += std::fabs(x[i]);
    for (int i = m; i < n; i += 6) {
      s = s + std::fabs(x[i]) + std::fabs(x[i + 1]) + std::fabs(x[i + 2]) + std::fabs(x[i + 3]) +
          std::fabs(x[i + 4]) + std::fabs(x[i + 5]);
    }
    return s;
  }
  // The walk starts at x[0] whatever the sign of incx, without startPos, so a caller has to pass a
  // positive stride.
  int64_t p = 0;
  for (int i = 0; i < n; ++i, p += incx) s += std::fabs(x[p]);
  return s;
}

void blasOwnDaxpy(int n, double alpha, const double* x, int incx, double* y, int incy) {
  if (incx == 1 && incy == 1) {
    const int m = n % 4;
    for (int i = 0; i < m; ++i) y[i] += alpha * x[i];
    for (int i = m; i < n; i += 4) {
      y[i] += alpha * x[i];
      y[i + 1] += alpha * x[i + 1];
      y[i + 2] += alpha * x[i + 2];
      y[i + 3] += alpha * x[i + 3];
    }
    return;
  }
  // Each vector gets its own start, so elements are paired by logical position. With n = 3, incx =
  // 1 and incy = -1, x[0] goes to y[2] and x[2] to y[0].
  int64_t ix = startPos(n, incx), iy = startPos(n, incy);
  for (int i = 0; i < n; ++i, ix += incx, iy += incy) y[iy] += alpha * x[ix];
}

void blasOwnDcopy(int n, const double* x, int incx, double* y, int incy) {
  if (incx == 1 && incy == 1) {
    const int m = n % 7;
    for (int i = 0; i < m; ++i) y[i] = x[i];
    for (int i = m; i < n; i += 7) {
      y[i] = x[i];
      y[i + 1] = x[i + 1];
      y[i + 2] = x[i + 2];
      y[i + 3] = x[i + 3];
      y[i + 4] = x[i + 4];
      y[i + 5] = x[i + 5];
      y[i + 6] = x[i + 6];
    }
    return;
  }
  int64_t ix = startPos(n, incx), iy = startPos(n, incy);
  for (int i = 0; i < n; ++i, ix += incx, iy += incy) y[iy] = x[ix];
}

double blasOwnDdot(int n, const double* x, int incx, const double* y, int incy) {
  double s = 0.0;
  if (incx == 1 && incy == 1) {
    // As in the other unrolled loops the remainder is handled first. The terms are added one by
    // one from the left, so the rounding order matches that of the strided loop.
    const int m = n % 5;
    for (int i = 0; i < m; ++i) s += x[i] * y[i];
    for (int i = m; i < n; i += 5) {
      s = s + x[i] * y[i] + x[i + 1] * y[i + 1] + x[i + 2] * y[i + 2] + x[i + 3] * y[i + 3] +
          x[i + 4] * y[i + 4];
    }
    return s;
  }
  int64_t ix = startPos(n, incx), iy = startPos(n, incy);
  for (int i = 0; i < n; ++i, ix += incx, iy += incy) s += x[ix] * y[iy];
  return s;
}

double blasOwnDnrm2(int n, const double* x, int incx) {
  // A single element needs no scaling. A lone NaN or infinity is returned as it is, without the
  // replacement made after the loop.
  if (n == 1) return std::fabs(x[0]);
  // Invariant: scale is the largest magnitude so far and scale * scale * ssq is the sum of
  // squares, so no large element is squared directly. For 3, 4: scale 3 and ssq 1, then scale 4
  // and ssq 1 + 0.75 * 0.75 = 1.5625, which gives 4 * 1.25 = 5. All zeros leave scale at 0 and
  // yield 0.
  double scale = 0.0, ssq = 1.0;
  int64_t p = 0;
  for (int i = 0; i < n; ++i, p += incx) {
    if (x[p] == 0.0) continue;  // a NaN is not skipped
    const double a = std::fabs(x[p]);
    if (a > scale) {
      const double r = scale / a;
      // The old sum is re-expressed in units of the new maximum, so ssq has to be updated while
      // scale still holds the old one.
      ssq = 1.0 + ssq * r * r;
      scale = a;
    } else {
      const double r = a / scale;
      ssq += r * r;
    }
  }
  // A NaN or a second infinity would make the norm useless to the callers'
  // comparisons; they get a huge finite value instead.
  if (!std::isfinite(ssq)) return 1.0e100;
  return scale * std::sqrt(ssq);
}

// The count is 64-bit, so the loop indices are too. There is no shortcut for alpha 0: an infinity
// or NaN in x then becomes or stays NaN instead of 0.
void blasOwnDscal(int64_t n, double alpha, double* x, int incx) {
  if (incx == 1) {
    const int64_t m = n % 5;
    for (int64_t i = 0; i < m; ++i) x[i] *= alpha;
    for (int64_t i = m; i < n; i += 5) {
      x[i] *= alpha;
      x[i + 1] *= alpha;
      x[i + 2] *= alpha;
      x[i + 3] *= alpha;
      x[i + 4] *= alpha;
    }
    return;
  }
  int64_t p = 0;
  for (int64_t i = 0; i < n; ++i, p += incx) x[p] *= alpha;
}

void blasOwnDswap(int n, double* x, int incx, double* y, int incy) {
  if (incx == 1 && incy == 1) {
    const int m = n % 3;
    for (int i = 0; i < m; ++i) {
      const double t = x[i];
      x[i] = y[i];
      y[i] = t;
    }
    for (int i = m; i < n; i += 3) {
      for (int j = i; j < i + 3; ++j) {
        const double t = x[j];
        x[j] = y[j];
        y[j] = t;
      }
    }
    return;
  }
  int64_t ix = startPos(n, incx), iy = startPos(n, incy);
  for (int i = 0; i < n; ++i, ix += incx, iy += incy) {
    const double t = x[ix];
    x[ix] = y[iy];
    y[iy] = t;
  }
}

int blasOwnIdamax(int n, const double* x, int incx) {
  // Needs n >= 1, because x[0] is read before the loop. The result is a zero-based element number,
  // not an offset: callers multiply it by incx, as cdnrminf does. If x[0] is NaN, no comparison
  // succeeds and the result is 0.
  int best = 0;
  double dmax = std::fabs(x[0]);
  int64_t p = incx;
  for (int i = 1; i < n; ++i, p += incx) {
    // Strictly greater: the first of equal magnitudes wins and a NaN never
    // takes over.
    if (std::fabs(x[p]) > dmax) {
      best = i;
      dmax = std::fabs(x[p]);
    }
  }
  return best;
}

// ------------------------------------------------------ argument checks --

int blasCheckDgemv(int trans, int m, int n, int lda, int incx, int incy) {
  // The numbers returned by these checks are positions in the BLAS argument list, where alpha, the
  // arrays and beta count too. That is why lda is 6 and incx is 8 here. Codes 2 and 3 both select
  // the transposed loops.
  if (trans != 1 && trans != 2 && trans != 3) return 1;
  if (m < 0) return 2;
  if (n < 0) return 3;
  // The lower bound of 1 applies even to an empty matrix, so lda = 0 is rejected when m = 0.
  if (lda < maxInt(1, m)) return 6;
  if (incx == 0) return 8;
  if (incy == 0) return 11;
  return 0;
}

int blasCheckDgemvRowwise(int trans, int m, int n, int ldaChecked, int incx, int incy) {
  // Unlike blasCheckDgemv, this check rejects code 3.
  if (trans != 1 && trans != 2) return 1;
  if (m < 0) return 2;
  if (n < 0) return 3;
  if (ldaChecked < maxInt(1, m)) return 6;
  if (incx == 0) return 8;
  if (incy == 0) return 11;
  return 0;
}

int blasCheckDtpsv(int uplo, int trans, int diag, int n, int incx) {
  if (uplo != 1 && uplo != 2) return 1;
  if (trans != 1 && trans != 2 && trans != 3) return 2;
  if (diag != 1 && diag != 2) return 3;
  if (n < 0) return 4;
  // Packed storage has no leading dimension, so incx moves up to position 7, against 8 in
  // blasCheckDtrmv.
  if (incx == 0) return 7;
  return 0;
}

int blasCheckDtrmv(int uplo, int trans, int diag, int n, int lda, int incx) {
  if (uplo != 1 && uplo != 2) return 1;
  if (trans != 1 && trans != 2 && trans != 3) return 2;
  if (diag != 1 && diag != 2) return 3;
  if (n < 0) return 4;
  if (lda < maxInt(1, n)) return 6;
  if (incx == 0) return 8;
  return 0;
}

int blasCheckDger(int m, int n, int incx, int incy, int lda) {
  if (m < 0) return 1;
  if (n < 0) return 2;
  if (incx == 0) return 5;
  if (incy == 0) return 7;
  // lda closes the argument list of this routine and is therefore tested last, as parameter 9.
  if (lda < maxInt(1, m)) return 9;
  return 0;
}

int blasCheckDspmv(int uplo, int n, int incx, int incy) {
  if (uplo != 1 && uplo != 2) return 1;
  if (n < 0) return 2;
  if (incx == 0) return 6;
  if (incy == 0) return 9;
  return 0;
}

int blasCheckDsbmv(int uplo, int n, int k, int lda, int incx, int incy) {
  if (uplo != 1 && uplo != 2) return 1;
  if (n < 0) return 2;
  if (k < 0) return 3;
  // A stored column holds the diagonal and k off-diagonals. A pure diagonal, k = 0, passes with
  // lda = 1, which is how cdscalvec calls it.
  if (lda < k + 1) return 6;
  if (incx == 0) return 8;
  if (incy == 0) return 11;
  return 0;
}

// ---------------------------------------------------------------- level 2 --

namespace {

// y := alpha op(A) x + beta y for an m by n matrix whose entry (i, j) is
// a(i, j), however it is stored; the arguments are already checked.
template <class Entry>
void gemvLoops(int trans, int m, int n, double alpha, Entry a, const double* x, int incx, double beta, double* y,
               int incy) {
  if (m == 0 || n == 0 || (alpha == 0.0 && beta == 1.0)) return;
  // x has as many entries as op(A) has columns and y as many as it has rows. The start positions
  // for negative strides depend on these lengths.
  const int lenx = trans == 1 ? n : m;
  const int leny = trans == 1 ? m : n;
  // Scaling has to come before the exit for alpha 0, since the result is then beta*y. The loops
  // below add to the scaled y.
  scaleByBeta(leny, beta, y, incy);
  if (alpha == 0.0) return;
  const int64_t kx = startPos(lenx, incx), ky = startPos(leny, incy);
  if (trans == 1) {
    int64_t jx = kx;
    for (int j = 0; j < n; ++j, jx += incx) {
      // A zero in x skips the whole column, so an infinity or NaN in that column does not reach y.
      // The transposed branch has no such skip.
      if (x[jx] == 0.0) continue;
      const double temp = alpha * x[jx];
      if (incy == 1) {
        for (int i = 0; i < m; ++i) y[i] += temp * a(i, j);
      } else {
        int64_t iy = ky;
        for (int i = 0; i < m; ++i, iy += incy) y[iy] += temp * a(i, j);
      }
    }
  } else {
    int64_t jy = ky;
    for (int j = 0; j < n; ++j, jy += incy) {
      // Entry j of the result is the dot product of column j with x. alpha is applied once, to the
      // finished sum.
      double temp = 0.0;
      if (incx == 1) {
        for (int i = 0; i < m; ++i) temp += a(i, j) * x[i];
      } else {
        int64_t ix = kx;
        for (int i = 0; i < m; ++i, ix += incx) temp += a(i, j) * x[ix];
      }
      y[jy] += alpha * temp;
    }
  }
}

}  // namespace

void blasOwnDgemv(UM_context* ctx, int trans, int m, int n, double alpha, const double* A, int lda, const double* x,
                  int incx, double beta, double* y, int incy) {
  const int p = blasCheckDgemv(trans, m, n, lda, incx, incy);
  if (p != 0) {
    badParameter(ctx, "dgemv", p);
    return;
  }
  // The 64-bit copy makes j * ld a 64-bit product, so large matrices do not overflow the index.
  const int64_t ld = lda;
  gemvLoops(
      trans, m, n, alpha, [=](int i, int j) { return A[i + j * ld]; }, x, incx, beta, y, incy);
}

void blasOwnDgemvRowwise(UM_context* ctx, int trans, int m, int n, const double* A,
                         int ldaChecked, double alpha, double beta, int lda, const double* x,
                         int incx, double* y, int incy) {
  // The check sees ldaChecked, while lda is what spaces the rows below. The caller must itself
  // make sure that lda covers a row of n entries.
  const int p = blasCheckDgemvRowwise(trans, m, n, ldaChecked, incx, incy);
  if (p != 0) {
    badParameter(ctx, "dgemv", p);
    return;
  }
  // Entry (i, j) lies at i * ld + j: with ld = 3, entry (1, 2) is A[5].
  const int64_t ld = lda;
  gemvLoops(
      trans, m, n, alpha, [=](int i, int j) { return A[i * ld + j]; }, x, incx, beta, y, incy);
}

// Solves op(A)*x = b in place: x holds b on entry and the solution on return. Diagonal entries are
// not tested for zero before the division, so the caller has to rule out a singular matrix.
void blasOwnDtpsv(UM_context* ctx, int uplo, int trans, int diag, int n, const double* AP,
                  double* x, int incx) {
  const int p = blasCheckDtpsv(uplo, trans, diag, n, incx);
  if (p != 0) {
    badParameter(ctx, "dtpsv", p);
    return;
  }
  if (n == 0) return;
  // With diag 1 the diagonal counts as ones and its stored entries are not read.
  const bool nounit = diag == 2;
  const int64_t kx = startPos(n, incx);
  const int64_t nn = n;
  if (trans == 1) {
    if (uplo == 1) {
      // Backwards; kk is the diagonal entry of column j.
      int64_t kk = nn * (nn + 1) / 2 - 1;
      // Packed upper columns lie end to end. For n = 3 the diagonals sit at 0, 2 and 5, so kk runs
      // 5, 2, 0. Going backwards, x[j] is final once divided, and its multiple of column j is then
      // removed from the rows above.
      int64_t jx = kx + (nn - 1) * incx;
      for (int j = n - 1; j >= 0; --j, jx -= incx) {
        if (x[jx] != 0.0) {
          if (nounit) x[jx] /= AP[kk];
          const double temp = x[jx];
          int64_t ix = jx;
          for (int64_t k = kk - 1; k >= kk - j; --k) {
            ix -= incx;
            x[ix] -= temp * AP[k];
          }
        }
        kk -= j + 1;
      }
    } else {
      // For packed lower storage with n = 3 the diagonals sit at 0, 3 and 5. Forward substitution:
      // each solved x[j] is eliminated from the rows below.
      int64_t kk = 0;
      int64_t jx = kx;
      for (int j = 0; j < n; ++j, jx += incx) {
        if (x[jx] != 0.0) {
          if (nounit) x[jx] /= AP[kk];
          const double temp = x[jx];
          int64_t ix = jx;
          for (int64_t k = kk + 1; k <= kk + n - j - 1; ++k) {
            ix += incx;
            x[ix] -= temp * AP[k];
          }
        }
        kk += n - j;
      }
    }
  } else {
    if (uplo == 1) {
      int64_t kk = 0;  // first entry of column j
      int64_t jx = kx;
      for (int j = 0; j < n; ++j, jx += incx) {
        // The transpose of an upper matrix is lower, so this runs forward. The dot product uses
        // x[0..j-1], which already hold solved values.
        double temp = x[jx];
        int64_t ix = kx;
        for (int64_t k = kk; k < kk + j; ++k, ix += incx) temp -= AP[k] * x[ix];
        if (nounit) temp /= AP[kk + j];
        x[jx] = temp;
        kk += j + 1;
      }
    } else {
      int64_t kk = nn * (nn + 1) / 2 - 1;  // last entry of column j
      int64_t jx = kx + (nn - 1) * incx;
      for (int j = n - 1; j >= 0; --j, jx -= incx) {
        double temp = x[jx];
        // The walk starts at the last row and goes up to row j + 1, over values already solved.
        // The diagonal is then at kk - n + j + 1: for n = 3, j = 1, kk is 4 and the diagonal is
        // AP[3].
        int64_t ix = kx + (nn - 1) * incx;
        for (int64_t k = kk; k > kk - (n - j - 1); --k, ix -= incx) temp -= AP[k] * x[ix];
        if (nounit) temp /= AP[kk - n + j + 1];
        x[jx] = temp;
        kk -= n - j;
      }
    }
  }
}

// Computes x := op(A)*x in place. Each of the four branches picks the direction in which the
// entries of x still to be read have not been overwritten.
void blasOwnDtrmv(UM_context* ctx, int uplo, int trans, int diag, int n, const double* A,
                  int lda, double* x, int incx) {
  const int p = blasCheckDtrmv(uplo, trans, diag, n, lda, incx);
  if (p != 0) {
    badParameter(ctx, "dtrmv", p);
    return;
  }
  if (n == 0) return;
  const bool nounit = diag == 2;
  const int64_t kx = startPos(n, incx);
  const int64_t ld = lda;
  auto a = [&](int i, int j) { return A[i + j * ld]; };
  if (trans == 1) {
    if (uplo == 1) {
      // Column j changes the rows above j, so going forward x[j] still has its input value when
      // its turn comes. The diagonal factor is applied last, to that same value.
      int64_t jx = kx;
      for (int j = 0; j < n; ++j, jx += incx) {
        if (x[jx] == 0.0) continue;
        const double temp = x[jx];
        int64_t ix = kx;
        for (int i = 0; i < j; ++i, ix += incx) x[ix] += temp * a(i, j);
        if (nounit) x[jx] *= a(j, j);
      }
    } else {
      // Mirror case: column j of a lower matrix changes the rows below j, so the columns are taken
      // from the last to the first.
      int64_t jx = kx + static_cast<int64_t>(n - 1) * incx;
      for (int j = n - 1; j >= 0; --j, jx -= incx) {
        if (x[jx] == 0.0) continue;
        const double temp = x[jx];
        int64_t ix = kx + static_cast<int64_t>(n - 1) * incx;
        for (int i = n - 1; i > j; --i, ix -= incx) x[ix] += temp * a(i, j);
        if (nounit) x[jx] *= a(j, j);
      }
    }
  } else {
    if (uplo == 1) {
      // Here x[j] is a dot product with the entries above it. Going backwards leaves x[0..j-1] at
      // their input values.
      int64_t jx = kx + static_cast<int64_t>(n - 1) * incx;
      for (int j = n - 1; j >= 0; --j, jx -= incx) {
        double temp = x[jx];
        if (nounit) temp *= a(j, j);
        int64_t ix = jx;
        for (int i = j - 1; i >= 0; --i) {
          ix -= incx;
          temp += a(i, j) * x[ix];
        }
        x[jx] = temp;
      }
    } else {
      int64_t jx = kx;
      for (int j = 0; j < n; ++j, jx += incx) {
        double temp = x[jx];
        if (nounit) temp *= a(j, j);
        int64_t ix = jx;
        for (int i = j + 1; i < n; ++i) {
          ix += incx;
          temp += a(i, j) * x[ix];
        }
        x[jx] = temp;
      }
    }
  }
}

void blasOwnDger(UM_context* ctx, int m, int n, double alpha, const double* x, int incx,
                 const double* y, int incy, double* A, int lda) {
  const int p = blasCheckDger(m, n, incx, incy, lda);
  if (p != 0) {
    badParameter(ctx, "dger", p);
    return;
  }
  if (m == 0 || n == 0 || alpha == 0.0) return;
  const int64_t kx = startPos(m, incx);
  int64_t jy = startPos(n, incy);
  const int64_t ld = lda;
  for (int j = 0; j < n; ++j, jy += incy) {
    // A zero in y leaves column j of A as it is, even if x holds an infinity or NaN.
    if (y[jy] == 0.0) continue;
    const double temp = alpha * y[jy];
    double* col = A + j * ld;
    if (incx == 1) {
      for (int i = 0; i < m; ++i) col[i] += x[i] * temp;
    } else {
      int64_t ix = kx;
      for (int i = 0; i < m; ++i, ix += incx) col[i] += x[ix] * temp;
    }
  }
}

void blasOwnDspmv(UM_context* ctx, int uplo, int n, double alpha, const double* AP,
                  const double* x, int incx, double beta, double* y, int incy) {
  const int p = blasCheckDspmv(uplo, n, incx, incy);
  if (p != 0) {
    badParameter(ctx, "dspmv", p);
    return;
  }
  if (n == 0 || (alpha == 0.0 && beta == 1.0)) return;
  scaleByBeta(n, beta, y, incy);
  if (alpha == 0.0) return;
  const int64_t kx = startPos(n, incx), ky = startPos(n, incy);
  int64_t kk = 0;  // first stored entry of column j
  int64_t jx = kx, jy = ky;
  if (uplo == 1) {
    for (int j = 0; j < n; ++j, jx += incx, jy += incy) {
      // Each stored off-diagonal entry serves twice: temp1 spreads it as a(i, j) into y[i], and
      // temp2 gathers it as a(j, i) for y[j]. With AP = 1, 2, 3, x = (1, 1), alpha 1 and beta 0, y
      // becomes (1, 0), then (3, 5).
      const double temp1 = alpha * x[jx];
      double temp2 = 0.0;
      int64_t ix = kx, iy = ky;
      for (int64_t k = kk; k < kk + j; ++k, ix += incx, iy += incy) {
        y[iy] += temp1 * AP[k];
        temp2 += AP[k] * x[ix];
      }
      y[jy] += temp1 * AP[kk + j] + alpha * temp2;
      kk += j + 1;
    }
  } else {
    for (int j = 0; j < n; ++j, jx += incx, jy += incy) {
      const double temp1 = alpha * x[jx];
      double temp2 = 0.0;
      // In lower storage the diagonal leads its column. The loop steps ix and iy before use, so it
      // starts at row j + 1 and leaves y[j] alone.
      y[jy] += temp1 * AP[kk];
      int64_t ix = jx, iy = jy;
      for (int64_t k = kk + 1; k <= kk + n - j - 1; ++k) {
        ix += incx;
        iy += incy;
        y[iy] += temp1 * AP[k];
        temp2 += AP[k] * x[ix];
      }
      y[jy] += alpha * temp2;
      kk += n - j;
    }
  }
}

void blasOwnDsbmv(UM_context* ctx, int uplo, int n, int k, double alpha, const double* A,
                  int lda, const double* x, int incx, double beta, double* y, int incy) {
  const int p = blasCheckDsbmv(uplo, n, k, lda, incx, incy);
  if (p != 0) {
    badParameter(ctx, "dsbmv", p);
    return;
  }
  if (n == 0 || (alpha == 0.0 && beta == 1.0)) return;
  scaleByBeta(n, beta, y, incy);
  if (alpha == 0.0) return;
  const int64_t kx = startPos(n, incx), ky = startPos(n, incy);
  const int64_t ld = lda;
  int64_t jx = kx, jy = ky;
  if (uplo == 1) {
    for (int j = 0; j < n; ++j, jx += incx, jy += incy) {
      const double temp1 = alpha * x[jx];
      double temp2 = 0.0;
      const double* col = A + j * ld;
      // Upper band storage keeps the diagonal in row k of each column and a(i, j) in row k + i -
      // j. For k = 1, j = 2 the loop covers i = 1, read from col[0], and col[1] is the diagonal.
      // The maximum cuts off rows above the matrix in the first columns.
      const int i0 = maxInt(0, j - k);
      int64_t ix = kx + static_cast<int64_t>(i0) * incx;
      int64_t iy = ky + static_cast<int64_t>(i0) * incy;
      for (int i = i0; i < j; ++i, ix += incx, iy += incy) {
        const double aij = col[k + i - j];
        y[iy] += temp1 * aij;
        temp2 += aij * x[ix];
      }
      y[jy] += temp1 * col[k] + alpha * temp2;
    }
  } else {
    for (int j = 0; j < n; ++j, jx += incx, jy += incy) {
      const double temp1 = alpha * x[jx];
      double temp2 = 0.0;
      const double* col = A + j * ld;
      // Lower band storage has the diagonal in row 0. With k = 0 the loop below is empty and this
      // line is the whole product, y[j] += alpha*d[j]*x[j], the path cdscalvec takes.
      y[jy] += temp1 * col[0];
      const int i1 = minInt(n - 1, j + k);
      int64_t ix = jx, iy = jy;
      for (int i = j + 1; i <= i1; ++i) {
        ix += incx;
        iy += incy;
        const double aij = col[i - j];
        y[iy] += temp1 * aij;
        temp2 += aij * x[ix];
      }
      y[jy] += alpha * temp2;
    }
  }
}
