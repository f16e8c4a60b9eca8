// Householder QR routines and the dense QR solver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "linalg/dense_helpers.h"
#include "linalg/lapack.h"
#include "linalg/qr_solver.h"

// The vendor LAPACK's SVD, used only as an independent pseudo-inverse.
extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
                        const int* lda, double* s, double* u, const int* ldu, double* vt,
                        const int* ldvt, double* work, const int* lwork, int* info, size_t,
                        size_t);

namespace {

using Vec = std::vector<double>;

// Pseudo-inverse (n x m, column-major) of the m x n matrix A.
Vec pseudoInverse(const Vec& A, int m, int n) {
  // dgesvd overwrites its input, so it works on a copy. The singular value array keeps at least
  // one place even when a dimension is 0.
  Vec a = A, s(std::max(1, std::min(m, n))), u(static_cast<size_t>(m) * m),
      vt(static_cast<size_t>(n) * n);
  // lwork = -1 asks for the workspace size only, which comes back in q; the second call does the
  // work. The two trailing ones are the hidden lengths of the character arguments.
  int lwork = -1, info = 0;
  double q = 0.0;
  dgesvd_("A", "A", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &n, &q, &lwork,
          &info, 1, 1);
  lwork = static_cast<int>(q);
  Vec work(lwork);
  dgesvd_("A", "A", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &n, work.data(),
          &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  Vec P(static_cast<size_t>(n) * m, 0.0);
  const int k = std::min(m, n);
  for (int l = 0; l < k; ++l) {
    // A duplicated column leaves a singular value at rounding level. Its reciprocal would swamp
    // the result, so values up to 1e-10 of the largest are treated as zero.
    if (s[l] <= 1e-10 * s[0]) continue;
    for (int j = 0; j < m; ++j) {
      // Adds the term v_l u_l^T / s_l. Row l of vt is the right singular vector, hence the index l
      // + i * n.
      for (int i = 0; i < n; ++i) P[i + j * n] += vt[l + i * n] * u[j + l * m] / s[l];
    }
  }
  return P;
}

// y = op(M) x for a column-major rows x cols matrix.
Vec matVec(const Vec& M, int rows, int cols, const Vec& x, bool transpose = false) {
  Vec y(transpose ? cols : rows, 0.0);
  for (int j = 0; j < cols; ++j) {
    for (int i = 0; i < rows; ++i) {
      if (transpose) {
        y[j] += M[i + j * rows] * x[i];
      } else {
        y[i] += M[i + j * rows] * x[j];
      }
    }
  }
  return y;
}

// All the factor data a caller keeps.
struct Factor {
  // A starts as the matrix and is overwritten by R and the reflectors, so tests that still need
  // the original keep their own copy.
  int m, n, rank = -1;
  Vec A, Q, tau, work;
  std::vector<int> jpvt, invPerm;
  // The fill values make unwritten output visible: a NaN left in Q spoils the sums that use it,
  // and -1 is no valid position. The 7 in jpvt matters too, because the pivoted routine takes a
  // non-zero entry on input as a fixed column, so the factorisation has to clear the array first.
  Factor(const Vec& a, int rows, int cols, int lwork)
      : m(rows), n(cols), A(a), Q(static_cast<size_t>(rows) * rows, std::nan("")),
        tau(std::max(1, std::min(rows, cols))), work(std::max(1, lwork)), jpvt(cols, 7),
        invPerm(cols, -1) {}
  int factor(UM_context* ctx, double rankTol) {
    return QRfactor(ctx, m, n, A.data(), Q.data(), m, rankTol, jpvt.data(), invPerm.data(),
                    tau.data(), &rank, work.data(), static_cast<int>(work.size()));
  }
};

// Room for the blocked code in both stages: 34 n + 32 for the pivoted factorisation and 32 m for
// forming the m x m matrix Q. For 300 x 160 the second is larger, 9600 against 5472.
int optimalWork(int m, int n) { return std::max(34 * n + 32, 32 * m); }
// The least the same two stages accept: 3 n + 1 for the pivoted factorisation and m for forming Q.
int minimalWork(int m, int n) { return std::max(3 * n + 1, m); }

// Both backends run through the same expectations, so a caller may switch between them without
// seeing a different rank, sign or permutation rule.
class QrBackends : public testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(OwnAndVendor, QrBackends, testing::Values(Backend::Own, Backend::Vendor),
                         [](const testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param == Backend::Own ? "Own" : "OpenBLAS");
                         });

TEST_P(QrBackends, PivotedFactorisationReproducesTheMatrix) {
  DenseContext dc(GetParam());
  std::mt19937 gen(2024);
  // Wide, square and tall, at a small and at a larger size.
  const struct {
    int m, n;
  } shapes[] = {{7, 12}, {10, 10}, {15, 6}, {150, 300}, {300, 300}, {300, 160}};
  for (const auto& s : shapes) {
    for (bool blockedWork : {true, false}) {
      const int m = s.m, n = s.n, k = std::min(m, n);
      SCOPED_TRACE("m=" + std::to_string(m) + " n=" + std::to_string(n) +
                   (blockedWork ? " optimal work" : " minimal work"));
      const Vec A = randomVector(gen, static_cast<size_t>(m) * n);
      Factor f(A, m, n, blockedWork ? optimalWork(m, n) : minimalWork(m, n));
      ASSERT_EQ(f.factor(dc, 1e-8), 0);
      // A random matrix has full rank in practice, so the rank found is min(m, n).
      EXPECT_EQ(f.rank, k);
      // jpvt is a permutation and invPerm its inverse.
      std::vector<int> seen(n, 0);
      // jpvt is 1-based and invPerm 0-based: jpvt = {3, 1, 2} says that column 3 of A stands
      // first, and its inverse is invPerm = {1, 2, 0}.
      for (int j = 0; j < n; ++j) {
        ASSERT_GE(f.jpvt[j], 1);
        ASSERT_LE(f.jpvt[j], n);
        ++seen[f.jpvt[j] - 1];
        EXPECT_EQ(f.invPerm[f.jpvt[j] - 1], j);
      }
      EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n);
      // ||A P - Q R|| against ||A||.
      long double err = 0.0L;
      // Summed in long double so that the check adds little rounding of its own.
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < m; ++i) {
          long double qr = 0.0L;
          // Stops at the diagonal: below it the array holds the reflector vectors, which are not
          // part of R. In a wide matrix the columns past k have k entries.
          for (int l = 0; l <= std::min(j, k - 1); ++l) {
            qr += static_cast<long double>(f.Q[i + l * m]) * f.A[l + j * m];
          }
          const long double d = qr - A[i + (f.jpvt[j] - 1) * m];
          err += d * d;
        }
      }
      EXPECT_LE(static_cast<double>(std::sqrt(err)), 1e-12 * frobenius(A.data(), m, n, m));
      // Q is orthogonal.
      long double orth = 0.0L;
      for (int j = 0; j < m; ++j) {
        // Q^T Q is symmetric, so the pairs with i <= j are enough.
        for (int i = 0; i <= j; ++i) {
          long double s2 = 0.0L;
          for (int l = 0; l < m; ++l) s2 += static_cast<long double>(f.Q[l + i * m]) * f.Q[l + j * m];
          const long double d = s2 - (i == j ? 1.0L : 0.0L);
          orth += d * d;
        }
      }
      EXPECT_LE(static_cast<double>(std::sqrt(orth)), 1e-12 * m);
      // R's diagonal is non-negative and non-increasing (up to the accuracy
      // of the downdated column norms).
      for (int i = 0; i < k; ++i) {
        // A Householder step is free to give either sign, so a non-negative diagonal is a rule of
        // this interface that both backends must keep.
        const double d = f.A[i + i * m];
        EXPECT_GE(d, 0.0);
        if (i > 0) {
          EXPECT_LE(d, f.A[(i - 1) + (i - 1) * m] * (1.0 + 1e-6)) << "diagonal " << i;
        }
      }
    }
  }
}

TEST_P(QrBackends, SolvesMatchThePseudoInverse) {
  DenseContext dc(GetParam());
  std::mt19937 gen(99);
  const struct {
    const char* name;
    int m, n;
    std::vector<std::pair<int, int>> copies;  // column first := column second
    // Scaling by 5 gives columns 0 and 1, and the copies of column 0, norms well above the rest.
    double heavy;  // scale of columns 0 and 1, so that they are pivoted first
  } cases[] = {{"tall full rank", 12, 7, {}, 1.0},
               {"square full rank", 9, 9, {}, 1.0},
               {"wide full rank", 6, 11, {}, 1.0},
               {"tall duplicated column", 12, 8, {{5, 0}}, 1.0},
               {"square duplicated column", 10, 10, {{3, 0}}, 1.0},
               {"large tall", 260, 140, {}, 1.0},
               // Two copies lose their norm in one step of the blocked
               // pivoted code, which must recompute it.
               {"large tall duplicated", 200, 150, {{77, 0}, {90, 0}}, 5.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int m = c.m, n = c.n, k = std::min(m, n);
    Vec A = randomVector(gen, static_cast<size_t>(m) * n);
    // The first 2 m elements are columns 0 and 1. This comes before the copying, so the duplicates
    // carry the same scale and stay exactly equal to their source.
    for (int i = 0; i < 2 * m; ++i) A[i] *= c.heavy;
    for (const auto& cp : c.copies) {
      std::copy(A.begin() + cp.second * m, A.begin() + (cp.second + 1) * m, A.begin() + cp.first * m);
    }
    const Vec P = pseudoInverse(A, m, n);  // n x m
    Factor f(A, m, n, optimalWork(m, n));
    // Debug output is on for the factorisation alone, and the capture is emptied first, so the
    // text compared below is that of this one call.
    dc.ctx->debug = 1;
    dc.cap.text.clear();
    ASSERT_EQ(f.factor(dc, 1e-8), 0);
    dc.ctx->debug = 0;
    // Each copy costs one rank: 200 x 150 with two copies of column 0 gives 148.
    const int fullRank = k - static_cast<int>(c.copies.size());
    ASSERT_EQ(f.rank, fullRank);
    // A deficient rank is reported in one line, and full rank prints nothing.
    if (!c.copies.empty()) {
      char line[200];
      std::snprintf(line, sizeof line,
                    "Jacobian matrix is rank deficient: numRows=%d, numCols=%d rank=%d, rankTol=%e\n",
                    m, n, fullRank, 1e-8);
      EXPECT_EQ(dc.cap.text, line);
    } else {
      EXPECT_EQ(dc.cap.text, "");
    }
    const Vec b = randomVector(gen, m);

    // Least squares: the fitted values are those of the pseudo-inverse
    // solution; with full column rank x is that solution.
    Vec x(n, std::nan(""));
    ASSERT_EQ(QRleastSquaresSolve(dc, m, n, f.rank, f.A.data(), m, f.jpvt.data(), f.tau.data(),
                                  f.work.data(), static_cast<int>(f.work.size()), b.data(), x.data()),
              0);
    const Vec xp = matVec(P, n, m, b);
    // With dependent columns the minimiser is not unique, so x itself cannot be compared; the
    // fitted values A x can. A wide matrix of full row rank leaves no residual at all, so there A
    // x must return b.
    if (f.rank == n) {
      expectAllNear(x, xp, 0.0, 1e-10);
    } else if (m >= n) {
      expectAllNear(matVec(A, m, n, x), matVec(A, m, n, xp), 0.0, 1e-10);
    } else {
      expectAllNear(matVec(A, m, n, x), b, 0.0, 1e-10);  // an exact solution
    }
    // The solution is a basic one: columns outside the leading rank get 0. Of two equal columns at
    // most one is among the pivots, so the other's entry is exactly zero.
    for (const auto& cp : c.copies) {
      EXPECT_TRUE(x[cp.first] == 0.0 || x[cp.second] == 0.0) << x[cp.first] << " " << x[cp.second];
    }

    // Minimum norm: A^T x = b for a consistent right-hand side (always so
    // with full column rank).
    const Vec z = randomVector(gen, m);
    // Built as A^T z, so it lies in the range of A^T even when columns are dependent and the
    // system has a solution.
    const Vec rhs = matVec(A, m, n, z, true);
    if (m >= n) {
      Vec xm(m, std::nan(""));
      EXPECT_EQ(QRminNormSolve(dc, m, n, f.rank, f.A.data(), f.Q.data(), m, f.invPerm.data(),
                               f.tau.data(), f.work.data(), static_cast<int>(f.work.size()),
                               rhs.data(), xm.data()),
                0);
      expectAllNear(xm, matVec(P, n, m, rhs, true), 0.0, 1e-10);  // (A^T)^+ = (A^+)^T
      // In place (n = m only): the output overwrites the input.
      if (m == n) {
        // The right-hand side has n entries and the solution m, so sharing one array fits only the
        // square case.
        Vec inout = rhs;
        QRminNormSolve(dc, m, n, f.rank, f.A.data(), f.Q.data(), m, f.invPerm.data(), f.tau.data(),
                       f.work.data(), static_cast<int>(f.work.size()), inout.data(), inout.data());
        expectAllNear(inout, xm, 0.0, 1e-14);
      }
    }

    // Projection onto the null space of A^T: v - A A^+ v.
    const Vec v = randomVector(gen, m);
    Vec w(m, std::nan(""));
    QRprojection(dc, m, n, f.rank, f.A.data(), f.Q.data(), m, f.invPerm.data(), f.tau.data(),
                 f.work.data(), static_cast<int>(f.work.size()), v.data(), w.data());
    // A A^+ v is the part of v inside the column space of A; what remains is orthogonal to the
    // columns, which is the null space of A^T.
    const Vec av = matVec(A, m, n, matVec(P, n, m, v));
    Vec want(m);
    for (int i = 0; i < m; ++i) want[i] = v[i] - av[i];
    for (int i = 0; i < m; ++i) EXPECT_TRUE(near(w[i], want[i], 1e-10, 0.0)) << i;
    // Input and output both have m entries here, so the in-place call is tried for all shapes.
    Vec inplace = v;
    QRprojection(dc, m, n, f.rank, f.A.data(), f.Q.data(), m, f.invPerm.data(), f.tau.data(),
                 f.work.data(), static_cast<int>(f.work.size()), inplace.data(), inplace.data());
    expectAllNear(inplace, w, 0.0, 1e-14);

    // R11^T R11 x = b in the pivoted order: (AP)_r^T (AP)_r x_r = b_r.
    const int r = f.rank;
    // Right-hand side and solution stay in pivot order: entry i belongs to column jpvt[i] - 1 of
    // A, and nothing is permuted back.
    const Vec bb = randomVector(gen, n);
    Vec xa(n, std::nan(""));
    QRATASolve(dc, m, n, r, f.A.data(), m, bb.data(), xa.data());
    for (int i = r; i < n; ++i) EXPECT_EQ(xa[i], 0.0);
    // Since Q is orthogonal, R11^T R11 equals the Gram matrix of the first r pivoted columns,
    // which is rebuilt here from the original A. Its condition number is the square of R11's, and
    // the tolerance of 1e-9 is wider than in the checks above.
    for (int i = 0; i < r; ++i) {
      long double s = 0.0L;
      for (int j = 0; j < r; ++j) {
        long double g = 0.0L;
        for (int l = 0; l < m; ++l) {
          g += static_cast<long double>(A[l + (f.jpvt[i] - 1) * m]) * A[l + (f.jpvt[j] - 1) * m];
        }
        s += g * xa[j];
      }
      EXPECT_TRUE(near(static_cast<double>(s), bb[i], 0.0, 1e-9)) << i;
    }
  }
}

TEST(QrSolver, EmptyAndZeroRankCases) {
  DenseContext dc(Backend::Own);
  {  // n = 0: rank 0, Q the identity, zero solution, w = v.
    const int m = 4, n = 0;
    Factor f(Vec(), m, n, minimalWork(m, n));
    ASSERT_EQ(f.factor(dc, 1e-8), 0);
    EXPECT_EQ(f.rank, 0);
    for (int j = 0; j < m; ++j) {
      for (int i = 0; i < m; ++i) EXPECT_EQ(f.Q[i + j * m], i == j ? 1.0 : 0.0);
    }
    Vec x(m, 3.0);
    // At rank 0 the solution is zero whatever the right-hand side, so the permutation, tau,
    // workspace and right-hand side may all be null.
    EXPECT_EQ(QRminNormSolve(dc, m, n, 0, f.A.data(), f.Q.data(), m, nullptr, nullptr, nullptr, 0,
                             nullptr, x.data()),
              0);
    EXPECT_EQ(x, Vec(m, 0.0));
    const Vec v = {1.0, -2.0, 3.0, 0.5};
    Vec w(m);
    // No column space has to be removed, so v comes back, up to the rounding of the products with
    // Q.
    QRprojection(dc, m, n, 0, nullptr, f.Q.data(), m, nullptr, nullptr, nullptr, 0, v.data(), w.data());
    expectAllNear(w, v, 0.0, 1e-15);
  }
  {  // rank 0 (zero matrix) gives zero solutions; rankTol 0 counts non-zeros.
    const int m = 3, n = 2;
    Factor f(Vec(6, 0.0), m, n, minimalWork(m, n));
    // With a tolerance of 0 a diagonal entry has to differ from zero to count, and a zero matrix
    // has none that does.
    ASSERT_EQ(f.factor(dc, 0.0), 0);
    EXPECT_EQ(f.rank, 0);
    const Vec b = {1.0, 2.0, 3.0};
    Vec x(n, 9.0);
    QRleastSquaresSolve(dc, m, n, 0, f.A.data(), m, f.jpvt.data(), f.tau.data(), f.work.data(),
                        static_cast<int>(f.work.size()), b.data(), x.data());
    EXPECT_EQ(x, Vec(n, 0.0));
  }
  {  // Full row rank: the projection is zero.
    std::mt19937 gen(1);
    const int m = 3, n = 5;
    // Three independent rows make the columns span all of R^3, so only the zero vector is
    // orthogonal to them.
    Factor f(randomVector(gen, 15), m, n, optimalWork(m, n));
    ASSERT_EQ(f.factor(dc, 1e-8), 0);
    ASSERT_EQ(f.rank, m);
    const Vec v = {1.0, 2.0, 3.0};
    Vec w(m, 5.0);
    // A workspace length of 0 is accepted because nothing is left to compute. The comparison below
    // is exact, so a result at rounding level would not pass.
    QRprojection(dc, m, n, f.rank, f.A.data(), f.Q.data(), m, f.invPerm.data(), f.tau.data(),
                 f.work.data(), 0, v.data(), w.data());
    EXPECT_EQ(w, Vec(m, 0.0));
  }
}

TEST(QrSolver, FailedFactorisationIsReported) {
  DenseContext dc(Backend::Own);
  dc.ctx->debug = 1;
  const int m = 4, n = 3;
  // 3 * 3 = 9 places against a minimum of 3 * 3 + 1 = 10.
  Factor f(Vec(12, 1.0), m, n, 3 * n);  // one short of the minimum
  // A recognisable value, to show that a failed factorisation leaves the caller's rank as it was.
  f.rank = 42;
  EXPECT_EQ(f.factor(dc, 1e-8), -8);
  EXPECT_EQ(f.rank, 42);
  EXPECT_EQ(dc.cap.text, "*** QR Jacobian factor failed with status -8\n");
  dc.cap.text.clear();
  const Vec b(4, 1.0);
  Vec x(n, 7.0);
  // Minus the position of the bad argument in the routine underneath: -8 above is the workspace
  // length of the pivoted factorisation, and -12 here that of the product with Q. The solution
  // vector keeps its old contents.
  EXPECT_EQ(QRleastSquaresSolve(dc, m, n, 0, f.A.data(), m, f.jpvt.data(), f.tau.data(),
                                f.work.data(), 0, b.data(), x.data()),
            -12);
  EXPECT_EQ(x, Vec(n, 7.0));
  EXPECT_EQ(dc.cap.text, "QR LS solve failed with status -12\n");
}

TEST(QrSolver, RecordKeepsItsContext) {
  DenseContext dc(Backend::Own);
  QRrecord* rec = QRconstruct(dc);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->context, dc.ctx);
  EXPECT_EQ(rec->status, 0);
  // Takes the address of the pointer and clears it, which is why the repeated call below is
  // harmless.
  QRdestruct(&rec);
  EXPECT_EQ(rec, nullptr);
  QRdestruct(&rec);
}

// ------------------------------------------------------- LAPACK routines --

TEST(QrRoutines, WorkspaceQueriesAndEmptySizes) {
  DenseContext dc(Backend::Own);
  // q = -1 as the workspace length turns a call into a size query.
  const int m = 6, n = 5, k = 4, zero = 0, q = -1;
  Vec a(64, 0.5), tau(8, 0.0), c(64, 0.25);
  std::vector<int> jpvt(8, 0);
  // The expected sizes follow the block of 32: 32 * 5 = 160 for geqrf and orgqr, 34 * 5 + 32 = 202
  // for geqp3. For ormqr the factor is the side of C that Q does not touch, 5 in both cases. An
  // empty problem reports 1, but an orgqr query with n = 0 reports 32.
  const struct {
    const char* name;
    std::function<int(double*)> call;  // returns INFO
    double work0;
  } cases[] = {
      {"geqrf query", [&](double* w) { int i; cdgeqrf(dc, &m, &n, a.data(), &m, tau.data(), w, &q, &i); return i; }, 32.0 * n},
      {"geqp3 query", [&](double* w) { int i; cdgeqp3(dc, &m, &n, a.data(), &m, jpvt.data(), tau.data(), w, &q, &i); return i; }, 34.0 * n + 32},
      {"orgqr query", [&](double* w) { int i; cdorgqr(dc, &m, &n, &k, a.data(), &m, tau.data(), w, &q, &i); return i; }, 32.0 * n},
      {"orgqr query n=0", [&](double* w) { int i; cdorgqr(dc, &m, &zero, &zero, a.data(), &m, tau.data(), w, &q, &i); return i; }, 32.0},
      {"ormqr query left", [&](double* w) { int i; cdormqr(dc, 1, 2, &m, &n, &k, a.data(), &m, tau.data(), c.data(), &m, w, &q, &i); return i; }, 32.0 * n},
      {"ormqr query right", [&](double* w) { int i; cdormqr(dc, 2, 1, &n, &m, &k, a.data(), &m, tau.data(), c.data(), &n, w, &q, &i); return i; }, 32.0 * n},
      {"geqrf m=0", [&](double* w) { const int one = 1; int i; cdgeqrf(dc, &zero, &n, a.data(), &one, tau.data(), w, &n, &i); return i; }, 1.0},
      {"geqp3 n=0", [&](double* w) { const int one = 1; int i; cdgeqp3(dc, &m, &zero, a.data(), &m, jpvt.data(), tau.data(), w, &one, &i); return i; }, 1.0},
      {"orgqr n=0", [&](double* w) { const int one = 1; int i; cdorgqr(dc, &m, &zero, &zero, a.data(), &m, tau.data(), w, &one, &i); return i; }, 1.0},
      {"ormqr k=0", [&](double* w) { int i; cdormqr(dc, 1, 1, &m, &n, &zero, a.data(), &m, tau.data(), c.data(), &m, w, &n, &i); return i; }, 1.0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const Vec a0 = a, c0 = c;
    // The first place starts at -5, so a size that was not written shows up. The array is short
    // because a query or an empty call needs no real workspace.
    double work[8] = {-5.0};
    EXPECT_EQ(tc.call(work), 0);
    EXPECT_EQ(work[0], tc.work0);
    EXPECT_EQ(a, a0);
    EXPECT_EQ(c, c0);
  }
}

TEST(QrRoutines, ArgumentErrors) {
  DenseContext dc(Backend::Own);
  // big is ample for the sizes used here, so a workspace error cannot hide the argument under
  // test.
  const int m = 6, n = 5, k = 4, neg = -1, two = 2, big = 1000, seven = 7;
  Vec a(64, 0.5), tau(8, 0.0), c(64, 0.25), work(64, 0.0);
  std::vector<int> jpvt(8, 0);
  // info is minus the position of the bad argument, counted from the first one after the context.
  // In the geqp3 case a length of 3 n = 15 is one short. In the orm2r case k = 7 exceeds 6, the
  // order of Q when it is applied from the left.
  const struct {
    const char* name;
    std::function<int()> call;
    int info;
  } cases[] = {
      {"geqrf m", [&] { int i; cdgeqrf(dc, &neg, &n, a.data(), &m, tau.data(), work.data(), &big, &i); return i; }, -1},
      {"geqrf n", [&] { int i; cdgeqrf(dc, &m, &neg, a.data(), &m, tau.data(), work.data(), &big, &i); return i; }, -2},
      {"geqrf lda", [&] { int i; cdgeqrf(dc, &m, &n, a.data(), &two, tau.data(), work.data(), &big, &i); return i; }, -4},
      {"geqrf lwork", [&] { int i; cdgeqrf(dc, &m, &n, a.data(), &m, tau.data(), work.data(), &two, &i); return i; }, -7},
      {"geqp3 m", [&] { int i; cdgeqp3(dc, &neg, &n, a.data(), &m, jpvt.data(), tau.data(), work.data(), &big, &i); return i; }, -1},
      {"geqp3 lda", [&] { int i; cdgeqp3(dc, &m, &n, a.data(), &two, jpvt.data(), tau.data(), work.data(), &big, &i); return i; }, -4},
      {"geqp3 lwork", [&] { int i; const int lw = 3 * n; cdgeqp3(dc, &m, &n, a.data(), &m, jpvt.data(), tau.data(), work.data(), &lw, &i); return i; }, -8},
      {"org2r n>m", [&] { int i; cdorg2r(dc, &n, &m, &k, a.data(), &m, tau.data(), work.data(), &i); return i; }, -2},
      {"org2r k>n", [&] { int i; cdorg2r(dc, &m, &k, &n, a.data(), &m, tau.data(), work.data(), &i); return i; }, -3},
      {"org2r lda", [&] { int i; cdorg2r(dc, &m, &n, &k, a.data(), &two, tau.data(), work.data(), &i); return i; }, -5},
      {"orgqr lwork", [&] { int i; cdorgqr(dc, &m, &n, &k, a.data(), &m, tau.data(), work.data(), &two, &i); return i; }, -8},
      {"orm2r side", [&] { int i; cdorm2r(dc, 3, 1, &m, &n, &k, a.data(), &m, tau.data(), c.data(), &m, work.data(), &i); return i; }, -1},
      {"orm2r trans", [&] { int i; cdorm2r(dc, 1, 3, &m, &n, &k, a.data(), &m, tau.data(), c.data(), &m, work.data(), &i); return i; }, -2},
      {"orm2r k>nq", [&] { int i; cdorm2r(dc, 1, 1, &m, &n, &seven, a.data(), &m, tau.data(), c.data(), &m, work.data(), &i); return i; }, -5},
      {"orm2r ldc", [&] { int i; cdorm2r(dc, 1, 1, &m, &n, &k, a.data(), &m, tau.data(), c.data(), &two, work.data(), &i); return i; }, -10},
      {"ormqr lda", [&] { int i; cdormqr(dc, 2, 1, &m, &n, &k, a.data(), &two, tau.data(), c.data(), &m, work.data(), &big, &i); return i; }, -7},
      {"ormqr lwork", [&] { int i; cdormqr(dc, 1, 2, &m, &n, &k, a.data(), &m, tau.data(), c.data(), &m, work.data(), &two, &i); return i; }, -12},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Arguments are checked before any work, so a refused call must leave both matrices as they
    // were.
    const Vec a0 = a, c0 = c;
    EXPECT_EQ(tc.call(), tc.info);
    EXPECT_EQ(a, a0);
    EXPECT_EQ(c, c0);
  }
  EXPECT_EQ(dc.cap.text, "");
}

TEST(QrRoutines, ReflectorGeneration) {
  DenseContext dc(Backend::Own);
  const struct {
    const char* name;
    double alpha;
    Vec x;
  } cases[] = {{"zero x, negative alpha", -3.0, {0.0, 0.0}},
               {"zero x, positive alpha", 3.0, {0.0, 0.0}},
               {"general, negative alpha", -1.0, {2.0, -2.0}},
               {"general, positive alpha", 4.0, {3.0, 0.0}},
               {"tiny", 1e-300, {1e-300, -2e-300}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The length counts alpha as well as the entries of x.
    const int n = static_cast<int>(c.x.size()) + 1, inc = 1;
    double alpha = c.alpha, tau = -1.0;
    Vec v = c.x;
    // On return alpha holds beta, v the tail of u and tau the scale. For alpha = -1, x = (2, -2):
    // beta = 3, tau = 4/3 and v = (-0.5, 0.5). Then u.z = -3, the first entry becomes -1 + 4 = 3
    // and the second 2 - 2 = 0.
    cdlarfp(dc, &n, &alpha, v.data(), &inc, &tau);
    // H (alpha, x) = (beta, 0) with H = I - tau u u^T, u = (1, v), beta >= 0.
    const double beta = alpha;
    EXPECT_GE(beta, 0.0);
    // The square of 1e-300 underflows to 0 in double, so the reference norm of the tiny case
    // relies on the wider range of long double.
    long double norm2 = static_cast<long double>(c.alpha) * c.alpha;
    for (double xi : c.x) norm2 += static_cast<long double>(xi) * xi;
    EXPECT_TRUE(near(beta / static_cast<double>(std::sqrt(norm2)), 1.0, 0.0, 1e-14));
    long double utz = c.alpha;
    for (size_t i = 0; i < v.size(); ++i) utz += static_cast<long double>(v[i]) * c.x[i];
    // Dividing by beta makes the errors relative. Otherwise the absolute tolerance would accept
    // anything in the tiny case.
    const double scale = std::fabs(beta) > 0 ? beta : 1.0;
    EXPECT_TRUE(near((c.alpha - tau * utz) / scale, beta / scale, 0.0, 1e-14));
    for (size_t i = 0; i < v.size(); ++i) {
      EXPECT_TRUE(near((c.x[i] - tau * v[i] * utz) / scale, 0.0, 1e-14, 0.0)) << i;
    }
  }
  // The two x = 0 rules exactly.
  {
    const int n = 3, inc = 1;
    double alpha = -3.0, tau = 0.0;
    Vec v = {0.0, -0.0};
    cdlarfp(dc, &n, &alpha, v.data(), &inc, &tau);
    // With x = 0 and a negative alpha, tau = 2 turns H into a plain sign change of the first
    // entry. The tail is written as +0, so the -0.0 given here must lose its sign.
    EXPECT_EQ(tau, 2.0);
    EXPECT_EQ(alpha, 3.0);
    EXPECT_FALSE(std::signbit(v[1]));
    alpha = 3.0;
    cdlarfp(dc, &n, &alpha, v.data(), &inc, &tau);
    // With x = 0 and a positive alpha nothing needs to change, and tau = 0 makes H the identity.
    EXPECT_EQ(tau, 0.0);
    EXPECT_EQ(alpha, 3.0);
  }
}

TEST(QrRoutines, FixedColumnsAndZeroColumns) {
  DenseContext dc(Backend::Own);
  std::mt19937 gen(17);
  const int m = 6, n = 5;
  Vec A = randomVector(gen, static_cast<size_t>(m) * n);
  Vec a = A, tau(n), work(34 * n + 32);
  const int lwork = static_cast<int>(work.size());
  int info = -1;
  {  // Columns 3 and 1 fixed: 1 first, then 3, factored without pivoting.
    // Non-zero entries mark fixed columns, which move to the front in their original order before
    // the free ones are pivoted.
    std::vector<int> jpvt = {1, 0, 1, 0, 0};
    cdgeqp3(dc, &m, &n, a.data(), &m, jpvt.data(), tau.data(), work.data(), &lwork, &info);
    ASSERT_EQ(info, 0);
    EXPECT_EQ(jpvt[0], 1);
    EXPECT_EQ(jpvt[1], 3);
    // The first reflector maps column 1 onto its norm, so the leading entry shows that this column
    // was factored first.
    EXPECT_TRUE(near(a[0], frobenius(A.data(), m, 1, m), 0.0, 1e-14));
  }
  {  // A zero free column is chosen last, with tau 0 and a zero part of R.
    // The call above overwrote a, so it is restored before column 3 is cleared.
    a = A;
    std::fill(a.begin() + 2 * m, a.begin() + 3 * m, 0.0);
    std::vector<int> jpvt(n, 0);
    cdgeqp3(dc, &m, &n, a.data(), &m, jpvt.data(), tau.data(), work.data(), &lwork, &info);
    ASSERT_EQ(info, 0);
    EXPECT_EQ(jpvt[n - 1], 3);
    EXPECT_EQ(tau[n - 1], 0.0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(a[i + (n - 1) * m], 0.0);
    for (int i = 0; i < n; ++i) EXPECT_GE(a[i + i * m], 0.0);
  }
}

TEST(QrRoutines, MinimalWorkspaceReportsTheBlockedSize) {
  DenseContext dc(Backend::Own);
  std::mt19937 gen(23);
  const int m = 150, n = 150;
  Vec a = randomVector(gen, static_cast<size_t>(m) * n), tau(n);
  std::vector<int> jpvt(n, 0);
  // 3 * 150 + 1 = 451 places are enough to run, yet the first one must still report 34 * 150 + 32
  // = 5132, so a caller can learn the better size from an ordinary call.
  const int small = 3 * n + 1;
  Vec w(small);
  int info = -1;
  cdgeqp3(dc, &m, &n, a.data(), &m, jpvt.data(), tau.data(), w.data(), &small, &info);
  ASSERT_EQ(info, 0);
  EXPECT_EQ(w[0], 34.0 * n + 32);
}

TEST(QrRoutines, BlockedAndUnblockedCodeAgree) {
  DenseContext dc(Backend::Own);
  std::mt19937 gen(31);
  {  // geqrf with min(m, n) = 129: one block of 32, the rest unblocked.
    const int m = 140, n = 129;
    const Vec A = randomVector(gen, static_cast<size_t>(m) * n);
    // The same matrix is factored with 32 n and with n places of workspace. The length alone
    // selects the path, and the factors must agree to rounding.
    Vec a1 = A, a2 = A, t1(n), t2(n), w1(32 * n), w2(n);
    const int l1 = 32 * n, l2 = n;
    int info = -1;
    cdgeqrf(dc, &m, &n, a1.data(), &m, t1.data(), w1.data(), &l1, &info);
    ASSERT_EQ(info, 0);
    EXPECT_EQ(w1[0], 32.0 * n);
    cdgeqrf(dc, &m, &n, a2.data(), &m, t2.data(), w2.data(), &l2, &info);
    ASSERT_EQ(info, 0);
    for (size_t i = 0; i < a1.size(); ++i) ASSERT_TRUE(near(a1[i], a2[i], 0.0, 1e-12)) << i;
  }
  {  // ormqr with k = 33: blocks of 32 and 1, or cdorm2r with too little work.
    const int m = 40, n = 7, k = 33;
    // Factors a 40 x 33 matrix to get genuine reflectors. 32 m places are more than the 33 this
    // call needs at least.
    Vec a = randomVector(gen, static_cast<size_t>(m) * k), tau(k), w(32 * m);
    const int lw = 32 * m;
    int info = -1;
    cdgeqrf(dc, &m, &k, a.data(), &m, tau.data(), w.data(), &lw, &info);
    ASSERT_EQ(info, 0);
    for (int side : {1, 2}) {
      for (int trans : {1, 2}) {
        SCOPED_TRACE("side=" + std::to_string(side) + " trans=" + std::to_string(trans));
        const int rows = side == 1 ? m : n, cols = side == 1 ? n : m;
        // The workspace is measured by the side of C that Q does not touch, which is 7 for both
        // sides here: 224 places for the blocked code, and 223 to force the other path.
        const int nw = side == 1 ? cols : rows;
        const Vec C = randomVector(gen, static_cast<size_t>(rows) * cols);
        Vec c1 = C, c2 = C, wb(32 * nw), wu(32 * nw - 1);
        const int lb = 32 * nw, lu = 32 * nw - 1;
        cdormqr(dc, side, trans, &rows, &cols, &k, a.data(), &m, tau.data(), c1.data(), &rows,
                wb.data(), &lb, &info);
        ASSERT_EQ(info, 0);
        cdormqr(dc, side, trans, &rows, &cols, &k, a.data(), &m, tau.data(), c2.data(), &rows,
                wu.data(), &lu, &info);
        ASSERT_EQ(info, 0);
        for (size_t i = 0; i < c1.size(); ++i) ASSERT_TRUE(near(c1[i], c2[i], 0.0, 1e-13)) << i;
        // Q^T Q C = C.
        const int back = trans == 1 ? 2 : 1;
        // Applying the opposite form of Q from the same side undoes the first product, so C must
        // return. This catches an error that both paths share.
        cdormqr(dc, side, back, &rows, &cols, &k, a.data(), &m, tau.data(), c1.data(), &rows,
                wb.data(), &lb, &info);
        for (size_t i = 0; i < c1.size(); ++i) ASSERT_TRUE(near(c1[i], C[i], 0.0, 1e-13)) << i;
      }
    }
  }
}

}  // namespace
