// MINRES and SQMR on symmetric systems with known spectra: A = Q diag(l) Q^T
// with a Householder Q, so that the (minimum-norm) solution is known.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "linalg/krylov.h"
#include "support/capture.h"

namespace {

using Vec = std::vector<double>;

// A dense symmetric problem with its known solution. spectral() fills it from eigenvalues, and the
// sigma breakdown test fills it by brace initialisation, so the order of the fields matters and a
// constructor would break that test.
struct System {
  int n = 0;
  Vec A;  // dense, row-major
  Vec b;
  Vec xMinNorm;  // the minimum-norm least-squares solution
};

// Q = I - 2 v v^T / v^T v with v_i = 1 + i.
System spectral(const Vec& lambda, const Vec& c) {
  System s;
  const int n = static_cast<int>(lambda.size());
  s.n = n;
  Vec v(n);
  double vv = 0.0;
  for (int i = 0; i < n; ++i) {
    v[i] = 1.0 + i;
    vv += v[i] * v[i];
  }
  // Q is symmetric and orthogonal, so its columns are unit eigenvectors of A. For n = 2, v = (1,
  // 2) and vv = 5, which gives Q = [0.6 -0.8; -0.8 -0.6].
  auto Q = [&](int i, int j) { return (i == j ? 1.0 : 0.0) - 2.0 * v[i] * v[j] / vv; };
  s.A.assign(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) s.A[i * n + j] += Q(i, k) * lambda[k] * Q(j, k);
  // b = Q c (c in eigen-coordinates); x = Q diag(1/l on l != 0) c.
  s.b.assign(n, 0.0);
  s.xMinNorm.assign(n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) {
      s.b[i] += Q(i, k) * c[k];
      // Zero eigenvalues are passed as exact zeros, so the exact comparison is enough. Skipping
      // them avoids a division by zero and leaves x without a null-space part, which is what makes
      // it the minimum-norm solution even when c[k] is not zero.
      if (lambda[k] != 0.0) s.xMinNorm[i] += Q(i, k) * c[k] / lambda[k];
    }
  return s;
}

double norm(const Vec& v) {
  double s = 0.0;
  for (double x : v) s += x * x;
  return std::sqrt(s);
}

double residualNorm(const System& s, const Vec& x) {
  // The residual is recomputed from the dense matrix, independent of the solvers, so the tests can
  // hold the solvers' own estimates against it.
  Vec r(s.b);
  for (int i = 0; i < s.n; ++i)
    for (int j = 0; j < s.n; ++j) r[i] -= s.A[i * s.n + j] * x[j];
  return norm(r);
}

double distance(const Vec& a, const Vec& b) {
  Vec d(a.size());
  for (size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
  return norm(d);
}

struct MinresRun {
  // The starting istop and itn are values that no test expects, so a solver that returns without
  // setting them fails the checks.
  int rc = 0, istop = -9, itn = -1;
  double Anorm = 0, Acond = 0, rnorm = 0, ynorm = 0;
  Vec x;
};

// Lower triangle in coordinate form; off-diagonal entries act twice.
MinresRun runMinres(UM_context* ctx, const System& s, double rtol, int itnlim, int checkA = 1, int precon = 0,
                    double shift = 0.0) {
  std::vector<int32_t> first, second;
  Vec vals;
  for (int i = 0; i < s.n; ++i)
    for (int j = 0; j <= i; ++j) {
      // Indices are zero-based and exact zeros are dropped. A full 3 x 3 matrix yields six entries
      // instead of nine.
      if (s.A[i * s.n + j] == 0.0) continue;
      first.push_back(i);
      second.push_back(j);
      vals.push_back(s.A[i * s.n + j]);
    }
  const int32_t n = s.n;
  const nnzint nnz = static_cast<nnzint>(vals.size());
  Vec r1(n), r2(n), v(n), w(n), w1(n), w2(n), y(n);
  MinresRun out;
  // A start vector of sevens shows that the solver sets x itself: the b = 0 case expects exact
  // zeros back.
  out.x.assign(n, 7.0);
  out.rc = minres_(&n, s.b.data(), r1.data(), r2.data(), v.data(), w.data(), w1.data(), w2.data(), out.x.data(),
                   y.data(), &nnz, vals.data(), first.data(), second.data(), nullptr, nullptr, nullptr, nullptr,
                   &checkA, &precon, &shift, nullptr, &itnlim, &rtol, &out.istop, &out.itn, &out.Anorm, &out.Acond,
                   &out.rnorm, &out.ynorm, ctx);
  return out;
}

struct Csr {
  std::vector<nnzint> start{0};
  std::vector<int32_t> cols;
  Vec vals;
  // Unlike the coordinate form for MINRES, both triangles are stored. The matrix [0 1; 1 0] gives
  // start = {0, 1, 2}, cols = {1, 0} and vals = {1, 1}; a row without entries would repeat the
  // previous start.
  explicit Csr(const System& s) {
    for (int i = 0; i < s.n; ++i) {
      for (int j = 0; j < s.n; ++j) {
        if (s.A[i * s.n + j] == 0.0) continue;
        cols.push_back(j);
        vals.push_back(s.A[i * s.n + j]);
      }
      start.push_back(static_cast<nnzint>(cols.size()));
    }
  }
};

struct KrylovTest : CapturedContextTest {};

// lambda and c pair up by index and must have equal length. The system is solvable only if c is
// zero wherever lambda is zero.
struct SolvableCase {
  std::string name;
  Vec lambda;
  Vec c;
};

const std::vector<SolvableCase>& solvableCases() {
  static const std::vector<SolvableCase> cases = {
      {"positive definite", {1, 2, 3, 4, 5, 6}, {1, -1, 2, 0.5, -3, 1}},
      {"indefinite", {-3, -1, 0.5, 2, 4, 7}, {1, -1, 2, 0.5, -3, 1}},
      {"singular, consistent", {0, -2, 1, 3, 5, 8}, {0, -1, 2, 0.5, -3, 1}},
  };
  return cases;
}

TEST_F(KrylovTest, MinresReachesTheRequestedResidualOnSolvableSystems) {
  for (const SolvableCase& c : solvableCases()) {
    SCOPED_TRACE(c.name);
    const System s = spectral(c.lambda, c.c);
    const double rtol = 1e-10;
    const MinresRun r = runMinres(ctx, s, rtol, 100);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.istop == 1 || r.istop == 2) << "istop " << r.istop;
    // The bound scales with the solver's estimate of the norm of A and with the size of x, not
    // with b; the factor of ten leaves some slack.
    EXPECT_LE(residualNorm(s, r.x), 10.0 * rtol * r.Anorm * norm(r.x));
    // From x = 0 the Krylov iterates stay in the range: the minimum-norm solution.
    EXPECT_LE(distance(r.x, s.xMinNorm), 1e-8 * norm(s.xMinNorm));
    EXPECT_NEAR(r.rnorm, residualNorm(s, r.x), 1e-8 * norm(s.b));
  }
}

TEST_F(KrylovTest, SqmrReachesTheRequestedResidualOnSolvableSystems) {
  for (const SolvableCase& c : solvableCases()) {
    SCOPED_TRACE(c.name);
    const System s = spectral(c.lambda, c.c);
    const Csr A(s);
    SqmrOptions o;
    sqmr_set_defaults(&o);
    // The tolerance is compared with the residual norm itself, so the relative target is
    // multiplied by the norm of b.
    o.tol = 1e-10 * norm(s.b);
    Vec x(s.n, 0.0);
    EXPECT_EQ(sqmr_solve(ctx, &o, s.n, A.vals.data(), A.cols.data(), A.start.data(), s.b.data(), x.data()), 0);
    EXPECT_LT(o.rnorm, o.tol);
    EXPECT_NEAR(o.rnorm, residualNorm(s, x), 1e-3 * o.tol);
    EXPECT_LE(distance(x, s.xMinNorm), 1e-8 * norm(s.xMinNorm));
    EXPECT_EQ(o.n_sigma_breakdowns + o.n_rho_breakdowns, 0);
  }
}

TEST_F(KrylovTest, InconsistentSingularSystemIsNotReportedSolved) {
  // b has a component along the null vector: no x solves A x = b.
  const System s = spectral({0, -2, 1, 3, 5, 8}, {1, -1, 2, 0.5, -3, 1});
  const MinresRun r = runMinres(ctx, s, 1e-10, 100);
  EXPECT_EQ(r.istop, 4);  // the condition estimate of a singular operator reaches 0.1/eps
  // A x has no component along the unit null vector, so no x can bring the residual below c[0] =
  // 1; 0.99 only allows for rounding.
  EXPECT_GE(residualNorm(s, r.x), 0.99);  // the null component of b (1) stays

  const Csr A(s);
  SqmrOptions o;
  sqmr_set_defaults(&o);
  o.tol = 1e-10 * norm(s.b);
  o.maxit = 200;
  Vec x(s.n, 0.0);
  const int rc = sqmr_solve(ctx, &o, s.n, A.vals.data(), A.cols.data(), A.start.data(), s.b.data(), x.data());
  // Several failure codes are accepted, since the point is that the run does not report success;
  // the residual check below confirms it.
  EXPECT_TRUE(rc == -1 || rc == -10 || rc == -11) << "result " << rc;
  EXPECT_GE(o.rnorm, o.tol);
}

TEST_F(KrylovTest, MinresEdgeCases) {
  {
    SCOPED_TRACE("b = 0");
    System s = spectral({1, 2, 3}, {0, 0, 0});
    const MinresRun r = runMinres(ctx, s, 1e-10, 50);
    EXPECT_EQ(r.istop, 0);
    EXPECT_EQ(r.itn, 0);
    EXPECT_EQ(r.x, Vec(3, 0.0));
  }
  {
    SCOPED_TRACE("identity: b is an eigenvector");
    // With all eigenvalues 1, A is the identity up to rounding and one step reaches x = b.
    System s = spectral({1, 1, 1, 1}, {1, 2, -1, 3});
    const MinresRun r = runMinres(ctx, s, 1e-10, 50);
    EXPECT_EQ(r.istop, -1);
    EXPECT_EQ(r.itn, 1);
    EXPECT_LE(distance(r.x, s.b), 1e-14 * norm(s.b));
  }
  {
    SCOPED_TRACE("shift: (A - 2 I) x = b");
    // Both systems have the same size and c, hence the same Q and b. Subtracting 2 from {3, 4, 5,
    // 6} gives {1, 2, 3, 4}, so the solution of the second is the reference for the shifted first.
    const System s = spectral({3, 4, 5, 6}, {1, 2, -1, 3});
    const System t = spectral({1, 2, 3, 4}, {1, 2, -1, 3});  // A - 2 I, same b
    const MinresRun r = runMinres(ctx, s, 1e-12, 50, 1, 0, 2.0);
    EXPECT_EQ(r.istop == 1 || r.istop == 2, true) << "istop " << r.istop;
    EXPECT_LE(distance(r.x, t.xMinNorm), 1e-9 * norm(t.xMinNorm));
  }
  {
    SCOPED_TRACE("iteration limit 1");
    // Six distinct eigenvalues, all present in b, need more than one step, so the limit is what
    // ends the run.
    const System s = spectral({-3, -1, 0.5, 2, 4, 7}, {1, -1, 2, 0.5, -3, 1});
    const MinresRun r = runMinres(ctx, s, 1e-12, 1);
    EXPECT_EQ(r.istop, 5);
    EXPECT_EQ(r.itn, 1);
  }
}

TEST_F(KrylovTest, MinresRefusesAPreconditionerWithoutEndingTheProcess) {
  // The test searches the captured output for the message, so the output level is set explicitly.
  ctx->outlev = 1;
  const System s = spectral({1, 2, 3}, {1, 1, 1});
  const MinresRun r = runMinres(ctx, s, 1e-10, 50, 0, 1);
  EXPECT_EQ(r.rc, -600);
  EXPECT_EQ(r.itn, 0);
  EXPECT_NE(cap.text.find("ERROR: MINRES Preconditioner not implemented yet!\n"), std::string::npos) << cap.text;
}

TEST_F(KrylovTest, SqmrStartPointAndDefaultTolerance) {
  const System s = spectral({-3, -1, 0.5, 2, 4, 7}, {1, -1, 2, 0.5, -3, 1});
  const Csr A(s);
  {
    SCOPED_TRACE("start point solves the system");
    SqmrOptions o;
    sqmr_set_defaults(&o);
    Vec x = s.xMinNorm;
    EXPECT_EQ(sqmr_solve(ctx, &o, s.n, A.vals.data(), A.cols.data(), A.start.data(), s.b.data(), x.data()), 0);
    EXPECT_EQ(o.iter, 0);
    // Exact equality: with zero iterations the start point must come back untouched.
    EXPECT_EQ(x, s.xMinNorm);
  }
  {
    SCOPED_TRACE("default: the updated residual below qtol");
    SqmrOptions o;
    sqmr_set_defaults(&o);
    Vec x(s.n, 0.0);
    EXPECT_EQ(sqmr_solve(ctx, &o, s.n, A.vals.data(), A.cols.data(), A.start.data(), s.b.data(), x.data()), 0);
    EXPECT_LT(o.tnorm, 1e-6);
    EXPECT_EQ(o.rnorm, 0.0);
    // Here tol is left at its default, and the stop is judged by tnorm while rnorm stays zero. The
    // true residual is therefore computed separately and given a bound ten times looser.
    EXPECT_LE(residualNorm(s, x), 1e-5);
  }
}

TEST_F(KrylovTest, SqmrRestartsAfterSigmaBreakdownsUpToTheLimit) {
  // A r is orthogonal to r for every r = (a, 0): sigma = 0 at each start.
  const System s{2, {0.0, 1.0, 1.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}};
  const Csr A(s);
  SqmrOptions o;
  sqmr_set_defaults(&o);
  Vec x(2, 0.0);
  EXPECT_EQ(sqmr_solve(ctx, &o, 2, A.vals.data(), A.cols.data(), A.start.data(), s.b.data(), x.data()), -10);
  EXPECT_EQ(o.n_sigma_breakdowns, 3);
  EXPECT_EQ(o.n_rho_breakdowns, 0);
  EXPECT_EQ(x, Vec(2, 0.0));
}

}  // namespace
