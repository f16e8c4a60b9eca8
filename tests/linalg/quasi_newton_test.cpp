// Quasi-Newton approximations: dense BFGS and SR1 updates, the limited-memory
// BFGS matrix against a dense reference and the limited-memory KKT correction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "barrier/barrier_state.h"
#include "barrier/kkt_system.h"
#include "core/alloc.h"
#include "linalg/dense_helpers.h"
#include "linalg/quasi_newton.h"
#include "support/tolerance.h"

namespace {

using Vec = std::vector<double>;
using Mat = std::vector<Vec>;

// A context holding a presolved problem of n variables and one linear row
// whose Jacobian values differ between the previous and the current point.
struct QnProblem {
  // Members initialise in declaration order, so dc must stay above ctx, which copies its pointer,
  // and n and m must stay as plain members set from the constructor arguments.
  DenseContext dc{Backend::Own};
  UM_context* ctx = dc.ctx;
  int n;
  int m;
  Vec yWork, bsWork, rWork;

  // Only the sizes and arrays that the quasi-Newton routines take are set up, with no solver run.
  // pre_lambda has n + 1 entries: the multiplier of the single row first, then one bound
  // multiplier per variable. S and Y hold one row of m slots per variable, and the middle matrix
  // is 2m by 2m, hence 4 * m * m.
  QnProblem(int nv, int lm) : n(nv), m(lm), yWork(nv), bsWork(nv), rWork(nv) {
    ctx->pre_n = n;
    ctx->pre_m = 1;
    ctx->pre_nnzJ = n;
    ctx->lmsize = m;
    ctx->lbfgsMidOrder = 2 * m;
    ulm_malloc_double(ctx, &ctx->pre_objGrad, n);
    ulm_malloc_double(ctx, &ctx->qnPrevObjGrad, n);
    ulm_malloc_double(ctx, &ctx->pre_jac, n);
    ulm_malloc_double(ctx, &ctx->qnPrevJac, n);
    ulm_malloc_int(ctx, &ctx->pre_jacIndexCons, n);
    ulm_malloc_int(ctx, &ctx->pre_jacIndexVars, n);
    // The single row is dense, so nonzero j belongs to variable j and pre_jac can be indexed by
    // variable.
    for (int j = 0; j < n; ++j) ctx->pre_jacIndexVars[j] = j;
    ulm_malloc_double(ctx, &ctx->pre_lambda, n + 1);
    ulm_malloc_double(ctx, &ctx->qnGradL, n);
    ulm_malloc_double(ctx, &ctx->qnGradLPrev, n);
    ulm_malloc_double(ctx, &ctx->pre_hess, static_cast<uint64_t>(n) * (n + 1) / 2);
    ulm_malloc_double(ctx, &ctx->lbfgsS, static_cast<uint64_t>(n) * m);
    ulm_malloc_double(ctx, &ctx->lbfgsY, static_cast<uint64_t>(n) * m);
    ulm_malloc_double(ctx, &ctx->lbfgsMid, static_cast<uint64_t>(4) * m * m);
    ulm_malloc_double(ctx, &ctx->lbfgsD, m);
    ulm_malloc_double(ctx, &ctx->lbfgsSS, static_cast<uint64_t>(m) * m);
    ulm_malloc_double(ctx, &ctx->lbfgsSY, static_cast<uint64_t>(m) * m);
  }

  void flagLinear(int j) {
    if (ctx->pre_linearVarFlags == nullptr) ulm_malloc_int(ctx, &ctx->pre_linearVarFlags, n);
    ctx->pre_linearVarFlags[j] = 1;
  }

  // Makes the Lagrangian-gradient difference y: half from the objective,
  // half from the row (multiplier 2), with bound multipliers that cancel.
  void setDifference(const Vec& y, std::mt19937& gen) {
    // With multiplier 2 the row contributes 2 * 0.25 y and the objective 0.5 y. For y[i] = 4 that
    // is 2 + 2 = 4. The sum is exact only up to rounding, because y is added to random base
    // values, but where y[i] is 0 both points get identical inputs.
    ctx->pre_lambda[0] = 2.0;
    const Vec g0 = randomVector(gen, n), j0 = randomVector(gen, n), lx = randomVector(gen, n);
    for (int i = 0; i < n; ++i) {
      ctx->qnPrevObjGrad[i] = g0[i];
      ctx->pre_objGrad[i] = g0[i] + 0.5 * y[i];
      ctx->qnPrevJac[i] = j0[i];
      ctx->pre_jac[i] = j0[i] + 0.25 * y[i];
      ctx->pre_lambda[1 + i] = lx[i];
    }
  }

  // Runs one quasi-Newton step with s as the step. Iteration 0 starts the approximation and
  // ignores any curvature, so tests call it first with a zero step; later calls need setDifference
  // beforehand to supply the matching y.
  void update(int hessopt, int iter, const Vec& s) {
    ctx->stats.numIters = iter;
    // formQN takes the iteration by pointer, so it gets a local copy; the same number also goes
    // into the statistics because the scaling rule depends on numIters.
    int it = iter;
    formQN(ctx, n, ctx->qnGradL, ctx->qnGradLPrev, s.data(), ctx->pre_hess, &it, yWork.data(), bsWork.data(),
           rWork.data(), m, ctx->lbfgsS, ctx->lbfgsY, ctx->lbfgsMid, ctx->lbfgsMidOrder, hessopt, &ctx->lbfgsSigma,
           &ctx->lbfgsNumUpdates);
  }

  // Maps (i, j) to the upper triangle packed row by row; swapping the indices makes both halves
  // read the same entry. For n = 4, entry (2, 3) is at 8 - 1 + 1 = 8, after rows of 4 and 3
  // entries and the diagonal of row 2.
  double& h(int i, int j) {
    if (i > j) std::swap(i, j);
    return ctx->pre_hess[static_cast<int64_t>(i) * n - static_cast<int64_t>(i) * (i - 1) / 2 + (j - i)];
  }
  Mat dense() {
    Mat a(n, Vec(n));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) a[i][j] = h(i, j);
    return a;
  }
  // Multiplies the limited-memory matrix by v without forming it, using the pair count and head
  // that the last update left in the context.
  Vec bv(const Vec& v) {
    Vec out(n);
    getbv(ctx, n, m, ctx->lbfgsMidOrder, v.data(), ctx->lbfgsS, ctx->lbfgsY, ctx->lbfgsMid, out.data(),
          &ctx->lbfgsSigma, ctx->lbfgsNumPairs, ctx->lbfgsHead);
    return out;
  }
};

Vec times(const Mat& a, const Vec& v) {
  Vec out(v.size(), 0.0);
  for (size_t i = 0; i < v.size(); ++i)
    for (size_t j = 0; j < v.size(); ++j) out[i] += a[i][j] * v[j];
  return out;
}

double dot(const Vec& a, const Vec& b) {
  double s = 0.0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// Symmetric positive definite A = Q^T Q + shift I.
Mat randomSpd(std::mt19937& gen, int n, double shift) {
  // Summing over the rows of q gives Q^T Q, which is positive semidefinite for a random Q. A
  // positive shift makes it definite, while a negative one can push eigenvalues below zero, which
  // the indefinite SR1 case relies on.
  Mat q(n), a(n, Vec(n, 0.0));
  for (int i = 0; i < n; ++i) q[i] = randomVector(gen, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < n; ++k) a[i][j] += q[k][i] * q[k][j];
      if (i == j) a[i][j] += shift;
    }
  return a;
}

// Takes the matrix by value because the factor overwrites its lower triangle. The matrix counts as
// positive definite only if every pivot is positive.
bool choleskySucceeds(Mat a) {
  const size_t n = a.size();
  for (size_t j = 0; j < n; ++j) {
    double d = a[j][j];
    for (size_t k = 0; k < j; ++k) d -= a[j][k] * a[j][k];
    // The negated comparison also rejects a NaN pivot, which d <= 0.0 would let through.
    if (!(d > 0.0)) return false;
    a[j][j] = std::sqrt(d);
    for (size_t i = j + 1; i < n; ++i) {
      double t = a[i][j];
      for (size_t k = 0; k < j; ++k) t -= a[i][k] * a[j][k];
      a[i][j] = t / a[j][j];
    }
  }
  return true;
}

// Checks the secant equation H s = y. An update guarantees it for the newest pair only, so callers
// test right after each update with the pair just used.
void expectSecant(const Mat& h, const Vec& s, const Vec& y, double tol) {
  const Vec hs = times(h, s);
  for (size_t i = 0; i < s.size(); ++i) EXPECT_PRED_FORMAT4(isNear, hs[i], y[i], 0.0, tol) << i;
}

struct DenseCase {
  const char* name;
  int hessopt;
  int firstIter;    // iteration of the first update (1 scales H first under bfgs)
  // Picks the scale of H before a first update at iteration 1: 0 gives s'y/s's and 1 gives
  // y'y/s'y.
  int bfgsScaling;
  double shift;     // curvature A = Q^T Q + shift I, negative for an indefinite A
};

TEST(QuasiNewtonDense, UpdatesSatisfySecant) {
  const DenseCase cases[] = {
      {"bfgs", 2, 2, 0, 0.5},
      {"bfgs first step scaled by s'y/s's", 2, 1, 0, 0.5},
      {"bfgs first step scaled by y'y/s'y", 2, 1, 1, 0.5},
      {"sr1 definite", 3, 2, 0, 0.5},
      {"sr1 indefinite", 3, 2, 0, -2.0},
  };
  for (const DenseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = 5;
    QnProblem p(n, 1);
    p.ctx->bfgs_scaling = c.bfgsScaling;
    std::mt19937 gen(7);
    const Mat a = randomSpd(gen, n, c.shift);
    p.update(c.hessopt, 0, Vec(n));
    // The start must be the identity exactly, hence the zero tolerances; distinct entries in the
    // vector would expose a misplaced element.
    expectAllNear(times(p.dense(), Vec{1, 2, 3, 4, 5}), Vec{1, 2, 3, 4, 5}, 0.0, 0.0);
    for (int k = 0; k < 4; ++k) {
      const Vec s = randomVector(gen, n);
      // Taking y = A s gives s'y = s'As, which is positive for a definite A, so the BFGS cases
      // never fall into the branch without curvature.
      const Vec y = times(a, s);
      p.setDifference(y, gen);
      p.update(c.hessopt, c.firstIter + k, s);
      expectSecant(p.dense(), s, y, 1e-12);
      // Only BFGS keeps the matrix definite; SR1 may legitimately turn indefinite, so it is held
      // to the secant equation alone.
      if (c.hessopt == 2) {
        EXPECT_TRUE(choleskySucceeds(p.dense()));
      }
    }
  }
}

TEST(QuasiNewtonDense, BfgsWithoutCurvatureUsesYtYAndStaysDefinite) {
  const int n = 4;
  QnProblem p(n, 1);
  std::mt19937 gen(3);
  p.update(2, 0, Vec(n));
  const Vec s = {1.0, 0.5, -0.25, 0.0};
  const Vec y = {-1.0, 0.2, 0.3, 0.4};  // s'y < 0
  ASSERT_LT(dot(s, y), 0.0);
  p.setDifference(y, gen);
  // Iteration 3 avoids the first-step scaling, so H is still the identity when the update starts.
  // Here s'y = -1 + 0.1 - 0.075 = -0.975, and dividing y y' by it would subtract curvature;
  // dividing by y'y = 1.29 adds it instead.
  p.update(2, 3, s);
  // H = I - s s'/s's + y y'/y'y from H = I.
  const double ss = dot(s, s), yy = dot(y, y);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      // Entry (0, 0) is 1 - 1/1.3125 + 1/1.29, about 1.013. Removing s s'/s's leaves a matrix
      // singular only along s, and y y' restores that direction since s'y is not zero, so the
      // result is definite.
      const double want = (i == j ? 1.0 : 0.0) - s[i] * s[j] / ss + y[i] * y[j] / yy;
      EXPECT_TRUE(near(p.h(i, j), want, 0.0, 1e-14)) << i << "," << j;
    }
  EXPECT_TRUE(choleskySucceeds(p.dense()));
}

struct SkipCase {
  const char* name;
  int hessopt;
  Vec s, y;
};

TEST(QuasiNewtonDense, SkippedUpdatesLeaveTheMatrix) {
  const SkipCase cases[] = {
      {"bfgs zero step", 2, {0, 0, 0}, {1, 2, 3}},
      {"bfgs zero gradient change", 2, {1, 2, 3}, {0, 0, 0}},
      {"sr1 r orthogonal to s", 3, {1, 0, 0}, {1, 1, 0}},
      {"sr1 r nearly orthogonal to s", 3, {1, 0, 0}, {1 + 1e-6, 1, 0}},
      {"sr1 zero step", 3, {0, 0, 0}, {1, 2, 3}},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    QnProblem p(3, 1);
    std::mt19937 gen(1);
    p.update(c.hessopt, 0, Vec(3));
    p.setDifference(c.y, gen);
    // Iteration 4 keeps first-step scaling out, so a skipped update must leave the identity
    // exactly and the comparison needs no tolerance.
    p.update(c.hessopt, 4, c.s);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_EQ(p.h(i, j), i == j ? 1.0 : 0.0) << i << "," << j;
  }
}

TEST(QuasiNewtonDense, LinearVariableKeepsNoCurvature) {
  for (int hessopt : {2, 3}) {
    SCOPED_TRACE(hessopt);
    const int n = 4;
    QnProblem p(n, 1);
    // The flag has to be set before iteration 0, because the start matrix already gives a linear
    // variable the diagonal 1e-15 instead of 1.
    p.flagLinear(2);
    std::mt19937 gen(5);
    const Mat a = randomSpd(gen, n, 1.0);
    p.update(hessopt, 0, Vec(n));
    EXPECT_EQ(p.h(2, 2), 1e-15);
    for (int k = 0; k < 3; ++k) {
      const Vec s = randomVector(gen, n);
      // The matrix a couples variable 2 to the others, so both s and y have entries there and the
      // update itself must drop them.
      p.setDifference(times(a, s), gen);
      p.update(hessopt, 2 + k, s);
      for (int j = 0; j < n; ++j) EXPECT_EQ(p.h(2, j), j == 2 ? 1e-15 : 0.0);
      // A nonzero entry between two nonlinear variables proves the updates were applied, not
      // skipped.
      EXPECT_NE(p.h(0, 1), 0.0);
    }
  }
}

TEST(QuasiNewtonDense, UnknownMethodChangesNothingAndSaysSoUnderDebug) {
  QnProblem p(2, 1);
  p.ctx->debug = 1;
  std::mt19937 gen(2);
  p.update(2, 0, Vec(2));
  p.setDifference({1.0, 2.0}, gen);
  // Method 5 is not a known option: the debug message must appear and the identity set up by the
  // BFGS start must survive.
  p.update(5, 2, {1.0, 1.0});
  EXPECT_EQ(p.dc.cap.text, "ERROR: undefined Quasi-Newton method!\n");
  EXPECT_EQ(p.h(0, 0), 1.0);
  EXPECT_EQ(p.h(0, 1), 0.0);
}

// Dense BFGS recursion from sigma I over the stored pairs in age order; the
// compact form must reproduce it.
Mat recursiveBfgs(QnProblem& p) {
  UM_context* ctx = p.ctx;
  const int n = p.n, m = p.m;
  Mat b(n, Vec(n, 0.0));
  // The recursion restarts from the current sigma every time, because the compact form applies one
  // sigma to all stored pairs, not the value in force when each pair arrived.
  for (int i = 0; i < n; ++i) b[i][i] = ctx->lbfgsSigma;
  for (int k = 0; k < ctx->lbfgsNumPairs; ++k) {
    // lbfgsHead is the 1-based slot of the oldest pair, and the modulus walks around the ring.
    // With m = 3 after 7 updates the head is 2, so the columns are 1, 2, 0, holding pairs 5, 6 and
    // 7.
    const int col = (ctx->lbfgsHead - 1 + k) % m;
    Vec s(n), y(n);
    for (int i = 0; i < n; ++i) {
      s[i] = ctx->lbfgsS[i * m + col];
      y[i] = ctx->lbfgsY[i * m + col];
    }
    // Computed before the loop below overwrites b; since b is symmetric, the same vector serves as
    // B s and as s'B.
    const Vec bs = times(b, s);
    const double sbs = dot(s, bs), sy = dot(s, y);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) b[i][j] += -bs[i] * bs[j] / sbs + y[i] * y[j] / sy;
  }
  return b;
}

struct LbfgsCase {
  const char* name;
  int m;
  int updates;
  int bfgsScaling;
};

TEST(QuasiNewtonLbfgs, ProductsMatchDenseBfgsBeforeAndAfterWrap) {
  const LbfgsCase cases[] = {
      {"one pair", 3, 1, 0},
      {"filling", 3, 3, 0},
      {"wrapped", 3, 7, 0},
      {"wrapped invhess scaling", 3, 8, 1},
      {"wrapped hess scaling", 4, 9, 2},
      {"single slot", 1, 4, 0},
  };
  for (const LbfgsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = 6;
    QnProblem p(n, c.m);
    p.ctx->bfgs_scaling = c.bfgsScaling;
    std::mt19937 gen(11);
    const Mat a = randomSpd(gen, n, 0.3);
    p.update(6, 0, Vec(n));
    const Vec v = randomVector(gen, n);
    // Without pairs the matrix is the identity, so the product must return v unchanged.
    EXPECT_EQ(p.bv(v), v);
    for (int k = 1; k <= c.updates; ++k) {
      const Vec s = randomVector(gen, n);
      p.setDifference(times(a, s), gen);
      p.update(6, k, s);
      ASSERT_EQ(p.ctx->lbfgsNumUpdates, k);
      // Fatal on failure, because recursiveBfgs below trusts the pair count and head to find its
      // columns.
      ASSERT_EQ(p.ctx->lbfgsNumPairs, std::min(k, c.m));
      EXPECT_EQ(p.ctx->lbfgsTail, (k - 1) % c.m + 1);
      // Until the slots are full the oldest pair stays in slot 1; afterwards each update
      // overwrites it and moves the head on. For m = 3, update 4 writes slot 1 and leaves the head
      // at 2.
      EXPECT_EQ(p.ctx->lbfgsHead, k <= c.m ? 1 : (k - c.m) % c.m + 1);
      const Mat b = recursiveBfgs(p);
      for (int t = 0; t < 2; ++t) {
        const Vec w = randomVector(gen, n);
        expectAllNear(p.bv(w), times(b, w), 0.0, 1e-10);
      }
    }
  }
}

TEST(QuasiNewtonLbfgs, LinearVariableHasZeroRowAndColumn) {
  const int n = 4;
  QnProblem p(n, 2);
  p.flagLinear(1);
  std::mt19937 gen(4);
  const Mat a = randomSpd(gen, n, 1.0);
  p.update(6, 0, Vec(n));
  // Three updates on two slots wrap once, so the check also covers an overwritten column.
  for (int k = 1; k <= 3; ++k) {
    const Vec s = randomVector(gen, n);
    p.setDifference(times(a, s), gen);
    p.update(6, k, s);
  }
  for (int col = 0; col < 2; ++col) {
    EXPECT_EQ(p.ctx->lbfgsS[1 * 2 + col], 0.0);
    EXPECT_EQ(p.ctx->lbfgsY[1 * 2 + col], 0.0);
  }
  EXPECT_EQ(p.bv(randomVector(gen, n))[1], 0.0);
  Vec e1(n, 0.0);
  e1[1] = 1.0;
  for (double x : p.bv(e1)) EXPECT_EQ(x, 0.0);
}

TEST(QuasiNewtonLbfgs, NegativeCurvatureStillStoresThePair) {
  QnProblem p(2, 3);
  std::mt19937 gen(6);
  p.update(6, 0, Vec(2));
  // Here s'y = -2 and y'y = 4 + 1 = 5. The pair is kept, but D takes y'y in place of the negative
  // s'y and sigma is 1.
  const Vec s = {1.0, 0.0}, y = {-2.0, 1.0};
  p.setDifference(y, gen);
  p.update(6, 1, s);
  EXPECT_EQ(p.ctx->lbfgsNumPairs, 1);
  EXPECT_EQ(p.ctx->lbfgsSigma, 1.0);
  EXPECT_DOUBLE_EQ(p.ctx->lbfgsD[0], 5.0);  // y'y of the new pair
}

struct SigmaCase {
  const char* name;
  int scaling;
  int numIters;
  double previous;
  double sTy, yTy, sTs;
  double want;
};

TEST(QuasiNewtonLbfgs, ScalingRule) {
  // a = s'y/s's = 0.5, b = y'y/s'y = 4.
  const SigmaCase cases[] = {
      {"dynamic, early", 0, 2, 9.0, 1.0, 4.0, 2.0, 0.5},
      {"dynamic, multiple of ten", 0, 20, 9.0, 1.0, 4.0, 2.0, 0.5},
      {"dynamic, previous inside", 0, 21, 3.0, 1.0, 4.0, 2.0, 3.0},
      {"dynamic, previous above", 0, 21, 9.0, 1.0, 4.0, 2.0, 4.0},
      {"dynamic, previous below", 0, 21, 0.1, 1.0, 4.0, 2.0, 0.5},
      {"invhess, early", 1, 2, 9.0, 1.0, 4.0, 2.0, 1.0},
      {"invhess, late", 1, 21, 9.0, 1.0, 4.0, 2.0, 4.0},
      {"hess, early", 2, 2, 9.0, 1.0, 4.0, 2.0, 0.5},
      {"hess, late", 2, 21, 9.0, 1.0, 4.0, 2.0, 0.5},
      {"hess, late, tiny s's", 2, 21, 9.0, 1.0, 4.0, 1e-16, 1.0},
      {"no curvature", 0, 21, 9.0, -1.0, 4.0, 2.0, 1.0},
  };
  for (const SigmaCase& c : cases) {
    SCOPED_TRACE(c.name);
    QnProblem p(2, 5);
    UM_context* ctx = p.ctx;
    ctx->bfgs_scaling = c.scaling;
    ctx->stats.numIters = c.numIters;
    ctx->lbfgsSigma = c.previous;
    const Vec s = {1.0, 0.0}, y = {1.0, 1.0};
    // The three products come from the table and need not match s and y, which lets each case
    // choose its ratios freely. The order 10 is twice the 5 slots.
    const int rc = updateb(ctx, 2, 5, 10, s.data(), c.sTy, c.yTy, c.sTs, y.data(), ctx->lbfgsS, ctx->lbfgsY,
                           ctx->lbfgsMid, &ctx->lbfgsSigma, &ctx->lbfgsNumUpdates, &ctx->lbfgsNumPairs,
                           &ctx->lbfgsHead, &ctx->lbfgsTail, ctx->lbfgsD, ctx->lbfgsSS, ctx->lbfgsSY);
    ASSERT_EQ(rc, 0);
    EXPECT_DOUBLE_EQ(ctx->lbfgsSigma, c.want);
  }
}

TEST(QuasiNewtonLbfgs, FailedFactorisationLeavesStateUnchanged) {
  // The same step twice with gradient changes orthogonal to it makes
  // sigma S'S + L D^-1 L' singular.
  QnProblem p(2, 3);
  UM_context* ctx = p.ctx;
  ctx->debug = 1;
  std::mt19937 gen(8);
  p.update(6, 0, Vec(2));
  const Vec s = {1.0, 0.0}, y = {0.0, 1.0};
  p.setDifference(y, gen);
  p.update(6, 1, s);
  ASSERT_EQ(ctx->lbfgsNumPairs, 1);

  // The snapshots cover whole arrays, unused slots included, so a partial write by the rejected
  // update shows up too. The sizes are 2 * 3 for S and Y, 6 * 6 for the middle matrix and 3 * 3
  // for S'S and S'Y.
  const Vec sKeep(ctx->lbfgsS, ctx->lbfgsS + 6), yKeep(ctx->lbfgsY, ctx->lbfgsY + 6),
      midKeep(ctx->lbfgsMid, ctx->lbfgsMid + 36), dKeep(ctx->lbfgsD, ctx->lbfgsD + 3),
      ssKeep(ctx->lbfgsSS, ctx->lbfgsSS + 9), syKeep(ctx->lbfgsSY, ctx->lbfgsSY + 9);
  const int counters[4] = {ctx->lbfgsNumUpdates, ctx->lbfgsNumPairs, ctx->lbfgsHead, ctx->lbfgsTail};
  const double sigma = ctx->lbfgsSigma;

  p.setDifference(y, gen);
  // Both steps equal (1, 0), so S'S is all ones, and L is 0 because s'y = 0. With sigma = 1 the
  // second pivot is 1 - 1 = 0, which is why the factorisation reports 2.
  p.update(6, 2, s);
  EXPECT_EQ(p.dc.cap.text, "Cholesky info = 2\nSkipping L-BFGS update: Cholesky=2\n");
  EXPECT_EQ(Vec(ctx->lbfgsS, ctx->lbfgsS + 6), sKeep);
  EXPECT_EQ(Vec(ctx->lbfgsY, ctx->lbfgsY + 6), yKeep);
  EXPECT_EQ(Vec(ctx->lbfgsMid, ctx->lbfgsMid + 36), midKeep);
  EXPECT_EQ(Vec(ctx->lbfgsD, ctx->lbfgsD + 3), dKeep);
  EXPECT_EQ(Vec(ctx->lbfgsSS, ctx->lbfgsSS + 9), ssKeep);
  EXPECT_EQ(Vec(ctx->lbfgsSY, ctx->lbfgsSY + 9), syKeep);
  EXPECT_EQ(ctx->lbfgsNumUpdates, counters[0]);
  EXPECT_EQ(ctx->lbfgsNumPairs, counters[1]);
  EXPECT_EQ(ctx->lbfgsHead, counters[2]);
  EXPECT_EQ(ctx->lbfgsTail, counters[3]);
  EXPECT_EQ(std::memcmp(&ctx->lbfgsSigma, &sigma, sizeof sigma), 0);
}

struct KktCase {
  const char* name;
  int m;
  int updates;  // 0: no pair, the correction does nothing
};

// Unconstrained model: the base matrix is sigma I, so x0 = r / sigma and the
// corrected solve must give B x = r for the limited-memory B.
TEST(QuasiNewtonKkt, CorrectionSolvesTheLimitedMemorySystem) {
  // Two pairs in 10 slots lie below a quarter and two in 8 exactly at it, so the cases cover both
  // sides of that ratio. The wrapped case ends with its head in slot 3.
  const KktCase cases[] = {
      {"no pair", 4, 0},
      {"few pairs: dot products", 10, 2},
      {"quarter of the slots: one product", 8, 2},
      {"wrapped", 3, 5},
  };
  for (const KktCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = 5;
    QnProblem p(n, c.m);
    UM_context* ctx = p.ctx;
    ctx->pclass.isUnconstrained = 1;
    std::mt19937 gen(13);
    const Mat a = randomSpd(gen, n, 0.5);
    p.update(6, 0, Vec(n));
    for (int k = 1; k <= c.updates; ++k) {
      const Vec s = randomVector(gen, n);
      p.setDifference(times(a, s), gen);
      p.update(6, k, s);
    }
    BarrierState* bar = barrierState(ctx);
    int cols = 2 * c.m;
    int dim = n;
    ulm_malloc_int(ctx, &bar->lmKktPivots, cols);
    // The 7.0 fill is a marker: with no pairs, U must still hold it afterwards.
    Vec C(cols * cols), U(cols * dim, 7.0), V(cols * dim, 7.0), rhs(dim);
    // Prepares C, U and V from the stored pairs; lmKKTsolve reads them, so this must run first and
    // again after any change to the pairs or sigma.
    lmKKTupdate(ctx, &ctx->pre_n, &ctx->lmsize, &ctx->lbfgsMidOrder, &cols, &dim, ctx->lbfgsS, ctx->lbfgsY,
                ctx->lbfgsMid, C.data(), U.data(), V.data(), rhs.data(), &ctx->lbfgsSigma, ctx->lbfgsNumPairs,
                ctx->lbfgsHead);
    const Vec r = randomVector(gen, n);
    Vec x(n);
    const double sigma = c.updates == 0 ? 1.0 : ctx->lbfgsSigma;
    for (int i = 0; i < n; ++i) x[i] = r[i] / sigma;
    const Vec x0 = x;
    // Corrects x in place, so on entry it must hold the base solution r / sigma.
    lmKKTsolve(ctx, &cols, &dim, C.data(), U.data(), V.data(), x.data(), ctx->lbfgsNumPairs);
    if (c.updates == 0) {
      EXPECT_EQ(x, x0);
      EXPECT_EQ(U[0], 7.0);
      continue;
    }
    expectAllNear(p.bv(x), r, 0.0, 1e-10);
    // The same against a dense solve with the recursive BFGS matrix.
    Mat b = recursiveBfgs(p);
    // Elimination needs no pivoting because b is positive definite: sigma is positive and every
    // pair comes from a definite A. It destroys b and rr, so r itself stays intact.
    Vec rr = r;
    for (int j = 0; j < n; ++j)
      for (int i = j + 1; i < n; ++i) {
        const double f = b[i][j] / b[j][j];
        for (int k = j; k < n; ++k) b[i][k] -= f * b[j][k];
        rr[i] -= f * rr[j];
      }
    Vec want(n);
    for (int i = n - 1; i >= 0; --i) {
      double t = rr[i];
      for (int k = i + 1; k < n; ++k) t -= b[i][k] * want[k];
      want[i] = t / b[i][i];
    }
    expectAllNear(x, want, 0.0, 1e-10);
  }
}

}  // namespace
