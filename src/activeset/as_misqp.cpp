// Mixed-integer SQP routines and the null-space projection.
#include "activeset/as_misqp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/option_values.h"
#include "core/print.h"
#include "core/request_codes.h"
#include "core/run_totals.h"
#include "linalg/measures.h"
#include "linalg/qr_solver.h"
#include "linalg/solver_kit.h"
#include "presolve/presolve.h"
#include "activeset/activeset_state.h"
#include "activeset/as_aug_system.h"

// Supports SQP iterations on models with integer variables and projects vectors onto the null
// space of the working rows. The best point and the trust radii live in the active-set state that
// ctx->as points to, where later steps pick them up. The progress line prints the objective and
// step norms found there, so it has to run after they are stored. l1proj needs factors computed
// beforehand, in the form that belongs to the current linear solver.
int misqpCheckVars(UM_context* /*ctx*/, int apply, int count, const int32_t* types, const double* lo,
                   const double* up, double* x) {
  int marked = 0;
  for (int j = 0; j < count; ++j) {
    double v = x[j];
    bool mark = false;
    if (v < lo[j]) {
      mark = true;
      v = lo[j];
    } else if (v > up[j]) {
      mark = true;
      v = up[j];
    }
    if (types[j] == 1 || types[j] == 2) {
      const double fl = std::floor(v);
      const double ce = std::ceil(v);
      if (v != fl && v != ce) {
        mark = true;
        double target;
        // A tie fails the strict test and goes down: 2.5 in [0, 4] becomes 2. In [2.2, 2.8] the
        // floor 2 lies below the box, so the target is 3, which the check below rejects; the value
        // stays 2.5 but still counts as marked.
        if (ce - v < v - fl)
          target = ce > up[j] ? fl : ce;
        else
          target = fl < lo[j] ? ce : fl;
        // No integer inside the box: keep the clipped value.
        if (target >= lo[j] && target <= up[j]) v = target;
      }
    }
    if (mark) ++marked;
    if (apply) x[j] = v;
  }
  return marked;
}

void misqpCheckIncumbent(UM_context* ctx, const double* x, const double* c, double obj) {
  ActiveSetState* as = ctx->as;
  const double tol = std::min(ctx->run.feasErrorScale * ctx->feastol, ctx->feastolabs);
  double varErr = 0.0, conErr = 0.0;
  const double err = getFeaserr(ctx, ctx->n, ctx->m, x, ctx->xLoBnds, ctx->xUpBnds, c, ctx->cLoBnds, ctx->cUpBnds,
                                &varErr, &conErr);
  const bool feasible = isFeasible(ctx, ctx->n, ctx->m, x, ctx->xLoBnds, ctx->xUpBnds, err, tol, c, ctx->cLoBnds,
                                   ctx->cUpBnds) != 0;
  // The comparison is strict in both directions, so a point that only equals the best objective
  // does not replace the earlier one.
  const bool maximise = ctx->modelHdr.objGoal == 1;
  const bool better = maximise ? obj > as->misqpBestObj : obj < as->misqpBestObj;
  if (feasible && better) {
    as->misqpBestObj = obj;
    std::copy(x, x + ctx->n, as->misqpBestX);
    if (ctx->m > 0) std::copy(c, c + ctx->m, as->misqpBestC);
    storeBestSolution(ctx, x, ctx->lambda, c, ctx->objGrad, ctx->jac, err, ctx->run.absOptError, obj);
  }
  // Runs on each call, improved or not. An infinite or DBL_MAX-sized value means that no point has
  // been recorded yet, and nothing is published.
  if (std::isfinite(as->misqpBestObj) && std::fabs(as->misqpBestObj) < DBL_MAX) {
    UmMipTotals mip;
    mip.incumbentExists = 1;
    mip.incumbentObj = as->misqpBestObj;
    ulm_store_mip_totals(ctx, mip);
    if (ctx->mipIncumbentX != nullptr) std::copy(as->misqpBestX, as->misqpBestX + ctx->n, ctx->mipIncumbentX);
  }
}

double misqpGetNormdI(UM_context* ctx, const double* d) {
  double r = 0.0;
  if (ctx->pre_xTypes == nullptr) return r;
  for (int j = 0; j < ctx->pre_n; ++j)
    if (ctx->pre_xTypes[j] == 1 || ctx->pre_xTypes[j] == 2) r = std::max(r, std::fabs(d[j]));
  return r;
}

int misqpRescaleB(UM_context* ctx, int n, double* B, double gradNorm, double* factorOut) {
  *factorOut = 1.0;
  const int h = ctx->eff.hessopt;
  if ((h != opt::hessopt::Bfgs && h != opt::hessopt::Sr1) || n <= 0) return 0;
  // Computed in 64 bits because n(n+1) passes the int range at about n = 46341.
  const int64_t len = static_cast<int64_t>(n) * (n + 1) / 2;
  double m = 0.0;
  for (int64_t k = 0; k < len; ++k) m = std::max(m, std::fabs(B[k]));
  const double t = gradNorm / n;
  // Passing this test makes m positive and the factor less than 1, so B can only shrink. With n =
  // 4, gradNorm = 2 and max|B| = 10, t is 0.5 and each entry is multiplied by 0.05. The negated
  // form also returns 0 when t is NaN.
  if (!(m > t && t > 1e-8)) return 0;
  const double f = t / m;
  for (int64_t k = 0; k < len; ++k) B[k] *= f;
  *factorOut = f;
  return 1;
}

void misqpRestart(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const double rootN = std::sqrt(static_cast<double>(ctx->pre_n));
  // With pre_n = 9 and ctx->delta = 0.5 the radius is 1.5 and the integer radius 1. The root
  // cancels in the LP radius, which becomes lpRadiusFactor * 0.5; pre_n must be positive for that
  // division.
  const double delta = rootN * ctx->delta;
  as->trustRadius = delta;
  as->intTrustRadius = std::floor(delta);
  as->savedIntTrustRadius = std::floor(delta);
  as->lpTrustRadius = as->lpRadiusFactor * delta / rootN;
}

void misqpPrintIter(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  if (ctx->mip_outlevel == 0 || !as->stepAccepted) return;
  // A non-positive interval leaves only the other occasions.
  const int interval = ctx->mip_outinterval;
  const bool onInterval = interval > 0 && ctx->stats.numIters % interval == 0;
  // Off the interval a line still appears for a feasible point and at the end of the run.
  if (!onInterval && !ctx->curPointFeasible && ctx->requestCode != ULM_REQ_FINISHED) return;
  ulm_printf(ctx, "%8u  %8u  %10.2e  %9.2e", static_cast<unsigned>(ctx->stats.numIters),
             static_cast<unsigned>(ctx->stats.numFCevals), presolveObjPreToApp(ctx, as->reportObj), ctx->absFeasError);
  if (ctx->mipResult.incumbentExists)
    ulm_printf(ctx, "  %10.2e", ctx->mipResult.incumbentObj);
  else
    ulm_printf(ctx, "            ");
  if (ctx->stats.numIters < 1)
    ulm_printf(ctx, "\n");
  else
    ulm_printf(ctx, " %9.1e %9.1e\n", as->stepNorm, as->intStepNormInf);
}

void l1proj(UM_context* ctx, int nProj, int nTotal, const double* v, double* out) {
  ActiveSetState* as = ctx->as;
  if (solverKitTraits(ctx->eff.linsolver).denseQr) {
    // Without working rows the null space is the whole space, so v is its own projection.
    if (as->numWorkingRows == 0) {
      std::copy(v, v + nProj, out);
      return;
    }
    QRprojection(ctx, nProj, as->numWorkingRows, as->qrRank, as->qrMat, as->qrQ, nProj, as->qrPivotPos, as->qrTau,
                 as->qrWork, as->qrWorkLen, v, out);
    return;
  }
  // The solve works in place, so it gets a copy and v stays intact. Only the leading nProj entries
  // of the solution form the projection.
  std::vector<double> rhs(static_cast<size_t>(std::max(nTotal, nProj)), 0.0);
  std::copy(v, v + nProj, rhs.begin());
  slqpAUGsolve(ctx, rhs.data(), 0);
  std::copy(rhs.begin(), rhs.begin() + nProj, out);
}
