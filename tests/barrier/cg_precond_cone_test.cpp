// The incomplete-Cholesky projection of the CG steps on models with norm
// rows, probed at the iterates of real solves: the cone rows of Interior/
// Direct (cone slacks with their P(w^-1) blocks) and the rows defining the
// added variables of Interior/CG. With a factor that drops nothing, the
// preconditioned projection of a residual must be the exact null-space
// projection s = argmin 0.5 u'Gu - r'u subject to A u = 0, G the model
// Hessian of the CG, A the whole interior-point Jacobian.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "barrier/barrier_state.h"
#include "barrier/cg_precond.h"
#include "barrier/cg_steps.h"
#include "models/cone_models.h"
#include "support/capture.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

using Vec = std::vector<double>;

// Gaussian elimination with partial pivoting on a small dense system.
Vec solveDense(std::vector<Vec> A, Vec b) {
  const int n = static_cast<int>(b.size());
  for (int c = 0; c < n; ++c) {
    int p = c;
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
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= A[r][k] * x[k];
    x[r] = s / A[r][r];
  }
  return x;
}

struct Probe {
  int probes = 0;       // iterates probed
  int exact = 0;        // of them, where the exact comparison ran
  int coneRows = 0;     // cone rows seen (cone slacks)
  int linkRows = 0;     // rows defining added variables seen
  double worstRow = 0.0, worstRange = 0.0, worstSym = 0.0, worstGap = 0.0, worstConeBlock = 0.0;
  double leastCurv = 1.0;
};

double maxAbs(const Vec& v) {
  double m = 0.0;
  for (double e : v) m = std::max(m, std::fabs(e));
  return m;
}

// At an accepted iterate: factor the preconditioner with the iterate's
// values and project random residuals. Every projection must satisfy all
// rows, annihilate the range of A^T and be symmetric positive; where the
// factor is L L^T = M exactly (no shift) and before the last iterates (where
// the cone blocks grow like 1/mu and both sides lose their digits) it must
// also match the dense KKT solve.
int probeAtIterate(UM_context* ctx, const double*, const double*, void* user) {
  auto* probe = static_cast<Probe*>(user);
  BarrierState* bar = ctx->bar;
  if (!precondInUse(ctx)) return 1;
  const int P = ctx->barNumPrimal, S = bar->barNumSlacks;
  const int keep = bar->barPrecondCurrent;
  formAndFactorPrecond(ctx);
  bar->barPrecondCurrent = keep;
  probe->coneRows = bar->socTotalDim;
  probe->linkRows = bar->socqTotalDim;
  ++probe->probes;

  std::vector<Vec> J(S, Vec(P, 0.0));
  for (nnzint k = 0; k < bar->barNnzJ; ++k) J[bar->barJacRowIdx[k]][bar->barJacVarIdx[k]] += bar->barJacVals[k];
  auto project = [&](const Vec& r) {
    Vec out(static_cast<size_t>(P));
    precondProject(ctx, r.data(), out.data());
    return out;
  };
  std::mt19937 gen(static_cast<unsigned>(ctx->stats.numIters));
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Vec r(P), r2(P), y(S), ATy(P, 0.0);
  for (double& e : r) e = u(gen);
  for (double& e : r2) e = u(gen);
  for (double& e : y) e = u(gen);
  for (int k = 0; k < S; ++k)
    for (int i = 0; i < P; ++i) ATy[i] += J[k][i] * y[k];
  const double f = 1.0 / std::max(1e-300, maxAbs(ATy));
  for (double& e : ATy) e *= f;
  const Vec s = project(r), s2 = project(r2), sRange = project(ATy);
  const double scale = std::max(1.0, maxAbs(s));
  for (int k = 0; k < S; ++k) {
    double a = 0.0;
    for (int i = 0; i < P; ++i) a += J[k][i] * s[i];
    probe->worstRow = std::max(probe->worstRow, std::fabs(a) / scale);
  }
  probe->worstRange = std::max(probe->worstRange, maxAbs(sRange) / scale);
  double r2s = 0.0, rs2 = 0.0, rs = 0.0, rr = 0.0;
  for (int i = 0; i < P; ++i) {
    r2s += r2[i] * s[i];
    rs2 += r[i] * s2[i];
    rs += r[i] * s[i];
    rr += r[i] * r[i];
  }
  probe->worstSym = std::max(probe->worstSym, std::fabs(r2s - rs2) / (std::sqrt(rr) * scale));
  probe->leastCurv = std::min(probe->leastCurv, rs);
  // The model Hessian with the slack diagonal of this iterate (the stored one
  // belongs to the last Hessian evaluation).
  Vec saved(bar->barSlackLambda, bar->barSlackLambda + bar->barNumIneqSlacks);
  for (int k = 0; k < bar->barNumIneqSlacks; ++k)
    bar->barSlackLambda[k] = ctx->barX[precondSlackPos(ctx, k)] * bar->barLambda[precondJacRow(ctx, k)];
  const int N = P + S;
  std::vector<Vec> K(N, Vec(N, 0.0));
  for (int j = 0; j < P; ++j) {
    Vec e(P, 0.0), h(P);
    e[j] = 1.0;
    EXPECT_EQ(barrierModelHv(ctx, e.data(), h.data()), 0);
    for (int i = 0; i < P; ++i) K[i][j] = h[i];
  }
  std::copy(saved.begin(), saved.end(), bar->barSlackLambda);

  // Its cone block is P(w^-1) = 2 u u' - det(u) R (u = w^-1, R = diag(1, -1,
  // ..., -1), det(w) as the scaling state keeps it) on the cone slacks alone.
  const int c0 = bar->barNumX + bar->barNumIneq;
  for (int i = 0; i < bar->numSOCones; ++i) {
    const int st = bar->socStart[i], d = bar->socDim[i];
    const double* w = bar->socScaling + st;
    const double detW = bar->socScalingDet[i];
    Vec uInv(d);
    for (int a = 0; a < d; ++a) uInv[a] = (a == 0 ? w[0] : -w[a]) / detW;
    double& worst = probe->worstConeBlock;
    for (int a = 0; a < d; ++a) {
      const Vec& row = K[c0 + st + a];
      for (int b = 0; b < d; ++b) {
        const double want = 2.0 * uInv[a] * uInv[b] - (a != b ? 0.0 : a == 0 ? 1.0 / detW : -1.0 / detW);
        worst = std::max(worst, std::fabs(row[c0 + st + b] - want) / std::max(1.0, std::fabs(want)));
      }
      for (int j = 0; j < P; ++j)
        if (j < c0 + st || j >= c0 + st + d) worst = std::max(worst, std::fabs(row[j]));
    }
  }
  if (bar->precondShift != 0.0 || bar->mu < 1e-10) return 1;

  for (int k = 0; k < S; ++k)
    for (int i = 0; i < P; ++i) K[P + k][i] = K[i][P + k] = J[k][i];
  Vec rhs(N, 0.0);
  std::copy(r.begin(), r.end(), rhs.begin());
  const Vec ref = solveDense(K, rhs);
  for (int i = 0; i < P; ++i) probe->worstGap = std::max(probe->worstGap, std::fabs(s[i] - ref[i]) / scale);
  ++probe->exact;
  return 1;
}

TEST(CgPrecondCones, ProjectionIsTheExactNullSpaceProjectionAtTheIterates) {
  struct Case {
    const char* name;
    models::NormModel md;
    int algorithm;
    bool exact;  // M is positive definite at some iterates
  };
  const Case cases[] = {
      {"cone rows, least-squares residual", models::normOfResidual(), 1, true},
      {"cone rows, portfolio", models::markowitzPortfolio(), 1, true},
      {"cone rows, two cones", models::robustLp(), 1, true},
      // x enters only the rows that define the added variables, so M has no
      // curvature on it and the factor is always shifted.
      {"rewritten norm, least-squares residual", models::normOfResidual(), 2, false},
      {"rewritten norm, portfolio", models::markowitzPortfolio(), 2, true},
      {"rewritten norm, two structures", models::robustLp(), 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UM_context* ctx = nullptr;
    ASSERT_EQ(UM_new(&ctx), 0);
    PrintCapture out;
    EXPECT_EQ(UM_set_puts_callback(ctx, &PrintCapture::callback, &out), 0);
    c.md.build(ctx);
    Probe probe;
    EXPECT_EQ(UM_set_newpt_callback(ctx, probeAtIterate, &probe), 0);
    EXPECT_EQ(UM_set_int_param_by_name(ctx, "algorithm", c.algorithm), 0);
    EXPECT_EQ(UM_set_int_param_by_name(ctx, "cg_precond", 1), 0);
    EXPECT_EQ(UM_set_int_param_by_name(ctx, "presolve", 0), 0);
    EXPECT_EQ(UM_solve(ctx), 0) << out.text;
    UM_free(&ctx);
    EXPECT_GT(probe.probes, 0);
    EXPECT_GT(c.algorithm == 1 ? probe.coneRows : probe.linkRows, 0);
    EXPECT_LE(probe.worstRow, 1e-12);
    EXPECT_LE(probe.worstRange, 1e-12);
    EXPECT_LE(probe.worstSym, 1e-10);
    EXPECT_GT(probe.leastCurv, 0.0);
    if (c.exact) {
      EXPECT_GT(probe.exact, 0);
    }
    EXPECT_LE(probe.worstConeBlock, 1e-12);
    EXPECT_LE(probe.worstGap, 1e-10);
  }
}

}  // namespace
