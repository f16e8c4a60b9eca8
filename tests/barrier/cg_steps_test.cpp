// Trust-region steps of the CG variant on a small hand-made interior-point
// state: the normal step against dense least-norm and dogleg references, the
// tangential step against the dense null-space minimiser, and the trust
// region, slack bound and negative curvature cases; then HS71 end to end
// with Interior/CG.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "barrier/aug_system.h"
#include "barrier/barrier_init.h"
#include "barrier/cg_precond.h"
#include "barrier/cg_steps.h"
#include "barrier/kkt_fixture.h"
#include "core/timers.h"
#include "models/model_table.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

using Vec = std::vector<double>;

// Sums over the length of a, so b must be at least as long; an empty a gives 0.
double dotv(const Vec& a, const Vec& b) {
  double s = 0.0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}
double norm(const Vec& a) { return std::sqrt(dotv(a, a)); }

// Gaussian elimination with partial pivoting on a small dense system.
Vec solveDense(std::vector<Vec> A, Vec b) {
  const int n = static_cast<int>(b.size());
  for (int c = 0; c < n; ++c) {
    int p = c;
    // Taking the largest remaining entry as pivot matters for the bordered systems built below:
    // their lower right block is zero, so a diagonal entry can be zero and dividing by it would
    // fail. The matrix must be nonsingular. A and b are copies, so the caller's data survive the
    // elimination.
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(A[r][c]) > std::fabs(A[p][c])) p = r;
    std::swap(A[c], A[p]);
    std::swap(b[c], b[p]);
    for (int r = c + 1; r < n; ++r) {
      const double f = A[r][c] / A[c][c];
      for (int k = c; k < n; ++k) A[r][k] -= f * A[c][k];
      b[r] -= f * b[c];
    }
  }
  Vec x(n);
  // Back substitution runs from the last row up, because each x[r] needs the entries after it.
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= A[r][k] * x[k];
    x[r] = s / A[r][r];
  }
  return x;
}

// The KKT test state with its augmented system factored (form 0) and a
// Jacobian, residual and model gradient to step from.
struct CGFixture : KktFixture {
  // Number of primal unknowns (variables, then slacks) and number of Jacobian rows. They are taken
  // from the base fixture in the constructor before J is sized.
  int nP, nS;
  std::vector<Vec> J;  // dense Jacobian, S x P

  // The seed fixes the state and, shifted by 100, the random residual and gradient, so a failure
  // repeats exactly. cScale multiplies the residual alone: the same seed with another cScale keeps
  // the residual's direction, and 0 makes the iterate feasible.
  explicit CGFixture(unsigned seed, double cScale = 1.0) : KktFixture(seed) {
    nP = P();
    nS = S();
    ctx->eff.algorithm = 2;
    ctx->eff.linsolver = 5;
    bar->augLinsolver = 5;
    // The form and solver choice are set before allocation and factorization. The factorization
    // must succeed before barFactorCurrent is raised, since that flag presents the factor as
    // belonging to this iterate.
    bar->augForm = 0;
    barrierAUGalloc(ctx);
    barrierAUGinit(ctx);
    bar->augNeedAnalysis = 1;
    EXPECT_EQ(barrierAUGformAndFactor(ctx), 0);
    barrierInitializeCG(ctx);
    bar->barFactorCurrent = 1;
    // This is tau. Slack steps are relative to the slack, so the tests allow the normal step down
    // to -0.5 * 0.99 = -0.495 and the composite step down to -0.99, which still leaves one percent
    // of the slack.
    bar->barFracToBoundary = 0.99;
    startTimer(ctx->timers, 0);  // the solve's clock, which the time limit reads
    J.assign(nS, Vec(nP, 0.0));
    // Adding instead of assigning lets repeated (row, variable) entries sum up, as they would in a
    // sparse product.
    for (nnzint k = 0; k < bar->barNnzJ; ++k) J[bar->barJacRowIdx[k]][bar->barJacVarIdx[k]] += bar->barJacVals[k];
    // The row norms come from the dense rows, so J has to be complete by now.
    for (int r = 0; r < nS; ++r) bar->barJacRowNorms[r] = norm(J[r]);
    std::mt19937 gen(seed + 100);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int r = 0; r < nS; ++r) bar->barConsResid[r] = cScale * u(gen);
    for (int i = 0; i < nP; ++i) bar->barModelGrad[i] = u(gen);
  }

  // Returns a copy, so a reference built from it does not change when a step routine later writes
  // to the state.
  Vec cons() const { return Vec(bar->barConsResid, bar->barConsResid + nS); }
  Vec Av(const Vec& v) const {
    Vec y(nS, 0.0);
    for (int r = 0; r < nS; ++r) y[r] = dotv(J[r], v);
    return y;
  }
  Vec ATv(const Vec& y) const {
    Vec x(nP, 0.0);
    for (int r = 0; r < nS; ++r)
      for (int i = 0; i < nP; ++i) x[i] += J[r][i] * y[r];
    return x;
  }
  // -A^T (A A^T)^-1 c
  Vec newtonStep() const {
    // This is the shortest v with c + A v = 0, computed without the factor under test. It needs
    // independent rows, otherwise A A^T is singular. Neither the trust radius nor the slack bound
    // enters.
    std::vector<Vec> AAT(nS, Vec(nS));
    for (int a = 0; a < nS; ++a)
      for (int b = 0; b < nS; ++b) AAT[a][b] = dotv(J[a], J[b]);
    Vec x = ATv(solveDense(AAT, cons()));
    for (double& e : x) e = -e;
    return x;
  }
  // Dense Hessian of the model from unit products.
  std::vector<Vec> hessian() {
    // Column j is the product with the j-th unit vector. The products use the Hessian values,
    // slack diagonal and multipliers as they are at the call, so a test that changes those gets
    // the changed matrix.
    std::vector<Vec> H(nP, Vec(nP));
    for (int j = 0; j < nP; ++j) {
      Vec e(nP, 0.0), h(nP);
      e[j] = 1.0;
      EXPECT_EQ(barrierComputeHv(ctx, ctx->pre_n, bar->barNumIneqSlacks, ctx->pre_nnzH, ctx->pre_hess,
                                 ctx->pre_hessIndexVars1, ctx->pre_hessRowStarts, ctx->pre_hessIndexVars2,
                                 bar->barSlackLambda, ctx->barX, bar->barLambda, e.data(), h.data()),
                0);
      for (int i = 0; i < nP; ++i) H[i][j] = h[i];
    }
    return H;
  }
  // Value of g't + 0.5 t'Ht. It is 0 at t = 0, so a negative value means the step lowers the
  // model. The Hessian is rebuilt on every call.
  double model(const Vec& t) {
    const std::vector<Vec> H = hessian();
    double q = 0.0;
    for (int i = 0; i < nP; ++i) {
      q += bar->barModelGrad[i] * t[i];
      for (int j = 0; j < nP; ++j) q += 0.5 * t[i] * H[i][j] * t[j];
    }
    return q;
  }
  Vec normal() const { return Vec(bar->barNormalStep, bar->barNormalStep + nP); }
  Vec tang() const { return Vec(bar->barTangStep, bar->barTangStep + nP); }
  // Primal indices holding relative slack steps.
  std::vector<int> slacks() const {
    std::vector<int> s;
    for (int i = bar->barNumX; i < nP; ++i) s.push_back(i);
    return s;
  }
};

// Checks that hold for a normal step of whatever type: its length, and the scalars stored beside
// it, which are recomputed here from the vector itself.
void expectNormalStepInvariants(CGFixture& f) {
  const Vec v = f.normal(), c = f.cons();
  // The normal step may use 0.8 of the trust radius, which leaves room for the tangential step.
  const double r = 0.8 * f.bar->barTrustRadius;
  EXPECT_LE(norm(v), r * (1.0 + 1e-12));
  EXPECT_TRUE(near(f.bar->barNormalStepSq, dotv(v, v)));
  Vec y = f.Av(v);
  for (int k = 0; k < f.nS; ++k) y[k] += c[k];
  EXPECT_TRUE(near(f.bar->barLinResNorm, norm(y), 1e-10, 1e-10));
  // The predicted decrease ||c|| - ||c + A v|| must be strictly positive for a nonzero step. A
  // zero step is left to the test of the feasible iterate.
  if (norm(v) > 0.0) {
    EXPECT_TRUE(near(f.bar->barConPred, norm(c) - norm(y), 1e-10, 1e-10));
    EXPECT_GT(f.bar->barConPred, 0.0);
  }
}

TEST(CGNormalStep, RestrictedStepAgainstDenseReferences) {
  struct Case {
    const char* name;
    // A scale of 1e-3 shrinks the Newton step by the same factor, which keeps its slack parts
    // clear of -0.495 so that the radius alone decides the outcome.
    double cScale;
    double radius;  // multiple of the Newton step's length; < 0: absolute
    // Expected barNormalStepType: 8 for the whole Newton step, 3 for steepest descent cut at the
    // radius, 6 for a point between the Cauchy point and the Newton step.
    int type;
  };
  const Case cases[] = {
      {"Newton step inside region and slack bound", 1e-3, 10.0, 8},
      {"Cauchy point beyond the region", 1.0, -1e-4, 3},
      {"dogleg point on the boundary", 1e-3, 0.9, 6},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    CGFixture f(7, cs.cScale);
    const Vec vN = f.newtonStep();
    // Dividing by 0.8 cancels the share given to the normal step: a factor of 0.9 makes the usable
    // radius 0.9 ||vN||, just too short for the Newton step. The entry -1e-4 is a radius of 1e-4,
    // of which 8e-5 is usable.
    f.bar->barTrustRadius = cs.radius > 0 ? cs.radius * norm(vN) / 0.8 : -cs.radius;
    normalStepRestricted(f.ctx);
    EXPECT_EQ(f.bar->barNormalStepType, cs.type);
    expectNormalStepInvariants(f);
    // The Newton step is expected in its own array for all three types, even when a shorter step
    // was taken.
    for (int i = 0; i < f.nP; ++i) EXPECT_TRUE(near(f.bar->barNewtonNormalStep[i], vN[i], 1e-10, 1e-8));
    const Vec v = f.normal();
    const double r = 0.8 * f.bar->barTrustRadius;
    if (cs.type == 8) {
      for (int i = 0; i < f.nP; ++i) EXPECT_TRUE(near(v[i], vN[i], 1e-10, 1e-8));
    } else if (cs.type == 3) {
      // Steepest descent of ||c + A v||^2, cut at the radius: -r A^T c / ||A^T c||.
      const Vec g = f.ATv(f.cons());
      for (int i = 0; i < f.nP; ++i) EXPECT_TRUE(near(v[i], -r * g[i] / norm(g), 1e-12, 1e-9));
    } else {
      // On the boundary and on the segment from the Cauchy point to vN.
      EXPECT_TRUE(near(norm(v), r, 1e-12, 1e-9));
      const Vec g = f.ATv(f.cons()), Ag = f.Av(g);
      // With g = A^T c, ||c - L A g||^2 is smallest at L = g'g / ||A g||^2, so the Cauchy point is
      // -L g. The vectors a and b lead from there to v and to vN.
      const double L = dotv(g, g) / dotv(Ag, Ag);
      Vec a(f.nP), b(f.nP);
      for (int i = 0; i < f.nP; ++i) {
        a[i] = v[i] + L * g[i];
        b[i] = vN[i] + L * g[i];
      }
      // The product of the norms equals the dot product just when both vectors point the same way.
      // Together with a length below ||vN||, that places v between the two ends.
      EXPECT_TRUE(near(dotv(a, b), norm(a) * norm(b), 1e-12, 1e-8)) << "not on the dogleg segment";
    }
    for (int i : f.slacks()) EXPECT_GE(v[i], -0.5 * f.bar->barFracToBoundary - 1e-12);
  }
}

TEST(CGNormalStep, FeasibleIterateGivesZeroStep) {
  // The zero scale makes the residual exactly zero, so the comparisons below can be exact. Both
  // the restricted and the free routine must report type 1, and the first must also leave zero in
  // the stored scalars.
  CGFixture f(8, 0.0);
  f.bar->barTrustRadius = 1.0;
  normalStepRestricted(f.ctx);
  EXPECT_EQ(f.bar->barNormalStepType, 1);
  EXPECT_EQ(norm(f.normal()), 0.0);
  EXPECT_EQ(f.bar->barLinResNorm, 0.0);
  EXPECT_EQ(f.bar->barConPred, 0.0);
  normalStepFree(f.ctx);
  EXPECT_EQ(f.bar->barNormalStepType, 1);
  EXPECT_EQ(norm(f.normal()), 0.0);
}

TEST(CGNormalStep, SlackBoundCutsTheNewtonStep) {
  // A large residual makes the Newton step push slacks far below -tau/2.
  CGFixture f(7, 50.0);
  const Vec vN = f.newtonStep();
  double worst = 0.0;
  for (int i : f.slacks()) worst = std::min(worst, vN[i]);
  // Guards the test itself: if the Newton step respected the slack bound, the checks below would
  // show nothing.
  ASSERT_LT(worst, -0.5 * f.bar->barFracToBoundary);
  // Ten times the Newton length rules out the radius as the reason for a shorter step, so a type
  // other than 8 is due to the slack bound.
  f.bar->barTrustRadius = 10.0 * norm(vN);
  normalStepRestricted(f.ctx);
  EXPECT_NE(f.bar->barNormalStepType, 8);
  expectNormalStepInvariants(f);
  for (int i : f.slacks()) EXPECT_GE(f.normal()[i], -0.5 * f.bar->barFracToBoundary - 1e-12);
}

TEST(CGNormalStep, RejectedStepReusesTheSavedNewtonStep) {
  CGFixture f(9, 1e-3);
  f.bar->barTrustRadius = 10.0;
  // Zeros in place of the saved step make its reuse visible. A fresh solve would restore the true
  // Newton step and give type 8, as the second call with the flag cleared does.
  for (int i = 0; i < f.nP; ++i) f.bar->barNewtonNormalStep[i] = 0.0;
  f.bar->barStepRejected = 1;  // Interior/CG: no new solve after a rejection
  normalStepRestricted(f.ctx);
  EXPECT_NE(f.bar->barNormalStepType, 8);  // the zero saved step cannot be taken whole
  f.bar->barStepRejected = 0;
  normalStepRestricted(f.ctx);
  EXPECT_EQ(f.bar->barNormalStepType, 8);
}

TEST(CGNormalStep, FreeStepAndTruncation) {
  struct Case {
    const char* name;
    double radiusFactor;
    int type;
  };
  const Case cases[] = {{"Newton step", 10.0, 8}, {"dogleg", 0.9, 6}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    CGFixture f(11, 1e-2);
    const Vec vN = f.newtonStep();
    f.bar->barTrustRadius = cs.radiusFactor * norm(vN) / 0.8;
    // The free routine is checked for length and stored scalars but not for the slack bound, which
    // normalStepFreeTruncate handles later on the composite step.
    normalStepFree(f.ctx);
    EXPECT_EQ(f.bar->barNormalStepType, cs.type);
    expectNormalStepInvariants(f);
    if (cs.type == 8) {
      for (int i = 0; i < f.nP; ++i) EXPECT_TRUE(near(f.normal()[i], vN[i], 1e-10, 1e-8));
    }
  }

  CGFixture f(12, 1e-2);
  f.bar->barTrustRadius = 1.0;
  normalStepFree(f.ctx);
  const Vec v0 = f.normal();
  const double tau = f.bar->barFracToBoundary;
  const int s = f.slacks().front();
  // Starts from a composite step equal to the normal step, so that only slack s, changed below,
  // decides whether a cut is needed.
  for (int i = 0; i < f.nP; ++i) {
    f.bar->barTangStep[i] = 0.0;
    f.bar->barStep[i] = v0[i];
  }
  // Inside the bound: nothing changes.
  f.bar->barStep[s] = f.bar->barTangStep[s] = -0.5 * tau - v0[s];
  // The composite entry has to be the sum of both parts: v0[s] + (-0.5 tau - v0[s]) = -0.5 tau, or
  // -0.495, which is inside the bound of -0.99.
  f.bar->barStep[s] = -0.5 * tau;
  normalStepFreeTruncate(f.ctx);
  EXPECT_EQ(f.bar->barAlphaS, 1.0);
  EXPECT_EQ(f.bar->barStep[s], -0.5 * tau);
  // Beyond it: the whole composite step is cut to -tau.
  f.bar->barTangStep[s] = -4.0 * tau - v0[s];
  f.bar->barStep[s] = -4.0 * tau;
  normalStepFreeTruncate(f.ctx);
  // The slack asks for -4 tau = -3.96 where -0.99 is allowed, so the common factor is 0.99 / 3.96
  // = 0.25.
  EXPECT_TRUE(near(f.bar->barAlphaS, 0.25));
  EXPECT_TRUE(near(f.bar->barStep[s], -tau));
  for (int i = 0; i < f.nP; ++i) EXPECT_TRUE(near(f.bar->barNormalStep[i], 0.25 * v0[i]));
  // The cut also shortened the normal step, so its stored squared length, residual norm and
  // predicted decrease must have been brought up to date; values from before the cut would fail
  // here.
  expectNormalStepInvariants(f);
}

TEST(CGNormalStep, ComplementarityRowIsAppendedToTheSystem) {
  struct Case {
    const char* name;
    double cScale;
    // Absolute here, not a multiple of the Newton length: the usable radii are 8 and 8e-5.
    double radius;
  };
  // Newton: inside a large region; Cauchy: a feasible c with only the
  // complementarity residual left, on a tiny region.
  const Case cases[] = {{"Newton step meets both parts", 1e-3, 10.0}, {"Cauchy step on the pair residual", 0.0, 1e-4}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    CGFixture f(13, cs.cScale);
    f.ctx->pclass.isMPEC = 1;
    // l is the residual of the extra row. With a zero c it is 1 and is all that remains to reduce,
    // so the combined norm starts at 1.
    const double l = cs.cScale == 0.0 ? 1.0 : 1e-3;
    f.bar->mpecComp = l;
    // The extra row has entries 1, 1.1, 1.2 and so on for the variables and zeros for the slacks.
    for (int i = 0; i < f.nP; ++i) f.bar->barComplGrad[i] = i < f.bar->barNumX ? 1.0 + 0.1 * i : 0.0;
    f.bar->barTrustRadius = cs.radius;
    normalStepRestrictedRow(f.ctx, 1);
    // This variant leaves its result in arrays and scalars of its own, so the usual normal step
    // checks do not apply.
    const Vec v(f.bar->barComplNormalStep, f.bar->barComplNormalStep + f.nP), c = f.cons();
    const Vec t(f.bar->barComplGrad, f.bar->barComplGrad + f.nP);
    EXPECT_TRUE(near(f.bar->barComplConNorm, std::sqrt(dotv(c, c) + l * l)));
    Vec y = f.Av(v);
    for (int k = 0; k < f.nS; ++k) y[k] += c[k];
    // Linearised residual of the extra row; its square joins those of the ordinary rows under one
    // root.
    const double e = dotv(t, v) + l;
    EXPECT_TRUE(near(f.bar->barComplLinRes, std::sqrt(dotv(y, y) + e * e), 1e-12, 1e-9));
    EXPECT_LT(f.bar->barComplLinRes, f.bar->barComplConNorm);
    EXPECT_LE(norm(v), 0.8 * cs.radius * (1.0 + 1e-12));
    // With room for the full Newton step both parts must vanish. On the tiny region only a
    // decrease can be asked for.
    if (cs.radius > 1.0) {
      EXPECT_LE(f.bar->barComplLinRes, 1e-10);
    }
  }
}

// Tangential step from v = 0 in free mode (no slack handling).
void runTangential(CGFixture& f, double radius) {
  // The mode flag barFreeNormalStep is left to the caller. With a zero normal step the whole
  // radius is open to the tangential step, and the composite step equals it.
  f.bar->barTrustRadius = radius;
  f.bar->barNormalStepSq = 0.0;
  for (int i = 0; i < f.nP; ++i) f.bar->barNormalStep[i] = 0.0;
  // A failed ASSERT leaves this helper but not the calling test, which then goes on to its own
  // checks.
  ASSERT_EQ(tangentialStep(f.ctx), 0);
}

// Largest absolute entry of A t. The normal step has already dealt with the residual, so the
// tangential step must not change the linearised rows.
double nullSpaceViolation(CGFixture& f) {
  double worst = 0.0;
  const Vec At = f.Av(f.tang());
  for (int r = 0; r < f.nS; ++r) worst = std::max(worst, std::fabs(At[r]));
  return worst;
}

// Dense null-space minimiser: [H A^T; A 0] (t, y) = (-g, 0).
Vec denseTangential(CGFixture& f) {
  // Ignores trust region and slack bound, so it is a valid reference just for runs where neither
  // takes effect. The Hessian must be positive definite on the null space of A for the solution to
  // be a minimum.
  const std::vector<Vec> H = f.hessian();
  const int N = f.nP + f.nS;
  std::vector<Vec> K(N, Vec(N, 0.0));
  Vec rhs(N, 0.0);
  for (int i = 0; i < f.nP; ++i) {
    for (int j = 0; j < f.nP; ++j) K[i][j] = H[i][j];
    rhs[i] = -f.bar->barModelGrad[i];
  }
  for (int r = 0; r < f.nS; ++r)
    for (int i = 0; i < f.nP; ++i) K[f.nP + r][i] = K[i][f.nP + r] = f.J[r][i];
  Vec t = solveDense(K, rhs);
  // Drops the multipliers y, which follow the step in the solution.
  t.resize(f.nP);
  return t;
}

TEST(CGTangentialStep, ConvergedStepIsTheNullSpaceMinimiser) {
  CGFixture f(21);
  // The tight tolerance makes the CG run until its error is far below the comparison tolerance,
  // and the radius of 1e6 is meant not to bind. Status 2 then stands for convergence.
  f.ctx->cg_stoptol = 1e-14;
  f.bar->barFreeNormalStep = 1;
  runTangential(f, 1e6);
  EXPECT_EQ(f.bar->barCGStatus, 2);
  EXPECT_LE(nullSpaceViolation(f), 1e-10);
  const Vec ref = denseTangential(f);
  for (int i = 0; i < f.nP; ++i) EXPECT_TRUE(near(f.bar->barTangStep[i], ref[i], 1e-9, 1e-7)) << i;
  EXPECT_LT(f.model(f.tang()), 0.0);
}

// With the incomplete-Cholesky preconditioner the projection is
// s = Z (Z^T G Z)^-1 Z^T r over the null space of the Jacobian when the factor
// is exact, and the CG reaches the same minimiser with a factor that is not.
TEST(CGTangentialStep, PreconditionedProjectionAndStep) {
  struct Case {
    const char* name;
    int pmem;
  };
  const Case cases[] = {{"full fill", 10}, {"no extra memory", 0}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    CGFixture f(21);
    f.ctx->cg_precond = opt::cg_precond::Chol;
    // The memory setting has to be in place before precondInitialize, and that call has to precede
    // the factorization; only then is precondInUse expected to hold.
    f.ctx->eff.cg_pmem = cs.pmem;
    ASSERT_GT(f.bar->barNumFixed, 0);  // the fixed variable stays out of M
    ASSERT_EQ(precondInitialize(f.ctx), 0);
    formAndFactorPrecond(f.ctx);
    ASSERT_TRUE(precondInUse(f.ctx));

    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Vec r(f.nP), s(f.nP);
    for (double& e : r) e = u(gen);
    precondProject(f.ctx, r.data(), s.data());
    const Vec As = f.Av(s);
    for (int k = 0; k < f.nS; ++k) EXPECT_LE(std::fabs(As[k]), 1e-12 * norm(s)) << "row " << k;
    // A range part a million times larger projects away without leaving its
    // rounding in the rows.
    {
      Vec y(f.nS), big(f.nP), s2(f.nP);
      // A^T y is orthogonal to the null space, so adding it to r must not change the projection
      // however large it is.
      for (double& e : y) e = 1e6 * u(gen);
      const Vec ATy = f.ATv(y);
      for (int i = 0; i < f.nP; ++i) big[i] = r[i] + ATy[i];
      precondProject(f.ctx, big.data(), s2.data());
      const Vec As2 = f.Av(s2);
      for (int k = 0; k < f.nS; ++k) EXPECT_LE(std::fabs(As2[k]), 1e-12 * norm(s2)) << "row " << k;
      // The tolerance is looser than for the rows because r is added to entries near 1e6, where
      // double rounding is already about 1e-10.
      for (int i = 0; i < f.nP; ++i) EXPECT_TRUE(near(s2[i], s[i], 1e-9, 1e-6)) << i;
    }
    // Only the factor with full fill is exact enough to match the dense projection. Without extra
    // memory the projection still satisfies the rows but uses a different metric.
    if (cs.pmem > 0) {
      // [G J^T; J 0] (s, y) = (r, 0) with G the model Hessian.
      const std::vector<Vec> G = f.hessian();
      const int N = f.nP + f.nS;
      std::vector<Vec> K(N, Vec(N, 0.0));
      Vec rhs(N, 0.0);
      for (int i = 0; i < f.nP; ++i) {
        for (int j = 0; j < f.nP; ++j) K[i][j] = G[i][j];
        rhs[i] = r[i];
      }
      for (int k = 0; k < f.nS; ++k)
        for (int i = 0; i < f.nP; ++i) K[f.nP + k][i] = K[i][f.nP + k] = f.J[k][i];
      const Vec ref = solveDense(K, rhs);
      for (int i = 0; i < f.nP; ++i) EXPECT_TRUE(near(s[i], ref[i], 1e-12, 1e-10)) << i;
    }

    // The preconditioner may change the path of the CG but not its limit, so both memory settings
    // must reach the same minimiser.
    f.ctx->cg_stoptol = 1e-14;
    f.bar->barFreeNormalStep = 1;
    runTangential(f, 1e6);
    EXPECT_EQ(f.bar->barCGStatus, 2);
    EXPECT_LE(nullSpaceViolation(f), 1e-10);
    const Vec ref = denseTangential(f);
    for (int i = 0; i < f.nP; ++i) EXPECT_TRUE(near(f.bar->barTangStep[i], ref[i], 1e-9, 1e-7)) << i;
  }
}

// A run that began in restoration never built the preconditioner: when the
// phase ends during that run the CG goes on with the plain projections.
TEST(CGTangentialStep, WithoutItsSetUpThePreconditionerStaysOff) {
  CGFixture f(21);
  // The option asks for the preconditioner, but precondInitialize is deliberately not called, so
  // precondInUse must say no and the factorization call must leave its flag at 0.
  f.ctx->cg_precond = opt::cg_precond::Chol;
  f.bar->inFeasibilityPhase = 0;
  EXPECT_FALSE(precondInUse(f.ctx));
  formAndFactorPrecond(f.ctx);
  EXPECT_EQ(f.bar->barPrecondCurrent, 0);
  f.ctx->cg_stoptol = 1e-14;
  f.bar->barFreeNormalStep = 1;
  runTangential(f, 1e6);
  EXPECT_EQ(f.bar->barCGStatus, 2);
  const Vec ref = denseTangential(f);
  for (int i = 0; i < f.nP; ++i) EXPECT_TRUE(near(f.bar->barTangStep[i], ref[i], 1e-9, 1e-7)) << i;
}

TEST(CGTangentialStep, TrustRegionAndDegenerateCases) {
  struct Case {
    const char* name;
    double radius;
    bool zeroGradient;
    bool negativeCurvature;
    // Expected barCGStatus: 1 when there is nothing to reduce, 3 for negative curvature, 4 for the
    // trust region boundary. A zero radius counts as the boundary.
    int status;
  };
  const Case cases[] = {
      {"zero radius gives t = 0", 0.0, false, false, 4},
      {"small radius ends on the boundary", 1e-3, false, false, 4},
      {"zero gradient gives t = 0", 1.0, true, false, 1},
      {"negative curvature ends on the boundary", 0.5, false, true, 3},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    CGFixture f(22);
    f.bar->barFreeNormalStep = 1;
    if (cs.zeroGradient) {
      for (int i = 0; i < f.nP; ++i) f.bar->barModelGrad[i] = 0.0;
      // With gradient and multipliers both zero, no rounding remainder can enter the first
      // residual, so the step can be required to be exactly zero.
      for (int r = 0; r < f.nS; ++r) f.bar->barLambda[r] = 0.0;
    }
    if (cs.negativeCurvature) {
      // The Hessian product uses both the stored values and the slack diagonal, so both change
      // sign. The model then falls without limit along a direction, and the step must stop at the
      // radius, here 0.5.
      for (nnzint k = 0; k < f.ctx->pre_nnzH; ++k) f.ctx->pre_hess[k] = -f.ctx->pre_hess[k];
      for (int k = 0; k < f.bar->barNumIneqSlacks; ++k) f.bar->barSlackLambda[k] = -f.bar->barSlackLambda[k];
    }
    runTangential(f, cs.radius);
    EXPECT_EQ(f.bar->barCGStatus, cs.status);
    const double tn = norm(f.tang());
    if (cs.radius == 0.0 || cs.zeroGradient) {
      EXPECT_EQ(tn, 0.0);
    } else {
      EXPECT_TRUE(near(tn, cs.radius, 1e-12, 1e-10));
      EXPECT_LE(nullSpaceViolation(f), 1e-10);
      EXPECT_LT(f.model(f.tang()), 0.0);
    }
  }
}

TEST(CGTangentialStep, IterationLimitOfOne) {
  CGFixture f(23);
  f.ctx->cg_maxit = 1;
  f.bar->barFreeNormalStep = 1;
  runTangential(f, 1e6);
  EXPECT_EQ(f.bar->barCGStatus, 5);
  EXPECT_EQ(f.bar->barCGIters, 1);
  // The first CG iteration starts at zero along the projected steepest descent direction, so
  // stopping after it must give the Cauchy step bit for bit.
  for (int i = 0; i < f.nP; ++i) EXPECT_EQ(f.bar->barTangStep[i], f.bar->barTangCauchyStep[i]);
  EXPECT_LE(nullSpaceViolation(f), 1e-10);
}

TEST(CGTangentialStep, KktPathOfARefusedDirectStep) {
  struct Case {
    const char* name;
    double radius;
  };
  const Case cases[] = {{"KKT step inside the region", 1e6}, {"KKT step pulled back to the boundary", 1e-2}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    CGFixture f(26);
    f.ctx->eff.algorithm = 1;
    f.build(0, 5);
    barrierKKTform(f.ctx, 1);
    // The KKT matrix must be formed and factored for this iterate first, because the step below is
    // to come from that factor.
    ASSERT_EQ(barrierKKTfactor(f.ctx, barrierKKTexpectedNegEig(f.ctx)), 0);
    const Vec z(f.bar->barLambda, f.bar->barLambda + f.nS);
    const Vec ATz = f.ATv(z);
    // Keeps the stored A^T lambda consistent with the multipliers copied into z, which also serve
    // as the starting point for the dual checks.
    std::copy(ATz.begin(), ATz.end(), f.bar->barJacTLambda);
    f.bar->barDualsFromStep = 1;
    f.bar->barFreeNormalStep = 1;
    runTangential(f, cs.radius);
    // No CG iterations shows that the step came from the KKT factor and not from the projected CG.
    EXPECT_EQ(f.bar->barCGIters, 0);
    EXPECT_LE(nullSpaceViolation(f), 1e-10);
    const Vec t = f.tang();
    if (cs.radius > 1.0) {
      const Vec ref = denseTangential(f);
      for (int i = 0; i < f.nP; ++i) EXPECT_TRUE(near(t[i], ref[i], 1e-9, 1e-7)) << i;
    } else {
      EXPECT_TRUE(near(norm(t), cs.radius, 1e-12, 1e-10));
      EXPECT_LT(f.model(t), 0.0);
    }
    // The inequality duals stay positive along the dual step.
    const double tau = f.bar->barFracToBoundary;
    // The fraction to the boundary rule lets a dual lose at most 99 percent of its value: z = 2
    // must stay at or above 0.02.
    for (int r = f.bar->barNumEq; r < f.bar->barNumEq + f.bar->barNumIneq; ++r)
      EXPECT_GE(z[r] + f.bar->barDualStep[r], (1.0 - tau) * z[r] - 1e-12);
    // The second range covers the rows after those of the fixed variables. Equality and fixed
    // variable rows are skipped, as their multipliers may have either sign.
    for (int r = f.bar->barNumRows + f.bar->barNumFixed; r < f.nS; ++r)
      EXPECT_GE(z[r] + f.bar->barDualStep[r], (1.0 - tau) * z[r] - 1e-12);
  }
}

TEST(CGTangentialStep, TimeLimitEndsTheStep) {
  CGFixture f(25);
  f.ctx->cg_stoptol = 1e-14;
  // A limit of zero is already used up, since the constructor started the clock.
  f.ctx->maxtime_real = 0.0;
  f.ctx->curPointFeasible = 0;
  f.bar->barTrustRadius = 1e6;
  f.bar->barNormalStepSq = 0.0;
  // Called directly because runTangential demands a return of 0, while a step ended by the limit
  // returns 1. The return code belongs to a current point marked as not feasible.
  EXPECT_EQ(tangentialStep(f.ctx), 1);
  EXPECT_EQ(f.bar->barCGStatus, 8);
  EXPECT_EQ(f.ctx->returnCode, -411);
}

TEST(CGTangentialStep, RestrictedModeKeepsTheCompositeSlacksAboveTheBound) {
  CGFixture f(24);
  f.ctx->cg_stoptol = 1e-14;
  // A gradient that pulls the slacks strongly down.
  for (int i : f.slacks()) f.bar->barModelGrad[i] = 50.0;
  // The free run comes first to prove that the unbounded step breaks the slack bound; without
  // that, the restricted run could pass without cutting anything.
  f.bar->barFreeNormalStep = 1;
  runTangential(f, 1e6);
  const Vec tFree = f.tang();
  double worst = 0.0;
  for (int i : f.slacks()) worst = std::min(worst, tFree[i]);
  ASSERT_LT(worst, -f.bar->barFracToBoundary) << "the case must violate the bound";

  f.bar->barFreeNormalStep = 0;
  runTangential(f, 1e6);
  const Vec t = f.tang();
  // A nonzero kind reports that the step was cut. Since the normal step is zero, the bound of
  // -0.99 applies to t directly.
  EXPECT_NE(f.bar->barTangCutKind, 0);
  for (int i : f.slacks()) EXPECT_GE(t[i], -f.bar->barFracToBoundary - 1e-12);
  EXPECT_LE(norm(t), 1e6);
  EXPECT_LT(f.model(t), 0.0);

  // A step well inside the bound comes back unchanged.
  f.ctx->cg_stoptol = 1e-14;
  // Scaling gradient and multipliers together shrinks the step by about the same factor: a slack
  // gradient of 50 becomes 0.005, too weak to reach the bound.
  for (int i = 0; i < f.nP; ++i) f.bar->barModelGrad[i] *= 1e-4;
  for (int r = 0; r < f.nS; ++r) f.bar->barLambda[r] *= 1e-4;
  runTangential(f, 1e6);
  EXPECT_EQ(f.bar->barTangCutKind, 0);
}

TEST(CGEndToEnd, HS71WithInteriorCG) {
  const std::vector<models::Model> table = models::modelTable();
  const models::Model* hs71 = nullptr;
  // hs71 points into table, so table must live as long as the pointer is used. A missing entry
  // leaves it null, which the ASSERT catches before any use.
  for (const models::Model& md : table)
    if (md.name == "HS71") hs71 = &md;
  ASSERT_NE(hs71, nullptr);
  struct Case {
    const char* name;
    int linsolver;  // 0: automatic
  };
  const Case cases[] = {{"augmented-system projections", 0}, {"dense QR projections", 3}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    ModelFixture fixture;
    UM_context* ctx = fixture.ctx;
    models::CallbackData data;
    ASSERT_EQ(models::buildModel(ctx, *hs71, false, &data), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "algorithm", 2), 0);
    // For the automatic case the parameter is left at its default instead of being set.
    if (cs.linsolver != 0) {
      ASSERT_EQ(UM_set_int_param_by_name(ctx, "linsolver", cs.linsolver), 0);
    }
    const int rc = UM_solve(ctx);
    int status = -1;
    double obj = 0.0;
    // Four variables, and six multipliers for the two constraints and four variable bounds.
    std::vector<double> x(4), lambda(6);
    EXPECT_EQ(UM_get_solution(ctx, &status, &obj, x.data(), lambda.data()), 0);
    int cgIters = 0;
    EXPECT_EQ(UM_get_number_cg_iters(ctx, &cgIters), 0);
    ASSERT_EQ(rc, 0);
    // Without this check a solve that reached the optimum by other steps would pass and say
    // nothing about the CG.
    EXPECT_GT(cgIters, 0) << "the solve did not take CG steps";
    EXPECT_TRUE(near(obj, 17.0140173, 0.0, 1e-6)) << obj;
    EXPECT_TRUE(check::answerIsOptimal(check::fromModel(*hs71), check::readAnswer(ctx, 4, 2), hs71->fstar, 1e-6));
    // Published minimiser.
    const double xs[4] = {1.0, 4.7429994, 3.8211503, 1.3794082};
    for (int j = 0; j < 4; ++j) EXPECT_TRUE(near(x[j], xs[j], 0.0, 1e-5)) << j;
  }
}

}  // namespace
