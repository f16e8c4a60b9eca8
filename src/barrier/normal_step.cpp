// Normal step of the CG variant: a dogleg between the Cauchy step and the
// minimum-norm Newton step on ||c + A v|| within 0.8 of the trust radius, so
// that the tangential step keeps room inside the region.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "core/numeric_constants.h"
#include "linalg/qr_solver.h"
#include "linalg/solver_kit.h"
#include "linalg/sparse_products.h"
#include "linalg/vector_kernels.h"
#include "barrier/aug_system.h"
#include "barrier/barrier_state.h"
#include "barrier/cg_steps.h"

namespace {

// The restricted core treats a Cauchy gradient shorter than this as zero and returns a zero step
// of type 1.
constexpr double kMachEps = kMachineEpsilon;
// normalStepFree compares this with the squared gradient norm, so a gradient counts as zero only
// below a length of about 8.6e-78.
constexpr double kTinySq = 7.458340731200208e-155;  // smallest double above 2^-512

// Largest fraction of u in [0, 1] that keeps every slack entry above -tau/2.
double slackFraction(const UM_context* ctx, const double* u, double tau) {
  double frac = 1.0;
  const double lim = -0.5 * tau;
  forEachSlack(ctx, [&](int i) {
    // Both numbers are negative and u[i] is larger in size, so the quotient lies between 0 and 1.
    // With tau = 0.9 the limit is -0.45, and an entry of -0.9 cuts the fraction to 0.5.
    if (u[i] < lim) frac = std::min(frac, lim / u[i]);
  });
  return std::max(0.0, std::min(1.0, frac));
}

// Dogleg fraction on vC + s (vN - vC) reaching the radius r.
double doglegFraction(int n, const double* vC, const double* vN, double rSq, double K, double M) {
  // K and M are the squared lengths of vC and vN. When even vN fits the radius, the whole segment
  // is usable.
  if (rSq >= M) return 1.0;
  double D = 0.0, u = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = vN[i] - vC[i];
    D += d * d;
    u += vC[i] * d;
  }
  // The two points coincide, or vC already lies on or outside the radius: stay at vC. This also
  // guards the division by D.
  if (D <= 0.0 || rSq - K <= 0.0) return 0.0;
  // Larger root of D s^2 + 2 u s + K - rSq = 0. For vC = (1,0), vN = (1,2) and rSq = 2, D = 4, u =
  // 0 and K = 1 give s = 0.5, the point (1,1) of squared length 2.
  return (std::sqrt((rSq - K) * D + u * u) - u) / D;
}

// The rows of the normal-step problem: A and c, optionally bordered by the
// complementarity row (t, l).
struct NormalRows {
  UM_context* ctx;
  BarrierState* bar;
  int P, S;
  bool extra;
  double l = 0.0;
  const double* t = nullptr;
  // Empty unless extra is set. Moving x along it changes t.x but leaves A x as it is, which is
  // what minNorm relies on.
  std::vector<double> Pt;  // projection of t onto the null space of A
  double schur = 0.0;      // t.Pt, kept away from zero

  // The bordered form already runs a solve here through project(), so the solver data held in bar
  // must be ready before construction. The plain form only copies pointers and sizes.
  NormalRows(UM_context* c, bool withRow) : ctx(c), bar(c->bar), P(c->barNumPrimal), S(c->bar->barNumSlacks), extra(withRow) {
    if (!extra) return;
    l = bar->mpecComp;
    t = bar->barComplGrad;
    Pt.assign(static_cast<size_t>(P), 0.0);
    project(t, Pt.data());
    schur = dot(P, t, Pt.data());
    // t almost in the row space of A leaves nothing in the null space, and minNorm divides by this
    // value. The shift follows the sign so that it cannot cancel: 2e-10 becomes 1.02e-8 when
    // barDeltaC is 0.
    if (std::fabs(schur) < 1e-9) {
      const double reg = bar->barDeltaC > 0.0 ? bar->barDeltaC : 1e-8;
      schur += schur < 0.0 ? -reg : reg;
    }
  }

  void Av(const double* v, double* out) const {
    multiplyAv(ctx, 0, P, S, bar->barNnzJ, bar->barJacVals, bar->barJacRowIdx, bar->barJacVarIdx, v, out);
  }
  void ATv(const double* y, double* out) const {
    multiplyATv(ctx, 0, P, S, bar->barNnzJ, bar->barJacVals, bar->barJacRowIdx, bar->barJacVarIdx, y, out);
  }
  // Null-space component of u.
  void project(const double* u, double* out) const {
    if (solverKitTraits(ctx->eff.linsolver).denseQr) {
      QRprojection(ctx, P, S, bar->barJacRank, bar->barJacDense, bar->barQrQ, P, bar->barQrInvPerm, bar->barQrTau,
                   bar->barQrWork, bar->barQrWorkLen, u, out);
      return;
    }
    // u goes in as the first right-hand side and zero as the second, so the first solution part
    // has A out = 0. The multipliers in y are dropped.
    std::vector<double> y(static_cast<size_t>(S)), zero(static_cast<size_t>(S), 0.0);
    barrierAUGsolveWithOwnWork(ctx, out, y.data(), u, zero.data(), 3);
  }
  // Minimum-norm x with A x = b and, bordered, t.x = bExtra.
  void minNorm(const double* b, double bExtra, double* x) const {
    cgMinNormSolve(ctx, b, x);
    if (!extra) return;
    // Adding f * Pt raises t.x by f * schur and keeps A x = b. With t.x = 1, bExtra = 3 and schur
    // = 4, f = 0.5 supplies the missing 2.
    const double f = (bExtra - dot(P, t, x)) / schur;
    for (int i = 0; i < P; ++i) x[i] += f * Pt[static_cast<size_t>(i)];
  }
  // ||(A v + c, t.v + l)||; y receives A v + c.
  double residual(const double* v, double* y) const {
    const double* c = bar->barConsResid;
    Av(v, y);
    double s = 0.0;
    for (int i = 0; i < S; ++i) {
      y[i] += c[i];
      s += y[i] * y[i];
    }
    // The bordered row enters only the returned norm; y has S entries and no place for it.
    if (extra) {
      const double e = dot(P, t, v) + l;
      s += e * e;
    }
    return std::sqrt(s);
  }
  // Squared residual at v = 0. Its root minus residual(v) is the reduction that a step v predicts,
  // so both must count the same rows.
  double consNormSq() const {
    const double* c = bar->barConsResid;
    return dot(S, c, c) + (extra ? l * l : 0.0);
  }
};

// The Cauchy direction must respect rows that may not change.
bool restrictedCauchy(const UM_context* ctx) {
  const BarrierState* bar = ctx->bar;
  const bool feasibleMode = bar->barStayFeasible && bar->barInFeasibleMode;
  // A single one of these conditions is enough to make the core build its gradient with
  // formCauchyRHS instead of plain A^T c.
  return (feasibleMode && bar->barNumEq + bar->barNumFixed > 0) || (bar->anyConHonorBnds && bar->barInFeasibleMode) ||
         (ctx->eff.honorbnds == opt::honorbnds::Always && bar->barNumRows >= 1) || bar->barPenaltyOn ||
         ctx->pclass.isMPEC;
}

// Results of one core run. v and savedNewton point to arrays of the caller; at every exit pred +
// linRes equals the constraint norm at the zero step.
struct NormalOut {
  double* v;
  double* savedNewton;
  double vSq = 0.0;
  double pred = 0.0;
  double linRes = 0.0;
  // 1: gradient vanished; 2: no reduction found, zero step; 3: full Cauchy step; 4: Cauchy step
  // cut by the slacks; 5: Cauchy step as fallback; 6: dogleg; 7: dogleg cut by the slacks; 8: full
  // Newton step; 10: shortened Newton step.
  int type = 0;
};

// savedNewton stays untouched, so an exit taken before the Newton step is known has to clear it
// itself.
void zeroStep(int P, NormalOut& o, double normC, int type) {
  std::fill(o.v, o.v + P, 0.0);
  o.vSq = 0.0;
  o.pred = 0.0;
  o.linRes = normC;
  o.type = type;
}

// Builds the Cauchy step vC and the Newton step vN, compares a dogleg or cut Cauchy point with a
// cut Newton step by their modelled squared residuals, and then accepts the winner only if the
// recomputed residual really drops.
void normalStepRestrictedCore(UM_context* ctx, const NormalRows& rows, NormalOut& o, bool restricted) {
  BarrierState* bar = ctx->bar;
  const int P = rows.P, S = rows.S;
  const double tau = bar->barFracToBoundary, r = 0.8 * bar->barTrustRadius, rSq = r * r;
  const double* c = bar->barConsResid;
  const double h = rows.consNormSq(), normC = std::sqrt(h);
  o.type = 0;

  std::vector<double> g(static_cast<size_t>(P)), e(static_cast<size_t>(P)), q(static_cast<size_t>(S)),
      y(static_cast<size_t>(S)), vC(static_cast<size_t>(P)), vN(static_cast<size_t>(P));
  double w = 0.0, p = 0.0;
  if (restricted) {
    formCauchyRHS(ctx, bar->barNumRows, P, S, c, q.data(), e.data(), bar->barNnzJ, bar->barJacVals, bar->barJacRowIdx,
                  bar->barJacVarIdx, bar->barNumEq, bar->barNumFixed, ctx->eff.honorbnds, bar->barStayFeasible,
                  bar->barInFeasibleMode);
    double et = 0.0;
    if (rows.extra) {
      for (int i = 0; i < P; ++i) e[i] += rows.l * rows.t[i];
      et = dot(P, e.data(), rows.t);
    }
    // The bordered row asks for t.g = e.t, like A g = A A^T c on the others.
    rows.minNorm(q.data(), -et, g.data());
    // After the sign change A g = -q and t.g = et, so vC = -L * g below serves this branch and the
    // plain one alike, and p is the squared length of the rows applied to g.
    for (int i = 0; i < P; ++i) g[i] = -g[i];
    w = dot(P, e.data(), e.data());
    p = dot(S, q.data(), q.data()) + et * et;
  } else {
    rows.ATv(c, g.data());
    w = dot(P, g.data(), g.data());
    rows.Av(g.data(), y.data());
    p = dot(S, y.data(), y.data());
  }
  const double gNorm = std::sqrt(dot(P, g.data(), g.data()));
  if (gNorm < kMachEps) {
    zeroStep(P, o, normC, 1);
    std::fill(o.savedNewton, o.savedNewton + P, 0.0);
    return;
  }

  bool boundary = false;
  double L, K;
  // The model's minimiser along -g has length gNorm * w / p. Multiplying by p avoids a division by
  // zero. With gNorm = 2, w = 4, p = 8 and r = 0.5 that length is 1, so L is cut from 0.5 to 0.25.
  if (gNorm * w > r * p) {
    L = r / gNorm;
    K = rSq;
    boundary = true;
  } else {
    L = p > 0.0 ? w / p : 0.0;
    K = gNorm * gNorm * L * L;
  }
  for (int i = 0; i < P; ++i) vC[i] = -L * g[i];

  // The Newton step does not depend on the trust radius, so after a rejected step the saved one
  // replaces a new solve. Algorithms other than Cg also need barNumRejects of at least 1.
  const bool reuse = bar->barStepRejected && (ctx->eff.algorithm == opt::algorithm::Cg || bar->barNumRejects >= 1);
  if (reuse) {
    std::copy(o.savedNewton, o.savedNewton + P, vN.begin());
  } else {
    rows.minNorm(c, rows.l, vN.data());
    for (int i = 0; i < P; ++i) vN[i] = -vN[i];
    std::copy(vN.begin(), vN.end(), o.savedNewton);
  }
  const double M = dot(P, vN.data(), vN.data());

  double Q = 0.0, z = h;
  std::vector<double> point(static_cast<size_t>(P));
  double model = 0.0;
  int type = 0;
  bool done = false;  // v set, go to the residual check
  bool dogleg = false;
  // A Cauchy step longer than the Newton step leaves no dogleg path. Q = 0 and z = h then stand
  // for a Newton candidate without any gain.
  if (K > M) {
    boundary = true;
  } else {
    const double sf = slackFraction(ctx, vN.data(), tau);
    Q = M > 0.0 ? std::min(sf, r / std::sqrt(M)) : sf;
    if (std::fabs(Q - 1.0) <= 1e-15 * std::max(std::fabs(Q), 1.0)) {
      std::copy(vN.begin(), vN.end(), o.v);
      o.vSq = M;
      o.type = 8;
      done = true;
    } else {
      // As A vN = -c, the step Q * vN leaves (1 - Q) c. Q = 0.5 thus leaves a quarter of the
      // squared norm h.
      z = h * (1.0 - Q) * (1.0 - Q);
    }
  }

  if (!done && !boundary) {
    const double Sd = doglegFraction(P, vC.data(), vN.data(), rSq, K, M);
    double V = Sd, W = 0.0;
    bool giveUp = false;
    // Narrows the segment to the fractions [W, V] at which each slack entry is at least -tau/2.
    // With tau = 0.8, a = -0.2 and d = -0.4 the entry reaches -0.4 at 0.5, which becomes an upper
    // bound.
    forEachSlack(ctx, [&](int i) {
      if (giveUp) return;
      const double a = vC[i], d = vN[i] - vC[i];
      if (a >= -0.5 * tau) {
        if (d < 0.0) V = std::min(V, -(a + 0.5 * tau) / d);
      } else if (d <= 0.0) {
        // This entry is below the limit at vC and does not rise towards vN, so no point of the
        // segment can repair it.
        giveUp = true;
      } else {
        W = std::max(W, -(a + 0.5 * tau) / d);
      }
    });
    if (!giveUp && W <= V) {
      // The far end V is taken because the modelled residual shrinks all the way towards vN.
      for (int i = 0; i < P; ++i) point[i] = vC[i] + V * (vN[i] - vC[i]);
      type = V < Sd ? 7 : 6;
      // At the unconstrained Cauchy point L = w / p, so h - 2 w L + p L^2 reduces to h - w L. From
      // there the model shrinks to zero at vN.
      model = (h - w * L) * (1.0 - V) * (1.0 - V);
      dogleg = true;
    }
  }
  // Computed even when the full Newton step was taken, because the fallback after the residual
  // check uses it too.
  const double R = slackFraction(ctx, vC.data(), tau);
  if (!done) {
    if (!dogleg) {
      for (int i = 0; i < P; ++i) point[i] = R * vC[i];
      type = R < 1.0 ? 4 : 3;
      model = h - 2.0 * w * L * R + p * (L * R) * (L * R);
    }
    // Smaller modelled residual wins. Q already respects both the slack limit and the radius, so
    // this step needs no further cut.
    if (model > z) {
      for (int i = 0; i < P; ++i) o.v[i] = Q * vN[i];
      type = 10;
    } else {
      std::copy(point.begin(), point.end(), o.v);
    }
    o.type = type;
    o.vSq = dot(P, o.v, o.v);
  }

  // The models above rest on exact solves, so the step is judged by a residual computed afresh
  // from A and c.
  double res = rows.residual(o.v, y.data());
  o.pred = normC - res;
  if (o.pred > 0.0) {
    o.linRes = res;
    return;
  }
  o.type = 5;
  // Only an interior Cauchy step gets this second try; otherwise the zero step follows directly.
  if (!boundary) {
    for (int i = 0; i < P; ++i) o.v[i] = R * vC[i];
    o.vSq = dot(P, o.v, o.v);
    res = rows.residual(o.v, y.data());
    o.pred = normC - res;
    if (o.pred > 0.0) {
      o.linRes = res;
      return;
    }
  }
  zeroStep(P, o, normC, 2);
}

}  // namespace

int cgMinNormSolve(UM_context* ctx, const double* b, double* x) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  if (solverKitTraits(ctx->eff.linsolver).denseQr)
    return QRminNormSolve(ctx, dims.P, dims.S, bar->barJacRank, bar->barJacDense, bar->barQrQ, dims.P,
                          bar->barQrInvPerm, bar->barQrTau, bar->barQrWork, bar->barQrWorkLen, b, x);
  // Mirror of project(): zero is the first right-hand side and b the second, so the first solution
  // part solves A x = b. b has S entries, x has P.
  std::vector<double> zero(static_cast<size_t>(dims.P), 0.0), y(static_cast<size_t>(dims.S));
  return barrierAUGsolveWithOwnWork(ctx, x, y.data(), zero.data(), b, 3);
}

// With complFlag set, the complementarity row is added, the restricted Cauchy direction is always
// used, and the results go to the barCompl fields, so those of the ordinary normal step survive.
void normalStepRestrictedRow(UM_context* ctx, int complFlag) {
  BarrierState* bar = ctx->bar;
  const int P = ctx->barNumPrimal;
  if (complFlag) {
    // Allocated at first use and kept, since the core may read it again after a rejected step.
    if (bar->barComplNewtonStep == nullptr) ulm_malloc_double(ctx, &bar->barComplNewtonStep, static_cast<uint64_t>(P));
    const NormalRows rows(ctx, true);
    NormalOut o{bar->barComplNormalStep, bar->barComplNewtonStep};
    bar->barComplConNorm = std::sqrt(rows.consNormSq());
    normalStepRestrictedCore(ctx, rows, o, true);
    bar->barComplLinRes = o.linRes;
    return;
  }
  const NormalRows rows(ctx, false);
  NormalOut o{bar->barNormalStep, bar->barNewtonNormalStep};
  normalStepRestrictedCore(ctx, rows, o, restrictedCauchy(ctx));
  bar->barNormalStepSq = o.vSq;
  bar->barConPred = o.pred;
  bar->barLinResNorm = o.linRes;
  bar->barNormalStepType = o.type;
}

void normalStepRestricted(UM_context* ctx) { normalStepRestrictedRow(ctx, 0); }

// Dogleg on the plain gradient without slack limits; normalStepFreeTruncate applies those
// afterwards to the whole step.
void normalStepFree(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  const double r = 0.8 * bar->barTrustRadius, rSq = r * r;
  const double* c = bar->barConsResid;
  double* v = bar->barNormalStep;
  double* saved = bar->barNewtonNormalStep;
  const NormalRows rows(ctx, false);
  const double normC = std::sqrt(rows.consNormSq());
  bar->barNormalStepType = 0;

  std::vector<double> g(static_cast<size_t>(dims.P)), y(static_cast<size_t>(dims.S)), vC(static_cast<size_t>(dims.P)),
      vN(static_cast<size_t>(dims.P));
  rows.ATv(c, g.data());
  const double o = dot(dims.P, g.data(), g.data());
  // The squared length is taken from v, so v must hold its final values before this is called.
  auto finish = [&](int type, double pred, double linRes) {
    bar->barNormalStepType = type;
    bar->barConPred = pred;
    bar->barLinResNorm = linRes;
    bar->barNormalStepSq = dot(dims.P, v, v);
  };
  if (o < kTinySq) {
    std::fill(v, v + dims.P, 0.0);
    std::fill(saved, saved + dims.P, 0.0);
    finish(1, 0.0, normC);
    return;
  }
  const double gNorm = std::sqrt(o);
  rows.Av(g.data(), y.data());
  const double p = dot(dims.S, y.data(), y.data());
  int type;
  // The first test catches a quotient o / p that would overflow; p < 1 keeps p * DBL_MAX finite.
  // The second sends a Cauchy point on or beyond the radius to the boundary.
  if ((p < 1.0 && o > p * DBL_MAX) || r * p <= o * gNorm) {
    for (int i = 0; i < dims.P; ++i) vC[i] = v[i] = -(r / gNorm) * g[i];
    std::fill(saved, saved + dims.P, 0.0);
    type = 3;
  } else {
    const double L = p > 0.0 ? o / p : 0.0;
    for (int i = 0; i < dims.P; ++i) vC[i] = -L * g[i];
    if (bar->barStepRejected) {
      std::copy(saved, saved + dims.P, vN.begin());
    } else {
      cgMinNormSolve(ctx, c, vN.data());
      for (int i = 0; i < dims.P; ++i) vN[i] = -vN[i];
      std::copy(vN.begin(), vN.end(), saved);
    }
    const double G = dot(dims.P, vC.data(), vC.data()), H = dot(dims.P, vN.data(), vN.data());
    if (G >= H) {
      std::copy(vC.begin(), vC.end(), v);
      type = 3;
    } else {
      const double O = H > 0.0 ? std::min(1.0, r / std::sqrt(H)) : 1.0;
      if (std::fabs(O - 1.0) <= 1e-8) {
        std::copy(vN.begin(), vN.end(), v);
        type = 8;
      } else {
        // vC is strictly inside the radius and shorter than vN here, so the fraction is well
        // defined.
        const double Sd = doglegFraction(dims.P, vC.data(), vN.data(), rSq, G, H);
        for (int i = 0; i < dims.P; ++i) v[i] = vC[i] + Sd * (vN[i] - vC[i]);
        type = 6;
      }
    }
  }
  double res = rows.residual(v, y.data());
  if (normC - res > 0.0) {
    finish(type, normC - res, res);
    return;
  }
  // The chosen point brought no reduction: try the Cauchy step alone, then give up with a zero
  // step of type 2.
  std::copy(vC.begin(), vC.end(), v);
  res = rows.residual(v, y.data());
  if (normC - res > 0.0) {
    finish(5, normC - res, res);
    return;
  }
  std::fill(v, v + dims.P, 0.0);
  finish(2, 0.0, normC);
}

void normalStepFreeTruncate(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  const double tau = bar->barFracToBoundary;
  double* d = bar->barStep;
  double alpha = 1.0;
  // Only scalar slacks hold relative steps; x and cone slacks are not cut here.
  forEachSlack(ctx, [&](int i) {
    // With tau = 0.9, an entry of -1.8 gives alpha = 0.5.
    if (d[i] < -tau) alpha = std::min(alpha, -tau / d[i]);
  });
  bar->barAlphaS = alpha;
  if (alpha >= 1.0) return;
  double* v = bar->barNormalStep;
  double* t = bar->barTangStep;
  // One common factor for all three vectors keeps the total step consistent with its normal and
  // tangential parts.
  for (int i = 0; i < dims.P; ++i) {
    v[i] *= alpha;
    t[i] *= alpha;
    d[i] *= alpha;
  }
  // v has changed, so the residual, the predicted reduction and the squared length stored earlier
  // no longer fit and are renewed.
  const NormalRows rows(ctx, false);
  std::vector<double> y(static_cast<size_t>(dims.S));
  const double res = rows.residual(v, y.data());
  bar->barLinResNorm = res;
  bar->barConPred = std::sqrt(rows.consNormSq()) - res;
  bar->barNormalStepSq = dot(dims.P, v, v);
}
