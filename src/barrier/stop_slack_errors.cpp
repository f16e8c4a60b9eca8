// Errors of an interior-point iterate with slack components: the choice of
// multiplier estimate, the bound-multiplier correction and the optimality
// error of the presolved problem.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "linalg/measures.h"
#include "linalg/qr_solver.h"
#include "linalg/solver_kit.h"
#include "linalg/vector_kernels.h"
#include "barrier/aug_system.h"
#include "barrier/barrier_rules.h"
#include "barrier/barrier_state.h"
#include "barrier/barrier_stoptest.h"
#include "barrier/cones.h"
#include "barrier/mode_switch.h"

namespace {

// r := g - J^T y over the whole primal vector; the slack entries of the
// barrier gradient hold -mu, so those of r are the products y s - mu.
void dualResidual(const UM_context* ctx, const BarrierState* bar, const double* y, double* r) {
  for (int i = 0; i < ctx->barNumPrimal; ++i) r[i] = bar->barObjGrad[i];
  for (nnzint k = 0; k < bar->barNnzJ; ++k) r[bar->barJacVarIdx[k]] -= bar->barJacVals[k] * y[bar->barJacRowIdx[k]];
}

// Least-squares multipliers for the gradient from the factored system,
// sign-repaired or blended with the primal values mu/s.
void leastSquaresEstimate(UM_context* ctx, BarrierState* bar, double* y) {
  const BarrierDims dims = barrierDims(ctx, bar);
  if (solverKitTraits(ctx->eff.linsolver).denseQr) {
    // The QR solve overwrites its right-hand side.
    std::vector<double> rhs(bar->barObjGrad, bar->barObjGrad + dims.P);
    QRleastSquaresSolve(ctx, dims.P, dims.S, bar->barJacRank, bar->barJacDense, dims.P, bar->barQrPivot, bar->barQrTau,
                        bar->barQrWork, bar->barQrWorkLen, rhs.data(), y);
  } else {
    std::vector<double> d(dims.P), zero(dims.S, 0.0);
    barrierAUGsolveWithOwnWork(ctx, d.data(), y, bar->barObjGrad, zero.data(), 3);
  }
  if (barLambdaMaxViol(ctx, y) < 1e-5) {
    replaceNegByZero(ctx, y);
  } else {
    std::vector<double> blended(dims.S);
    barLambdaPrimalToLS(ctx, bar->mu, bar->barFracToBoundary, ctx->barX + bar->barNumX, y, blended.data(), 0);
    std::copy(blended.begin(), blended.end(), y);
  }
}

// Raises each bound multiplier towards the value that zeroes its variable's
// dual residual. y and r are corrected in place.
void correctBoundMultipliers(UM_context* ctx, BarrierState* bar, double* y, double* r) {
  const BarrierDims dims = barrierDims(ctx, bar);
  const double mu = bar->mu;
  for (int k = 0; k < dims.nBnd; ++k) {
    const int zi = dims.S - dims.nBnd + k, si = dims.P - dims.nBnd + k;
    const int j = bar->barBoundVar[k];
    const bool lower = bar->barBoundIsLower[k] != 0;
    const double s = ctx->barX[si];
    const double z = y[zi];
    // The bound row enters r_j as -z (lower) or +z (upper).
    const double r0 = lower ? r[j] + z : r[j] - z;
    const double t = lower ? r0 : -r0;
    if (!(t > z)) continue;
    const double cand = mu / s > t ? t : (t + mu) / (1.0 + s);
    if (!(cand > z)) continue;
    y[zi] = cand;
    r[j] = lower ? r0 - cand : r0 + cand;
    r[si] = cand * s - mu;
  }
}

// |lam| times the distance to the bound lam belongs to, for one item.
double itemGap(int kind, double v, double lo, double up, double lam) {
  return std::fabs(lam) * std::fabs(itemBoundDistance(kind, v, lo, up, lam));
}

// The summed complementarity of the presolved problem: on an LP or a convex
// problem the duality gap, by which the objective may still lie above the
// optimum. The largest product alone says nothing of it when thousands of
// items each hold a little.
double compSum(const UM_context* ctx, const double* lam) {
  double sum = 0.0;
  for (int i = 0; i < ctx->pre_m; ++i)
    sum += itemGap(ctx->pre_cBndTypes[i], ctx->pre_c[i], ctx->pre_cLoBnds[i], ctx->pre_cUpBnds[i], lam[i]);
  for (int j = 0; j < ctx->pre_n; ++j)
    sum += itemGap(ctx->pre_xBndTypes[j], ctx->barX[j], ctx->pre_xLoBnds[j], ctx->pre_xUpBnds[j], lam[ctx->pre_m + j]);
  return sum;
}

// Optimality error of the presolved problem for the presolved multipliers
// lam (adjusted in place by the bound absorption).
struct UserErrors {
  double dual = 0.0;
  double comp = 0.0;
  double gap = 0.0;  // summed complementarity, not part of opt()
  double opt() const { return std::max(dual, comp); }
};

UserErrors userErrors(UM_context* ctx, const double* grad, double* lam) {
  UserErrors e;
  // The cone terms of the dual error come from the iterate; so must the
  // multipliers of the cone rows, whichever estimate is tried.
  SOConeRowMultipliers(ctx, lam);
  std::vector<double> work(static_cast<size_t>(std::max(ctx->pre_n, 1)));
  getOpterr(ctx, 0, ctx->pre_n, ctx->pre_m, ctx->pre_nnzJ, lam, ctx->pre_jac, ctx->pre_jacIndexVars,
            ctx->pre_jacIndexCons, grad, ctx->pre_cBndTypes, ctx->pre_cLoBnds, ctx->pre_cUpBnds, ctx->pre_xBndTypes,
            ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->barX, ctx->pre_c, work.data(), &e.dual, &e.comp);
  if (ctx->bar->socTotalDim > 0) updateSOConeCompErr(ctx, &e.comp);
  e.gap = compSum(ctx, lam);
  return e;
}

// Interior-point multipliers y as multipliers of the presolved problem.
void toPresolved(UM_context* ctx, BarrierState* bar, const double* y, double* lam) {
  barrierLambdaTransformToPre(ctx, y, lam, bar->barRowIsUpper, ctx->pre_xLoBnds, ctx->pre_xUpBnds, bar->barRowOfCon,
                              bar->barZWork, ctx->pre_xBndTypes);
  if (bar->barPenaltyOn) {
    const int len = ctx->pre_m + ctx->pre_n;
    for (int i = 0; i < len; ++i) lam[i] /= bar->barPiObj;
  }
}

}  // namespace

void barrierStopSlackErrors(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  const BarrierDims dims = barrierDims(ctx, bar);
  const int nPre = ctx->pre_m + ctx->pre_n;
  const bool restoration = bar->barSwitchMode == 3;

  // Objective gradient of the presolved problem, with the complementarity
  // penalty on both members of every pair.
  std::vector<double> gradOwn;
  const double* grad = ctx->pre_objGrad;
  if (ctx->pre_numCompCons > 0) {
    gradOwn.assign(ctx->pre_objGrad, ctx->pre_objGrad + ctx->pre_n);
    const double w = bar->inFeasibilityPhase ? 1.0 : bar->mpecPi;
    for (int k = 0; k < ctx->pre_numCompCons; ++k) {
      const int a = ctx->pre_indexComps1[k], b = ctx->pre_indexComps2[k];
      gradOwn[a] += w * ctx->barX[b];
      gradOwn[b] += w * ctx->barX[a];
    }
    grad = gradOwn.data();
  }

  // The two estimates: the iterate's own multipliers when no fresh estimate
  // is due or no factor is at hand.
  const bool keepIterate = ((bar->barNumIneqSlacks == 0 || bar->barDirectStep) && !bar->barRecomputeMultipliers) ||
                           (!bar->barFactorCurrent && !bar->barCGFirstIterOnly) ||
                           (ctx->run.barLowMemLinsys && !bar->barLowMemForm);
  // Without a fresh estimate both are the iterate's multipliers, which
  // nothing below changes: no copy of them is held.
  std::vector<double> cur(dims.S), lsOwn;
  const double* ls = bar->barLambda;
  if (keepIterate) {
    std::copy(bar->barLambda, bar->barLambda + dims.S, cur.begin());
  } else {
    std::copy(bar->barLSDuals, bar->barLSDuals + dims.S, cur.begin());
    lsOwn.resize(dims.S);
    leastSquaresEstimate(ctx, bar, lsOwn.data());
    ls = lsOwn.data();
  }

  std::vector<double> r(dims.P);
  if (restoration) {
    dualResidual(ctx, bar, ls, r.data());
    double e = maxAbs(dims.nX, r.data());
    e = std::max(e, maxAbs(bar->barNumIneq, r.data() + dims.nX));
    e = std::max(e, maxAbs(bar->barNumBndSlacks, r.data() + (dims.P - bar->barNumBndSlacks)));
    bar->barRestDualErr = e;
    bar->barRestPrimErr = bar->barPrimErr;
  }

  dualResidual(ctx, bar, cur.data(), r.data());
  bar->barDualFeasErr = maxAbs(dims.nX, r.data());
  bar->barCompErr = getBarCompErr(ctx, ctx->barX, cur.data(), r.data(), bar->mu);

  const bool directOnLpQp = bar->barDirectStep && (ctx->pclass.isLP || ctx->pclass.isQP);
  if (bar->barNumBndSlacks > 0 && bar->socTotalDim == 0 && !directOnLpQp) {
    correctBoundMultipliers(ctx, bar, cur.data(), r.data());
    bar->barDualFeasErr = maxAbs(dims.nX, r.data());
    bar->barCompErr = getBarCompErr(ctx, ctx->barX, cur.data(), r.data(), bar->mu);
  }
  std::vector<double>().swap(r);

  // Errors of the problem as presolved, for each candidate; the smallest
  // wins and is kept for the next test.
  std::vector<double> best(nPre);
  toPresolved(ctx, bar, cur.data(), best.data());
  std::vector<double>().swap(cur);
  UserErrors chosen = userErrors(ctx, grad, best.data());
  if (!restoration) {
    // A candidate is adjusted where it lies; the stored estimates it may lie
    // in are overwritten with the winner below.
    auto consider = [&](double* cand) {
      const UserErrors e = userErrors(ctx, grad, cand);
      if (e.opt() < chosen.opt()) {
        chosen = e;
        std::copy(cand, cand + nPre, best.begin());
      }
    };
    if (bar->barNumIneqSlacks > 0 && !bar->barDirectStep) {
      std::vector<double> cand(nPre);
      toPresolved(ctx, bar, ls, cand.data());
      consider(cand.data());
    }
    if (ctx->stats.numIters == 0) {
      checkLambdaSign(ctx, ctx->pre_m, ctx->pre_cBndTypes, ctx->pre_cLoBnds, ctx->pre_cUpBnds, ctx->pre_c, ctx->pre_n,
                      ctx->pre_xBndTypes, ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->barX, ctx->pre_lambda);
      consider(ctx->pre_lambda);
    } else if (bar->barPrevEstimate != nullptr) {
      consider(bar->barPrevEstimate);
    }
  }
  std::copy(best.begin(), best.end(), ctx->pre_lambda);
  if (bar->barPrevEstimate == nullptr) ulm_malloc_double(ctx, &bar->barPrevEstimate, static_cast<uint64_t>(nPre));
  std::copy(best.begin(), best.end(), bar->barPrevEstimate);

  ctx->run.absOptError = chosen.opt();
  bar->dualFeasErr = restoration ? bar->barRestDualErr : chosen.dual;
  bar->compErr = restoration ? bar->barRestPrimErr : chosen.comp;
  bar->compSum = chosen.gap;
  bar->barDualErr = std::max(bar->barDualFeasErr, bar->barCompErr);
}
