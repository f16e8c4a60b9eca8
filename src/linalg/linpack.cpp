// LINPACK-form dense routines (matrices by rows, scalars by value).
#include "linalg/linpack.h"

#include <cmath>
#include <cstdint>

#include "core/array_utils.h"
#include "linalg/blas.h"
#include "linalg/lapack.h"

// Builds R a column at a time and touches nothing below the diagonal. On a failed pivot j, columns
// before j already hold R, and column j is overwritten above its diagonal while A(j, j) keeps its
// input value.
void cdpofa(UM_context* ctx, double* a, int lda, int n, int* info) {
  LapackDebugScope timing(ctx);
  const int64_t ld = lda;
  auto A = [&](int i, int j) -> double& { return a[i * ld + j]; };
  for (int j = 0; j < n; ++j) {
    double s = 0.0;
    for (int k = 0; k < j; ++k) {
      // Column k and column j of the logical matrix, rows 0..k-1.
      double t = A(k, j) - cddot(ctx, k, a + k, lda, a + j, lda);
      // A(k, k) already holds the square root of a pivot that passed the positive test, so the
      // divisor is not zero.
      t /= A(k, k);
      A(k, j) = t;
      s += t * t;
    }
    // s sums the squares above the diagonal. With rows (4, 2) and (2, 5), column 1 gives t = 2 / 2
    // = 1, s = 5 - 1 = 4 and a diagonal of 2.
    s = A(j, j) - s;
    if (s <= 0.0) {
      *info = j + 1;
      return;
    }
    A(j, j) = std::sqrt(s);
  }
  *info = 0;
}

void cdtrsl(UM_context* ctx, const double* t, int ldt, int n, double* b, int job, int* info) {
  LapackDebugScope timing(ctx);
  const int64_t ld = ldt;
  auto T = [&](int i, int j) { return t[i * ld + j]; };
  // An empty system has nothing to solve (and no entry to read).
  if (n < 1) {
    *info = 0;
    return;
  }
  // The whole diagonal is checked before b is touched, so a singular T leaves b as it came.
  for (int i = 0; i < n; ++i) {
    if (T(i, i) == 0.0) {
      *info = i + 1;
      return;
    }
  }
  *info = 0;
  // job 11 means upper and transposed, 10 lower and transposed, 1 upper, 0 lower.
  const bool upper = job % 10 != 0;
  const bool transposed = (job % 100) / 10 != 0;
  if (!transposed && !upper) {
    b[0] /= T(0, 0);
    for (int j = 1; j < n; ++j) {
      // Once b[j - 1] is final, its multiple of column j - 1 is taken from all later entries; the
      // stride ldt walks down that column.
      cdaxpy(ctx, n - j, t + j * ld + (j - 1), ldt, b + j, 1, -b[j - 1]);
      b[j] /= T(j, j);
    }
  } else if (!transposed && upper) {
    b[n - 1] /= T(n - 1, n - 1);
    for (int j = n - 2; j >= 0; --j) {
      cdaxpy(ctx, j + 1, t + (j + 1), ldt, b, 1, -b[j + 1]);
      b[j] /= T(j, j);
    }
  } else if (transposed && !upper) {
    for (int j = n - 1; j >= 0; --j) {
      // Row j of T^T is column j of T, so the dot product runs down the column over entries
      // already solved; its length is 0 for the last one.
      const double s = cddot(ctx, n - 1 - j, t + (j + 1) * ld + j, ldt, b + j + 1, 1);
      b[j] = (b[j] - s) / T(j, j);
    }
  } else {
    for (int j = 0; j < n; ++j) {
      const double s = cddot(ctx, j, t + j, ldt, b, 1);
      b[j] = (b[j] - s) / T(j, j);
    }
  }
}

void cdgefa(UM_context* ctx, double* a, int lda, int n, int* ipvt, int* info) {
  LapackDebugScope timing(ctx);
  const int64_t ld = lda;
  auto A = [&](int i, int j) -> double& { return a[i * ld + j]; };
  *info = 0;
  for (int k = 0; k < n - 1; ++k) {
    const int l = k + cidamax(ctx, n - k, a + k * ld + k, lda);
    ipvt[k] = l + 1;
    if (A(l, k) == 0.0) {
      // Nothing to eliminate with; go on so the caller still gets factors.
      *info = k + 1;
      continue;
    }
    if (l != k) {
      const double t = A(l, k);
      A(l, k) = A(k, k);
      A(k, k) = t;
    }
    // Multipliers are stored negated, which is why cdgesl adds them. A column (2, 4) swaps to (4,
    // 2) and stores -0.5.
    cdscal(ctx, n - k - 1, a + (k + 1) * ld + k, lda, -1.0 / A(k, k));
    // Row swaps reach only columns from k on. Earlier multipliers stay where they were, so cdgesl
    // must alternate swaps and eliminations.
    for (int j = k + 1; j < n; ++j) {
      const double t = A(l, j);
      if (l != k) {
        A(l, j) = A(k, j);
        A(k, j) = t;
      }
      cdaxpy(ctx, n - k - 1, a + (k + 1) * ld + k, lda, a + (k + 1) * ld + j, lda, t);
    }
  }
  if (n >= 1) {
    ipvt[n - 1] = n;
    if (A(n - 1, n - 1) == 0.0) *info = n;
  }
}

void cdgesl(UM_context* ctx, const double* a, int lda, int n, const int* ipvt, double* b, int job) {
  LapackDebugScope timing(ctx);
  const int64_t ld = lda;
  auto A = [&](int i, int j) { return a[i * ld + j]; };
  if (job == 0) {
    // L y = b, then U x = y.
    for (int k = 0; k < n - 1; ++k) {
      const int l = ipvt[k] - 1;
      const double t = b[l];
      if (l != k) {
        b[l] = b[k];
        b[k] = t;
      }
      cdaxpy(ctx, n - k - 1, a + (k + 1) * ld + k, lda, b + k + 1, 1, t);
    }
    for (int k = n - 1; k >= 0; --k) {
      b[k] /= A(k, k);
      cdaxpy(ctx, k, a + k, lda, b, 1, -b[k]);
    }
  } else {
    // U^T y = b, then L^T x = y.
    for (int k = 0; k < n; ++k) {
      const double t = cddot(ctx, k, a + k, lda, b, 1);
      b[k] = (b[k] - t) / A(k, k);
    }
    // The transposed solve undoes the steps of cdgefa in reverse, so here the swap follows the
    // update.
    for (int k = n - 2; k >= 0; --k) {
      b[k] += cddot(ctx, n - k - 1, a + (k + 1) * ld + k, lda, b + k + 1, 1);
      const int l = ipvt[k] - 1;
      if (l != k) {
        const double t = b[l];
        b[l] = b[k];
        b[k] = t;
      }
    }
  }
}
