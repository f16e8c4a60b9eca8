// Own loops of the level-3 BLAS wrappers, column-major, in the reference
// loop forms: inner loops run down a column with unit stride, and exact
// zeros skip whole column updates so an infinity elsewhere is not spread.
#include <cstdint>

#include "core/print.h"
#include "linalg/blas_kernels.h"

namespace {

inline int maxInt(int a, int b) { return a > b ? a : b; }

void badParameter(UM_context* ctx, const char* routine, int p) {
  ulm_printf(ctx, "WARNING:  Bad parameter for %s: %d\n", routine, p);
}

// col[0..len) := beta*col; beta 0 clears without reading.
inline void betaStep(double* col, int len, double beta) {
  if (beta == 0.0) {
    for (int i = 0; i < len; ++i) col[i] = 0.0;
  } else if (beta != 1.0) {
    for (int i = 0; i < len; ++i) col[i] *= beta;
  }
}

// A length of 0 does nothing. The triangular loops rely on this at the first or last row, where no
// off-diagonal part is left.
inline void axpyCol(double* y, const double* x, int len, double t) {
  for (int i = 0; i < len; ++i) y[i] += t * x[i];
}

// There is no special case for t = 0, so NaNs and infinities in the column are not cleared as they
// are by betaStep.
inline void scaleCol(double* col, int len, double t) {
  for (int i = 0; i < len; ++i) col[i] *= t;
}

}  // namespace

int blasCheckDgemm(int transa, int transb, int m, int n, int k, int lda, int ldb, int ldc) {
  if (transa != 1 && transa != 2) return 1;
  if (transb != 1 && transb != 2) return 2;
  if (m < 0) return 3;
  if (n < 0) return 4;
  if (k < 0) return 5;
  // The leading dimension is measured against the rows as stored, not those of op(A). With transa
  // 2, m = 2 and k = 5, A is 5 by 2 and needs lda >= 5.
  const int nrowa = transa == 1 ? m : k;
  const int nrowb = transb == 1 ? k : n;
  if (lda < maxInt(1, nrowa)) return 8;
  if (ldb < maxInt(1, nrowb)) return 10;
  if (ldc < maxInt(1, m)) return 13;
  return 0;
}

// Shared by dtrmm and dtrsm, which take the same argument list and so the same parameter numbers.
int blasCheckDtrxm(int side, int uplo, int transa, int diag, int m, int n, int lda, int ldb) {
  if (side != 1 && side != 2) return 1;
  if (uplo != 1 && uplo != 2) return 2;
  if (transa != 1 && transa != 2 && transa != 3) return 3;
  if (diag != 1 && diag != 2) return 4;
  if (m < 0) return 5;
  if (n < 0) return 6;
  // The triangle multiplies B from the left, with order m, or from the right, with order n.
  const int nrowa = side == 1 ? m : n;
  if (lda < maxInt(1, nrowa)) return 9;
  if (ldb < maxInt(1, m)) return 11;
  return 0;
}

int blasCheckDsyrk(int uplo, int trans, int n, int k, int lda, int ldc) {
  if (uplo != 1 && uplo != 2) return 1;
  if (trans != 1 && trans != 2 && trans != 3) return 2;
  if (n < 0) return 3;
  if (k < 0) return 4;
  const int nrowa = trans == 1 ? n : k;
  if (lda < maxInt(1, nrowa)) return 7;
  if (ldc < maxInt(1, n)) return 10;
  return 0;
}

void blasOwnDgemm(UM_context* ctx, int transa, int transb, int m, int n, int k, double alpha,
                  const double* A, int lda, const double* B, int ldb, double beta, double* C,
                  int ldc) {
  const int p = blasCheckDgemm(transa, transb, m, n, k, lda, ldb, ldc);
  if (p != 0) {
    badParameter(ctx, "dgemm", p);
    return;
  }
  // Without a product and with beta 1, C stays as it is. When k is 0 and beta is not 1, the loops
  // below still run, and their empty sums leave just the scaling by beta.
  if (m == 0 || n == 0 || ((alpha == 0.0 || k == 0) && beta == 1.0)) return;
  const int64_t la = lda, lb = ldb, lc = ldc;
  if (alpha == 0.0) {
    for (int j = 0; j < n; ++j) betaStep(C + j * lc, m, beta);
    return;
  }
  if (transa == 1) {
    for (int j = 0; j < n; ++j) {
      double* cj = C + j * lc;
      // beta is applied once per column, before the first of the k updates is added.
      betaStep(cj, m, beta);
      for (int l = 0; l < k; ++l) {
        // This is entry (l, j) of op(B). Column j of C gathers the columns of A weighted by these
        // entries, so A is read with unit stride.
        const double blj = transb == 1 ? B[l + j * lb] : B[j + l * lb];
        if (blj != 0.0) axpyCol(cj, A + l * la, m, alpha * blj);
      }
    }
  } else {
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < m; ++i) {
        // Row i of the transposed A is column i of A as stored, so each entry of C is a dot
        // product down a column.
        const double* ai = A + i * la;
        double t = 0.0;
        if (transb == 1) {
          const double* bj = B + j * lb;
          for (int l = 0; l < k; ++l) t += ai[l] * bj[l];
        } else {
          for (int l = 0; l < k; ++l) t += ai[l] * B[j + l * lb];
        }
        double& c = C[i + j * lc];
        // With beta 0 the old entry is not read, so C may come in uninitialized or holding NaNs.
        c = beta == 0.0 ? alpha * t : alpha * t + beta * c;
      }
    }
  }
}

// Updates one triangle of the symmetric C, with A*A' for trans 1 and A'*A otherwise. The entries
// of the opposite triangle are neither read nor written.
void blasOwnDsyrk(UM_context* ctx, int uplo, int trans, int n, int k, double alpha,
                  const double* A, int lda, double beta, double* C, int ldc) {
  const int p = blasCheckDsyrk(uplo, trans, n, k, lda, ldc);
  if (p != 0) {
    badParameter(ctx, "dsyrk", p);
    return;
  }
  if (n == 0 || ((alpha == 0.0 || k == 0) && beta == 1.0)) return;
  const bool upper = uplo == 1;
  const int64_t la = lda, lc = ldc;
  // Rows r(j) of column j: 0..j for upper, j..n-1 for lower.
  auto first = [&](int j) { return upper ? 0 : j; };
  // For n = 4 and j = 1, upper covers rows 0 to 1 (2 entries) and lower rows 1 to 3 (3 entries).
  // The diagonal belongs to both.
  auto count = [&](int j) { return upper ? j + 1 : n - j; };
  if (alpha == 0.0) {
    for (int j = 0; j < n; ++j) betaStep(C + first(j) + j * lc, count(j), beta);
    return;
  }
  if (trans == 1) {
    for (int j = 0; j < n; ++j) {
      double* cj = C + first(j) + j * lc;
      const int len = count(j);
      betaStep(cj, len, beta);
      for (int l = 0; l < k; ++l) {
        const double ajl = A[j + l * la];
        // The offset first(j) is the same as in cj, so row i of A lines up with row i of C.
        if (ajl != 0.0) axpyCol(cj, A + first(j) + l * la, len, alpha * ajl);
      }
    }
  } else {
    for (int j = 0; j < n; ++j) {
      const double* aj = A + j * la;
      const int i0 = first(j), i1 = i0 + count(j);
      for (int i = i0; i < i1; ++i) {
        const double* ai = A + i * la;
        double t = 0.0;
        for (int l = 0; l < k; ++l) t += ai[l] * aj[l];
        double& c = C[i + j * lc];
        c = beta == 0.0 ? alpha * t : alpha * t + beta * c;
      }
    }
  }
}

namespace {

// The argument check and the quick returns of dtrmm and dtrsm: alpha 0 sets
// B to 0 without reading A (it may be anything). False when the call is done.
bool triangularCallDue(UM_context* ctx, const char* routine, int side, int uplo, int transa, int diag, int m, int n,
                       double alpha, int lda, double* B, int ldb) {
  const int p = blasCheckDtrxm(side, uplo, transa, diag, m, n, lda, ldb);
  if (p != 0) {
    badParameter(ctx, routine, p);
    return false;
  }
  if (m == 0 || n == 0) return false;
  if (alpha == 0.0) {
    const int64_t lb = ldb;
    // Clears the m rows in use of each column. Any padding between m and ldb keeps its contents.
    for (int j = 0; j < n; ++j) betaStep(B + j * lb, m, 0.0);
    return false;
  }
  return true;
}

}  // namespace

// Computes B := alpha*op(A)*B for side 1 and alpha*B*op(A) for side 2, in place. The loop
// directions below make sure that each part of B is read as input before it is overwritten.
void blasOwnDtrmm(UM_context* ctx, int side, int uplo, int transa, int diag, int m, int n, double alpha,
                  const double* A, int lda, double* B, int ldb) {
  if (!triangularCallDue(ctx, "dtrmm", side, uplo, transa, diag, m, n, alpha, lda, B, ldb)) return;
  const int64_t la = lda, lb = ldb;
  auto a = [&](int i, int j) { return A[i + j * la]; };
  auto bcol = [&](int j) { return B + j * lb; };
  const bool nounit = diag == 2;
  const bool upper = uplo == 1;
  if (side == 1) {
    if (transa == 1) {
      for (int j = 0; j < n; ++j) {
        double* bj = bcol(j);
        if (upper) {
          // Row k feeds the rows above it, so ascending k finds bj[k] unchanged. The diagonal
          // factor enters t after axpyCol, which needs alpha*bj[k] alone. For A = [2 3; 0 4], b =
          // (1, 1) and alpha 1, b goes to (2, 1) and then (5, 4).
          for (int k = 0; k < m; ++k) {
            if (bj[k] == 0.0) continue;
            double t = alpha * bj[k];
            axpyCol(bj, A + k * la, k, t);
            if (nounit) t *= a(k, k);
            bj[k] = t;
          }
        } else {
          // In the lower case row k feeds the rows below it, so k descends.
          for (int k = m - 1; k >= 0; --k) {
            if (bj[k] == 0.0) continue;
            const double t = alpha * bj[k];
            bj[k] = nounit ? t * a(k, k) : t;
            axpyCol(bj + k + 1, A + k + 1 + k * la, m - k - 1, t);
          }
        }
      }
    } else {
      for (int j = 0; j < n; ++j) {
        double* bj = bcol(j);
        if (upper) {
          // Entry i needs the inputs of rows 0 to i - 1, so the rows are overwritten from the
          // bottom up. alpha multiplies the finished sum.
          for (int i = m - 1; i >= 0; --i) {
            double t = bj[i];
            if (nounit) t *= a(i, i);
            const double* ai = A + i * la;
            for (int k = 0; k < i; ++k) t += ai[k] * bj[k];
            bj[i] = alpha * t;
          }
        } else {
          for (int i = 0; i < m; ++i) {
            double t = bj[i];
            if (nounit) t *= a(i, i);
            const double* ai = A + i * la;
            for (int k = i + 1; k < m; ++k) t += ai[k] * bj[k];
            bj[i] = alpha * t;
          }
        }
      }
    }
  } else {
    if (transa == 1) {
      if (upper) {
        // Column j of the product combines columns 0 to j of B. Descending j keeps the columns to
        // its left at their input values. Column j is scaled before the others are added, as its
        // factor must not touch them.
        for (int j = n - 1; j >= 0; --j) {
          double t = alpha;
          if (nounit) t *= a(j, j);
          scaleCol(bcol(j), m, t);
          for (int k = 0; k < j; ++k) {
            if (a(k, j) != 0.0) axpyCol(bcol(j), bcol(k), m, alpha * a(k, j));
          }
        }
      } else {
        for (int j = 0; j < n; ++j) {
          double t = alpha;
          if (nounit) t *= a(j, j);
          scaleCol(bcol(j), m, t);
          for (int k = j + 1; k < n; ++k) {
            if (a(k, j) != 0.0) axpyCol(bcol(j), bcol(k), m, alpha * a(k, j));
          }
        }
      }
    } else {
      if (upper) {
        // Now column k is the source: it is added to the earlier columns first and scaled by its
        // own diagonal afterwards. Swapping the two steps would spread an already scaled column.
        for (int k = 0; k < n; ++k) {
          for (int j = 0; j < k; ++j) {
            if (a(j, k) != 0.0) axpyCol(bcol(j), bcol(k), m, alpha * a(j, k));
          }
          double t = alpha;
          if (nounit) t *= a(k, k);
          if (t != 1.0) scaleCol(bcol(k), m, t);
        }
      } else {
        for (int k = n - 1; k >= 0; --k) {
          for (int j = k + 1; j < n; ++j) {
            if (a(j, k) != 0.0) axpyCol(bcol(j), bcol(k), m, alpha * a(j, k));
          }
          double t = alpha;
          if (nounit) t *= a(k, k);
          if (t != 1.0) scaleCol(bcol(k), m, t);
        }
      }
    }
  }
}

// Solves op(A)*X = alpha*B for side 1 and X*op(A) = alpha*B for side 2, and X overwrites B.
// Diagonal entries are divided by without a test for zero, so the caller has to rule out a
// singular A.
void blasOwnDtrsm(UM_context* ctx, int side, int uplo, int transa, int diag, int m, int n,
                  double alpha, const double* A, int lda, double* B, int ldb) {
  if (!triangularCallDue(ctx, "dtrsm", side, uplo, transa, diag, m, n, alpha, lda, B, ldb)) return;
  const int64_t la = lda, lb = ldb;
  auto a = [&](int i, int j) { return A[i + j * la]; };
  auto bcol = [&](int j) { return B + j * lb; };
  const bool nounit = diag == 2;
  const bool upper = uplo == 1;
  if (side == 1) {
    if (transa == 1) {
      for (int j = 0; j < n; ++j) {
        double* bj = bcol(j);
        if (alpha != 1.0) scaleCol(bj, m, alpha);
        if (upper) {
          // Back substitution: the division must come first, because the update needs the final
          // bj[k]. For A = [2 1; 0 4], b = (4, 8) and alpha 1, b[1] becomes 2, b[0] drops to 2 and
          // is then halved to 1.
          for (int k = m - 1; k >= 0; --k) {
            if (bj[k] == 0.0) continue;
            if (nounit) bj[k] /= a(k, k);
            axpyCol(bj, A + k * la, k, -bj[k]);
          }
        } else {
          for (int k = 0; k < m; ++k) {
            if (bj[k] == 0.0) continue;
            if (nounit) bj[k] /= a(k, k);
            axpyCol(bj + k + 1, A + k + 1 + k * la, m - k - 1, -bj[k]);
          }
        }
      }
    } else {
      for (int j = 0; j < n; ++j) {
        double* bj = bcol(j);
        if (upper) {
          // The transposed upper matrix is lower, so rows are solved from the top. alpha is
          // applied as each right-hand side entry is read, while bj[0..i-1] already hold
          // solutions.
          for (int i = 0; i < m; ++i) {
            const double* ai = A + i * la;
            double t = alpha * bj[i];
            for (int k = 0; k < i; ++k) t -= ai[k] * bj[k];
            if (nounit) t /= a(i, i);
            bj[i] = t;
          }
        } else {
          for (int i = m - 1; i >= 0; --i) {
            const double* ai = A + i * la;
            double t = alpha * bj[i];
            for (int k = i + 1; k < m; ++k) t -= ai[k] * bj[k];
            if (nounit) t /= a(i, i);
            bj[i] = t;
          }
        }
      }
    }
  } else {
    if (transa == 1) {
      if (upper) {
        // Column j depends on the solved columns to its left. It is scaled by alpha, reduced by
        // those columns, and finally divided by the diagonal.
        for (int j = 0; j < n; ++j) {
          if (alpha != 1.0) scaleCol(bcol(j), m, alpha);
          for (int k = 0; k < j; ++k) {
            if (a(k, j) != 0.0) axpyCol(bcol(j), bcol(k), m, -a(k, j));
          }
          // One division gives a reciprocal for the whole column. The result can differ in the
          // last bits from dividing each entry.
          if (nounit) scaleCol(bcol(j), m, 1.0 / a(j, j));
        }
      } else {
        for (int j = n - 1; j >= 0; --j) {
          if (alpha != 1.0) scaleCol(bcol(j), m, alpha);
          for (int k = j + 1; k < n; ++k) {
            if (a(k, j) != 0.0) axpyCol(bcol(j), bcol(k), m, -a(k, j));
          }
          if (nounit) scaleCol(bcol(j), m, 1.0 / a(j, j));
        }
      }
    } else {
      if (upper) {
        // alpha comes last here: solved but unscaled columns are subtracted from unscaled ones,
        // and each column gets its factor once its updates are done. For one row with A = [1 2; 0
        // 4], b = (10, 8) and alpha 3: b[1] = 2, b[0] = 10 - 4 = 6, and scaling gives (18, 6).
        for (int k = n - 1; k >= 0; --k) {
          if (nounit) scaleCol(bcol(k), m, 1.0 / a(k, k));
          for (int j = 0; j < k; ++j) {
            if (a(j, k) != 0.0) axpyCol(bcol(j), bcol(k), m, -a(j, k));
          }
          if (alpha != 1.0) scaleCol(bcol(k), m, alpha);
        }
      } else {
        // The lower case runs forward, since column k here updates the columns to its right.
        for (int k = 0; k < n; ++k) {
          if (nounit) scaleCol(bcol(k), m, 1.0 / a(k, k));
          for (int j = k + 1; j < n; ++j) {
            if (a(j, k) != 0.0) axpyCol(bcol(j), bcol(k), m, -a(j, k));
          }
          if (alpha != 1.0) scaleCol(bcol(k), m, alpha);
        }
      }
    }
  }
}
