// The second-order-cone algebra against dense matrices built here (arrow
// matrix, quadratic representation), the Nesterov-Todd scaling point, the
// step-length rule against a bisection, the head repairs and error measures
// on hand-checked blocks, and the per-run set-up of the cone blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barrier/barrier_init.h"
#include "barrier/barrier_state.h"
#include "barrier/cones.h"
#include "barrier_fixture.h"
#include "core/context.h"
#include "support/tolerance.h"

namespace {

using Vec = std::vector<double>;
using Mat = std::vector<Vec>;

// Row 0 is x itself, column 0 repeats x and the rest of the diagonal holds x0, so the product with
// y is (x'y, x0 y_k + y0 x_k). For x = (2, 1) the matrix is [[2, 1], [1, 2]]. x needs at least its
// head entry.
Mat arrow(const Vec& x) {  // x o y = Arw(x) y
  const size_t d = x.size();
  Mat a(d, Vec(d, 0.0));
  a[0] = x;
  for (size_t k = 1; k < d; ++k) {
    a[k][0] = x[k];
    a[k][k] = x[0];
  }
  return a;
}

// The squared norm without a root, so that callers can form det(x) = x0^2 - |tail|^2 directly. It
// is 0 for a vector that has only a head.
double tailNorm2(const Vec& x) {
  double t = 0.0;
  for (size_t k = 1; k < x.size(); ++k) t += x[k] * x[k];
  return t;
}

// R is diag(1, -1, ..., -1), which is why det is subtracted at the head and added on the rest of
// the diagonal. For u = (2, 1), det is 3 and P(u) = [[8 - 3, 4], [4, 2 + 3]] = [[5, 4], [4, 5]].
Mat quadRep(const Vec& u) {  // P(u) = 2 u u' - det(u) R
  const size_t d = u.size();
  const double det = u[0] * u[0] - tailNorm2(u);
  Mat p(d, Vec(d, 0.0));
  for (size_t i = 0; i < d; ++i)
    for (size_t j = 0; j < d; ++j) p[i][j] = 2.0 * u[i] * u[j] + (i == j ? (i == 0 ? -det : det) : 0.0);
  return p;
}

// The inner loop runs over the length of v, so every row of a must have at least that many
// entries.
Vec mul(const Mat& a, const Vec& v) {
  Vec out(a.size(), 0.0);
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < v.size(); ++j) out[i] += a[i][j] * v[j];
  return out;
}

// The column count is taken from b[0], so b must have at least one row.
Mat mul(const Mat& a, const Mat& b) {
  Mat out(a.size(), Vec(b[0].size(), 0.0));
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t k = 0; k < b.size(); ++k)
      for (size_t j = 0; j < b[0].size(); ++j) out[i][j] += a[i][k] * b[k][j];
  return out;
}

// Determinant by elimination with partial pivoting.
double denseDet(Mat a) {
  // The matrix comes in by value because the elimination overwrites it.
  const size_t n = a.size();
  double det = 1.0;
  for (size_t k = 0; k < n; ++k) {
    size_t p = k;
    for (size_t i = k + 1; i < n; ++i)
      if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
    // The largest candidate in the column is zero, so the matrix is singular. Returning here also
    // keeps the division by the pivot below from dividing by zero.
    if (a[p][k] == 0.0) return 0.0;
    if (p != k) {
      // Each row exchange flips the sign of the determinant, hence the negation that follows.
      std::swap(a[p], a[k]);
      det = -det;
    }
    det *= a[k][k];
    for (size_t i = k + 1; i < n; ++i) {
      const double f = a[i][k] / a[k][k];
      for (size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
    }
  }
  return det;
}

Vec identity(size_t d) {
  Vec e(d, 0.0);
  e[0] = 1.0;
  return e;
}

void expectVecNear(const Vec& a, const Vec& e, double tol, const std::string& what) {
  // ASSERT_EQ leaves only this helper, which keeps the loop from reading past the shorter vector.
  // The calling test carries on after the failure.
  ASSERT_EQ(a.size(), e.size()) << what;
  for (size_t k = 0; k < a.size(); ++k)
    EXPECT_TRUE(near(a[k], e[k], tol, tol)) << what << "[" << k << "]: " << a[k] << " vs " << e[k];
}

// A context whose cone tables hold the given dimensions.
struct Cones {
  // Members are initialised in the order of their declaration, and bar is looked up from ctx, so
  // ctx has to stay first.
  UM_context* ctx = ULM_new();
  BarrierState* bar = barrierState(ctx);
  explicit Cones(const std::vector<int>& dims) {
    // The offsets have one entry more than there are cones, and the last one is the total
    // dimension: {3, 2} gives {0, 3, 5}.
    std::vector<int> start{0};
    for (int d : dims) start.push_back(start.back() + d);
    bar->numSOCones = static_cast<int>(dims.size());
    bar->socTotalDim = start.back();
    BarrierFixture::copyInto(ctx, &bar->socDim, dims);
    BarrierFixture::copyInto(ctx, &bar->socStart, start);
    const Vec zeros(static_cast<size_t>(bar->socTotalDim), 0.0);
    BarrierFixture::copyInto(ctx, &bar->socScaling, zeros);
    BarrierFixture::copyInto(ctx, &bar->socScalingSqrt, zeros);
    BarrierFixture::copyInto(ctx, &bar->socSqrtSlack, zeros);
    BarrierFixture::copyInto(ctx, &bar->socScalingDet, Vec(dims.size(), 0.0));
    // The step-length test multiplies its bisection result by the same 0.995, so the two values
    // must change together.
    bar->barFracToBoundary = 0.995;
  }
  // The struct owns the context and frees it here. Copying is deleted below because two copies
  // would free the same context twice.
  ~Cones() { ULM_free(&ctx); }
  Cones(const Cones&) = delete;
  Cones& operator=(const Cones&) = delete;
};

// One cone per case; the boundary and the identity are among them.
struct ConeCase {
  const char* name;
  // x is the element whose determinant, inverse, roots and P(x) are checked, while y is only a
  // vector to be multiplied and need not lie in the cone, as (1, 2, 3) does not.
  Vec x, y;
};
// The determinants of x are 1, 3, 7, 0, 16 and 85.75 in this order. A new x must lie in the cone,
// since its square root is taken, and any point that is not on the boundary is also inverted.
const ConeCase kCones[] = {
    {"identity", {1.0, 0.0, 0.0}, {0.5, -0.2, 0.1}},
    {"dimension 2", {2.0, 1.0}, {3.0, -2.0}},
    {"interior, dimension 3", {3.0, 1.0, 1.0}, {2.0, 0.0, 1.0}},
    {"boundary", {5.0, 3.0, 4.0}, {1.0, 0.5, -0.5}},
    {"zero tail", {4.0, 0.0, 0.0}, {1.0, 2.0, 3.0}},
    {"dimension 5", {10.0, 1.0, -2.0, 3.0, 0.5}, {6.0, 2.0, 1.0, -1.0, 3.0}},
};

TEST(ConeAlgebra, DeterminantProductAndQuadraticRepresentationMatchDenseMatrices) {
  for (const ConeCase& c : kCones) {
    SCOPED_TRACE(c.name);
    const int d = static_cast<int>(c.x.size());
    Cones k({d});
    // det(Arw(x)) = det(x) x0^(d-2).
    Vec det(1);
    // One determinant is written per cone, so a single entry is enough. For x = (3, 1, 1) it is 7,
    // and 7 * 3 = 21 is the determinant of the 3 by 3 arrow matrix.
    SOConeDet(k.ctx, c.x.data(), det.data());
    EXPECT_TRUE(near(det[0] * std::pow(c.x[0], d - 2), denseDet(arrow(c.x)), 1e-12, 1e-12));
    Vec out(d);
    SOConeProduct(k.ctx, c.x.data(), c.y.data(), out.data());
    expectVecNear(out, mul(arrow(c.x), c.y), 1e-12, "x o y");
    // This overwrites the Jordan product in out. P(x) y has to stay there until the last
    // comparison of the loop.
    SOConeQuadXv(k.ctx, c.x.data(), c.y.data(), out.data());
    expectVecNear(out, mul(quadRep(c.x), c.y), 1e-12, "P(x) y");
    // P(x) = 2 Arw(x)^2 - Arw(x o x).
    Vec xx(d);
    SOConeProduct(k.ctx, c.x.data(), c.x.data(), xx.data());
    const Mat a = arrow(c.x), a2 = mul(a, a), axx = arrow(xx);
    Vec viaArrow = mul(a2, c.y), second = mul(axx, c.y);
    // A second route to P(x) y that does not use quadRep, so a mistake in that formula would show
    // up here. For x = (2, 1), x o x is (5, 4) and 2 Arw(x)^2 - Arw(x o x) is again [[5, 4], [4,
    // 5]].
    for (int i = 0; i < d; ++i) viaArrow[i] = 2.0 * viaArrow[i] - second[i];
    expectVecNear(out, viaArrow, 1e-12, "P(x) from arrow matrices");
  }
}

TEST(ConeAlgebra, InverseAndSquareRootsInvertTheJordanProduct) {
  for (const ConeCase& c : kCones) {
    SCOPED_TRACE(c.name);
    const int d = static_cast<int>(c.x.size());
    Cones k({d});
    // A determinant of zero up to rounding, as for (5, 3, 4) with 25 - 9 - 16 = 0. One eigenvalue
    // x0 - |tail| is then 0: its square root still exists, but its reciprocal does not.
    const bool boundary = std::fabs(c.x[0] * c.x[0] - tailNorm2(c.x)) < 1e-12;
    Vec root(d), rootSq(d);
    // The last argument picks the root: 0 gives x^(1/2) and 1 gives x^(-1/2).
    SOConeSqrt(k.ctx, c.x.data(), root.data(), 0);
    SOConeProduct(k.ctx, root.data(), root.data(), rootSq.data());
    expectVecNear(rootSq, c.x, 1e-12, "x^(1/2) o x^(1/2)");
    if (boundary) continue;  // no inverse on the boundary
    Vec inv(d);
    SOConeInv(k.ctx, c.x.data(), inv.data());
    expectVecNear(mul(arrow(c.x), inv), identity(d), 1e-12, "x o x^-1");
    Vec invRoot(d), invRootSq(d);
    SOConeSqrt(k.ctx, c.x.data(), invRoot.data(), 1);
    SOConeProduct(k.ctx, invRoot.data(), invRoot.data(), invRootSq.data());
    // inv has just been checked against the arrow matrix, so it can serve as the reference for the
    // squared inverse root.
    expectVecNear(invRootSq, inv, 1e-12, "x^(-1/2) o x^(-1/2)");
  }
  // x = (2, 1): x^-1 = (2/3, -1/3), x^(1/2) = ((1 + sqrt3)/2, (sqrt3 - 1)/2).
  Cones k({2});
  // The eigenvalues x0 + |x1| and x0 - |x1| are 3 and 1. The head of the root is half the sum of
  // their roots and the tail is half the difference; the inverse is (2, -1) divided by the
  // determinant 3.
  const double x[2] = {2.0, 1.0};
  double y[2];
  SOConeInv(k.ctx, x, y);
  EXPECT_TRUE(near(y[0], 2.0 / 3.0) && near(y[1], -1.0 / 3.0));
  SOConeSqrt(k.ctx, x, y, 0);
  EXPECT_TRUE(near(y[0], (1.0 + std::sqrt(3.0)) / 2.0) && near(y[1], (std::sqrt(3.0) - 1.0) / 2.0));
  // A tail of norm exactly 2^-52 takes the degenerate direction.
  Cones t({3});
  // The exact root has a tail of about 2^-53, half that of the input, so the bound of 1e-15 below
  // leaves room for whichever tail direction is used. The third entry must still be exactly zero.
  const double tiny[3] = {1.0, 0x1p-52, 0.0};
  double r[3];
  SOConeSqrt(t.ctx, tiny, r, 0);
  EXPECT_EQ(r[2], 0.0);
  EXPECT_TRUE(near(r[0], 1.0));
  EXPECT_LT(std::fabs(r[1]), 1e-15);
}

// Two cones in one block: the scaling point w with P(w) z = s, and the four
// products with P(w), P(w)^-1, P(w)^(1/2) and P(w)^(-1/2) against dense P(w).
TEST(ConeAlgebra, ScalingPointAndItsProductsMatchDensePw) {
  struct Case {
    const char* name;
    Vec s, z, v;
    double tol;  // P(w) has condition number ~ w0^2 / det(w)
  } cases[] = {
      {"identity pair", {1.0, 0.0, 0.0, 1.0, 0.0}, {1.0, 0.0, 0.0, 1.0, 0.0}, {0.3, -1.0, 2.0, 0.5, 0.25}, 1e-12},
      {"interior pair", {3.0, 1.0, 1.0, 2.0, 1.0}, {2.0, 0.0, 1.0, 5.0, -4.0}, {1.0, 2.0, -1.0, 0.5, 3.0}, 1e-12},
      {"near the boundary", {5.0, 3.0, 3.999, 1.0, 1e-3}, {1.0, -0.6, -0.799, 1e-2, 0.0}, {1.0, 1.0, 1.0, -2.0, 0.5},
       1e-8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same numbers go through the serial and the threaded loops and must meet the same dense
    // results.
    for (int parallel : {0, 1}) {
      SCOPED_TRACE(parallel ? "parallel loops" : "serial loops");
      Cones k({3, 2});
      k.bar->socParallel = parallel;
      k.bar->socNumThreads = parallel ? 4 : 1;
      // The case is const and the cone block takes pointers to writable data, so the test works on
      // copies. They must stay alive and keep their size for as long as the calls below use
      // socSlack and socDual.
      Vec s = c.s, z = c.z;
      k.bar->socSlack = s.data();
      k.bar->socDual = z.data();
      // This has to come before the four products, which work with the scaling data it stores for
      // the current slack and dual.
      SOConeScalingPoint(k.ctx);
      const int start[2] = {0, 3}, dim[2] = {3, 2};
      Vec pw(5), p2(5), pInv(5), p(5), tmp(5), tmp2(5);
      // The names run opposite to the exponents: P2Inv applies P(w), P2 applies P(w)^-1, PInv
      // applies P(w)^(1/2) and P applies P(w)^(-1/2).
      SOConeMultiplyToP2Inv(k.ctx, c.v.data(), pw.data());
      SOConeMultiplyToP2(k.ctx, c.v.data(), p2.data());
      SOConeMultiplyToPInv(k.ctx, c.v.data(), pInv.data());
      SOConeMultiplyToP(k.ctx, c.v.data(), p.data());
      for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Cuts the piece of cone i out of a vector over the whole block, entries 0 to 2 or 3 to 4,
        // so that each cone is checked against its own small dense matrix.
        auto part = [&](const Vec& v) { return Vec(v.begin() + start[i], v.begin() + start[i] + dim[i]); };
        const Vec w = part(Vec(k.bar->socScaling, k.bar->socScaling + 5));
        const Mat Pw = quadRep(w);
        expectVecNear(mul(Pw, part(z)), part(s), c.tol, "P(w) z = s");
        EXPECT_TRUE(near(k.bar->socScalingDet[i], w[0] * w[0] - tailNorm2(w), c.tol, c.tol));
        const Vec wRoot = part(Vec(k.bar->socScalingSqrt, k.bar->socScalingSqrt + 5));
        const Mat W = quadRep(wRoot);  // W = P(w^(1/2)), W^2 = P(w)
        const Mat W2 = mul(W, W);
        for (int r = 0; r < dim[i]; ++r) expectVecNear(W2[r], Pw[r], c.tol, "P(w^(1/2))^2 = P(w)");
        // W z = W^-1 s: W z equals the vector whose W-image is s.
        expectVecNear(mul(W, mul(W, part(z))), part(s), c.tol, "W W z = s");
        expectVecNear(part(pw), mul(Pw, part(c.v)), c.tol, "P(w) v");
        // An inverse product is checked by multiplying it back with the dense matrix and expecting
        // v, so no dense matrix has to be inverted.
        expectVecNear(mul(Pw, part(p2)), part(c.v), c.tol, "P(w) P(w)^-1 v");
        expectVecNear(part(pInv), mul(W, part(c.v)), c.tol, "P(w)^(1/2) v");
        expectVecNear(mul(W, part(p)), part(c.v), c.tol, "P(w)^(1/2) P(w)^(-1/2) v");
      }
      // P applied to s equals P^-1 applied to z: both are the scaled point.
      SOConeMultiplyToP(k.ctx, s.data(), tmp.data());
      SOConeMultiplyToPInv(k.ctx, z.data(), tmp2.data());
      expectVecNear(tmp, tmp2, c.tol, "P s = P^-1 z");
    }
  }
}

// ---- step lengths ----------------------------------------------------------------

// Largest alpha with x + alpha dx in the cone, by bisection (capped at 1e6).
double boundaryByBisection(const Vec& x, const Vec& dx) {
  // The square root is not negative, so this comparison also rejects points whose head has become
  // negative.
  auto inside = [&](double a) {
    double t = 0.0;
    for (size_t k = 1; k < x.size(); ++k) t += std::pow(x[k] + a * dx[k], 2);
    return x[0] + a * dx[0] >= std::sqrt(t);
  };
  // x must lie in the cone at the start, so that lo is always inside and hi always outside. The
  // cone is convex, so the ray leaves it at most once and the bisection finds that one crossing.
  double lo = 0.0, hi = 1e6;
  if (inside(hi)) return hi;
  // 200 halvings of 1e6 go far below double precision, so the loop needs no stopping test.
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    (inside(mid) ? lo : hi) = mid;
  }
  return lo;
}

TEST(ConeSteps, MaxStepLengthAgreesWithABisection) {
  struct Case {
    const char* name;
    Vec x, dx;
  } cases[] = {
      {"identity towards minus identity", {1.0, 0.0, 0.0}, {-1.0, 0.0, 0.0}},
      {"tail only", {1.0, 0.0}, {0.0, 1.0}},
      {"into the cone", {2.0, 0.5, -0.5}, {1.0, 0.0, 0.0}},
      {"along the boundary ray", {2.0, 1.0, 0.0}, {1.0, 1.0, 0.0}},
      {"out through the side", {3.0, 1.0, 1.0}, {0.5, 4.0, -3.0}},
      {"short step to the boundary", {3.0, 1.0, 1.0}, {-20.0, 5.0, 0.0}},
      {"head shrinks, tail grows", {10.0, 1.0, -2.0, 3.0, 0.5}, {-2.0, 3.0, 1.0, 1.0, -1.0}},
  };
  const double tau = 0.995;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cones k({static_cast<int>(c.x.size())});
    // A direction that stays in the cone gives 1e6 and is capped at a full step, as for (2, 1, 0)
    // + alpha (1, 1, 0). The tail-only case meets the boundary at 1 and gives 0.995.
    const double expected = std::min(1.0, tau * boundaryByBisection(c.x, c.dx));
    EXPECT_TRUE(near(SOConeMaxSteplength(k.ctx, c.x.data(), c.dx.data()), expected, 1e-10, 1e-10))
        << SOConeMaxSteplength(k.ctx, c.x.data(), c.dx.data()) << " vs " << expected;
  }
  // Several cones: the smallest step wins.
  Cones k({3, 2});
  // The first cone never limits the step. The second becomes (1, 4 alpha) and reaches the boundary
  // at alpha = 0.25, so the joint step is 0.995 * 0.25 = 0.24875.
  const double x[5] = {1.0, 0.0, 0.0, 1.0, 0.0}, dx[5] = {1.0, 0.0, 0.0, 0.0, 4.0};
  EXPECT_TRUE(near(SOConeMaxSteplength(k.ctx, x, dx), tau * 0.25, 1e-12, 1e-12));
}

TEST(ConeSteps, CentreCutShortensBothStepsTogether) {
  Cones k({3});
  // With these directions the trial points are (1, aP, 0) and (1, 0, aD). Their inner product
  // stays 1 while the determinants 1 - aP^2 and 1 - aD^2 shrink, so the cases differ only in mu
  // and in how near the steps come to the boundary.
  const Vec s = {1.0, 0.0, 0.0}, z = {1.0, 0.0, 0.0};
  // Both trial blocks land on the boundary at full steps.
  const Vec ds = {0.0, 1.0, 0.0}, dz = {0.0, 0.0, 1.0};
  struct Case {
    const char* name;
    // factor is the expected common shortening: 0.5 is one halving and 0.25 is two.
    double mu, aP, aD, factor;
  } cases[] = {{"mu zero passes", 0.0, 1.0, 1.0, 1.0},
               {"full steps pass", 5.0, 1.0, 1.0, 1.0},
               {"boundary fails twice", 1e5, 0.999, 1.0, 0.25},
               {"half step is central enough", 500.0, 0.98, 0.98, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    k.bar->mu = c.mu;
    // The call shortens the steps in place, so each case starts from fresh copies.
    double aP = c.aP, aD = c.aD;
    SOConeSteplengthCenterCut(k.ctx, s.data(), ds.data(), &aP, z.data(), dz.data(), &aD);
    // Exact equality holds because multiplying by 1, 0.5 or 0.25 adds no rounding. Both steps get
    // the same factor even where they start out different, as with 0.999 and 1.
    EXPECT_EQ(aP, c.aP * c.factor);
    EXPECT_EQ(aD, c.aD * c.factor);
  }
}

TEST(ConeSteps, HeadRepairsAndErrorMeasures) {
  Cones k({3, 3, 3});
  // All three tails have norm 5. The heads -1 and 2 lie below it and are raised to 5, while 6 is
  // already inside and must not move.
  Vec x = {-1.0, 3.0, 4.0, 2.0, 3.0, 4.0, 6.0, 3.0, 4.0};
  SOConeSetInfeasibleToZero(k.ctx, x.data());
  expectVecNear(x, {5.0, 3.0, 4.0, 5.0, 3.0, 4.0, 6.0, 3.0, 4.0}, 0.0, "onto the boundary");
  // The margin goes under the root: the head must be at least sqrt(25 + 1), about 5.099. That
  // lifts the two boundary heads and again leaves 6 alone.
  SOConeShiftByMargin(k.ctx, x.data(), 1.0);
  expectVecNear(x, {std::sqrt(26.0), 3.0, 4.0, std::sqrt(26.0), 3.0, 4.0, 6.0, 3.0, 4.0}, 1e-15, "margin 1");

  // One cone of dimension 2 behind one inequality: s = (2, 1), z = (1, 1).
  Cones e({2});
  BarrierState* bar = e.bar;
  bar->barNumX = 1;
  bar->barNumIneq = 1;
  bar->barNumEq = 1;
  // The cone block starts at index 2 in both vectors, after one x and one inequality slack on the
  // primal side and after one equality and one inequality multiplier on the dual side. The leading
  // 7 and 9 would spoil the result if an offset were wrong.
  const Vec primal = {7.0, 0.1, 2.0, 1.0}, dual = {9.0, 0.2, 1.0, 1.0};
  double err = 0.5;
  updateSOConeCompErrBarr(e.ctx, dual.data(), primal.data(), &err, 1.0);
  // The tail of s o z is 2 * 1 + 1 * 1 = 3, so a result of 2 shows that only the head s'z = 3 is
  // measured against the target 1.
  EXPECT_EQ(err, 2.0);  // |3 - 1|
  // s'z = 0 with a nonzero tail of s o z leaves the error alone.
  Vec s = {1.0, 1.0}, z = {1.0, -1.0};
  // This variant gets no vectors as arguments, so the block is handed over through the state's
  // slack and dual pointers.
  bar->socSlack = s.data();
  bar->socDual = z.data();
  err = 0.25;
  updateSOConeCompErr(e.ctx, &err);
  EXPECT_EQ(err, 0.25);
}

TEST(ConeSteps, ScalingBlockEntryCounts) {
  Cones k({3, 5});
  k.bar->socSparseP2 = 0;
  SOConeP2Nnz(k.ctx);
  // 21 = 3 * 4 / 2 + 5 * 6 / 2, one triangle with its diagonal for each symmetric block.
  EXPECT_EQ(k.bar->socP2Nnz, 21);
  k.bar->socSparseP2 = 1;
  SOConeP2Nnz(k.ctx);
  EXPECT_EQ(k.bar->socP2Nnz, 22);
}

}  // namespace

namespace {

// ---- per-run set-up ------------------------------------------------------------------

// Two cones (3 and 2) behind two x-variables and one inequality.
struct ConeRun : Cones {
  ConeRun() : Cones({3, 2}) {
    bar->barNumX = 2;
    bar->barNumIneq = 1;
    bar->barNumEq = 1;
    // The 10 primal entries are 2 variables, 1 inequality slack, 5 cone entries and 2 spare; the 9
    // dual entries are 1 + 1 + 5 + 2. Filling them with 7 reveals a write outside the cone part.
    BarrierFixture::copyInto(ctx, &ctx->barX, Vec(10, 7.0));
    BarrierFixture::copyInto(ctx, &bar->barLambda, Vec(9, 7.0));
    BarrierFixture::copyInto(ctx, &bar->socStart, std::vector<int>{0, 3, 5});
  }
};

TEST(ConeSetup, ConeBlocksStartAtTheIdentityInsideTheIterate) {
  ConeRun r;
  initSOConeConsStuff(r.ctx);
  // The slack and the dual are views into the iterate, not separate arrays: they start at 2 + 1 =
  // 3 and 1 + 1 = 2, and would dangle if barX or barLambda were reallocated.
  EXPECT_EQ(r.bar->socSlack, r.ctx->barX + 3);
  EXPECT_EQ(r.bar->socDual, r.bar->barLambda + 2);
  expectVecNear(Vec(r.bar->socIdentity, r.bar->socIdentity + 5), {1, 0, 0, 1, 0}, 0.0, "identity");
  expectVecNear(Vec(r.ctx->barX, r.ctx->barX + 10), {7, 7, 7, 1, 0, 0, 1, 0, 7, 7}, 0.0, "slacks");
  expectVecNear(Vec(r.bar->barLambda, r.bar->barLambda + 9), {7, 7, 1, 0, 0, 1, 0, 7, 7}, 0.0, "duals");
  EXPECT_EQ(r.bar->socLineSearchFlag, 1);
}

TEST(ConeSetup, ThreadRuleOfTheConeLoops) {
  struct Case {
    const char* name;
    int numThreadsOption, parallel, threads;
  } cases[] = {{"automatic, few cones", 0, 0, 1}, {"one thread", 1, 0, 1}, {"four threads", 4, 1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConeRun r;
    // The option must be set before the set-up call, which settles the thread counts.
    r.ctx->conic_numthreads = c.numThreadsOption;
    initSOConeConsStuff(r.ctx);
    EXPECT_EQ(r.bar->socParallel, c.parallel);
    EXPECT_EQ(r.bar->socNumThreads, c.threads);
    // The BLAS count stays at 1 even when the cone loops themselves run on four threads.
    EXPECT_EQ(r.bar->socBlasThreads, 1);
  }
}

TEST(ConeSetup, OptionAdjustmentsChangeOnlyTheEffectiveCopies) {
  ConeRun r;
  UM_context* ctx = r.ctx;
  ctx->soc = 1;
  ctx->eff.soc = 1;
  ctx->eff.bar_directinterval = 10;
  ctx->eff.bar_switchrule = 3;
  // For the mu rule and the corrector limit both the user's value and the effective one are set,
  // here to 0 and -1, and the set-up replaces only the effective ones.
  ctx->bar_murule = 0;
  ctx->eff.bar_murule = 0;
  ctx->bar_maxcorrectors = -1;
  ctx->eff.bar_maxcorrectors = -1;
  initSOConeConsStuff(ctx);
  EXPECT_EQ(ctx->soc, 1);
  EXPECT_EQ(ctx->eff.soc, 0);
  EXPECT_EQ(ctx->eff.bar_directinterval, 0);
  EXPECT_EQ(ctx->eff.bar_switchrule, 2);
  EXPECT_EQ(ctx->eff.bar_murule, 5);
  EXPECT_EQ(ctx->eff.bar_maxcorrectors, 5);
  // Settings the user chose stay.
  ConeRun s;
  s.ctx->eff.soc = 2;
  s.ctx->eff.bar_directinterval = 7;
  s.ctx->eff.bar_switchrule = 1;
  s.ctx->bar_murule = 3;
  s.ctx->eff.bar_murule = 3;
  s.ctx->bar_maxcorrectors = 2;
  s.ctx->eff.bar_maxcorrectors = 2;
  // Called directly, without the rest of the cone set-up, as only the option handling matters
  // here.
  adjustOptionsSOConeCons(s.ctx);
  EXPECT_EQ(s.ctx->eff.soc, 2);
  EXPECT_EQ(s.ctx->eff.bar_directinterval, 7);
  EXPECT_EQ(s.ctx->eff.bar_switchrule, 1);
  EXPECT_EQ(s.ctx->eff.bar_murule, 3);
  EXPECT_EQ(s.ctx->eff.bar_maxcorrectors, 2);
}

// Added variables of two rewritten norms (3 and 2 coordinates) at the end of
// the x-part: random heads in (1, 2], tails within 1e-6; without randomness
// a tenth of M x + c.
TEST(ConeSetup, StartValuesOfTheAddedVariables) {
  UM_context* ctx = ULM_new();
  BarrierState* bar = barrierState(ctx);
  bar->socqNum = 2;
  bar->socqTotalDim = 5;
  // The added variables are the last five of the x-part, so they start at index 7 - 5 = 2.
  bar->barNumX = 7;  // two problem variables, then the five added ones
  BarrierFixture::copyInto(ctx, &bar->socqStart, std::vector<int>{0, 3, 5});
  BarrierFixture::copyInto(ctx, &ctx->barX, Vec{2.0, -1.0, 0, 0, 0, 0, 0});
  // A fixed seed makes the run repeatable. The checks below still test only ranges, so they do not
  // depend on the particular random numbers.
  ctx->eff.ms_seed = 17;
  initSocqVars(ctx, 1);
  for (int r = 0; r < 5; ++r) {
    const double y = ctx->barX[2 + r];
    // Offsets 0 and 3 are the heads, as given by socqStart. A head above 1 with tail entries of at
    // most 1e-6 puts both blocks well inside their cones.
    if (r == 0 || r == 3) {
      EXPECT_GT(y, 1.0) << r;
      EXPECT_LE(y, 2.0) << r;
    } else {
      EXPECT_LE(std::fabs(y), 1e-6) << r;
    }
  }
  // y0 = 3 - x1 ... as entries: (x1 -> 0, -1), (x0 -> 1, 1), (x1 -> 4, 2).
  bar->socqNnz = 3;
  // Entry rows count from the first added variable, not from the start of barX, while entry
  // variables index the problem variables.
  BarrierFixture::copyInto(ctx, &bar->socqEntryVar, std::vector<int>{1, 0, 1});
  BarrierFixture::copyInto(ctx, &bar->socqEntryRow, std::vector<int>{0, 1, 4});
  BarrierFixture::copyInto(ctx, &bar->socqEntryCoef, Vec{-1.0, 1.0, 2.0});
  BarrierFixture::copyInto(ctx, &bar->socqConst, Vec{3.0, 0.5, 0.0, 4.0, 1.0});
  initSocqVars(ctx, 0);
  // With x = (2, -1), M x + c is (1 + 3, 2 + 0.5, 0, 4, -2 + 1) = (4, 2.5, 0, 4, -1). Rows without
  // an entry, such as row 3, keep just their constant.
  expectVecNear(Vec(ctx->barX + 2, ctx->barX + 7), {0.4, 0.25, 0.0, 0.4, -0.1}, 1e-15, "0.1 (M x + c)");
  ULM_free(&ctx);
}

}  // namespace
