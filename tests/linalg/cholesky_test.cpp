// Cholesky factorisation and solve, and the checked triangular solve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "linalg/blas.h"
#include "linalg/dense_helpers.h"
#include "linalg/lapack.h"

namespace {

using Vec = std::vector<double>;

// A symmetric positive definite n x n matrix, full storage, leading dim ld.
Vec spdMatrix(std::mt19937& gen, int n, int ld) {
  // M M^T is symmetric and positive semidefinite. Adding n to its diagonal lifts all eigenvalues
  // to at least about n, so the factorisation cannot meet a non-positive pivot and the solves stay
  // well conditioned.
  const Vec M = randomVector(gen, static_cast<size_t>(n) * n);
  Vec A(static_cast<size_t>(ld) * n, 0.0);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      // Summed in long double so that, where that type is wider than double, the rounding of the
      // test matrix stays small against the tolerances.
      long double s = 0.0L;
      for (int l = 0; l < n; ++l) s += static_cast<long double>(M[i + l * n]) * M[j + l * n];
      A[i + j * ld] = static_cast<double>(s) + (i == j ? n : 0.0);
    }
  }
  // Rows n to ld-1 of each column are still 0.0, which gives the padding check a known content.
  return A;
}

// ||F^T F - A|| (upper) or ||F F^T - A|| (lower) over the n x n matrix,
// taking only the factor's triangle of F.
double reconstructionError(const Vec& F, const Vec& A, int n, int ld, int uplo) {
  // Collects the squared differences, so the result is a Frobenius norm, comparable with
  // frobenius() of the matrix.
  long double err = 0.0L;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      long double s = 0.0L;
      // Stops at the smaller index because the factor is zero beyond it. Going further would read
      // the other triangle of F, which still holds entries of the original matrix.
      for (int l = 0; l <= std::min(i, j); ++l) {
        // upper: (U^T U)(i,j) = sum_l U(l,i) U(l,j); lower: sum_l L(i,l) L(j,l)
        s += uplo == 1 ? static_cast<long double>(F[l + i * ld]) * F[l + j * ld]
                       : static_cast<long double>(F[i + l * ld]) * F[j + l * ld];
      }
      const long double d = s - A[i + j * ld];
      err += d * d;
    }
  }
  return static_cast<double>(std::sqrt(err));
}

// Runs the two factorisation tests on the own and the vendor back end; the tests further down that
// use TEST build a context for the own one.
class CholeskyBackends : public testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(OwnAndVendor, CholeskyBackends,
                         testing::Values(Backend::Own, Backend::Vendor),
                         [](const testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param == Backend::Own ? "Own" : "OpenBLAS");
                         });

// Factors a matrix, multiplies the factor back, checks that nothing outside the factor's triangle
// changed, and then solves with that same factor. The generator is seeded once outside the loops,
// so each size and triangle gets a fresh matrix.
TEST_P(CholeskyBackends, FactorReproducesTheMatrix) {
  DenseContext dc(GetParam());
  std::mt19937 gen(5);
  for (int n : {1, 64, 65, 200}) {
    for (int uplo : {1, 2}) {
      SCOPED_TRACE("n=" + std::to_string(n) + " uplo=" + std::to_string(uplo));
      // Differs from n on purpose: code that confuses the order with the leading dimension would
      // hit wrong elements or the three padding rows.
      const int ld = n + 3;
      const Vec A = spdMatrix(gen, n, ld);
      Vec F = A;
      // A start value that no check accepts, so the 0 below must have been written by the call.
      int info = -99;
      cdpotrf(dc, uplo, &n, F.data(), &ld, &info);
      ASSERT_EQ(info, 0);
      // The bound scales with the norm of A, since the entries grow with n and a fixed limit would
      // not suit both n = 1 and n = 200.
      EXPECT_LE(reconstructionError(F, A, n, ld, uplo), 1e-12 * frobenius(A.data(), n, n, ld));
      // The other triangle and the padding rows are not touched.
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < ld; ++i) {
          // The i < n part excludes padding rows, which for the lower triangle would otherwise
          // satisfy i >= j.
          const bool factor = i < n && (uplo == 1 ? i <= j : i >= j);
          if (!factor) {
            ASSERT_EQ(F[i + j * ld], A[i + j * ld]) << i << "," << j;
          }
        }
      }
      // And the solve with it.
      const int nrhs = 3;
      // The solution is chosen first and B is computed as A X from the full, unfactored A. The
      // solve then overwrites B, which must come back as X in its first n rows.
      const Vec X = randomVector(gen, static_cast<size_t>(ld) * nrhs);
      Vec B(static_cast<size_t>(ld) * nrhs, 0.0);
      for (int r = 0; r < nrhs; ++r) {
        for (int i = 0; i < n; ++i) {
          long double s = 0.0L;
          for (int l = 0; l < n; ++l) s += static_cast<long double>(A[i + l * ld]) * X[l + r * ld];
          B[i + r * ld] = static_cast<double>(s);
        }
      }
      cdpotrs(dc, uplo, &n, &nrhs, F.data(), &ld, B.data(), &ld, &info);
      ASSERT_EQ(info, 0);
      for (int r = 0; r < nrhs; ++r) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(near(B[i + r * ld], X[i + r * ld], 0.0, 1e-12));
      }
    }
  }
}

// Builds a matrix whose leading 69 columns factor normally and whose 70th pivot is negative, then
// checks the reported index, the value left at the pivot and the part already factored.
TEST_P(CholeskyBackends, NonPositivePivotReportsItsIndex) {
  DenseContext dc(GetParam());
  std::mt19937 gen(11);
  const int n = 100, ld = n, bad = 70;
  // A = L L^T with a known L, then pivot 70 made to come out as -1.
  Vec L(static_cast<size_t>(n) * n, 0.0);
  for (int j = 0; j < n; ++j) {
    // A positive diagonal makes the Cholesky factor unique, which is what permits comparing the
    // computed factor with L entry by entry.
    for (int i = j; i < n; ++i) L[i + j * n] = i == j ? 1.0 + randomVector(gen, 1, 0.0, 1.0)[0]
                                                      : randomVector(gen, 1)[0];
  }
  Vec A(static_cast<size_t>(n) * n, 0.0);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      long double s = 0.0L;
      for (int l = 0; l <= std::min(i, j); ++l) s += static_cast<long double>(L[i + l * n]) * L[j + l * n];
      A[i + j * n] = static_cast<double>(s);
    }
  }
  const double lbb = L[(bad - 1) + (bad - 1) * n];
  // Before this line the entry is s + lbb^2, with s the sum of squares to the left in that row of
  // L. Elimination subtracts s, so the pivot becomes lbb^2 - (lbb^2 + 1) = -1; with lbb = 1.5,
  // that is 2.25 - 3.25. The leading 69 x 69 block is unchanged, so its factor is still that of L.
  A[(bad - 1) + (bad - 1) * n] -= lbb * lbb + 1.0;
  for (int uplo : {1, 2}) {
    SCOPED_TRACE("uplo=" + std::to_string(uplo));
    Vec F = A;
    int info = 0;
    cdpotrf(dc, uplo, &n, F.data(), &ld, &info);
    // The index is 1-based, hence the bad - 1 in the array accesses.
    EXPECT_EQ(info, bad);
    EXPECT_TRUE(near(F[(bad - 1) + (bad - 1) * n], -1.0, 0.0, 1e-10));
    // The columns before the failing one are factored.
    for (int j = 0; j < bad - 1; ++j) {
      for (int i = j; i < bad - 1; ++i) {
        // The upper factor is the transpose of L, so its entry (j,i) is compared with L(i,j). Both
        // loops stop before the failing index, so entries in later rows or columns are not
        // compared.
        const double got = uplo == 1 ? F[j + i * n] : F[i + j * n];
        ASSERT_TRUE(near(got, L[i + j * n], 0.0, 1e-11)) << i << "," << j;
      }
    }
  }
}

// The matrix is diagonal with entries 1, d2 and 1, so nothing is subtracted from the second pivot
// and d2 itself is tested. Zero, negative, infinite and NaN values must all give INFO 2.
TEST(Cholesky, UnblockedFailureValues) {
  DenseContext dc(Backend::Own);
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    double d2;
    int info;
  } cases[] = {{"zero", 0.0, 2}, {"negative", -3.0, 2}, {"infinite", inf, 2},
               {"NaN", std::nan(""), 2}, {"positive", 4.0, 0}};
  for (const auto& c : cases) {
    for (int uplo : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + " uplo=" + std::to_string(uplo));
      Vec A = {1.0, 0.0, 0.0, 0.0, c.d2, 0.0, 0.0, 0.0, 1.0};
      const int n = 3;
      int info = -1;
      cdpotf2(dc, uplo, &n, A.data(), &n, &info);
      EXPECT_EQ(info, c.info);
      if (c.info == 0) {
        // Position 4 is the middle diagonal entry in column-major order, and the root of 4 is
        // exact, so plain equality is enough.
        EXPECT_EQ(A[4], 2.0);
      }
    }
  }
}

// One call that must leave its array alone. The expected INFO is 0 for an empty problem and -k
// when the k-th argument after the context is illegal, such as -7 for lda in cdtrtrs.
struct ArgCase {
  const char* name;
  std::function<int(UM_context*, Vec&)> call;  // returns INFO
  int info;
};

TEST(Cholesky, ArgumentErrorsAndEmptyProblemsTouchNothing) {
  DenseContext dc(Backend::Own);
  const int n = 3, zero = 0, neg = -1, two = 2, one = 1;
  const Vec in(16, 2.0);
  // The rows for empty problems start INFO at 5, so their expected 0 proves that an early return
  // still stores a result.
  const ArgCase cases[] = {
      {"potf2 uplo", [&](UM_context* c, Vec& a) { int i; cdpotf2(c, 0, &n, a.data(), &n, &i); return i; }, -1},
      {"potf2 n", [&](UM_context* c, Vec& a) { int i; cdpotf2(c, 1, &neg, a.data(), &n, &i); return i; }, -2},
      {"potf2 lda", [&](UM_context* c, Vec& a) { int i; cdpotf2(c, 2, &n, a.data(), &two, &i); return i; }, -4},
      {"potrf uplo", [&](UM_context* c, Vec& a) { int i; cdpotrf(c, 3, &n, a.data(), &n, &i); return i; }, -1},
      {"potrf lda", [&](UM_context* c, Vec& a) { int i; cdpotrf(c, 1, &n, a.data(), &two, &i); return i; }, -4},
      {"potrs nrhs", [&](UM_context* c, Vec& b) { int i; cdpotrs(c, 1, &n, &neg, in.data(), &n, b.data(), &n, &i); return i; }, -3},
      {"potrs lda", [&](UM_context* c, Vec& b) { int i; cdpotrs(c, 1, &n, &one, in.data(), &two, b.data(), &n, &i); return i; }, -5},
      {"potrs ldb", [&](UM_context* c, Vec& b) { int i; cdpotrs(c, 2, &n, &one, in.data(), &n, b.data(), &two, &i); return i; }, -7},
      {"trtrs uplo", [&](UM_context* c, Vec& b) { int i; cdtrtrs(c, 0, 1, 2, &n, &one, in.data(), &n, b.data(), &n, &i); return i; }, -1},
      {"trtrs trans", [&](UM_context* c, Vec& b) { int i; cdtrtrs(c, 1, 4, 2, &n, &one, in.data(), &n, b.data(), &n, &i); return i; }, -2},
      {"trtrs diag", [&](UM_context* c, Vec& b) { int i; cdtrtrs(c, 1, 1, 0, &n, &one, in.data(), &n, b.data(), &n, &i); return i; }, -3},
      {"trtrs n", [&](UM_context* c, Vec& b) { int i; cdtrtrs(c, 1, 1, 2, &neg, &one, in.data(), &n, b.data(), &n, &i); return i; }, -4},
      {"trtrs nrhs", [&](UM_context* c, Vec& b) { int i; cdtrtrs(c, 1, 1, 2, &n, &neg, in.data(), &n, b.data(), &n, &i); return i; }, -5},
      {"trtrs lda", [&](UM_context* c, Vec& b) { int i; cdtrtrs(c, 1, 1, 2, &n, &one, in.data(), &two, b.data(), &n, &i); return i; }, -7},
      {"trtrs ldb", [&](UM_context* c, Vec& b) { int i; cdtrtrs(c, 1, 1, 2, &n, &one, in.data(), &n, b.data(), &two, &i); return i; }, -9},
      {"potf2 n=0", [&](UM_context* c, Vec& a) { int i = 5; cdpotf2(c, 1, &zero, a.data(), &one, &i); return i; }, 0},
      {"potrf n=0", [&](UM_context* c, Vec& a) { int i = 5; cdpotrf(c, 2, &zero, a.data(), &one, &i); return i; }, 0},
      {"potrs nrhs=0", [&](UM_context* c, Vec& b) { int i = 5; cdpotrs(c, 1, &n, &zero, in.data(), &n, b.data(), &n, &i); return i; }, 0},
      {"trtrs n=0", [&](UM_context* c, Vec& b) { int i = 5; cdtrtrs(c, 1, 1, 2, &zero, &one, in.data(), &one, b.data(), &one, &i); return i; }, 0},
  };
  for (const auto& ac : cases) {
    SCOPED_TRACE(ac.name);
    Vec out(16, std::nan(""));
    out[3] = -4.0;
    const Vec before = out;
    EXPECT_EQ(ac.call(dc, out), ac.info);
    // Compared as bytes because the array is mostly NaN, which == would report as changed.
    EXPECT_EQ(std::memcmp(out.data(), before.data(), out.size() * sizeof(double)), 0);
  }
  // These routines report bad arguments through INFO alone, unlike the BLAS wrappers, which print
  // a warning.
  EXPECT_EQ(dc.cap.text, "");
}

TEST(Cholesky, TriangularSolveChecksTheDiagonal) {
  DenseContext dc(Backend::Own);
  const int n = 3, nrhs = 2;
  // Upper triangle with A(3,3) = 0.
  const Vec A = {2.0, 0.0, 0.0, 1.0, 4.0, 0.0, -1.0, 3.0, 0.0};
  const Vec B = {1.0, 2.0, 3.0, -1.0, 0.5, 2.0};
  Vec X = B;
  int info = -1;
  cdtrtrs(dc, 1, 1, 2, &n, &nrhs, A.data(), &n, X.data(), &n, &info);
  // INFO gives the 1-based position of the zero on the diagonal. The check has to come before any
  // substitution, since B must still be unmodified on return.
  EXPECT_EQ(info, 3);
  EXPECT_EQ(X, B);
  // With a unit diagonal the same array is a regular triangle.
  for (int trans : {1, 2, 3}) {
    SCOPED_TRACE("trans=" + std::to_string(trans));
    // The previous pass overwrote X with its solution, so the right-hand side is restored for each
    // transpose code.
    X = B;
    // Diagonal code 1 means unit: the stored 2, 4 and 0 are ignored and taken as 1. For trans 1
    // the first column solves to x3 = 3, x2 = 2 - 3*3 = -7 and x1 = 1 + 7 + 3 = 11.
    cdtrtrs(dc, 1, trans, 1, &n, &nrhs, A.data(), &n, X.data(), &n, &info);
    ASSERT_EQ(info, 0);
    for (int r = 0; r < nrhs; ++r) {
      for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int l = 0; l < n; ++l) {
          // Swapping the indices applies the transpose. Codes 2 and 3 share this path because the
          // conjugate transpose of a real matrix is its transpose.
          const int row = trans == 1 ? i : l, col = trans == 1 ? l : i;
          // Rebuilds the matrix the solver should have used: ones on the diagonal, stored entries
          // above it, zeros below.
          const double t = row == col ? 1.0 : (row < col ? A[row + col * n] : 0.0);
          s += t * X[l + r * n];
        }
        EXPECT_TRUE(near(s, B[i + r * n], 0.0, 1e-14));
      }
    }
  }
}

// Of the calls below, the first factorisation alone may raise the LAPACK count. An empty problem,
// an illegal argument, the unblocked routine and the solve must leave it at 1.
TEST(Cholesky, DebugProfileCountsTheTimedEntries) {
  DenseContext dc(Backend::Own);
  dc.ctx->debug = 1;
  std::mt19937 gen(3);
  const int n = 120, zero = 0, one = 1, bad = 0;
  Vec A = spdMatrix(gen, n, n);
  Vec B(n, 1.0);
  int info = 0;
  cdpotrf(dc, 1, &n, A.data(), &n, &info);
  EXPECT_EQ(dc.ctx->lapackCallCount, 1);
  EXPECT_GT(dc.ctx->timers->wallTotal[ULM_LAPACK_TIMER], 0.0f);
  cdpotrf(dc, 1, &zero, A.data(), &one, &info);   // empty
  cdpotrf(dc, 7, &n, A.data(), &n, &info);        // bad argument
  cdpotf2(dc, 1, &bad, A.data(), &n, &info);      // never counted
  // Uses the factor from the first call, which the empty and rejected calls in between must not
  // have altered.
  cdpotrs(dc, 1, &n, &one, A.data(), &n, B.data(), &n, &info);
  EXPECT_EQ(dc.ctx->lapackCallCount, 1);
}

}  // namespace
