// Limited-memory incomplete Cholesky against a dense Cholesky: exact when the
// memory allows the full fill, L L^T = A + alpha D when a shift is needed,
// and the memory bound per column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "linalg/incomplete_cholesky.h"
#include "support/tolerance.h"

namespace {

using Dense = std::vector<std::vector<double>>;

// A symmetric matrix in the factor's input form: diagonal apart, strict lower
// triangle by columns.
struct LowerCsc {
  int n = 0;
  std::vector<nnzint> colStart;
  std::vector<int32_t> rows;
  std::vector<double> vals, diag;

  explicit LowerCsc(const Dense& A) : n(static_cast<int>(A.size())), colStart(1, 0), diag(A.size()) {
    for (int j = 0; j < n; ++j) {
      diag[j] = A[j][j];
      for (int i = j + 1; i < n; ++i) {
        if (A[i][j] == 0.0) continue;
        rows.push_back(i);
        vals.push_back(A[i][j]);
      }
      colStart.push_back(static_cast<nnzint>(rows.size()));
    }
  }
};

struct Factor {
  std::vector<nnzint> colStart;
  std::vector<int32_t> rows;
  std::vector<double> vals, diag;
  double alpha = -1.0;
  int rc = 1;

  Factor(const LowerCsc& A, int p) : colStart(A.n + 1), rows(A.colStart[A.n] + A.n * p), vals(rows.size()), diag(A.n) {
    rc = icholFactor(A.n, A.colStart.data(), A.rows.data(), A.vals.data(), A.diag.data(), p, icholDefaultShift(),
                     colStart.data(), rows.data(), vals.data(), diag.data(), &alpha);
  }
  Dense dense(int n) const {
    Dense L(n, std::vector<double>(n, 0.0));
    for (int j = 0; j < n; ++j) {
      L[j][j] = diag[j];
      for (nnzint k = colStart[j]; k < colStart[j + 1]; ++k) L[rows[k]][j] = vals[k];
    }
    return L;
  }
};

Dense product(const Dense& L) {
  const size_t n = L.size();
  Dense P(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      for (size_t k = 0; k < n; ++k) P[i][j] += L[i][k] * L[j][k];
  return P;
}

// Dense Cholesky; false when a pivot is not positive.
bool denseCholesky(Dense A, Dense* L) {
  const size_t n = A.size();
  L->assign(n, std::vector<double>(n, 0.0));
  for (size_t j = 0; j < n; ++j) {
    double d = A[j][j];
    for (size_t k = 0; k < j; ++k) d -= (*L)[j][k] * (*L)[j][k];
    if (!(d > 0.0)) return false;
    (*L)[j][j] = std::sqrt(d);
    for (size_t i = j + 1; i < n; ++i) {
      double s = A[i][j];
      for (size_t k = 0; k < j; ++k) s -= (*L)[i][k] * (*L)[j][k];
      (*L)[i][j] = s / (*L)[j][j];
    }
  }
  return true;
}

// A + alpha diag(2-norms of A's columns), the shifted matrix the factor stands for.
Dense shifted(const Dense& A, double alpha) {
  Dense B = A;
  for (size_t j = 0; j < A.size(); ++j) {
    double s = 0.0;
    for (size_t i = 0; i < A.size(); ++i) s += A[i][j] * A[i][j];
    B[j][j] += alpha * (s > 0.0 ? std::sqrt(s) : 1.0);
  }
  return B;
}

double maxAbs(const Dense& A) {
  double m = 0.0;
  for (const auto& r : A)
    for (double v : r) m = std::max(m, std::fabs(v));
  return m;
}

double frobDiff(const Dense& A, const Dense& B) {
  double s = 0.0;
  for (size_t i = 0; i < A.size(); ++i)
    for (size_t j = 0; j < A.size(); ++j) s += (A[i][j] - B[i][j]) * (A[i][j] - B[i][j]);
  return std::sqrt(s);
}

// 2-D five-point Laplacian on a k x k grid.
Dense laplacian(int k) {
  const int n = k * k;
  Dense A(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      const int r = i * k + j;
      A[r][r] = 4.0;
      if (i > 0) A[r][r - k] = A[r - k][r] = -1.0;
      if (j > 0) A[r][r - 1] = A[r - 1][r] = -1.0;
    }
  return A;
}

Dense tridiagonal(int n) {
  Dense A(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    A[i][i] = 4.0;
    if (i > 0) A[i][i - 1] = A[i - 1][i] = -1.0;
  }
  return A;
}

TEST(IncompleteCholesky, ExactWhereTheMemoryHoldsTheFill) {
  Dense arrow(5, std::vector<double>(5, 0.0));  // fill appears below the first row
  for (int i = 0; i < 5; ++i) arrow[i][i] = 6.0 + i;
  for (int i = 1; i < 5; ++i) arrow[i][0] = arrow[0][i] = 1.5;
  arrow[4][3] = arrow[3][4] = -0.5;
  struct Case {
    std::string name;
    Dense A;
    int p;
  };
  const std::vector<Case> cases = {
      {"tridiagonal, no extra memory", tridiagonal(8), 0},
      {"grid Laplacian, memory for the full fill", laplacian(4), 16},
      {"arrow with a trailing coupling", arrow, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.A.size());
    const LowerCsc A(c.A);
    const Factor F(A, c.p);
    ASSERT_EQ(F.rc, 0);
    EXPECT_EQ(F.alpha, 0.0);
    Dense ref;
    ASSERT_TRUE(denseCholesky(c.A, &ref));
    const Dense L = F.dense(n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) EXPECT_TRUE(near(L[i][j], ref[i][j], 1e-12, 1e-12)) << i << "," << j;
    for (int j = 0; j < n; ++j)
      for (nnzint k = F.colStart[j] + 1; k < F.colStart[j + 1]; ++k) EXPECT_LT(F.rows[k - 1], F.rows[k]);

    // Both triangular solves: L L^T x = b.
    std::vector<double> b(n), x(n);
    for (int i = 0; i < n; ++i) b[i] = x[i] = 1.0 + 0.25 * i;
    icholSolve(n, F.colStart.data(), F.rows.data(), F.vals.data(), F.diag.data(), x.data(), 1);
    icholSolve(n, F.colStart.data(), F.rows.data(), F.vals.data(), F.diag.data(), x.data(), 2);
    for (int i = 0; i < n; ++i) {
      double Ax = 0.0;
      for (int j = 0; j < n; ++j) Ax += c.A[i][j] * x[j];
      EXPECT_TRUE(near(Ax, b[i], 1e-12, 1e-12)) << "row " << i;
    }
  }
}

TEST(IncompleteCholesky, ShiftsAMatrixThatIsNotPositiveDefinite) {
  Dense indefinite = {{1.0, 2.0, 0.0}, {2.0, 1.0, 0.5}, {0.0, 0.5, 3.0}};
  Dense emptyColumn = {{2.0, 1.0, 0.0}, {1.0, 2.0, 0.0}, {0.0, 0.0, 0.0}};
  Dense negativeDiagonal = {{-1.0, 0.0}, {0.0, 4.0}};
  struct Case {
    std::string name;
    Dense A;
  };
  const std::vector<Case> cases = {
      {"indefinite", indefinite}, {"zero column", emptyColumn}, {"negative diagonal", negativeDiagonal}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.A.size());
    const LowerCsc A(c.A);
    const Factor F(A, n);
    ASSERT_EQ(F.rc, 0);
    EXPECT_GT(F.alpha, 0.0);
    // With the full fill the factor is the exact Cholesky factor of the shifted matrix.
    const Dense B = shifted(c.A, F.alpha);
    EXPECT_LE(frobDiff(product(F.dense(n)), B), 1e-12 * maxAbs(B));
    // The shift is the first of its sequence that works: half of it fails,
    // unless it is the smallest shift tried.
    Dense unused;
    if (F.alpha > 2.0 * icholDefaultShift().low) {
      EXPECT_FALSE(denseCholesky(shifted(c.A, 0.5 * F.alpha), &unused));
    }
  }
}

TEST(IncompleteCholesky, MemoryBoundsEachColumnAndMoreMemoryApproximatesBetter) {
  const Dense G = laplacian(6);
  const int n = static_cast<int>(G.size());
  const LowerCsc A(G);
  double previous = HUGE_VAL;
  for (int p : {0, 2, 6, n}) {
    SCOPED_TRACE("p = " + std::to_string(p));
    const Factor F(A, p);
    ASSERT_EQ(F.rc, 0);
    EXPECT_EQ(F.alpha, 0.0);
    for (int j = 0; j < n; ++j) EXPECT_LE(F.colStart[j + 1] - F.colStart[j], A.colStart[j + 1] - A.colStart[j] + p);
    const double err = frobDiff(product(F.dense(n)), G) / maxAbs(G);
    EXPECT_LE(err, previous);
    previous = err;
  }
  EXPECT_LE(previous, 1e-13);  // p = n keeps the whole fill
}

}  // namespace
