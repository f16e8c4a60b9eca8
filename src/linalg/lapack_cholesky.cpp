// Cholesky factorisation and solve and the triangular solve with a
// singularity check, LAPACK form (column-major, scalars by address).
#include <cmath>
#include <cstdint>

#include "core/array_utils.h"
#include "linalg/blas.h"
#include "linalg/lapack.h"

namespace {

// Width of a diagonal block in cdpotrf; orders up to this value go straight to the unblocked
// routine.
constexpr int kPotrfNb = 64;
constexpr double kOne = 1.0;
constexpr double kMinusOne = -1.0;
constexpr int kIncOne = 1;

inline int imax(int a, int b) { return a > b ? a : b; }
inline int imin(int a, int b) { return a < b ? a : b; }

// Entry (i, j) counted from 1. The 64-bit ld makes the column offset a 64-bit product, so large
// matrices do not overflow int.
inline double* at(double* a, int64_t ld, int i, int j) { return a + (i - 1) + (j - 1) * ld; }

bool validTriangle(int uplo) { return uplo == ULM_BLAS_UPPER || uplo == ULM_BLAS_LOWER; }

}  // namespace

void cdtrtrs(UM_context* ctx, int uplo, int trans, int diag, const int* n, const int* nrhs,
             const double* a, const int* lda, double* b, const int* ldb, int* info) {
  const int N = *n;
  *info = 0;
  // The first failing test decides INFO, and positions are counted from uplo, leaving out ctx.
  if (!validTriangle(uplo)) {
    *info = -1;
  } else if (trans != 1 && trans != 2 && trans != 3) {
    *info = -2;
  } else if (diag != ULM_BLAS_UNIT && diag != ULM_BLAS_NONUNIT) {
    *info = -3;
  } else if (N < 0) {
    *info = -4;
  } else if (*nrhs < 0) {
    *info = -5;
  } else if (*lda < imax(1, N)) {
    *info = -7;
  } else if (*ldb < imax(1, N)) {
    *info = -9;
  }
  if (*info != 0 || N == 0) return;
  // A unit diagonal is taken as ones, so its stored values are not tested. Otherwise a zero at (2,
  // 2) gives INFO = 2 and returns before b is changed.
  if (diag == ULM_BLAS_NONUNIT) {
    const int64_t ld = *lda;
    for (int i = 1; i <= N; ++i) {
      if (a[(i - 1) + (i - 1) * ld] == 0.0) {
        *info = i;
        return;
      }
    }
  }
  cdtrsm(ctx, ULM_BLAS_LEFT, uplo, trans, diag, n, nrhs, &kOne, a, lda, b, ldb);
}

void cdpotf2(UM_context* ctx, int uplo, const int* n, double* a, const int* lda, int* info) {
  const int N = *n;
  *info = 0;
  if (!validTriangle(uplo)) {
    *info = -1;
  } else if (N < 0) {
    *info = -2;
  } else if (*lda < imax(1, N)) {
    *info = -4;
  }
  if (*info != 0 || N == 0) return;
  const int64_t ld = *lda;
  if (uplo == ULM_BLAS_UPPER) {
    // A = U^T U, column by column.
    for (int j = 1; j <= N; ++j) {
      double* ajjp = at(a, ld, j, j);
      // Removes the squares of the factored entries above the diagonal; what is left is the square
      // of the new diagonal entry.
      double ajj = *ajjp - cddot(ctx, j - 1, at(a, ld, 1, j), 1, at(a, ld, 1, j), 1);
      // The finite test also catches NaN, which passes the comparison with zero unnoticed. Columns
      // before j already hold their part of the factor.
      if (ajj <= 0.0 || !std::isfinite(ajj)) {
        *ajjp = ajj;
        *info = j;
        return;
      }
      ajj = std::sqrt(ajj);
      *ajjp = ajj;
      if (j < N) {
        const int rows = j - 1, cols = N - j;
        // Computes the rest of row j from the rows above it, stepping by lda because a row is not
        // contiguous. For the matrix with rows (4, 2) and (2, 5), the first pass gives 2 and 1,
        // the second pivot is 5 - 1 = 4, and the last diagonal entry is 2.
        cdgemv(ctx, ULM_BLAS_TRANS, &rows, &cols, &kMinusOne, at(a, ld, 1, j + 1), lda,
               at(a, ld, 1, j), &kIncOne, &kOne, at(a, ld, j, j + 1), lda);
        cdscal(ctx, N - j, at(a, ld, j, j + 1), *lda, 1.0 / ajj);
      }
    }
  } else {
    // A = L L^T, row by row.
    for (int j = 1; j <= N; ++j) {
      double* ajjp = at(a, ld, j, j);
      // Same scheme on the lower triangle: the finished part of row j lies left of the diagonal,
      // hence the stride lda.
      double ajj = *ajjp - cddot(ctx, j - 1, at(a, ld, j, 1), *lda, at(a, ld, j, 1), *lda);
      if (ajj <= 0.0 || !std::isfinite(ajj)) {
        *ajjp = ajj;
        *info = j;
        return;
      }
      ajj = std::sqrt(ajj);
      *ajjp = ajj;
      if (j < N) {
        const int rows = N - j, cols = j - 1;
        // Updates column j below the diagonal with the finished columns to its left, before the
        // division by the pivot.
        cdgemv(ctx, ULM_BLAS_NOTRANS, &rows, &cols, &kMinusOne, at(a, ld, j + 1, 1), lda,
               at(a, ld, j, 1), lda, &kOne, at(a, ld, j + 1, j), &kIncOne);
        cdscal(ctx, N - j, at(a, ld, j + 1, j), 1, 1.0 / ajj);
      }
    }
  }
}

void cdpotrf(UM_context* ctx, int uplo, const int* n, double* a, const int* lda, int* info) {
  const int N = *n;
  *info = 0;
  if (!validTriangle(uplo)) {
    *info = -1;
  } else if (N < 0) {
    *info = -2;
  } else if (*lda < imax(1, N)) {
    *info = -4;
  }
  if (*info != 0 || N == 0) return;
  LapackDebugScope timing(ctx);
  if (N <= kPotrfNb) {
    cdpotf2(ctx, uplo, n, a, lda, info);
    return;
  }
  const int64_t ld = *lda;
  for (int j = 1; j <= N; j += kPotrfNb) {
    // With N = 150 the blocks start at 1, 65 and 129 with widths 64, 64 and 22, and rest is 86, 22
    // and 0.
    const int jb = imin(kPotrfNb, N - j + 1);
    const int done = j - 1;
    const int rest = N - j - jb + 1;
    if (uplo == ULM_BLAS_UPPER) {
      // Left-looking step: the diagonal block receives the contributions of the finished rows just
      // before it is factored. On the first pass done is 0 and there is nothing to subtract.
      cdsyrk(ctx, ULM_BLAS_UPPER, ULM_BLAS_TRANS, &jb, &done, &kMinusOne, at(a, ld, 1, j), lda,
             &kOne, at(a, ld, j, j), lda);
      cdpotf2(ctx, ULM_BLAS_UPPER, &jb, at(a, ld, j, j), lda, info);
      // cdpotf2 counts from the start of the block, so the offset is added: a failure at local
      // pivot 3 of the block at 65 is reported as 67.
      if (*info != 0) {
        *info += j - 1;
        return;
      }
      if (rest > 0) {
        // The block row right of the diagonal block gets the same update, then the solve with the
        // transposed diagonal factor turns it into rows of U. The solve needs cdpotf2 to have
        // finished.
        cdgemm(ctx, ULM_BLAS_TRANS, ULM_BLAS_NOTRANS, &jb, &rest, &done, &kMinusOne,
               at(a, ld, 1, j), lda, at(a, ld, 1, j + jb), lda, &kOne, at(a, ld, j, j + jb), lda);
        cdtrsm(ctx, ULM_BLAS_LEFT, ULM_BLAS_UPPER, ULM_BLAS_TRANS, ULM_BLAS_NONUNIT, &jb, &rest,
               &kOne, at(a, ld, j, j), lda, at(a, ld, j, j + jb), lda);
      }
    } else {
      cdsyrk(ctx, ULM_BLAS_LOWER, ULM_BLAS_NOTRANS, &jb, &done, &kMinusOne, at(a, ld, j, 1), lda,
             &kOne, at(a, ld, j, j), lda);
      cdpotf2(ctx, ULM_BLAS_LOWER, &jb, at(a, ld, j, j), lda, info);
      if (*info != 0) {
        *info += j - 1;
        return;
      }
      if (rest > 0) {
        // Lower counterpart: the block column below the diagonal is updated, then multiplied from
        // the right by the inverse transpose of the diagonal factor.
        cdgemm(ctx, ULM_BLAS_NOTRANS, ULM_BLAS_TRANS, &rest, &jb, &done, &kMinusOne,
               at(a, ld, j + jb, 1), lda, at(a, ld, j, 1), lda, &kOne, at(a, ld, j + jb, j), lda);
        cdtrsm(ctx, ULM_BLAS_RIGHT, ULM_BLAS_LOWER, ULM_BLAS_TRANS, ULM_BLAS_NONUNIT, &rest, &jb,
               &kOne, at(a, ld, j, j), lda, at(a, ld, j + jb, j), lda);
      }
    }
  }
}

void cdpotrs(UM_context* ctx, int uplo, const int* n, const int* nrhs, const double* a,
             const int* lda, double* b, const int* ldb, int* info) {
  const int N = *n;
  *info = 0;
  if (!validTriangle(uplo)) {
    *info = -1;
  } else if (N < 0) {
    *info = -2;
  } else if (*nrhs < 0) {
    *info = -3;
  } else if (*lda < imax(1, N)) {
    *info = -5;
  } else if (*ldb < imax(1, N)) {
    *info = -7;
  }
  if (*info != 0 || N == 0 || *nrhs == 0) return;
  // A = U^T U, so the system with U^T comes first and its result, left in b, feeds the one with U.
  // Swapping the two calls would solve a different system.
  if (uplo == ULM_BLAS_UPPER) {
    cdtrsm(ctx, ULM_BLAS_LEFT, ULM_BLAS_UPPER, ULM_BLAS_TRANS, ULM_BLAS_NONUNIT, n, nrhs, &kOne, a,
           lda, b, ldb);
    cdtrsm(ctx, ULM_BLAS_LEFT, ULM_BLAS_UPPER, ULM_BLAS_NOTRANS, ULM_BLAS_NONUNIT, n, nrhs, &kOne,
           a, lda, b, ldb);
  } else {
    // For A = L L^T the order is L first, then its transpose. The diagonal is not tested for zeros
    // here, so a must hold a factor that cdpotrf completed.
    cdtrsm(ctx, ULM_BLAS_LEFT, ULM_BLAS_LOWER, ULM_BLAS_NOTRANS, ULM_BLAS_NONUNIT, n, nrhs, &kOne,
           a, lda, b, ldb);
    cdtrsm(ctx, ULM_BLAS_LEFT, ULM_BLAS_LOWER, ULM_BLAS_TRANS, ULM_BLAS_NONUNIT, n, nrhs, &kOne, a,
           lda, b, ldb);
  }
}
