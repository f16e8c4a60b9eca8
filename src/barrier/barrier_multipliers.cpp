// Safeguards of the interior-point multipliers.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/numeric_constants.h"
#include "core/print.h"
#include "linalg/qr_solver.h"
#include "linalg/solver_kit.h"
#include "barrier/aug_system.h"
#include "barrier/barrier_rules.h"
#include "barrier/barrier_state.h"
#include "barrier/cones.h"
#include "barrier/corrector.h"

void replaceNegByZero(UM_context* ctx, double* z) {
  const BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  // Rows outside these ranges, such as equalities, keep their sign because their multipliers may
  // be negative.
  for (int i = dims.nEq; i < dims.nEq + dims.nIneq; ++i) z[i] = std::max(z[i], 0.0);
  for (int i = dims.S - dims.nBnd; i < dims.S; ++i) z[i] = std::max(z[i], 0.0);
  if (bar->socTotalDim > 0) SOConeSetInfeasibleToZero(ctx, z + dims.nEq + dims.nIneq);
}

namespace {

// Visits every inequality entry: its index in the dual vector and in the
// slack part of the primal vector.
template <class F>
void forEachIneq(const BarrierState* bar, F f) {
  const int nEq = bar->barNumEq, nIneq = bar->barNumIneq, nC = bar->socTotalDim, nBnd = bar->barNumBndSlacks;
  const int S = bar->barNumSlacks;
  for (int i = 0; i < nIneq; ++i) f(nEq + i, i);
  // The slack index counts from the first slack, so callers pass the primal vector advanced past
  // x. Bound slacks lie behind the cone block, hence the added nC.
  for (int k = 0; k < nBnd; ++k) f(S - nBnd + k, nIneq + nC + k);
}

}  // namespace

// The value mu / s restores the product s * z = mu. It needs positive slacks, and mu must be
// positive for the result to be so.
void replaceNegByPrimal(UM_context* ctx, double mu, const double* slacks, double* z) {
  const BarrierState* bar = ctx->bar;
  const bool direct = ctx->eff.algorithm == opt::algorithm::Direct;
  forEachIneq(bar, [&](int zi, int si) {
    const double e = mu / slacks[si];
    // The direct algorithm also replaces positive multipliers far below the primal value: mu =
    // 0.01 and s = 0.1 give e = 0.1 and a threshold of 1e-6.
    const double threshold = direct ? std::max(1e-15, 1e-5 * e) : 1e-15;
    if (z[zi] < threshold) z[zi] = e;
    if (z[zi] <= 0.0 && ctx->debug == opt::debug::Problem)
      ulm_printf(ctx, "ERROR: non-positive lambda_positive[%d]=%e (replaceNegByPrimal)!\n", zi, z[zi]);
  });
  if (bar->numSOCones > 0) {
    const int off = bar->barNumEq + bar->barNumIneq;
    const double* s = slacks + bar->barNumIneq;
    std::vector<double> detS(bar->numSOCones), detZ(bar->numSOCones);
    SOConeDet(ctx, s, detS.data());
    SOConeDet(ctx, z + off, detZ.data());
    for (int k = 0; k < bar->numSOCones; ++k) {
      // The cone counterpart of mu / s is mu times the cone inverse of s, whose determinant is mu
      // * mu / detS. For s = (2, 1) and mu = 0.3, detS is 3 and the block becomes (0.2, -0.1),
      // whose product with s is again 0.3.
      if (detZ[k] >= mu * mu / detS[k]) continue;
      const int st = bar->socStart[k];
      z[off + st] = mu * s[st] / detS[k];
      for (int j = 1; j < bar->socDim[k]; ++j) z[off + st + j] = -mu * s[st + j] / detS[k];
    }
    SOConeShiftByMargin(ctx, z + off, std::max(1e-15, mu));
  }
}

void initializeLambdaIneq(UM_context* ctx, double* z, double push) {
  // The push counts for the direct algorithm alone; otherwise the lower limit merely keeps entries
  // positive.
  const double lo = ctx->eff.algorithm == opt::algorithm::Direct ? push : 1e-15;
  forEachIneq(ctx->bar, [&](int zi, int) {
    if (z[zi] < 0.0 && ctx->debug == opt::debug::Problem)
      ulm_printf(ctx, "ERROR: negative lambda_positive (replaceNegByPrimal)!\n");
    z[zi] = std::min(std::max(z[zi], lo), 1e10);
  });
}

void resetBndMultipliers(UM_context* ctx, double* z) {
  BarrierState* bar = ctx->bar;
  const int nBnd = bar->barNumBndSlacks;
  if (nBnd == 0) return;
  const BarrierDims dims = barrierDims(ctx, bar);
  double* g = bar->barLagGradWork;
  for (int i = 0; i < dims.P; ++i) g[i] = bar->barObjGrad[i];
  for (nnzint k = 0; k < bar->barNnzJ; ++k) g[bar->barJacVarIdx[k]] -= bar->barJacVals[k] * z[bar->barJacRowIdx[k]];
  const double mu = bar->mu;
  const bool first = ctx->stats.numIters == 0;
  // Upper bounds go first, and the lower pass then sees the gradient they have already changed. A
  // variable with both bounds is thus not corrected twice for the same residual.
  for (int pass = 0; pass < 2; ++pass) {
    const bool upperPass = pass == 0;
    for (int k = 0; k < nBnd; ++k) {
      const int zi = dims.S - nBnd + k, si = dims.P - nBnd + k;
      if ((bar->barBoundIsLower[k] == 0) != upperPass) continue;
      const int j = bar->barBoundVar[k];
      const double s = ctx->barX[si];
      const double c = upperPass ? z[zi] - g[j] : z[zi] + g[j];
      const double b = mu / s;
      double cand;
      if (first)
        cand = std::min(c, 1e6 * b);
      else if (c > z[zi] && c > 1e-15)
        cand = std::min(c, b);
      else
        continue;
      // Multipliers are never lowered here, so positivity established earlier survives.
      if (!(cand > z[zi])) continue;
      const double delta = cand - z[zi];
      z[zi] = cand;
      g[j] += upperPass ? delta : -delta;
      // Keeps the slack entry of the gradient consistent with the raised multiplier.
      g[si] = z[zi] * s - mu;
    }
  }
}

namespace {

// The barrier rows whose x-part is one variable alone, as bounds on it.
// Equalities and fixed-variable rows carry multipliers of either sign and
// lie at their value; inequality and bound rows a x_j - s = b, s >= 0, bound
// x_j from below or above by the sign of a.
struct SingletonItems {
  const UM_context* ctx;
  BarrierDims d;
  std::vector<double> coef;              // S: the row's coefficient of its variable
  std::vector<std::vector<int>> rowsOf;  // nX: the rows of each variable

  bool signRestricted(int i) const { return (i >= d.nEq && i < d.nEq + d.nIneq) || i >= d.S - d.nBnd; }
  // Distance to the item's bound in its variable's units.
  double distance(int i) const {
    if (!signRestricted(i)) return 0.0;
    const int ineqEnd = d.nEq + d.nIneq, bndStart = d.S - d.nBnd;
    const int si = i < ineqEnd ? d.nX + (i - d.nEq) : d.P - d.nBnd + (i - bndStart);
    // Dividing by the coefficient makes rows of different scaling comparable: 2x - s = 6 with s =
    // 1 lies 0.5 from its bound.
    return ctx->barX[si] / std::fabs(coef[i]);
  }
  // Recovers the bound from the iterate instead of the right-hand side, which is exact when the
  // row holds there. For the row above, x = 3.5 gives 3; a negative coefficient adds the distance,
  // since the bound is then an upper one.
  double boundOf(int i, int j) const {
    return signRestricted(i) ? ctx->barX[j] - std::copysign(distance(i), coef[i]) : ctx->barX[j];
  }
};

// Classifies rows in one pass over the Jacobian triplets, in whatever order they come, then lists
// the usable ones under their variable.
SingletonItems singletonItems(const UM_context* ctx, const BarrierState* bar) {
  SingletonItems it{ctx, barrierDims(ctx, bar), {}, {}};
  const BarrierDims& d = it.d;
  // The one x-variable of each row; -2 for a row of several.
  std::vector<int> var(static_cast<size_t>(d.S), -1);
  it.coef.assign(static_cast<size_t>(d.S), 0.0);
  for (nnzint k = 0; k < bar->barNnzJ; ++k) {
    const int i = bar->barJacRowIdx[k], j = bar->barJacVarIdx[k];
    // Slack columns do not count as x-part, and a row once marked -2 stays excluded.
    if (j >= d.nX || bar->barJacVals[k] == 0.0 || var[i] == -2) continue;
    if (var[i] == -1 || var[i] == j) {
      var[i] = j;
      // Repeated entries of one position add up, so 2 and 1 for the same variable give a
      // coefficient of 3.
      it.coef[i] += bar->barJacVals[k];
    } else {
      var[i] = -2;
    }
  }
  const int ineqEnd = d.nEq + d.nIneq, fixedEnd = d.nR + d.nF, bndStart = d.S - d.nBnd;
  // Cone rows fall outside these ranges and are left out. The loop below also drops coefficients
  // that cancel to 0, since later steps divide by them.
  auto usable = [&](int i) { return i < ineqEnd || (i >= d.nR && i < fixedEnd) || i >= bndStart; };
  it.rowsOf.resize(static_cast<size_t>(d.nX));
  for (int i = 0; i < d.S; ++i)
    if (var[i] >= 0 && it.coef[i] != 0.0 && usable(i)) it.rowsOf[var[i]].push_back(i);
  return it;
}

// The items' summed share goes to the item it has the sign for that lies
// nearest its bound; the others get none.
void mergeShares(const SingletonItems& it, const std::vector<int>& items, double* z) {
  double total = 0.0;
  for (int i : items) total += it.coef[i] * z[i];
  int best = -1;
  double bestDist = DBL_MAX;
  for (int i : items) {
    const double dist = it.distance(i);
    // Rows of free sign have distance 0 and so beat any item with a positive slack; on a tie the
    // first listed wins.
    if ((!it.signRestricted(i) || total / it.coef[i] >= 0.0) && dist < bestDist) {
      bestDist = dist;
      best = i;
    }
  }
  // When no item can carry the total with an admissible sign, the shares stay as they are.
  if (best < 0) return;
  for (int i : items) z[i] = i == best ? total / it.coef[i] : 0.0;
}

}  // namespace

void mergeParallelShares(UM_context* ctx, double* z) {
  const BarrierState* bar = ctx->bar;
  if (bar->socTotalDim > 0 || bar->socqNum > 0) return;
  const SingletonItems it = singletonItems(ctx, bar);
  std::vector<int> items;
  for (int j = 0; j < it.d.nX; ++j) {
    const std::vector<int>& rows = it.rowsOf[j];
    if (rows.size() < 2) continue;
    // Only items whose bounds coincide, within the feasibility tolerance,
    // hold the variable at one value; elsewhere a wrong-signed share is left
    // to the sign repair.
    const double tol = bar->barFeasTol * std::fmax(1.0, std::fabs(ctx->barX[j]));
    for (int w : rows) {
      // Reads z afresh for each row, because an earlier merge may already have cleared its
      // negative share.
      if (!(it.signRestricted(w) && z[w] < 0.0)) continue;
      const double bw = it.boundOf(w, j);
      items.clear();
      for (int i : rows)
        if (std::fabs(it.boundOf(i, j) - bw) <= tol) items.push_back(i);
      if (items.size() >= 2) mergeShares(it, items, z);
    }
  }
}

// Returns 0 when no scalar inequality multiplier is negative; cone blocks are not examined.
double barLambdaMaxViol(UM_context* ctx, const double* z) {
  double worst = 0.0;
  forEachIneq(ctx->bar, [&](int zi, int) { worst = std::max(worst, -z[zi]); });
  return worst;
}

// Moves from the primal values p towards zLS by one common fraction h, the largest up to 1 that
// keeps each scalar inequality at (1 - e) * p or above. For p = 0.1 and zLS = -0.3, h is 0.25 and
// the result 0; strict with tau = 0.9 gives h = 0.225 and 0.01.
void barLambdaPrimalToLS(UM_context* ctx, double mu, double tau, const double* slacks, const double* zLS, double* zOut,
                         int strict) {
  const BarrierState* bar = ctx->bar;
  const double e = strict ? tau : 1.0;
  const double t = strict ? kMachineEpsilon : 0.0;
  double h = 1.0;
  forEachIneq(bar, [&](int zi, int si) {
    const double p = mu / slacks[si];
    const double d = zLS[zi] - p;
    if (d < 0.0) h = std::min(h, -p * e / d);
  });
  if (h < 0.0) {
    if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "ERROR: negative alphaL=%e\n", h);
    h = 0.0;
  }
  // Equality multipliers take the estimate unblended, since no sign binds them.
  for (int i = 0; i < bar->barNumSlacks; ++i) zOut[i] = zLS[i];
  if (h < 1.0) {
    forEachIneq(bar, [&](int zi, int si) {
      const double p = mu / slacks[si];
      zOut[zi] = p + h * (zLS[zi] - p);
    });
  }
  // Rounding in the blend can land slightly below the limit, so it is enforced once more.
  forEachIneq(bar, [&](int zi, int) { zOut[zi] = std::max(zOut[zi], t); });
  if (bar->socTotalDim > 0) SOConeShiftByMargin(ctx, zOut + bar->barNumEq + bar->barNumIneq, std::max(mu, t));
}

double getMaxLambdaVal(UM_context* ctx, const double* z) {
  double m = 0.0;
  for (int i = 0; i < ctx->bar->barNumSlacks; ++i) m = std::max(m, std::fabs(z[i]));
  return m;
}

// Yields 0 without scalar inequalities, so the starting value 1e99 is not returned; cones take no
// part.
double getMinIneqLambdaVal(UM_context* ctx, const double* z) {
  const BarrierState* bar = ctx->bar;
  if (bar->barNumIneqSlacks == 0 || bar->barNumSlacks == 0) return 0.0;
  double m = 1e99;
  forEachIneq(bar, [&](int zi, int) { m = std::min(m, z[zi]); });
  return m;
}

// Damps a multiplier only when its slack, its reference and itself are all at most 0.01. The
// factor for mu = 1e-5 is 0.01; above mu = 1 it would enlarge them.
void barrierLambdaScaleWeak(UM_context* ctx, const double* slacks, const double* zRef, double* z, double mu) {
  const double f = std::pow(mu, 0.4);
  forEachIneq(ctx->bar, [&](int zi, int si) {
    if (slacks[si] <= 0.01 && zRef[zi] <= 0.01 && z[zi] <= 0.01) z[zi] *= f;
  });
}

// Changes sign convention on the way out: equality multipliers are negated, inequalities follow
// rowSign, and a variable's entry is its upper multiplier minus its lower one.
void barrierLambdaTransformToPre(UM_context* ctx, const double* z, double* preLambda, const int* rowSign,
                                 const double* xLo, const double* xUp, const int* conRow, double* work,
                                 const int* varBndKind) {
  const BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  const int m = ctx->pre_m, n = ctx->pre_n;
  for (int i = 0; i < dims.S; ++i) work[i] = 0.0;
  // Rows past the inequalities stay 0 in work, so a constraint mapped to one reads 0 before
  // SOConeRowMultipliers runs.
  for (int i = 0; i < dims.nEq; ++i) work[i] = -z[i];
  for (int i = dims.nEq; i < dims.nEq + dims.nIneq; ++i) work[i] = rowSign[i] == 1 ? z[i] : -z[i];
  for (int j = 0; j < m; ++j) preLambda[j] = work[conRow[j]];
  SOConeRowMultipliers(ctx, preLambda);
  double* xl = preLambda + m;
  for (int j = 0; j < n; ++j) xl[j] = 0.0;
  for (int k = 0; k < bar->barNumFixed; ++k) {
    const int j = bar->barFixedVars[k];
    if (j < n && varBndKind[j] == 4) xl[j] = -z[bar->barNumRows + k];
  }
  // Only the first bound rows belong to problem variables; penalty,
  // relaxation and norm-structure rows follow them.
  const int numVarRows = dims.nBnd - 2 * bar->barNumRelax - bar->barNumPenalty - bar->socqNum;
  const double range = ctx->bndrange;
  for (int k = 0; k < numVarRows; ++k) {
    const int j = bar->barBoundVar[k];
    if (j < 0 || j >= n || varBndKind[j] == 4) continue;
    const bool lower = bar->barBoundIsLower[k] == 1;
    if (lower && !(xLo[j] > -range)) continue;
    if (!lower && !(xUp[j] < range)) continue;
    const double v = z[dims.S - dims.nBnd + k];
    // Accumulates because a variable may have a row for each of its two bounds.
    xl[j] += lower ? -v : v;
  }
}

// Solves for the estimate, merges parallel shares, stores a copy with negatives zeroed in
// barLSDuals, and then repairs barZTrial to positive values. The steps depend on this order.
void computeLambdaBar(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (bar->barShiftPending && ctx->eff.bar_initpt == opt::bar_initpt::Convex && ctx->stats.numMinorIters == 1) return;
  const BarrierDims dims = barrierDims(ctx, bar);
  const bool cg = ctx->eff.algorithm == opt::algorithm::Cg;
  double* r = bar->barWorkRhs;
  double* y = bar->barZTrial;
  const double* z = bar->barLambda;
  for (int i = 0; i < dims.P; ++i) r[i] = bar->barObjGrad[i];
  // The CG variant estimates a correction of the current multipliers.
  const bool correction = cg && dims.S > 0;
  // The right-hand side becomes the residual of the current multipliers, so z must be added back
  // after the solve.
  if (correction)
    for (nnzint k = 0; k < bar->barNnzJ; ++k) r[bar->barJacVarIdx[k]] -= bar->barJacVals[k] * z[bar->barJacRowIdx[k]];
  if (solverKitTraits(ctx->eff.linsolver).denseQr) {
    QRleastSquaresSolve(ctx, dims.P, dims.S, bar->barJacRank, bar->barJacDense, dims.P, bar->barQrPivot, bar->barQrTau,
                        bar->barQrWork, bar->barQrWorkLen, r, y);
  } else {
    std::vector<double> d(dims.P), zero(dims.S, 0.0);
    // Only the multiplier part y is used; d receives the primal part and is dropped.
    barrierAUGsolveWithOwnWork(ctx, d.data(), y, r, zero.data(), 3);
  }
  if (correction)
    for (int i = 0; i < dims.S; ++i) y[i] += z[i];
  // Must precede the sign repairs, which would erase the negative shares it looks for.
  mergeParallelShares(ctx, y);
  std::copy(y, y + dims.S, bar->barLSDuals);
  replaceNegByZero(ctx, bar->barLSDuals);
  if (ctx->debug == opt::debug::Problem) {
    bool negative = false;
    forEachIneq(bar, [&](int zi, int) { negative = negative || bar->barLSDuals[zi] < 0.0; });
    if (negative) ulm_printf(ctx, "ERROR: negative lambda_positive (replaceNegByZero)!\n");
  }
  replaceNegByPrimal(ctx, bar->mu, ctx->barX + bar->barNumX, y);
  if (ctx->stats.numMinorIters == 0) initializeLambdaIneq(ctx, y, ctx->eff.bar_slackboundpush);
  // Runs last because it measures stationarity with the repaired multipliers.
  resetBndMultipliers(ctx, y);
}
