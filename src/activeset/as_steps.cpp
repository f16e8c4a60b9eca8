// Normal, Cauchy, second-order-correction and total steps.
#include "activeset/as_steps.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/option_values.h"
#include "core/timers.h"
#include "linalg/qr_solver.h"
#include "linalg/solver_kit.h"
#include "linalg/vector_kernels.h"
#include "activeset/activeset_state.h"
#include "activeset/as_aug_system.h"
#include "activeset/as_eval.h"
#include "activeset/as_kkt_system.h"
#include "activeset/as_linesearch.h"
#include "activeset/as_merit.h"

namespace {

// Picks which factor of the working matrix the solves below use: the dense QR fields, or the
// augmented system through slqpAUGsolve.
bool denseQr(const UM_context* ctx) { return solverKitTraits(ctx->eff.linsolver).denseQr != 0; }

// Working-row right-hand side at row values c and point x: -c_i for the
// working rows in position order, then lo - x or x - up for the working
// bounds in variable order.
void workingRhs(UM_context* ctx, const double* c, const double* x, double* b) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  int rows = 0;
  for (int r = 0; r < as->asNumRows; ++r) {
    if (as->workRowPos[r] == 0) continue;
    // Positions are 1-based, with 0 for a row outside the working set, hence the shift by one.
    b[as->workRowPos[r] - 1] = -c[r];
    ++rows;
  }
  // Bounds follow directly after the rows, so working rows plus nonzero boundStatus entries must
  // fit in the caller's b, which is sized by numWorkingRows.
  int k = rows;
  for (int j = 0; j < n; ++j) {
    const int32_t s = as->boundStatus[j];
    // The upper entry is the negated distance: at x = 3 and up = 5 it is -2 for a step of +2,
    // which fits a working row with coefficient -1.
    if (s < 0)
      b[k++] = ctx->pre_xLoBnds[j] - x[j];
    else if (s > 0)
      b[k++] = x[j] - ctx->pre_xUpBnds[j];
  }
}

// Largest s <= 1 with lo <= x + s d <= up.
double ratioToBounds(const UM_context* ctx, const double* x, const double* d) {
  double s = 1.0;
  for (int j = 0; j < ctx->pre_n; ++j) {
    // Zero components are skipped, so nothing divides by zero. With x = 1, up = 2 and d = 4 the
    // ratio is 0.25; it turns negative when x already lies beyond the bound that d points to.
    if (d[j] > 0.0)
      s = std::min(s, (ctx->pre_xUpBnds[j] - x[j]) / d[j]);
    else if (d[j] < 0.0)
      s = std::min(s, (ctx->pre_xLoBnds[j] - x[j]) / d[j]);
  }
  return s;
}

}  // namespace

void slqpWorkingMinNorm(UM_context* ctx, const double* b, double* x) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int mW = as->numWorkingRows;
  std::fill(x, x + n, 0.0);
  if (mW == 0) return;
  if (denseQr(ctx)) {
    QRminNormSolve(ctx, n, mW, as->qrRank, as->qrMat, as->qrQ, n, as->qrPivotPos, as->qrTau, as->qrWork,
                   as->qrWorkLen, b, x);
    return;
  }
  // Zeros in the first n rows and b below them make the solution the least-norm one. The factor
  // must already match the current working set, and sysDim must be at least n + mW.
  std::vector<double> rhs(static_cast<size_t>(as->sysDim), 0.0);
  std::copy(b, b + mW, rhs.begin() + n);
  slqpAUGsolve(ctx, rhs.data(), 0);
  std::copy(rhs.begin(), rhs.begin() + n, x);
}

void slqpNormalStep(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  double* dN = as->normalStep;
  std::vector<double> b(static_cast<size_t>(std::max(1, as->numWorkingRows)), 0.0);
  workingRhs(ctx, as->asC, as->asX, b.data());
  slqpWorkingMinNorm(ctx, b.data(), dN);
  double len = norm2(n, dN);
  as->normalStepNorm = len;
  // With an allowed length of 2 and a norm of 5, s is 0.4 and the stored norm becomes 2. The test
  // on len avoids dividing by zero when the working constraints are already met.
  const double s = len > 0.0 ? std::min(1.0, as->lpRadiusFactor * as->trustRadius / len) : 1.0;
  if (s < 1.0) {
    for (int j = 0; j < n; ++j) dN[j] *= s;
    as->normalStepNorm = norm2(n, dN);
  }
  if (as->vertexMode == 1) {
    const double t = ratioToBounds(ctx, as->asX, dN);
    // A negative t means asX is already outside a bound; scaling by it would reverse the step, so
    // dN is left as it is.
    if (t >= 0.0 && t < 1.0) {
      for (int j = 0; j < n; ++j) dN[j] *= t;
      as->normalStepNorm = norm2(n, dN);
    }
  }
}

int slqpCauchyStep(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const double nu = ctx->penaltyParam;
  int result = 0;
  if (ctx->pclass.isUnconstrained && as->qpStepMode == 0) {
    as->cauchyAlpha = 0.0;
    as->lpModel0 = 0.0;
    as->cauchyModel = 0.0;
  } else if (as->vertexMode == 1) {
    // The step is zero in vertex mode, so the model keeps its starting value, the penalty on the
    // current infeasibility.
    as->cauchyAlpha = 0.0;
    as->lpModel0 = nu * as->feasL1;
    as->cauchyModel = as->lpModel0;
  } else {
    as->lpModel0 = nu * as->feasL1;
    as->cauchyBacktrack = 0.1;
    const bool timed = ctx->debug == opt::debug::Problem && ctx->timers != nullptr;
    if (timed) startTimer(ctx->timers, 22);
    std::vector<double> hd(static_cast<size_t>(n)), cd(static_cast<size_t>(std::max(1, as->asNumRows)));
    const int numEq = ctx->pclass.pre_numEqCons;
    // This branch evaluates the model at the full LP step and leaves cauchyAlpha alone, so the
    // scaling at the end uses the value set before the call.
    if (as->parametricLp && as->parametricState == 1 && as->parametricContinue) {
      double viol = 0.0;
      result = quadl1(ctx, n, as->asNumRows, as->asJacNnz, ctx->pre_nnzH, nu, as->lpSol, as->asGrad, ctx->pre_hess,
                      ctx->pre_hessIndexVars1, nullptr, ctx->pre_hessIndexVars2, as->asJacVal, as->asJacRow,
                      as->asJacCol, as->asC, &as->lpModelLp, &as->cauchyModel, numEq, as->asNumIneqRows, hd.data(),
                      cd.data(), &viol);
    } else if (as->qpStepMode == 1 && ctx->eff.algorithm == opt::algorithm::Sqp && as->qpStepTaken == 1) {
      as->cauchyAlpha = 1.0;
    } else {
      std::vector<double> work(static_cast<size_t>(std::max(n, as->asNumRows))), dWork(static_cast<size_t>(n));
      result = slqpLSmodelBacktrack(ctx, n, as->asNumRows, ctx->pre_nnzH, as->asJacNnz, nu, as->lpModel0,
                                    as->cauchyBacktrack, as->cauchyMaxAlpha, as->lpSol, as->asGrad, ctx->pre_hess,
                                    ctx->pre_hessIndexVars1, nullptr, ctx->pre_hessIndexVars2, as->asJacVal,
                                    as->asJacRow, as->asJacCol, as->asC, nullptr, numEq, as->asNumIneqRows,
                                    &as->cauchyAlpha, &as->cauchyModel, work.data(), dWork.data(), 1);
    }
    if (timed) stopTimer(ctx->timers, 22);
  }
  // Runs even when result reports a failure, so callers must check the return value before using
  // the step.
  for (int j = 0; j < n; ++j) as->cauchyStep[j] = as->cauchyAlpha * as->lpSol[j];
  as->cauchyStepNormInf = as->cauchyAlpha * as->lpStepNormInf;
  return result != 0 ? 1 : 0;
}

int slqpSOCstep(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int mW = as->numWorkingRows;
  const double* xT = as->trialX;
  double* s = as->socStep;
  std::fill(s, s + n, 0.0);
  std::vector<double> b(static_cast<size_t>(std::max(1, mW)), 0.0);
  // Residuals are those of the trial point, while no branch below evaluates a new Jacobian.
  workingRhs(ctx, as->trialC, xT, b.data());

  // Dense QR is excluded because this branch works by re-forming and refactoring the augmented
  // system.
  const bool intVars = as->misqpMode == 1 && ctx->pre_numIntVars + ctx->pre_numBinVars > 0 &&
                       ctx->pre_xTypes != nullptr && !denseQr(ctx);
  if (intVars) {
    // The correction moves only the continuous variables.
    nnzint nnz = 0;
    const int nc = ctx->pre_numContVars;
    slqpAUGform(ctx, 1, n, 0, mW, &nnz);
    // The continuous-only system has nc + mW rows: factor and solve at that
    // size (the full size overran rhs).
    as->sysDim = nc + mW;
    slqpAUGfactor(ctx, 1);
    std::vector<double> rhs(static_cast<size_t>(nc + mW), 0.0);
    // The first nc entries belong to the continuous variables, so the constraint part starts at nc
    // rather than n.
    std::copy(b.begin(), b.begin() + mW, rhs.begin() + nc);
    slqpAUGsolve(ctx, rhs.data(), 0);
    int k = 0;
    // The solution is packed: types 0, 1, 0 give s = rhs[0], 0, rhs[1]. The number of zero types
    // must equal pre_numContVars, or k would run into the multiplier part.
    for (int j = 0; j < n; ++j) s[j] = ctx->pre_xTypes[j] == 0 ? rhs[k++] : 0.0;
    // The factor and sysDim are shared state, so the full system is rebuilt here for later solves
    // that expect n + mW rows.
    slqpAUGform(ctx, 0, n, 0, mW, &nnz);
    as->sysDim = n + mW;
    slqpAUGfactor(ctx, 0);
  } else if (denseQr(ctx)) {
    slqpWorkingMinNorm(ctx, b.data(), s);
  } else if (as->qpStepTaken && as->eqpStepDone) {
    // If the product fails, s is still the zero step from the initial fill.
    std::vector<double> hv(static_cast<size_t>(n));
    if (slqpComputeHv(ctx, EVALHV, n, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexVars1, nullptr,
                      ctx->pre_hessIndexVars2, as->asX, as->asLambda, as->eqpStep, hv.data()) != 0)
      return 1;
    std::vector<double> rhs(static_cast<size_t>(as->sysDim), 0.0);
    // Unlike the zeros of the minimum-norm solve, these rows carry the quadratic model's gradient
    // terms, so the correction answers to the objective as well as to the working constraints.
    for (int j = 0; j < n; ++j) rhs[j] = -(hv[j] + as->eqpGrad[j]);
    std::copy(b.begin(), b.begin() + mW, rhs.begin() + n);
    slqpKKTsolve(ctx, rhs.data(), 0);
    std::copy(rhs.begin(), rhs.begin() + n, s);
  } else {
    slqpWorkingMinNorm(ctx, b.data(), s);
  }
  // One common factor keeps the direction of s. The clamp at zero holds f in [0, 1], so a single
  // variable at its bound and pushed outward (x = up = 5, s = 0.1) cancels the whole correction.
  double f = 1.0;
  for (int j = 0; j < n; ++j) {
    if (s[j] > 0.0)
      f = std::min(f, std::max(0.0, (ctx->pre_xUpBnds[j] - xT[j]) / s[j]));
    else if (s[j] < 0.0)
      f = std::min(f, std::max(0.0, (ctx->pre_xLoBnds[j] - xT[j]) / s[j]));
  }
  for (int j = 0; j < n; ++j) s[j] *= f;
  return 0;
}

void slqpTotalStep(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const double a = as->eqpAlpha;
  double* d = as->totalStep;
  if (as->vertexMode == 1) {
    // The Cauchy step is left out, and no clipping to the bounds happens here.
    for (int j = 0; j < n; ++j) d[j] = a * (as->eqpStep[j] + as->normalStep[j]);
    return;
  }
  const double* x = as->asX;
  const double* dC = as->cauchyStep;
  for (int j = 0; j < n; ++j) {
    // Each component is clipped by itself, so the direction may bend. With x = 1, dC = 2, bounds 0
    // and 4 and a scaled segment of 3, t is 1 and d is 3, which lands on the upper bound.
    const double t = std::min(a * as->eqpSegment[j], ctx->pre_xUpBnds[j] - x[j] - dC[j]);
    d[j] = dC[j] + std::max(t, ctx->pre_xLoBnds[j] - x[j] - dC[j]);
  }
}
