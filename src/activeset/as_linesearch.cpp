// Model line searches of the active-set step.
#include "activeset/as_linesearch.h"

#include <algorithm>
#include <cmath>

#include "core/array_utils.h"
#include "core/option_values.h"
#include "linalg/sparse_products.h"
#include "linalg/vector_kernels.h"
#include "activeset/activeset_state.h"
#include "activeset/as_eval.h"
#include "activeset/as_merit.h"
#include "ulmora.h"

namespace {

// Finds step lengths for pieces of the active-set step by halving or doubling a trial length until
// the l1 model accepts it. slqpLSmodelBacktrack reduces the model to a parabola in alpha plus row
// terms, so its trials need no further Hessian product; slqpLSmodelProjected clips each trial to
// the variable bounds and therefore evaluates the whole model again through quadl1. Both leave the
// linear model value of the last trial in lpModelLp, and return 1 without writing their outputs
// when an evaluation fails. slqpLSalpha serves the merit search and keeps its trial history in the
// same state.
constexpr double kAlphaMin = 2e-16;

}  // namespace

int slqpLSmodelBacktrack(UM_context* ctx, int n, int numRows, nnzint nnzH, nnzint nnzA, double nu, double qBase,
                         double sigma, double alphaMax, const double* p, const double* g, const double* hess,
                         const int32_t* hessRows, const nnzint* hessRowStarts, const int32_t* hessCols,
                         const double* aVal, const int32_t* aRow, const int32_t* aCol, const double* c,
                         const double* dBase, int numEq, int numIneq, double* alphaOut, double* qOut, double* work,
                         double* dWork, int lpMode) {
  ActiveSetState* as = ctx->as;
  auto hv = [&](const double* v) {
    return slqpComputeHv(ctx, EVALHV, n, nnzH, hess, hessRows, hessRowStarts, hessCols, as->asX, as->asLambda, v,
                         work);
  };
  // The constant and slope depend on dBase, p and the Hessian, so every exit clears lsModelReady
  // to keep them out of a later call.
  if (!as->lsModelReady) {
    if (lpMode) {
      as->lsModelConst = 0.0;
      as->lsModelSlope = dot(n, p, g);
    } else {
      if (hv(dBase) != 0) {
        as->lsModelReady = 0;
        return 1;
      }
      // work holds H dBase only until hv(p) overwrites it, so the constant and the slope p'(g + H
      // dBase) are both taken first.
      as->lsModelConst = 0.5 * dot(n, dBase, work) + dot(n, g, dBase);
      double slope = 0.0;
      for (int i = 0; i < n; ++i) slope += p[i] * (g[i] + work[i]);
      as->lsModelSlope = slope;
    }
    as->lsModelReady = 1;
  }
  if (hv(p) != 0) {
    as->lsModelReady = 0;
    return 1;
  }
  as->lsModelCurv = 0.5 * dot(n, p, work);
  double* base = as->lsBaseRows;
  double* dir = as->lsDirRows;
  // Rows are linear in alpha: base is their value at the start of the segment and dir their change
  // per unit of alpha.
  if (numRows > 0) {
    if (lpMode) {
      std::copy(c, c + numRows, base);
    } else {
      multiplyAv(ctx, 1, n, numRows, nnzA, aVal, aRow, aCol, dBase, base);
      for (int i = 0; i < numRows; ++i) base[i] += c[i];
    }
    multiplyAv(ctx, 1, n, numRows, nnzA, aVal, aRow, aCol, p, dir);
  }

  bool first = true;
  // From alphaMax = 1 the halving tries 2^0 down to 2^-52, about 2.2e-16, so at most 53 trials. An
  // alphaMax already below the limit makes no trial and gives the zero step.
  for (double alpha = alphaMax; alpha >= kAlphaMin; alpha *= 0.5) {
    double I = 0.0;
    for (int i = 0; i < numEq; ++i) I += std::fabs(base[i] + alpha * dir[i]);
    for (int i = numEq; i < numEq + numIneq; ++i) I += std::max(0.0, -(base[i] + alpha * dir[i]));
    const double q = (as->lsModelCurv * alpha + as->lsModelSlope) * alpha + as->lsModelConst + nu * I;
    for (int i = 0; i < n; ++i) dWork[i] = (lpMode ? 0.0 : dBase[i]) + alpha * p[i];
    const double gd = dot(n, as->asGrad, dWork);
    as->lpModelLp = gd + nu * I;
    if (first && !lpMode) as->lsFirstLinModel = as->lpModelLp;
    first = false;
    // With qBase 10, sigma 0.1 and gd -4, q must be at most 9.6. When gd is not negative, q only
    // has to stay at or below qBase.
    if (q <= qBase - sigma * std::max(0.0, -gd)) {
      *alphaOut = alpha;
      *qOut = q;
      as->lsModelReady = 0;
      return 0;
    }
  }
  *alphaOut = 0.0;
  *qOut = qBase;
  as->lsModelReady = 0;
  return 0;
}

int slqpLSmodelProjected(UM_context* ctx, double nu, double qBase, double sigma, double alphaMax, int n,
                         int numRows, nnzint nnzA, nnzint nnzH, const double* p, const double* g, const double* hess,
                         const int32_t* hessRows, const nnzint* hessRowStarts, const int32_t* hessCols,
                         const double* aVal, const int32_t* aRow, const int32_t* aCol, const double* c,
                         const double* dBase, double* alphaOut, double* qOut, double* dWork, double* HdWork,
                         double* cdWork) {
  ActiveSetState* as = ctx->as;
  const double* x = as->asX;
  const double* lo = ctx->pre_xLoBnds;
  const double* up = ctx->pre_xUpBnds;
  const int mE = ctx->pclass.pre_numEqCons;
  const int mI = as->asNumIneqRows;
  as->lsProjTrials = 0;
  as->lsProjExpanding = 0;
  double q = 0.0;
  double s = 0.0;
  // One trial at alpha: the projected step, its model value and -asGrad'd.
  auto trial = [&](double alpha) {
    // The clip acts on the part added to dBase so that x + d stays within the bounds. With x 1,
    // dBase 0.5, upper bound 2 and alpha p 1, the added part becomes 0.5 and d is 1.
    for (int i = 0; i < n; ++i)
      dWork[i] = dBase[i] + std::min(std::max(alpha * p[i], lo[i] - x[i] - dBase[i]), up[i] - x[i] - dBase[i]);
    double lin = 0.0;
    if (quadl1(ctx, n, numRows, nnzA, nnzH, nu, dWork, g, hess, hessRows, hessRowStarts, hessCols, aVal, aRow, aCol,
               c, &lin, &q, mE, mI, HdWork, cdWork, &as->lsTrialInfeas) != 0)
      return false;
    as->lpModelLp = lin;
    ++as->lsProjTrials;
    s = -dot(n, as->asGrad, dWork);
    return true;
  };

  double alpha = alphaMax;
  if (!trial(alpha)) return 1;
  as->lsFirstLinModel = as->lpModelLp;
  if (q <= qBase - sigma * std::max(0.0, s) && as->eqpTruncAlpha < 1.0) {
    as->lsBestAlpha = alpha;
    as->lsBestModel = q;
    as->lsBestInfeas = as->lsTrialInfeas;
    as->lsProjExpanding = 1;
  }

  if (as->lsProjExpanding) {
    // Alpha doubles up to 1, for example 0.3, 0.6, 1. The first pass compares the accepted trial
    // with itself, so only alpha and the trial count can stop it there; the count allows 30 trials
    // in all.
    while (q <= as->lsBestModel && alpha < 1.0 && as->lsTrialInfeas <= std::max(1e-8, as->lsBestInfeas) &&
           as->lsProjTrials <= 29) {
      as->lsBestAlpha = alpha;
      as->lsBestModel = q;
      as->lsBestInfeas = as->lsTrialInfeas;
      alpha = std::max(std::min(2.0 * alpha, 1.0), 1e-8);
      if (!trial(alpha)) return 1;
    }
    // The loop may end on a trial that is still good (alpha reached 1 or the trials ran out) or on
    // one that got worse; the latter falls back to the recorded best.
    if (q <= as->lsBestModel && as->lsTrialInfeas <= std::max(1e-8, as->lsBestInfeas)) {
      *alphaOut = alpha;
      *qOut = q;
    } else {
      *alphaOut = as->lsBestAlpha;
      *qOut = as->lsBestModel;
      as->lsTrialInfeas = as->lsBestInfeas;
    }
    return 0;
  }

  // trial refreshes both q and s, so the required decrease shrinks or grows with the clipped step.
  while (q > qBase - sigma * std::max(0.0, s) && alpha >= kAlphaMin) {
    alpha *= 0.5;
    if (alpha < kAlphaMin) break;
    if (!trial(alpha)) return 1;
  }
  if (alpha < kAlphaMin) {
    *alphaOut = 0.0;
    *qOut = qBase;
  } else {
    *alphaOut = alpha;
    *qOut = q;
  }
  return 0;
}

// Must be called once per trial, in order, because the interpolation reads the previous trial from
// the state. ratioOut is written only on the first call.
void slqpLSalpha(UM_context* ctx, int lsRule, int kind, double radius, double stepLen, double merit0, double slope0,
                 double meritTrial, int32_t* trialCount, double* ratioOut, double* alpha) {
  ActiveSetState* as = ctx->as;
  *trialCount += 1;
  const double current = *alpha;
  if (*trialCount == 1) {
    // With radius 1 and stepLen 4 the factor is 0.25; with radius 3 it would be 0.75 and is held
    // at 0.5.
    const double factor = (kind == 1 && stepLen > 0.0) ? std::min(0.5, radius / stepLen) : 0.5;
    *ratioOut = factor;
    *alpha = factor * current;
  } else if (lsRule == opt::linesearch::Interpolate) {
    *alpha = cubicInterpAlpha(slope0, merit0, meritTrial, current, as->lsPrevMerit, as->lsPrevAlpha);
  } else {
    *alpha = 0.5 * current;
  }
  // The history shifts only after the interpolation has used the old values, and lsOlderAlpha must
  // take lsPrevAlpha before that is replaced.
  as->lsOlderAlpha = as->lsPrevAlpha;
  as->lsPrevAlpha = current;
  as->lsPrevMerit = meritTrial;
}
