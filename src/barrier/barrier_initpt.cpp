// Fraction-to-the-boundary step lengths, trial points and slack extremes.
#include <algorithm>
#include <cmath>

#include "barrier/barrier_rules.h"
#include "barrier/cones.h"
#include "barrier/barrier_state.h"
#include "barrier/cones.h"
#include "barrier/corrector.h"
#include "core/print.h"

// Computes how far a step may go, applies it, and builds or shifts slacks and multipliers so that
// they stay positive. The routines share one layout: the primal vector holds the x-variables, then
// inequality, cone and bound slacks, and the multipliers hold equality rows first, then the same
// three groups. Scalar slack steps are relative to the slack, while x, cone and multiplier steps
// are absolute, so a step must be read by its position. A step is limited and scaled before
// updateIterate, which applies it in full. barResetInitPoint rebuilds slacks and inequality
// multipliers from the current x.
void barrierStepLengthsEx(UM_context* ctx, const double* x, const double* dx, const double* z, const double* dz,
                          double* alphaMin, double frac, double* alphaP, double* alphaD, double* slackBound,
                          double* dualBound) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  double ap = 1.0, ad = 1.0;
  // Slack steps are relative: the slack vanishes at alpha = -1/d.
  for (int i = 0; i < dims.nIS; ++i) {
    // The index i runs over inequality slacks and then bound slacks. The cone block between them
    // is jumped over, because the bound slacks are counted from the end of the vector.
    const double d = i < dims.nIneq ? dx[dims.nX + i] : dx[dims.P - dims.nBnd + (i - dims.nIneq)];
    double lim = 1.0;
    if (d < 0.0) {
      // With d = -2 and frac 0.995 the limit is 0.4975, which leaves 0.5% of the slack.
      ap = std::min(ap, -frac / d);
      lim = std::min(1.0, -frac / d);
    }
    if (slackBound) slackBound[i] = lim;
  }
  for (int i = 0; i < dims.nIS; ++i) {
    const int k = i < dims.nIneq ? dims.nEq + i : dims.S - dims.nBnd + (i - dims.nIneq);
    double lim = 1.0;
    if (dz[k] < 0.0) {
      // Multiplier steps are absolute, so z enters the ratio. For z = 2, dz = -4 and frac 0.995
      // the limit is 0.4975 and z ends at 0.01.
      ad = std::min(ad, -frac * z[k] / dz[k]);
      lim = std::min(1.0, -frac * z[k] / dz[k]);
    }
    if (dualBound) dualBound[i] = lim;
  }
  if (dims.nC > 0) {
    // The cone steps are cut back together when the trial cone blocks would
    // come too close to their boundaries for the barrier parameter.
    const int sOff = dims.nX + dims.nIneq, zOff = dims.nEq + dims.nIneq;
    double apC = SOConeMaxSteplength(ctx, x + sOff, dx + sOff);
    double adC = SOConeMaxSteplength(ctx, z + zOff, dz + zOff);
    SOConeSteplengthCenterCut(ctx, x + sOff, dx + sOff, &apC, z + zOff, dz + zOff, &adC);
    ap = std::min(ap, apC);
    ad = std::min(ad, adC);
  }
  *alphaP = ap;
  *alphaD = ad;
  *alphaMin = std::min(ap, ad);

  // Bounds that must hold at every iterate limit the primal step as well;
  // distances are measured from the iterate itself.
  double f = 1.0;
  // The distances use barX even when the caller passes another x. The resulting limit f does not
  // change alphaP or alphaMin, which are already set. It goes only into the two fields at the end.
  const double* cur = ctx->barX;
  const double range = ctx->bndrange;
  const bool feasibleMode = bar->barStayFeasible && bar->barInFeasibleMode;
  const int nPen0 = ctx->pre_n, nPen1 = ctx->pre_n + (bar->barPenaltyOn ? bar->barNumPenalty : 0);
  for (int j = 0; j < nPen1 && j < dims.nX; ++j) {
    const bool honour = j >= nPen0 || feasibleMode || (ctx->pre_honorBnds && ctx->pre_honorBnds[j] == 1);
    if (!honour) continue;
    const double lo = bar->barXLoBnds[j], up = bar->barXUpBnds[j];
    if (dx[j] < 0.0 && lo > -range) f = std::min(f, -frac * (cur[j] - lo) / dx[j]);
    if (dx[j] > 0.0 && up < range) f = std::min(f, frac * (up - cur[j]) / dx[j]);
  }
  // Both fields are only lowered here, so a smaller value from an earlier call stays until other
  // code raises it.
  bar->barAlphaS = std::min(bar->barAlphaS, f);
  bar->barHonorStepMax = std::min(bar->barHonorStepMax, f);
}

void barrierStepLengths(UM_context* ctx, const double* x, const double* dx, const double* z, const double* dz,
                        double* alphaMin, double frac, double* alphaP, double* alphaD, double* slackBound) {
  // The null pointer turns off the separate limits per multiplier. Everything else is the same,
  // including the update of the two fields in the state.
  barrierStepLengthsEx(ctx, x, dx, z, dz, alphaMin, frac, alphaP, alphaD, slackBound, nullptr);
}

void updateIterate(UM_context* ctx, int nX, int nPrimal, const double* step, double* trial) {
  const BarrierState* bar = ctx->bar;
  const int coneLo = nX + bar->barNumIneq, coneHi = coneLo + bar->socTotalDim;
  // On entry trial holds the current point and is updated in place, so calling this twice applies
  // the step twice.
  for (int i = 0; i < nX; ++i) trial[i] += step[i];
  for (int i = nX; i < nPrimal; ++i) {
    if (i >= coneLo && i < coneHi) {
      trial[i] += step[i];
      continue;
    }
    // A relative step of -0.5 takes a slack of 4 to 2. A step of -1 or below would give zero or
    // less, and the floor below then replaces the result.
    const double s = (1.0 + step[i]) * trial[i];
    if (s <= 0.0 && ctx->debug == opt::debug::Problem)
      ulm_printf(ctx, "ERROR: non-positive slack! xTrial[%d]=%g\n", i, s);
    trial[i] = std::max(s, bar->barSlackFloor);
  }
  if (coneHi > coneLo) SOConeShiftByMargin(ctx, trial + coneLo, bar->barSlackFloor);
}

double getMaxSlackVal(UM_context* ctx, const double* slacks) {
  const BarrierState* bar = ctx->bar;
  // The argument points at the first slack, not at the start of the primal vector. Cone tails are
  // compared with their sign, and the result is 0 when there are no slacks.
  const int n = bar->barNumIneq + bar->socTotalDim + bar->barNumBndSlacks;
  double m = 0.0;
  for (int i = 0; i < n; ++i) m = std::max(m, slacks[i]);
  return m;
}

double getMinSlackVal(UM_context* ctx, const double* slacks) {
  const BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  bool any = false;
  double m = 0.0;
  auto take = [&](double v) {
    // The first value replaces the initial 0, which would otherwise win against positive slacks.
    // Without slacks the result stays 0.
    m = any ? std::min(m, v) : v;
    any = true;
  };
  for (int i = 0; i < dims.nIneq; ++i) take(slacks[i]);
  // Only the first entry of each cone counts, because the tail entries may take either sign.
  for (int k = 0; k < bar->numSOCones; ++k) take(slacks[dims.nIneq + bar->socStart[k]]);
  for (int i = 0; i < dims.nBnd; ++i) take(slacks[dims.nIneq + dims.nC + i]);
  return m;
}

void initializeSlacks(UM_context* ctx, const double* c, const double* cLo, const double* cUp, const int* cBndTypes,
                      double push) {
  BarrierState* bar = ctx->bar;
  double* x = ctx->barX;
  const BarrierDims dims = barrierDims(ctx, bar);
  const double range = ctx->bndrange;
  int k = dims.nX;
  for (int i = 0; i < ctx->pre_m && k < dims.nX + dims.nIneq; ++i) {
    const int kind = cBndTypes[i];
    // Rows of these types have no inequality slack. Since k does not advance, the slacks follow
    // the order of the remaining rows.
    if (kind == 4 || kind == 5) continue;
    double s = push;
    if (kind == 6 && bar->socqConeOfCon) {
      const int q = bar->socqConeOfCon[i];
      const double* u = x + dims.nX - bar->socqTotalDim + bar->socqStart[q];
      double v = u[0] * u[0];
      // The slack is the squared head minus the squared tail: u = (3, 1, 2) gives 9 - 1 - 4 = 4.
      // If that falls below push, push is used.
      for (int j = 1; j < bar->socqDim[q]; ++j) v -= u[j] * u[j];
      s = std::max(push, v);
    } else if (cLo[i] > -range) {
      // The lower bound is tested first, so a row with two finite bounds measures its slack from
      // the lower one. A row with neither gets push.
      s = std::max(push, c[i] - cLo[i]);
    } else if (cUp[i] < range) {
      s = std::max(push, cUp[i] - c[i]);
    }
    x[k++] = s;
  }
  if (dims.nC > 0) {
    double* cone = x + dims.nX + dims.nIneq;
    SOConeMultiplyToM(ctx, x, cone);
    for (int i = 0; i < dims.nC; ++i) cone[i] += bar->socConst[i];
    SOConeShiftByMargin(ctx, cone, std::max(bar->mu, push));
  }
  double* bnd = x + ctx->barNumPrimal - dims.nBnd;
  for (int j = 0; j < dims.nBnd; ++j) {
    const double xv = x[bar->barBoundVar[j]];
    // The slack is the distance to the bound on its inner side, so a variable on or beyond its
    // bound still gets push. The x entries, added variables included, must be set before this.
    bnd[j] = std::max(push, bar->barBoundIsLower[j] ? xv - bar->barBoundVal[j] : bar->barBoundVal[j] - xv);
  }
}

namespace {

// Largest violation of the cone blocks of v (head^2 must reach the tail norm^2).
double coneViolation(const BarrierState* bar, const double* v) {
  double worst = 0.0;
  for (int k = 0; k < bar->numSOCones; ++k) {
    const double* b = v + bar->socStart[k];
    double t = 0.0;
    for (int j = 1; j < bar->socDim[k]; ++j) t += b[j] * b[j];
    worst = std::max(worst, std::max(0.0, t - b[0] * b[0]));
  }
  return worst;
}

void raiseConeHeads(const BarrierState* bar, double* v, double lift) {
  for (int k = 0; k < bar->numSOCones; ++k) {
    double* b = v + bar->socStart[k];
    // Adding under the root lifts the squared head by lift squared. The caller passes twice the
    // violation plus 1, so a violation of 3 gives a lift of 7 and adds 49, more than enough to
    // close the gap.
    b[0] = std::sqrt(b[0] * b[0] + lift * lift);
  }
}

}  // namespace

void computeshift(UM_context* ctx, double* xOut, const double* dx, const double* dz, double* zWork, double* zOut,
                  const double* x, const double* z, int mode) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  const int coneLo = dims.nX + dims.nIneq, coneHi = coneLo + dims.nC, bndLo = dims.P - dims.nBnd;
  const double range = ctx->bndrange;
  // zWork receives the full multiplier step in each mode. Modes 1 and 3 shift the primal slacks,
  // modes 2 and 3 the multipliers. Otherwise zOut is a copy of z.
  for (int i = 0; i < dims.S; ++i) zWork[i] = z[i] + dz[i];

  // x and the cone slacks move by the full step, scalar slacks relatively.
  double v = 0.0;
  for (int i = 0; i < dims.P; ++i) {
    const bool scalar = i >= dims.nX && !(i >= coneLo && i < coneHi);
    xOut[i] = scalar ? x[i] * (1.0 + dx[i]) : x[i] + dx[i];
    // v ends as the depth of the most negative scalar slack, or 0 if none is negative.
    if (scalar) v = std::max(v, -xOut[i]);
  }
  // Variables whose bounds must hold are never evaluated outside them: the
  // shifted x is kept strictly inside by the fraction to the boundary.
  const double tau = bar->barFracToBoundary > 0.0 ? bar->barFracToBoundary : 0.995;
  const bool feasibleMode = bar->barStayFeasible && bar->barInFeasibleMode;
  for (int j = 0; j < ctx->pre_n && j < dims.nX; ++j) {
    if (!(feasibleMode || (ctx->pre_honorBnds && ctx->pre_honorBnds[j] == 1))) continue;
    const double lo = bar->barXLoBnds[j], up = bar->barXUpBnds[j];
    double f = 1.0;
    if (dx[j] < 0.0 && lo > -range) f = std::min(f, -tau * (x[j] - lo) / dx[j]);
    if (dx[j] > 0.0 && up < range) f = std::min(f, tau * (up - x[j]) / dx[j]);
    // For x = 1, bound 0 and dx = -4 the fraction is 0.24875 and x lands on 0.005. Clamping f at 0
    // keeps a variable already outside its bound from being moved against its own step.
    if (f < 1.0) xOut[j] = x[j] + std::max(f, 0.0) * dx[j];
  }
  const double o = dims.nC > 0 ? coneViolation(bar, xOut + coneLo) : 0.0;

  double t = 0.0;
  // Multipliers of equality rows may have either sign, so they are left out of the search for the
  // worst violation.
  for (int i = dims.nEq; i < dims.nEq + dims.nIneq; ++i) t = std::max(t, -zWork[i]);
  for (int i = dims.S - dims.nBnd; i < dims.S; ++i) t = std::max(t, -zWork[i]);
  const double u = dims.nC > 0 ? coneViolation(bar, zWork + dims.nEq + dims.nIneq) : 0.0;

  if (mode == 1 || mode == 3) {
    // One shift serves all scalar slacks: if the worst is -0.5, delta is 2 and that slack becomes
    // 1.5.
    const double delta = std::min(1e12, 2.0 * v + 1.0);
    const int honouredBndRows = ctx->pclass.pre_numVarBnds;
    for (int i = dims.nX; i < dims.P; ++i) {
      if (i >= coneLo && i < coneHi) continue;
      // Slacks of bounds that must hold keep their old value instead of being shifted. In feasible
      // mode this covers the inequality slacks as well.
      bool keep = feasibleMode;
      if (i >= bndLo) {
        const int j = i - bndLo;
        const int var = bar->barBoundVar[j];
        if (j < honouredBndRows && var < ctx->pre_n && ctx->pre_honorBnds && ctx->pre_honorBnds[var] == 1)
          keep = true;
        if (bar->barPenaltyOn && var >= ctx->pre_n && var < ctx->pre_n + bar->barNumPenalty) keep = true;
      }
      // Taking the larger of the two means the shift never leaves a slack below its current value.
      xOut[i] = keep ? x[i] : std::max(xOut[i] + delta, x[i]);
      if (xOut[i] <= 0.0 && ctx->debug == opt::debug::Problem)
        ulm_printf(ctx, "ERROR: non-positive slack: %d, %g\n", i, xOut[i]);
    }
    if (dims.nC > 0) raiseConeHeads(bar, xOut + coneLo, std::min(1e12, 2.0 * o + 1.0));
  }
  for (int i = 0; i < dims.S; ++i) zOut[i] = (mode == 2 || mode == 3) ? zWork[i] : z[i];
  if (mode == 2 || mode == 3) {
    const double dz0 = std::min(1e12, 2.0 * t + 1.0);
    // Same rule as for the slacks: the step is shifted by twice the worst violation plus 1, and a
    // multiplier does not fall below its old value. Equality multipliers keep the plain full step.
    for (int i = dims.nEq; i < dims.nEq + dims.nIneq; ++i) zOut[i] = std::max(zWork[i] + dz0, z[i]);
    for (int i = dims.S - dims.nBnd; i < dims.S; ++i) zOut[i] = std::max(zWork[i] + dz0, z[i]);
    if (dims.nC > 0) raiseConeHeads(bar, zOut + dims.nEq + dims.nIneq, std::min(1e12, 1.0 + 2.0 * u));
  }
}

void barResetInitPoint(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (ctx->bar_initmu <= 0.0)
    ctx->eff.bar_initmu = std::min(0.1, std::max({1e-6, ctx->absFeasError, 1e-4 * bar->dualFeasErr}));
  // A user value may be larger than 0.1, but slacks and multipliers are pushed by at most 0.1.
  const double push = std::min(0.1, ctx->eff.bar_initmu);
  if (ctx->bar_murule == opt::bar_murule::Auto) ctx->eff.bar_murule = opt::bar_murule::Monotone;
  initializeSlacks(ctx, ctx->pre_c, ctx->pre_cLoBnds, ctx->pre_cUpBnds, ctx->pre_cBndTypes, push);
  initializeLambdaIneq(ctx, bar->barLambda, push);
  ctx->eff.bar_directinterval = 0;
  // barrierInitializeSub also reads this flag and then enlarges the trust radius, even under a
  // rule other than Monotone.
  bar->barMuUpdateDue = 1;
  // Slacks and multipliers have just changed, so a factorization made with the old ones no longer
  // matches.
  bar->barFactorCurrent = 0;
}
