// Barrier-parameter rules: the initial value of a run, the update once a
// subproblem is solved, the adaptive and probing values, and the bounds every
// rule ends in.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "linalg/vector_kernels.h"
#include "barrier/barrier_rules.h"
#include "barrier/barrier_state.h"
#include "barrier/corrector.h"

namespace {

// barrierMuSafeguard and initRestorationMu clamp mu into this range; enforceMinMu takes the lower
// end as its smallest floor.
constexpr double kMuTiny = 3e-16;
constexpr double kMuHuge = 1e16;

// Offsets of the slack groups in the primal and the dual vector.
struct SlackLayout {
  int nX, nIneq, nC, nBnd, P, S, nEq, nCones;
};

// The primal vector runs x, inequality slacks, cone slacks and ends in the bound slacks; the dual
// vector has equalities, inequalities and cones in front and also ends in the bounds. Bound
// entries are therefore addressed back from P and S.
SlackLayout slackLayout(UM_context* ctx) {
  const BarrierState* bar = ctx->bar;
  return {bar->barNumX,      bar->barNumIneq,   bar->socTotalDim,  bar->barNumBndSlacks,
          ctx->barNumPrimal, bar->barNumSlacks, bar->barNumEq,     bar->numSOCones};
}

}  // namespace

// Multiplies each slack by its multiplier and counts a whole cone as one pair in the minimum,
// maximum and average. The return value is the total, which *avgOut divides by nIS + nCones.
double getDualityGapAt(UM_context* ctx, const double* x, const double* z, int capFlag, double* minOut, double* maxOut,
                       double* avgOut) {
  const BarrierState* bar = ctx->bar;
  const SlackLayout L = slackLayout(ctx);
  const int nIS = bar->barNumIneqSlacks;
  // Without pairs the extremes would stay at plus and minus DBL_MAX and the average would divide
  // by zero.
  if (nIS == 0 && L.nC == 0) {
    *minOut = *maxOut = *avgOut = 0.0;
    return 0.0;
  }
  double mn = DBL_MAX, mx = -DBL_MAX, total = 0.0;
  auto take = [&](double p) {
    mn = std::min(mn, p);
    mx = std::max(mx, p);
    total += p;
  };
  for (int k = 0; k < L.nCones; ++k) {
    const double* s = x + L.nX + L.nIneq + bar->socStart[k];
    const double* w = z + L.nEq + L.nIneq + bar->socStart[k];
    double p = (s[0] > 0.0 && w[0] > 0.0) ? dot(bar->socDim[k], s, w) : 0.0;
    if (capFlag == 0) p = std::min(p, std::max(s[0], 0.0));
    take(p);
  }
  for (int i = 0; i < nIS; ++i) {
    const bool general = i < L.nIneq;
    // Past the general inequalities the index falls on the tail of the vector: with nIneq = 2 and
    // nIS = 5, i = 2 reads x[P - 3], the first bound slack.
    const double s = general ? x[L.nX + i] : x[L.P - nIS + i];
    const double w = general ? z[L.nEq + i] : z[L.S - nIS + i];
    double p = std::max(w, 0.0) * std::max(s, 0.0);
    // The cap keeps a large multiplier from inflating the figure: s = 0.1 and w = 50 count as 0.1
    // instead of 5.
    if (capFlag == 0) p = std::min(p, std::max(s, 0.0));
    take(p);
  }
  *minOut = std::max(mn, 0.0);
  *maxOut = std::max(mx, 0.0);
  total = std::max(total, 0.0);
  *avgOut = total / (nIS + L.nCones);
  return total;
}

double getDualityGap(UM_context* ctx, int flag, double* minOut, double* maxOut, double* avgOut) {
  return getDualityGapAt(ctx, ctx->barX, ctx->bar->barLambda, flag, minOut, maxOut, avgOut);
}

// Outside the cases that take kMuTiny alone, the floor follows the errors, so mu cannot run far
// ahead of them. With D = 1e-3, unit scales and no refinements, E = min(1e-8, 1e-9) = 1e-9 and
// 0.01 * R = 1e-5, which gives a floor of 1e-9.
double enforceMinMu(UM_context* ctx, double mu) {
  const BarrierState* bar = ctx->bar;
  const int h = ctx->eff.hessopt;
  if (ctx->eff.bar_murule == opt::bar_murule::Monotone || bar->barNumMuResets >= 2 ||
      (ctx->pclass.isMPEC && (h == opt::hessopt::Bfgs || h == opt::hessopt::Sr1 || h == opt::hessopt::Lbfgs)))
    return std::max(mu, kMuTiny);
  const double D = std::max(bar->barDualFeasErr, bar->barPrimErr);
  // A scale not yet measured must not turn the floor into inf or NaN.
  const double dScale = bar->barDualScale > 0.0 ? bar->barDualScale : 1.0;
  const double fScale = ctx->run.feasErrorScale > 0.0 ? ctx->run.feasErrorScale : 1.0;
  const double R = std::max(bar->barDualFeasErr / dScale, bar->barPrimErr / fScale);
  double E;
  if (bar->barNumRefinements > 0 || (bar->barNearOptimal && bar->ftolTinyCount >= 3))
    E = std::min(1e-8, 1e-10 * D);
  else
    E = D > 0.01 ? 1e-8 : std::min(1e-8, 1e-6 * D);
  return std::max(mu, std::max(kMuTiny, std::min(E, 0.01 * R)));
}

double enforceMaxMu(UM_context* ctx, double mu) { return std::min(mu, ctx->bar_maxmu); }

// barMuMin is applied last, so it wins if it exceeds bar_maxmu.
double barrierMuBounds(UM_context* ctx, double mu) {
  mu = enforceMinMu(ctx, mu);
  mu = std::min(mu, ctx->bar_maxmu);
  return std::max(mu, ctx->bar->barMuMin);
}

// The window is wide but relative: muPrev = 1e-2 allows 1e-10 to 1e6. Below muPrev = 1e-8 the
// square takes over as the lower end, which permits a superlinear decrease.
double barrierMuSafeguard(double mu, double muPrev) {
  const double lo = std::max(kMuTiny, std::min(1e-8 * muPrev, muPrev * muPrev));
  const double hi = std::min(kMuHuge, std::max(std::sqrt(muPrev), 1e8 * muPrev));
  return std::min(std::max(mu, lo), hi);
}

// The fraction moves towards 1 as mu and the KKT error vanish: mu = 1e-4 with an error of 1e-3
// gives 0.999, while mu = 0.1 falls back to 0.995.
double barrierUpdateRho(UM_context* ctx, double mu) {
  return std::max(0.995, std::min(1.0 - mu, 1.0 - ctx->bar->barKKTError));
}

namespace {

// The ratio xi of smallest to average product measures centrality, and poorly centred pairs get a
// larger mu. With xi = 0.5, s is 0.05 and mu is 1.25e-5 * avg; with xi = 0.01, s is capped at 2
// and mu is 0.8 * avg. A vanishing average yields 0, which the safeguard and bounds then handle.
double adaptiveValue(UM_context* ctx, const double* x, const double* z, double muPrev) {
  double mn, mx, avg;
  getDualityGapAt(ctx, x, z, 1, &mn, &mx, &avg);
  const double xi = std::fabs(avg) < 1e-15 ? 1.0 : mn / avg;
  const double s = std::fabs(xi) < 1e-15 ? 2.0 : std::min(0.05 * (1.0 - xi) / xi, 2.0);
  const double mu = 0.1 * s * s * s * avg;
  return barrierMuBounds(ctx, barrierMuSafeguard(mu, muPrev));
}

}  // namespace

void adaptivemu(UM_context* ctx, const double* x, const double* z, double* mu, double* muPrev) {
  *mu = adaptiveValue(ctx, x, z, *muPrev);
}

// Moves to the affine point, measures the gap left there and cubes the ratio. With gap = 10, an
// affine gap of 1 and 5 pairs, mu is 10 * 0.001 / 5 = 0.002 before the clamps.
void computeDynamicMu(UM_context* ctx, double gap, const double* dx, const double* dz, double* result, double* xWork,
                      double* zWork, double* alphaP, double* alphaD) {
  BarrierState* bar = ctx->bar;
  const SlackLayout L = slackLayout(ctx);
  const int nIS = bar->barNumIneqSlacks;
  const double* x = ctx->barX;
  const double* z = bar->barLambda;
  double aMin;
  barrierStepLengths(ctx, x, dx, z, dz, &aMin, 1.0, alphaP, alphaD, nullptr);
  const double ap = *alphaP, ad = *alphaD;
  for (int i = 0; i < L.nX; ++i) xWork[i] = x[i] + ap * dx[i];
  // Scalar slack steps are relative to the slack, cone steps absolute: x = 2, dx = -0.5 and ap = 1
  // give 1.
  for (int i = L.nX; i < L.P; ++i) {
    const bool cone = i >= L.nX + L.nIneq && i < L.nX + L.nIneq + L.nC;
    xWork[i] = cone ? x[i] + ap * dx[i] : std::max(0.0, x[i] * (1.0 + ap * dx[i]));
  }
  for (int i = 0; i < L.S; ++i) zWork[i] = z[i] + ad * dz[i];
  replaceNegByZero(ctx, zWork);
  if (L.nC > 0) SOConeSetInfeasibleToZero(ctx, xWork + L.nX + L.nIneq);
  double mn, mx, avg;
  const double gapAff = getDualityGapAt(ctx, xWork, zWork, 1, &mn, &mx, &avg);
  double mu = 0.0;
  // A zero gap would divide by zero; mu then stays 0 and the clamps below decide.
  if (gap > 0.0 && (nIS > 0 || L.nC > 0)) {
    const double r = gapAff / gap;
    mu = gap * r * r * r / (nIS + L.nCones);
  }
  *result = barrierMuBounds(ctx, barrierMuSafeguard(mu, bar->barMuPrev));
}

void initmutol(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  // With nothing to keep interior there is no barrier term, so the subproblem tolerance is the
  // tighter of the final tolerances at once.
  if (bar->barNumIneqSlacks == 0 && bar->numSOCones == 0) {
    bar->mu = 0.0;
    bar->barSubTol = std::min(ctx->feastol, ctx->opttol);
  } else {
    double mu = ctx->eff.bar_initmu;
    if (bar->barRerun) {
      if (bar->barSwitchMode == 5)
        mu = bar->barSavedMu;
      else if (bar->barSwitchMode == 4 && bar->barNumRestorations > 0)
        mu = bar->barMuAtMainSwitch;
    }
    bar->mu = mu;
    bar->barSubTol = mu;
  }
  bar->barMuPrev = bar->mu;
  bar->barMuPow = std::pow(bar->mu, 0.4);
}

// Starts from the largest constraint residual if that exceeds the saved mu, so the barrier matches
// the infeasibility to be removed.
void initRestorationMu(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  double resid = 0.0;
  for (int i = 0; i < bar->barNumSlacks; ++i) resid = std::max(resid, std::fabs(bar->barConsResid[i]));
  double v = std::max(bar->barSavedMu, resid);
  v = enforceMinMu(ctx, v);
  v = std::min(v, ctx->bar_maxmu);
  v = std::max(v, kMuTiny);
  v = std::min(v, kMuHuge);
  bar->mu = bar->barSubTol = bar->barMuPrev = v;
  bar->barMuPow = std::pow(v, 0.4);
}

void initpt_mu_tol(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const SlackLayout L = slackLayout(ctx);
  const int nIS = bar->barNumIneqSlacks;
  double* r = bar->barLagGradWork;
  // Slack entries start at 0 instead of their barrier gradient, so r holds the multipliers' share
  // alone there.
  for (int i = 0; i < L.P; ++i) r[i] = i < L.nX ? bar->barObjGrad[i] : 0.0;
  for (nnzint k = 0; k < bar->barNnzJ; ++k)
    r[bar->barJacVarIdx[k]] -= bar->barJacVals[k] * bar->barLambda[bar->barJacRowIdx[k]];
  double g = 0.0;
  for (int i = 0; i < L.nX; ++i) g = std::max(g, std::fabs(r[i]));
  double a = 0.0;
  if (nIS > 0 || L.nC > 0) {
    for (int i = 0; i < L.nIneq; ++i) a += std::fabs(r[L.nX + i]);
    for (int i = L.P - L.nBnd; i < L.P; ++i) a += std::fabs(r[i]);
    for (int k = 0; k < L.nCones; ++k) {
      const int off = L.nX + L.nIneq + bar->socStart[k];
      a += std::fabs(dot(bar->socDim[k], r + off, ctx->barX + off));
    }
    a /= nIS + L.nCones;
  }
  // Other starting rules keep the current mu and merely have it bounded.
  if (ctx->eff.bar_initpt == opt::bar_initpt::Convex) bar->mu = std::max(std::max(a, g), bar->barPrimErr);
  bar->mu = barrierMuBounds(ctx, bar->mu);
  bar->barSubTol = 0.1 * bar->mu;
}

void updatemutol(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  // The shifted start replaces the regular update once; clearing the flag sends the next call to
  // the rules below.
  if (bar->barShiftPending) {
    initpt_mu_tol(ctx);
    bar->barShiftPending = 0;
    bar->barMuPrev = bar->mu;
    return;
  }
  double M;
  // Requesting kMuTiny leaves the result to the floors in barrierMuBounds. This test precedes the
  // rule choice, so it overrides every rule.
  if (bar->barNumMuResets >= 2 || bar->barNumRefinements > 0 || (bar->barNearOptimal && bar->ftolTinyCount >= 3)) {
    bar->barMuPrev = bar->mu;
    M = kMuTiny;
  } else if (ctx->eff.bar_murule == opt::bar_murule::Monotone ||
             (bar->barGlobalizeActive && bar->barGlobalizeCount > 1)) {
    bar->barMuPrev = bar->mu;
    // Subproblems that needed more than two steps get a gentler cut: mu = 0.1 goes to 0.02 instead
    // of 0.001.
    M = (bar->barNumStepsTried > 2 ? 0.2 : 0.01) * bar->mu;
  } else if (bar->barGlobalizeActive && bar->barGlobalizeCount == 1) {
    double mn, mx, avg;
    getDualityGap(ctx, 1, &mn, &mx, &avg);
    M = std::min(kMuHuge, std::max(kMuTiny, 0.8 * std::min(avg, bar->compErr)));
  } else if (ctx->eff.bar_murule == opt::bar_murule::Adaptive) {
    bar->barMuPrev = bar->mu;
    M = adaptiveValue(ctx, ctx->barX, bar->barLambda, bar->barMuPrev);
  } else {
    M = bar->mu;
  }
  // The values below must come from the bounded mu, not from M.
  bar->mu = barrierMuBounds(ctx, M);
  bar->barSubTol = bar->mu;
  bar->barMuPow = std::pow(bar->mu, 0.4);
  bar->barFracToBoundary = barrierUpdateRho(ctx, bar->mu);
}
