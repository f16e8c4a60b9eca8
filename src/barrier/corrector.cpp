// Corrector right-hand side and the quality function of the centring search.
#include "barrier/corrector.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/cones.h"
#include "barrier/barrier_state.h"
#include "barrier/barrier_rules.h"
#include "barrier/direct_step.h"
#include "linalg/sparse_products.h"

namespace {

// Target of a later corrector: pushes products back into [0.1 muT, 10 muT].
double bandTarget(double p, double muT, int* stop) {
  // Both edges count as outside the band, and a single such product clears *stop and so asks for
  // another corrector. With muT = 1, p = 0.05 returns 0.05, p = 20 returns -10, and p = 3 returns
  // 0 with *stop untouched.
  if (p <= 0.1 * muT) {
    *stop = 0;
    return 0.1 * muT - p;
  }
  if (p >= 10.0 * muT) {
    *stop = 0;
    return 10.0 * muT - p;
  }
  return 0.0;
}

// Cone part of the right-hand side (cone slack block at nX + nI).
void coneEntries(UM_context* ctx, bool sec, bool products, int rule, double muT, double aPp, double aDp, double aP,
                 double aD, int nX, int nE, const double* x, const double* lambda, const double* d,
                 const double* dl, double* rhs, int* stop) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  const double* s = x + nX + dims.nIneq;
  const double* z = lambda + nE + dims.nIneq;
  const double* ds = d + nX + dims.nIneq;
  const double* dz = dl + nE + dims.nIneq;
  double* block = rhs + nX + dims.nIneq;
  std::vector<double> ps(dims.nC), pz(dims.nC), inv(dims.nC), tmp(dims.nC), t(dims.nK, muT);
  // These rules ask for pure centring: the block is muT times the cone inverse of s, and neither
  // the step nor *stop plays a part.
  if (rule == 3 || rule == 6 || rule == 7) {
    SOConeInv(ctx, s, inv.data());
    for (int i = 0; i < dims.nC; ++i) block[i] = muT * inv[i];
    return;
  }
  if (!sec) {
    SOConeMultiplyToP(ctx, ds, ps.data());
    SOConeMultiplyToPInv(ctx, dz, pz.data());
    SOConeProduct(ctx, ps.data(), pz.data(), block);
  } else {
    // A later corrector measures the products at the trial point reached with aPp and aDp, where
    // the first one uses only the second-order term of ds and dz.
    std::vector<double> st(dims.nC), zt(dims.nC), dps(dims.nK), dpz(dims.nK);
    for (int i = 0; i < dims.nC; ++i) {
      st[i] = s[i] + aPp * ds[i];
      zt[i] = z[i] + aDp * dz[i];
    }
    SOConeMultiplyToP(ctx, st.data(), ps.data());
    SOConeMultiplyToPInv(ctx, zt.data(), pz.data());
    SOConeProduct(ctx, ps.data(), pz.data(), block);
    SOConeDet(ctx, ps.data(), dps.data());
    SOConeDet(ctx, pz.data(), dpz.data());
    for (int k = 0; k < dims.nK; ++k) {
      // The clamp keeps rounding near the cone boundary from putting a negative number under the
      // root. vk is then compared with the same band as the scalar products in bandTarget.
      const double vk = std::sqrt(std::fmax(0.0, dps[k] * dpz[k]));
      if (!products) continue;
      if (vk <= 0.1 * muT) {
        t[k] = 0.1 * muT;
        *stop = 0;
      } else if (vk >= 10.0 * muT) {
        t[k] = 10.0 * muT;
        *stop = 0;
      } else {
        // A cone inside the band must add nothing, so its target and its product are both cleared;
        // a product left in place would still be scaled by f below.
        t[k] = 0.0;
        for (int l = 0; l < bar->socDim[k]; ++l) block[bar->socStart[k] + l] = 0.0;
      }
    }
  }
  if (rule == 2) return;
  // Rule 5 removes the whole product. The others damp it by both step lengths, so with aP = aD =
  // 0.5 only a quarter of it is removed.
  const double f = rule == 5 ? -1.0 : -aP * aD;
  // The product was formed in the scaled space, so it is divided by the scaled slack there and
  // mapped back before the target, t[k] times the inverse of s, is added.
  SOConeMultiplyToP(ctx, s, ps.data());
  SOConeInv(ctx, ps.data(), inv.data());
  SOConeProduct(ctx, inv.data(), block, tmp.data());
  SOConeMultiplyToP(ctx, tmp.data(), block);
  for (int i = 0; i < dims.nC; ++i) block[i] *= f;
  SOConeInv(ctx, s, inv.data());
  for (int k = 0; k < dims.nK; ++k)
    for (int l = 0; l < bar->socDim[k]; ++l) {
      const int i = bar->socStart[k] + l;
      block[i] += t[k] * inv[i];
    }
}

}  // namespace

void rhs2ndsystem(UM_context* ctx, int corrIndex, int force, int nX, int nR, int nP, int nS, int nIS, int nF, int nE,
                  const double* x, const double* lambda, const double* d, const double* dl, double* rhs, int rule,
                  int* stop, double muT, double aP, double aD) {
  BarrierState* bar = ctx->bar;
  const bool sec = corrIndex >= 2 || force;
  const int nI = bar->barNumIneq, nC = bar->socTotalDim, nB = nIS - nI;
  double aPp = 1.0, aDp = 1.0;
  if (sec) {
    // The trial point lies beyond the current step lengths, so that the corrector has something to
    // gain. A length of 0.4 becomes 0.9, or 0.76 for a QCQP, and 1 is the cap.
    if (ctx->pclass.isQCQP) {
      aPp = std::fmin(1.0, 1.4 * aP + 0.2);
      aDp = std::fmin(1.0, 1.4 * aD + 0.2);
    } else {
      aPp = std::fmin(1.0, 1.5 * aP + 0.3);
      aDp = std::fmin(1.0, 1.5 * aD + 0.3);
    }
  }
  *stop = (sec && rule != 3 && rule != 6 && rule != 7) ? 1 : 0;
  for (int i = 0; i < nX; ++i) rhs[i] = 0.0;

  const bool products = rule == 4 || rule == 5 || force;
  auto entry = [&](int slackPos, int row) {
    double p = 0.0;
    // For these slacks d holds the step relative to s: the change is s * dt and the trial value s
    // * (1 + aPp * dt). Cone slacks take their step unscaled.
    const double s = x[slackPos], dt = d[slackPos];
    if (products || rule == 2) {
      p = sec ? (lambda[row] + aDp * dl[row]) * s * (1.0 + aPp * dt) : dl[row] * s * dt;
    }
    if (rule == 3 || rule == 6 || rule == 7) return muT;
    if (rule == 2) return p;
    if (sec) return bandTarget(p, muT, stop);
    // With muT = 0.1, p = 0.2 and both lengths 0.5, rule 5 gives -0.1 and the damped form 0.1 -
    // 0.05 = 0.05.
    return rule == 5 ? muT - p : muT - p * aP * aD;
  };
  for (int i = 0; i < nI; ++i) rhs[nX + i] = entry(nX + i, nE + i);
  for (int k = 0; k < nB; ++k) rhs[nX + nI + nC + k] = entry(nX + nI + nC + k, nR + nF + k);
  if (bar->numSOCones > 0)
    coneEntries(ctx, sec, products, rule, muT, aPp, aDp, aP, aD, nX, nE, x, lambda, d, dl, rhs, stop);
  for (int r = 0; r < nS; ++r) rhs[nP + r] = 0.0;

  // Otherwise the variable and constraint rows stay zero, and the slack rows alone drive the
  // solve.
  if (!(sec && ctx->pclass.isQCQP && !force && *stop == 0)) return;
  // Second-order correction: the model at the trial point.
  std::vector<double> xt(static_cast<size_t>(nP)), lt(static_cast<size_t>(nS)), c(static_cast<size_t>(nS)),
      v(static_cast<size_t>(nP), 0.0), Hv(static_cast<size_t>(nP)), jtl(static_cast<size_t>(nP));
  for (int i = 0; i < nX; ++i) {
    xt[i] = x[i] + aPp * d[i];
    v[i] = aPp * d[i];
  }
  for (int i = 0; i < nI; ++i) xt[nX + i] = x[nX + i] * (1.0 + aPp * d[nX + i]);
  for (int i = 0; i < nC; ++i) xt[nX + nI + i] = x[nX + nI + i] + aPp * d[nX + nI + i];
  for (int k = 0; k < nB; ++k) {
    const int at = nX + nI + nC + k;
    xt[at] = x[at] * (1.0 + aPp * d[at]);
  }
  if (bar->numSOCones > 0) SOConeShiftByMargin(ctx, xt.data() + nX + nI, bar->socShiftMargin);
  // The evaluation at the trial point may overwrite pre_obj, which belongs to the current point,
  // so it is put back even when the evaluation fails.
  const double savedObj = ctx->pre_obj;
  double obj = 0.0;
  const int failed = barrierComputeFC(ctx, xt.data(), &obj, c.data());
  ctx->pre_obj = savedObj;
  // On failure here or in the Hessian product, the zero rows written earlier stand and the
  // corrector keeps its slack part only.
  if (failed) return;
  for (int r = 0; r < nS; ++r) lt[r] = lambda[r] + aDp * dl[r];
  if (barrierComputeHv(ctx, ctx->pre_n, nIS, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexVars1, ctx->pre_hessRowStarts,
                       ctx->pre_hessIndexVars2, bar->barSlackLambda, xt.data(), lt.data(), v.data(), Hv.data()) != 0)
    return;
  multiplyATv(ctx, 0, nP, nS, bar->barNnzJ, bar->barJacVals, bar->barJacRowIdx, bar->barJacVarIdx, lt.data(),
              jtl.data());
  // The negated dual residual, with the gradient moved along aPp * d by the Hessian product and
  // the multipliers taken at their trial values.
  for (int i = 0; i < nX; ++i) rhs[i] = -(bar->barObjGrad[i] + Hv[i] - jtl[i]);
  for (int r = 0; r < nS; ++r) rhs[nP + r] = -c[r];
}

double qualityFunction(UM_context* ctx, int plain, double* u, double* v, double* avgT, double* work, double sigma,
                       double aP, double aD, const double* gradResid, const double* qAff, const double* qCent,
                       double* ratioT) {
  BarrierState* bar = ctx->bar;
  // The plain form ranks trials by the shorter step length alone and leaves u, v, avgT and ratioT
  // unset.
  if (plain) return 1.0 - std::fmin(aP, aD);
  const BarrierDims dims = barrierDims(ctx, bar);
  const double* x = ctx->barX;
  const double* d = bar->barStep;
  const double* dl = bar->barDualStep;
  if (bar->meritKind == 3) {
    double gd = 0.0, e = 0.0;
    for (int i = 0; i < dims.nX; ++i) gd += bar->barObjGrad[i] * d[i];
    if (!ctx->pclass.isLP)
      for (int i = 0; i < dims.nX; ++i) e += d[i] * (qAff[i] + sigma * qCent[i]);
    // Curvature counts only when positive; a negative value would make long steps look better than
    // the linear model does.
    const double m = e > 0.0 ? aP * gd + 0.5 * aP * aP * e : aP * gd;
    bar->barPredObjChange = -m;
    bar->barPredFeasChange = aP * bar->feasErr1;
    *u = *v = *avgT = *ratioT = 1.0;
    return m - bar->barNu * aP * bar->feasErr1;
  }
  *u = ctx->absFeasError * (1.0 - aP);
  if (ctx->pclass.isLP || bar->meritKind == 1) {
    *v = (1.0 - aD) * bar->barDualInf;
  } else {
    double mx = 0.0;
    for (int i = 0; i < dims.nX; ++i) {
      // With r the dual residual and w the J^T product of the multiplier step, the Newton equation
      // gives Hd = w - r. Then r + aP * Hd - aD * w equals (1 - aP) * r + (aP - aD) * w, so equal
      // lengths need no second term.
      work[i] = (1.0 - aP) * gradResid[i] + (aP - aD) * (qAff[i] + sigma * qCent[i]);
      mx = std::fmax(mx, std::fabs(work[i]));
    }
    *v = mx;
  }
  // The trial point goes into the shared work arrays barPrimalWork and barLambdaWork, so their
  // former content is lost with each call.
  double* xt = bar->barPrimalWork;
  double* lt = bar->barLambdaWork;
  for (int i = 0; i < dims.nX; ++i) xt[i] = x[i] + aP * d[i];
  for (int i = 0; i < dims.nIneq; ++i) xt[dims.nX + i] = std::fmax(0.0, x[dims.nX + i] * (1.0 + aP * d[dims.nX + i]));
  for (int i = 0; i < dims.nC; ++i)
    xt[dims.nX + dims.nIneq + i] = x[dims.nX + dims.nIneq + i] + aP * d[dims.nX + dims.nIneq + i];
  for (int k = 0; k < dims.nBnd; ++k) {
    const int at = dims.nX + dims.nIneq + dims.nC + k;
    xt[at] = std::fmax(0.0, x[at] * (1.0 + aP * d[at]));
  }
  if (bar->numSOCones > 0) SOConeSetInfeasibleToZero(ctx, xt + dims.nX + dims.nIneq);
  for (int r = 0; r < dims.S; ++r) lt[r] = bar->barLambda[r] + aD * dl[r];
  (void)dims.P;
  double mn = 0.0, mxc = 0.0, avg = 0.0;
  getDualityGapAt(ctx, xt, lt, 1, &mn, &mxc, &avg);
  *avgT = avg;
  *ratioT = avg != 0.0 ? mn / avg : 1.0;
  // The scales make the three errors comparable before they are squared and summed.
  const double fu = *u / ctx->run.feasErrorScale, fv = *v / ctx->run.optErrorScale, fa = avg / ctx->run.optErrorScale;
  return fu * fu + fv * fv + fa * fa;
}
