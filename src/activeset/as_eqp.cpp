// EQP step, its truncation to the bounds and its model search.
#include "activeset/as_eqp.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/option_values.h"
#include "core/print.h"
#include "core/timers.h"
#include "linalg/projected_cg.h"
#include "linalg/qr_solver.h"
#include "linalg/solver_kit.h"
#include "linalg/vector_kernels.h"
#include "activeset/activeset_state.h"
#include "activeset/as_aug_system.h"
#include "activeset/as_eval.h"
#include "activeset/as_kkt_system.h"
#include "activeset/as_linesearch.h"

namespace {

// Computes a step on the current working set, either from a shifted KKT factorisation or by
// projected CG inside a radius, and converts the working-row multipliers to the active-set layout.
// Truncation then finds how much of eqpSegment, started from the Cauchy point, fits within the
// inactive bounds, and the line search picks its method from that fraction, so truncation has to
// run first. The CG path projects with the factors of the augmented system or the dense QR, which
// must already match the working set. Results pass between the stages through ActiveSetState.
bool denseQr(const UM_context* ctx) { return solverKitTraits(ctx->eff.linsolver).denseQr != 0; }

// The projection of the CG: v = P r with r = v + A_W^T y.
struct Projector {
  UM_context* ctx;
  int n, mW;
  std::vector<double> rhs, Av, ATy, rowNorm;

  // Sizes and row norms are taken once, so a projector is valid only while the working set and its
  // Jacobian stay unchanged.
  explicit Projector(UM_context* c) : ctx(c), n(c->pre_n), mW(c->as->numWorkingRows) {
    ActiveSetState* as = ctx->as;
    rhs.assign(static_cast<size_t>(n + mW), 0.0);
    Av.assign(static_cast<size_t>(mW), 0.0);
    ATy.assign(static_cast<size_t>(n), 0.0);
    rowNorm.assign(static_cast<size_t>(mW), 0.0);
    for (nnzint k = 0; k < as->wJacNnz; ++k) rowNorm[as->wJacRows[k] - 1] += as->wJacVals[k] * as->wJacVals[k];
    for (double& v : rowNorm) v = std::sqrt(v);
  }

  // The product goes into the shared buffer Av, which the next call overwrites; omega() uses it
  // too.
  void multA(const double* v) {
    ActiveSetState* as = ctx->as;
    std::fill(Av.begin(), Av.end(), 0.0);
    for (nnzint k = 0; k < as->wJacNnz; ++k) Av[as->wJacRows[k] - 1] += as->wJacVals[k] * v[as->wJacVars[k] - 1];
  }
  void multAT(const double* y) {
    ActiveSetState* as = ctx->as;
    std::fill(ATy.begin(), ATy.end(), 0.0);
    for (nnzint k = 0; k < as->wJacNnz; ++k) ATy[as->wJacVars[k] - 1] += as->wJacVals[k] * y[as->wJacRows[k] - 1];
  }
  // max_i |(A s)_i| / ||a_i|| over ||s||.
  double omega(const double* s) {
    const double len = std::sqrt(dot(n, s, s));
    if (len == 0.0) return 0.0;
    multA(s);
    double w = 0.0;
    // A row of nearly zero norm is divided by 1e-16 instead, which avoids a division by zero and
    // makes a nonzero product on it count as a large error.
    for (int i = 0; i < mW; ++i)
      w = std::max(w, std::fabs(Av[i]) / (rowNorm[i] <= kProjectionZeroRow ? 1e-16 : rowNorm[i]));
    return w / len;
  }

  void apply(const double* r, double* s, double* y) {
    ActiveSetState* as = ctx->as;
    // Without working rows the projection is the identity, and y is left untouched.
    if (mW == 0) {
      std::copy(r, r + n, s);
      return;
    }
    if (denseQr(ctx)) {
      QRprojection(ctx, n, mW, as->qrRank, as->qrMat, as->qrQ, n, as->qrPivotPos, as->qrTau, as->qrWork,
                   as->qrWorkLen, r, s);
      return;
    }
    // Solves K (s, y) = (r, 0). The first block gives s + A^T y = r and the second, when delta is
    // zero, A s = 0, so s is the part of r in the null space of the working rows.
    std::fill(rhs.begin(), rhs.end(), 0.0);
    std::copy(r, r + n, rhs.begin());
    slqpAUGsolve(ctx, rhs.data(), 0);
    std::copy(rhs.begin(), rhs.begin() + n, s);
    std::copy(rhs.begin() + n, rhs.end(), y);
    // One correction solve on the residual of the unregularised system: delta is left out of the
    // second block, so refinement pushes A s towards zero even if K was factorised with a shift. r
    // is read again here, so s must not share its storage.
    const auto refine = [&] {
      multAT(y);
      multA(s);
      for (int j = 0; j < n; ++j) rhs[j] = r[j] - s[j] - ATy[j];
      for (int i = 0; i < mW; ++i) rhs[n + i] = -Av[i];
      slqpAUGsolve(ctx, rhs.data(), 0);
      for (int j = 0; j < n; ++j) s[j] += rhs[j];
      for (int i = 0; i < mW; ++i) y[i] += rhs[n + i];
    };
    const auto residual = [&] { return omega(s); };
    if (!refineProjection(n, r, s, residual, refine)) as->augIllConditioned = 1;
  }
};

bool solveTimeUp(const UM_context* ctx) {
  // Without timers no limit is ever reported.
  if (ctx->timers == nullptr) return false;
  return cpuTimeReached(ctx->timers, ULM_CT_SOLVE, ctx->maxtimecpu) ||
         static_cast<double>(getElapsedTime(ctx->timers, ULM_WT_SOLVE)) >= ctx->maxtime_real;
}

// Active-set multipliers from the working-row multipliers y.
void workingToActiveSet(UM_context* ctx, const double* y) {
  // Expands y to one multiplier per constraint row, then one per variable, with the sign flipped
  // and zero for whatever is not in the working set.
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int R = as->asNumRows;
  const double tol = ctx->opttol;
  double* lam = as->asLambdaWork;
  int rows = 0;
  for (int r = 0; r < R; ++r) {
    const int32_t pos = as->workRowPos[r];
    if (pos != 0) ++rows;
    double l = pos != 0 ? -y[pos - 1] : 0.0;
    // Equality rows keep either sign. An inequality multiplier below -tol is set to zero, while a
    // slightly negative one within tol is kept.
    if (r >= ctx->pclass.pre_numEqCons && l < -tol) l = 0.0;
    lam[r] = l;
  }
  // Bound multipliers follow the constraint rows in y, in variable order. With 2 working rows and
  // active bounds on variables 3 and 5, they are y[2] and y[3], so k must advance for each nonzero
  // status.
  int k = rows;
  for (int j = 0; j < n; ++j) {
    const int32_t s = as->boundStatus[j];
    double l = 0.0;
    if (s != 0) {
      l = -y[k++];
      // Statuses 2 and -2 are exempt from the sign rule.
      if (l < -tol && s != 2 && s != -2) l = 0.0;
    }
    lam[R + j] = l;
  }
}

// The active set's side of the projected-CG iteration.
struct EqpCgOps {
  UM_context* ctx;
  ActiveSetState* as;
  Projector& P;
  int n;
  double* r;
  double* v;
  double* y;

  int hessianTimes(const double* w, double* Hw) {
    return slqpComputeHv(ctx, EVALHV, n, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexVars1, nullptr,
                         ctx->pre_hessIndexVars2, as->asX, as->asLambda, w, Hw);
  }
  // Replaces the residual by its projection, so the next update starts from a vector already in
  // the null space. The copy waits until apply() is done because refinement still reads r.
  void project() {
    P.apply(r, v, y);
    std::copy(v, v + n, r);
  }
  void inaccurate() { as->augIllConditioned = 1; }
  void startResidual(double) {}
  double stopTolerance(double rho) { return ctx->cg_stoptol * std::sqrt(rho); }
  void negativeCurvature() {}
  void negativeDiscriminant() {}
  bool stopAfterStep() { return false; }
  bool timeUp() { return solveTimeUp(ctx); }
};

}  // namespace

int slqpProjectedCG(UM_context* ctx, double radiusSq, const double* g, double* x, double* y, int* status,
                    int* count) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  Projector P(ctx);
  // Null-space dimension when the working rows are independent. With n = 10 and 4 rows, d = 6 and
  // the limit is 12; a cg_maxit of 8 lowers it to 7.
  const int d = n - P.mW;
  const int limit = ctx->cg_maxit < 1 ? 2 * d : std::min(2 * d, ctx->cg_maxit - 1);
  std::vector<double> r(static_cast<size_t>(n)), v(static_cast<size_t>(n)), x1(static_cast<size_t>(n), 0.0);
  *count = 0;
  *status = kCgRunning;
  std::fill(x, x + n, 0.0);
  std::fill(y, y + P.mW, 0.0);
  for (int j = 0; j < n; ++j) r[j] = -g[j];
  P.apply(r.data(), v.data(), y);
  EqpCgOps ops{ctx, as, P, n, r.data(), v.data(), y};
  const ProjectedCgParams params{n, d, limit, radiusSq, true, true};
  return projectedCgIterate(ops, params, r.data(), v.data(), x, x1.data(), &as->cgRho, &as->cgRhoPrev, status, count);
}

int EQPsolve(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int mW = as->numWorkingRows;
  as->eqpSkipped = 0;
  std::vector<double> y(static_cast<size_t>(std::max(1, mW)), 0.0);
  if (as->qpStepTaken) {
    as->eqpStatus = kCgNotRun;
    double sigma = 0.0;
    bool accepted = false;
    // Tries no shift first, then growing ones. A last shift of 1e-3 gives 0, 4e-4, 3.2e-3 and so
    // on by factors of 8; without a usable last shift it is 0, 1e-4, 1e-2 and on by factors of
    // 100.
    for (int k = 0; k < 6; ++k) {
      if (k == 1)
        sigma = as->eqpLastShift > 1e-15 ? std::max(0.4 * as->eqpLastShift, 1e-15) : 1e-4;
      else if (k >= 2)
        sigma *= as->eqpLastShift > 1e-15 ? 8.0 : 100.0;
      as->eqpShift = sigma;
      slqpKKTform(ctx, 0, 0, sigma);
      slqpKKTfactor(ctx);
      // More negative eigenvalues than working rows means the shifted Hessian still has negative
      // curvature along the working set, so a larger shift is needed.
      if (as->kktNegEig <= mW) {
        accepted = true;
        break;
      }
    }
    as->eqpLastShift = sigma;
    // Returns success with eqpStep, the multipliers and the solve count not updated; eqpSkipped is
    // what tells the caller.
    if (!accepted) {
      as->eqpSkipped = 1;
      return 0;
    }
    std::vector<double> rhs(static_cast<size_t>(as->sysDim), 0.0);
    for (int j = 0; j < n; ++j) rhs[j] = -as->eqpGrad[j];
    // Outside this mode the constraint part stays zero and the step keeps the working-row values
    // to first order. Here it aims at the constraints and bounds themselves, in the row order
    // workingToActiveSet() reads.
    if (as->vertexMode == 1) {
      int rows = 0;
      for (int r = 0; r < as->asNumRows; ++r)
        if (as->workRowPos[r] != 0) {
          rhs[n + as->workRowPos[r] - 1] = -as->asC[r];
          ++rows;
        }
      int k = n + rows;
      for (int j = 0; j < n; ++j) {
        if (as->boundStatus[j] < 0)
          rhs[k++] = ctx->pre_xLoBnds[j] - as->asX[j];
        else if (as->boundStatus[j] > 0)
          rhs[k++] = as->asX[j] - ctx->pre_xUpBnds[j];
      }
    }
    slqpKKTsolve(ctx, rhs.data(), 0);
    std::copy(rhs.begin(), rhs.begin() + n, as->eqpStep);
    std::copy(rhs.begin() + n, rhs.begin() + n + mW, y.begin());
    std::copy(y.begin(), y.begin() + mW, as->eqpWorkLambda);
  } else {
    int status = 0, count = 0;
    const int rc = slqpProjectedCG(ctx, as->eqpRadius * as->eqpRadius, as->eqpGrad, as->eqpStep, y.data(), &status,
                                   &count);
    as->eqpStatus = status;
    as->eqpCGIters = count;
    as->lastCgIters = count;
    // A negative result is reported as the time limit; a positive one also stops the step but
    // leaves returnCode alone.
    if (rc < 0) {
      ctx->returnCode = ctx->curPointFeasible ? UM_RC_TIME_LIMIT_FEAS : UM_RC_TIME_LIMIT_INFEAS;
      return 1;
    }
    if (rc > 0) return 1;
  }
  as->numEqpSolves += 1;
  as->eqpStepNorm = std::sqrt(dot(n, as->eqpStep, as->eqpStep));
  workingToActiveSet(ctx, y.data());
  return 0;
}

void EQPtruncateStep(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  double tau = 1.0;
  if (as->eqpStepDone) {
    const double tol = as->asFeasTol;
    for (int j = 0; j < ctx->pre_n; ++j) {
      const double s = as->eqpSegment[j];
      // Active bounds do not limit the step, and a zero component would divide by zero.
      if (as->boundStatus[j] != 0 || s == 0.0) continue;
      const double base = as->asX[j] + as->cauchyStep[j];
      const double up = ctx->pre_xUpBnds[j], lo = ctx->pre_xLoBnds[j];
      // With base 1, bound 2 and s = 4 the overshoot is 3, so tau falls to 1/4. Overshoot within
      // tol is accepted, and the inner max keeps tau from going negative when the base is already
      // outside.
      if (s > 0.0 && up - base - s < -tol) tau = std::min(tau, std::max(0.0, (up - base) / s));
      if (s < 0.0 && base + s - lo < -tol) tau = std::min(tau, std::max(0.0, (lo - base) / s));
    }
  }
  as->eqpTruncAlpha = tau;
}

int EQPlineSearch(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int R = as->asNumRows;
  as->cauchyBacktrack = 0.0;
  as->lsProjTrials = 0;
  const bool timed = ctx->debug == opt::debug::Problem && ctx->timers != nullptr;
  if (timed) startTimer(ctx->timers, 22);
  std::vector<double> w1(static_cast<size_t>(std::max(n, R))), w2(static_cast<size_t>(n)),
      w3(static_cast<size_t>(std::max(1, R)));
  int rc = 0;
  // An untruncated segment needs only backtracking; a truncated one goes to the projected search
  // unless eqpBacktrackOnly is set.
  if (as->eqpTruncAlpha >= 1.0 || as->eqpBacktrackOnly) {
    rc = slqpLSmodelBacktrack(ctx, n, R, ctx->pre_nnzH, as->asJacNnz, ctx->penaltyParam, as->cauchyModel, 0.0,
                              as->eqpScale, as->eqpSegment, as->asGrad, ctx->pre_hess, ctx->pre_hessIndexVars1, nullptr,
                              ctx->pre_hessIndexVars2, as->asJacVal, as->asJacRow, as->asJacCol, as->asC,
                              as->cauchyStep, ctx->pclass.pre_numEqCons, as->asNumIneqRows, &as->eqpAlpha,
                              &as->eqpModel, w1.data(), w2.data(), 0);
  } else {
    rc = slqpLSmodelProjected(ctx, ctx->penaltyParam, as->cauchyModel, 0.0, as->eqpScale, n, R, as->asJacNnz,
                              ctx->pre_nnzH, as->eqpSegment, as->asGrad, ctx->pre_hess, ctx->pre_hessIndexVars1,
                              nullptr, ctx->pre_hessIndexVars2, as->asJacVal, as->asJacRow, as->asJacCol, as->asC,
                              as->cauchyStep, &as->eqpAlpha, &as->eqpModel, w1.data(), w2.data(), w3.data());
  }
  if (timed) stopTimer(ctx->timers, 22);
  if (ctx->debug == opt::debug::Problem && as->cauchyModel < as->eqpModel)
    ulm_printf(ctx, "Bad EQP line search. qCauchy=%g, qd=%g\n", as->cauchyModel, as->eqpModel);
  return rc != 0 ? 1 : 0;
}
