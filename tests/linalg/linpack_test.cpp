// LINPACK-form routines: matrices by rows, scalars by value.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "linalg/dense_helpers.h"
#include "linalg/linpack.h"

namespace {

using Vec = std::vector<double>;

// Builds b from a known x, so the solve is judged by how closely it recovers x. The right-hand
// side is summed in long double to keep its own rounding well below the 1e-11 tolerance.
TEST(Linpack, LuSolvesBothSystemsAndStorageOrderTransposes) {
  for (Backend be : {Backend::Own, Backend::Vendor}) {
    SCOPED_TRACE(backendName(be));
    DenseContext dc(be);
    std::mt19937 gen(42);
    // Each row carries two padding entries holding random values, so mixing up lda and n would
    // spoil the result.
    const int n = 30, lda = n + 2;
    const Vec A = randomVector(gen, static_cast<size_t>(lda) * n);  // A(i,j) = A[i*lda + j]
    const Vec x = randomVector(gen, n);
    for (int job : {0, 1}) {
      SCOPED_TRACE("job=" + std::to_string(job));
      Vec b(n);
      for (int i = 0; i < n; ++i) {
        long double s = 0.0L;
        // Job 0 needs b = A x and job 1 needs b = A^T x, hence the swapped indices.
        for (int j = 0; j < n; ++j) {
          s += static_cast<long double>(job == 0 ? A[i * lda + j] : A[j * lda + i]) * x[j];
        }
        b[i] = static_cast<double>(s);
      }
      Vec F = A;
      std::vector<int> ipvt(n, -1);
      int info = -1;
      cdgefa(dc, F.data(), lda, n, ipvt.data(), &info);
      ASSERT_EQ(info, 0);
      // Pivot indices count from 1, and the last step has no other row left to choose.
      EXPECT_EQ(ipvt[n - 1], n);
      cdgesl(dc, F.data(), lda, n, ipvt.data(), b.data(), job);
      for (int i = 0; i < n; ++i) EXPECT_TRUE(near(b[i], x[i], 0.0, 1e-11)) << i;
    }
    // The same array held by columns, M(i,j) = A[i + j*lda], is factored
    // as its transpose: solving M x = b takes job 1.
    Vec b(n);
    for (int i = 0; i < n; ++i) {
      long double s = 0.0L;
      for (int j = 0; j < n; ++j) s += static_cast<long double>(A[i + j * lda]) * x[j];
      b[i] = static_cast<double>(s);
    }
    Vec F = A;
    std::vector<int> ipvt(n);
    int info = -1;
    cdgefa(dc, F.data(), lda, n, ipvt.data(), &info);
    cdgesl(dc, F.data(), lda, n, ipvt.data(), b.data(), 1);
    for (int i = 0; i < n; ++i) EXPECT_TRUE(near(b[i], x[i], 0.0, 1e-11)) << i;
  }
}

// Factors hold U on and above the diagonal and negated multipliers below. For {1, 2, 2, 4} the
// pivot 2 comes from row 2, the rows swap, the multiplier is stored as -0.5, and 2 - 0.5 * 4 = 0
// leaves info at 2.
TEST(Linpack, LuReportsTheLastZeroPivot) {
  DenseContext dc(Backend::Own);
  const struct {
    const char* name;
    int n;
    Vec a;
    int info;
    Vec factors;
    std::vector<int> ipvt;
  } cases[] = {
      // The zero first column is skipped; the rest is still eliminated.
      {"zero first column", 3, {0, 1, 2, 0, 3, 4, 0, 5, 7}, 1, {0, 1, 2, 0, 5, 7, 0, -0.6, -0.2},
       {1, 3, 3}},
      {"zero last pivot", 2, {1, 2, 2, 4}, 2, {2, 4, -0.5, 0}, {2, 2}},
      {"two zero pivots", 2, {0, 0, 0, 0}, 2, {0, 0, 0, 0}, {1, 2}},
      {"one by one", 1, {5}, 0, {5}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Vec a = c.a;
    std::vector<int> ipvt(c.n, -1);
    int info = -1;
    cdgefa(dc, a.data(), c.n, c.n, ipvt.data(), &info);
    EXPECT_EQ(info, c.info);
    EXPECT_EQ(ipvt, c.ipvt);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(near(a[i], c.factors[i], 0.0, 1e-14)) << i;
  }
}

TEST(Linpack, CholeskyByRows) {
  DenseContext dc(Backend::Own);
  // Logical A = R^T R with R upper: R = [[2, 1, -1], [0, 3, 2], [0, 0, 1]].
  const Vec R = {2, 1, -1, 0, 3, 2, 0, 0, 1};
  Vec A(9, 0.0);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int l = 0; l < 3; ++l) A[i * 3 + j] += R[l * 3 + i] * R[l * 3 + j];
    }
  }
  Vec F = A;
  int info = -1;
  cdpofa(dc, F.data(), 3, 3, &info);
  EXPECT_EQ(info, 0);
  for (int i = 0; i < 3; ++i) {
    // Only the upper triangle is compared; nothing is asserted about what the routine leaves below
    // it.
    for (int j = i; j < 3; ++j) EXPECT_TRUE(near(F[i * 3 + j], R[i * 3 + j], 0.0, 1e-15));
  }
  // Pivot 3 made non-positive.
  F = A;
  // A[8] is 1 + 4 + 1 = 6. Lowered to 5, the third pivot becomes 5 - 1 - 4 = 0, which must already
  // count as failure.
  F[8] -= 1.0;
  cdpofa(dc, F.data(), 3, 3, &info);
  EXPECT_EQ(info, 3);
  // Order 0 must reset info, which still holds 3 from the call before.
  cdpofa(dc, F.data(), 3, 0, &info);
  EXPECT_EQ(info, 0);
}

TEST(Linpack, TriangularSolveAllJobs) {
  DenseContext dc(Backend::Own);
  std::mt19937 gen(8);
  const int n = 6, ldt = n + 1;
  Vec T = randomVector(gen, static_cast<size_t>(ldt) * n);
  for (int i = 0; i < n; ++i) T[i * ldt + i] = 2.0 + i;
  const Vec x = randomVector(gen, n);
  for (int job : {0, 1, 10, 11}) {
    SCOPED_TRACE("job=" + std::to_string(job));
    // The units digit of job picks the upper triangle, the tens digit the transpose.
    const bool upper = job % 10 != 0, trans = job / 10 != 0;
    Vec b(n, 0.0);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const int r = trans ? j : i, c = trans ? i : j;
        // The test uses the stored position (r, c), so the other triangle keeps random values that
        // the solve must ignore.
        const bool inside = upper ? r <= c : r >= c;
        if (inside) b[i] += T[r * ldt + c] * x[j];
      }
    }
    int info = -1;
    cdtrsl(dc, T.data(), ldt, n, b.data(), job, &info);
    ASSERT_EQ(info, 0);
    for (int i = 0; i < n; ++i) EXPECT_TRUE(near(b[i], x[i], 0.0, 1e-13)) << i;
  }
  // A zero first diagonal entry: INFO 1 and b untouched.
  Vec Z = T;
  Z[0] = 0.0;
  Vec b = x;
  int info = 0;
  // Back substitution for an upper system would meet the first diagonal entry last, so an
  // unchanged b shows the diagonal is checked before anything is overwritten.
  cdtrsl(dc, Z.data(), ldt, n, b.data(), 1, &info);
  EXPECT_EQ(info, 1);
  EXPECT_EQ(b, x);
}

TEST(Linpack, DebugProfileCountsEachCall) {
  DenseContext dc(Backend::Own);
  dc.ctx->debug = 1;
  Vec A = {4, 1, 1, 3};
  Vec b = {1, 2};
  std::vector<int> ipvt(2);
  int info = 0;
  cdpofa(dc, A.data(), 2, 2, &info);
  // The Cholesky call overwrote A, so the matrix is set again.
  A = {4, 1, 1, 3};
  cdtrsl(dc, A.data(), 2, 2, b.data(), 1, &info);
  cdgefa(dc, A.data(), 2, 2, ipvt.data(), &info);
  // Needs the factors and pivots that cdgefa has just left in A and ipvt.
  cdgesl(dc, A.data(), 2, 2, ipvt.data(), b.data(), 0);
  EXPECT_EQ(dc.ctx->lapackCallCount, 4);
}

}  // namespace
