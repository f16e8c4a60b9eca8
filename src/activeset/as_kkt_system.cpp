// KKT system of the active-set method over the linear-solver layer.
#include "activeset/as_kkt_system.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "activeset/activeset_state.h"
#include "activeset/as_aug_system.h"
#include "activeset/as_linsolver.h"
#include "core/debug_files.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "core/threading.h"
#include "linalg/solver_kit.h"
#include "linalg/symindef_solver.h"

namespace {

bool denseQr(const UM_context* ctx) { return solverKitTraits(ctx->eff.linsolver).denseQr != 0; }

double regularisation(UM_context* ctx) {
  const ActiveSetState* as = ctx->as;
  return activeSetRegularisation(ctx, AS_SYSTEM_KKT, as->kktRegCount, as->kktRegNow);
}

int analyseAndFactor(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  as->kktFactorStatus = activeSetAnalyseAndFactor(ctx, AS_SYSTEM_KKT, as->kktNnz, as->kktIrn, as->kktJcn, as->kktVals,
                                                  &as->numKktAnalyses, &as->numKktFactors);
  return as->kktFactorStatus;
}

}  // namespace

void slqpKKTform(UM_context* ctx, int hessianOnly, int zeroBased, double sigma) {
  ActiveSetState* as = ctx->as;
  const double delta = regularisation(ctx);
  as->kktNnzH = 0;
  if (denseQr(ctx)) {
    as->kktNnz = 0;
    return;
  }
  const int n = ctx->pre_n;
  const int base = zeroBased ? 0 : 1;
  nnzint k = 0;
  for (nnzint e = 0; e < ctx->pre_nnzH; ++e) {
    const int32_t i = ctx->pre_hessIndexVars1[e];
    const int32_t j = ctx->pre_hessIndexVars2[e];
    as->kktIrn[k] = std::min(i, j) + base;
    as->kktJcn[k] = std::max(i, j) + base;
    as->kktVals[k] = i == j ? ctx->pre_hess[e] + sigma : ctx->pre_hess[e];
    ++k;
  }
  // A variable without a Hessian diagonal still gets sigma there.
  if ((ctx->eff.hessopt == opt::hessopt::Exact || ctx->eff.hessopt == opt::hessopt::GaussNewton) &&
      as->kktNoDiag != nullptr)
    for (int j = 0; j < n; ++j)
      if (as->kktNoDiag[j] != 0) {
        as->kktIrn[k] = j + base;
        as->kktJcn[k] = j + base;
        as->kktVals[k] = sigma;
        ++k;
      }
  as->kktNnzH = k;
  if (hessianOnly == 0) {
    for (nnzint e = 0; e < as->wJacNnz; ++e) {
      as->kktIrn[k] = as->wJacVars[e];
      as->kktJcn[k] = n + as->wJacRows[e];
      as->kktVals[k] = as->wJacVals[e];
      ++k;
    }
    for (int r = 1; r <= as->numWorkingRows; ++r) {
      as->kktIrn[k] = n + r;
      as->kktJcn[k] = n + r;
      as->kktVals[k] = -delta;
      ++k;
    }
  }
  as->kktNnz = k;
}

void slqpKKTfactor(UM_context* ctx) {
  if (denseQr(ctx)) {
    slqpFactorJac(ctx);
    return;
  }
  ActiveSetState* as = ctx->as;
  bool retried = false;
  for (;;) {
    const int status = analyseAndFactor(ctx);
    const bool singular = status >= 0 && activeSetFactorSingular(as->kktSolver);
    // Only singular matrices in a row count towards regularising from the
    // start: a call whose matrix factorises as formed ends the run.
    if (!retried && status >= 0 && !singular) as->kktRegCount = 0;
    if (!singular || as->kktRegCount >= 3 || retried) break;
    retried = true;
    ++as->kktRegCount;
    as->kktRegNow = 1;
    activeSetSummLine(ctx, "*** Singular KKT matrix: pivot = %e, regularize_kkt = %d\n", as->kktSolver->control.pivotTol,
             as->kktRegCount);
    slqpKKTform(ctx, 0, 0, as->eqpShift);
    as->kktRegNow = 0;
  }
  as->kktNegEig = activeSetNegEig(as->kktSolver);
}

void slqpKKTsolve(UM_context* ctx, double* v, int maxRefine) {
  ActiveSetState* as = ctx->as;
  activeSetSolveRefined(ctx, as->kktSolver, as->sysDim, as->kktNnz, as->kktVals, as->kktIrn, as->kktJcn, v,
                        maxRefine);
}
