// The sparse LDL^T on the systems of linear programs: [D A^T; A -delta I]
// with D diagonal, where nearly every front holds a single pivot. Inertia
// against a dense eigen-decomposition and solves without refinement against
// the matrix itself, with pivots that pass the threshold test at once and
// pivots that fail it (delayed, or taken in place under static pivoting).
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "linalg/ldlt.h"
#include "linalg/sparse_test_helpers.h"

namespace {

using LdltOnePivotFronts = SparseContext;

struct LpCase {
  std::string name;
  int nx, rows;
  unsigned seed;
  double negShare;   // share of the variables with a negative diagonal
  double weakShare;  // share with a diagonal below the pivot threshold against its column
  double staticTol;  // > 0: static pivoting instead of delays
};

// Variables first: each is a leaf of one pivot over the rows it meets.
Sym lpSystem(const LpCase& c) {
  Sym s(c.nx + c.rows);
  std::mt19937 g(c.seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int j = 0; j < c.nx; ++j) {
    double d = std::pow(10.0, 4.0 * u(g) - 2.0);
    if (u(g) < c.weakShare) d = 1e-3;  // below the threshold against entries of 0.5 and more
    if (u(g) < c.negShare) d = -d;
    s.set(j, j, d);
    const int k = 1 + static_cast<int>(g() % 3);
    for (int t = 0; t < k; ++t) s.set(c.nx + static_cast<int>(g() % c.rows), j, 0.5 + u(g));
  }
  // Every row meets a variable of its own, so that A has full row rank.
  for (int r = 0; r < c.rows; ++r) {
    s.set(c.nx + r, r % c.nx, 2.0 + u(g));
    s.set(c.nx + r, c.nx + r, -1e-8);
  }
  return s;
}

double relResidual(const std::vector<double>& a, int n, const std::vector<double>& x, const std::vector<double>& b) {
  double anorm = 0.0, xn = 0.0, bn = 0.0, rn = 0.0;
  for (int i = 0; i < n; ++i) {
    double row = 0.0, ax = 0.0;
    for (int j = 0; j < n; ++j) {
      row += std::fabs(a[static_cast<size_t>(i) * n + j]);
      ax += a[static_cast<size_t>(i) * n + j] * x[j];
    }
    anorm = std::max(anorm, row);
    xn = std::max(xn, std::fabs(x[i]));
    bn = std::max(bn, std::fabs(b[i]));
    rn = std::max(rn, std::fabs(b[i] - ax));
  }
  return rn / (anorm * xn + bn);
}

}  // namespace

TEST_F(LdltOnePivotFronts, InertiaAndUnrefinedSolvesMatchTheMatrix) {
  const std::vector<LpCase> cases = {
      {"stable diagonal", 40, 16, 1, 0.0, 0.0, 0.0},
      {"negative diagonal entries", 40, 16, 2, 0.3, 0.0, 0.0},
      {"weak diagonal entries delayed", 40, 16, 3, 0.0, 0.15, 0.0},
      {"weak diagonal entries under static pivoting", 40, 16, 4, 0.2, 0.15, 1e-8},
  };
  for (const LpCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Sym a = lpSystem(c);
    const int n = a.t.n;
    std::vector<int32_t> irn(a.t.r), jcn(a.t.c);
    for (auto& x : irn) ++x;
    for (auto& x : jcn) ++x;
    LdltFactor f;
    ldltAnalyse(f, n, a.t.nnz(), irn.data(), jcn.data(), nullptr);
    int onePivot = 0;
    for (int s = 0; s < f.numSuper; ++s) onePivot += f.first[s + 1] - f.first[s] == 1 ? 1 : 0;
    EXPECT_GE(2 * onePivot, n);  // the case is made of one-pivot fronts
    LdltStats st{};
    ldltFactorise(f, a.t.v.data(), nullptr, LdltControl{0.1, 1e-14, 1e-14, c.staticTol, 1}, st);
    const std::vector<double> d = denseSym(a.t);
    // Static pivoting takes the weak pivots in place (none so small as to
    // be raised); without it they move to the parent.
    if (c.staticTol > 0.0) {
      EXPECT_EQ(st.numDelayed, 0);
      EXPECT_EQ(st.numPerturbed, 0);
    } else if (c.weakShare > 0.0) {
      EXPECT_GT(st.numDelayed, 0);
    }
    const Inertia ref = inertiaOfEigenvalues(denseEigenvalues(d, n), 1e-14, 0.0);
    EXPECT_EQ(ref.zero, 0);
    EXPECT_EQ(st.numNull, 0);
    EXPECT_EQ(st.numNeg, ref.neg);
    for (const int k : {0, 1}) {
      std::vector<double> xs(n), b(n, 0.0);
      for (int i = 0; i < n; ++i) xs[i] = std::cos(0.7 * i + k);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) b[i] += d[static_cast<size_t>(i) * n + j] * xs[j];
      std::vector<double> x = b;
      ldltSolve(f, x.data());
      EXPECT_LE(relResidual(d, n, x, b), 1e-13);
    }
  }
}
