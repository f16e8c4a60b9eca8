// Augmented system of the active-set method over the sparse symmetric
// indefinite layer.
#include "activeset/as_aug_system.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "activeset/activeset_state.h"
#include "activeset/as_linsolver.h"
#include "core/alloc.h"
#include "core/debug_files.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "core/threading.h"
#include "linalg/qr_solver.h"
#include "linalg/solver_kit.h"
#include "linalg/sparse_products.h"
#include "linalg/symindef_solver.h"

namespace {

// Writes the augmented matrix as coordinate triplets, factorises it and solves with it, in that
// order. The triplets, the solver and the status all live in ActiveSetState, so each step relies
// on what the one before it left there. When the factor comes out singular, the factor step calls
// the form step again with a raised regularisation count. Under the dense QR option forming
// returns at once and factorising fills the qr fields instead.
bool denseQr(const UM_context* ctx) { return solverKitTraits(ctx->eff.linsolver).denseQr != 0; }

double regularisation(UM_context* ctx) {
  const ActiveSetState* as = ctx->as;
  return activeSetRegularisation(ctx, AS_SYSTEM_AUG, as->augRegCount, as->augRegNow);
}

}  // namespace

void slqpFactorJac(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int mW = as->numWorkingRows;
  if (mW == 0) {
    as->qrRank = 0;
    return;
  }
  // The fill must come first because entries are added below, so duplicates sum. Each working row
  // becomes a column of length n: with n = 5, variable 3 of row 2 lands at index 1 * 5 + 2 = 7.
  std::fill(as->qrMat, as->qrMat + static_cast<size_t>(n) * mW, 0.0);
  for (nnzint k = 0; k < as->wJacNnz; ++k)
    as->qrMat[static_cast<size_t>(as->wJacRows[k] - 1) * n + (as->wJacVars[k] - 1)] += as->wJacVals[k];
  // Tightens with the current errors and is capped at 1e-8; a larger error of 1e-3 gives 1e-11.
  as->qrRankTol = std::min(1e-8 * std::max(ctx->absFeasError, ctx->run.absOptError), 1e-8);
  int rank = 0;
  QRfactor(ctx, n, mW, as->qrMat, as->qrQ, n, as->qrRankTol, as->qrPivots, as->qrPivotPos, as->qrTau, &rank,
           as->qrWork, as->qrWorkLen);
  as->qrRank = rank;
}

namespace {

// Analysis and factorisation of the formed matrix; the layer status.
int analyseAndFactor(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  as->augFactorStatus = activeSetAnalyseAndFactor(ctx, AS_SYSTEM_AUG, as->augNnz, as->augIrn, as->augJcn, as->augVals,
                                                  &as->numAugAnalyses, &as->numAugFactors);
  return as->augFactorStatus;
}

}  // namespace

void slqpAUGform(UM_context* ctx, int continuousOnly, int n, int /*reserved*/, int mW, nnzint* nnzOut) {
  if (denseQr(ctx)) return;
  ActiveSetState* as = ctx->as;
  const double delta = regularisation(ctx);
  // Continuous-only form: integer and binary variables drop out, the others
  // are renumbered past them.
  const bool contOnly =
      continuousOnly == 1 && as->misqpMode != 0 && ctx->pre_numBinVars + ctx->pre_numIntVars > 0;
  // skipped[j] counts the integer and binary variables up to j, so subtracting it closes the gaps:
  // if only variable 2 of 3 is integer, variable 3 becomes 2. pre_numContVars has to equal n -
  // skipped[n], or the variable and row blocks no longer meet.
  std::vector<int32_t> skipped;
  int nBlock = n;
  if (contOnly) {
    skipped.assign(static_cast<size_t>(n) + 1, 0);
    for (int j = 1; j <= n; ++j) {
      const int32_t t = ctx->pre_xTypes[j - 1];
      skipped[j] = skipped[j - 1] + ((t == 1 || t == 2) ? 1 : 0);
    }
    nBlock = ctx->pre_numContVars;
  }
  nnzint k = 0;
  for (int j = 1; j <= nBlock; ++j) {
    as->augIrn[k] = j;
    as->augJcn[k] = j;
    as->augVals[k] = 1.0;
    ++k;
  }
  for (nnzint e = 0; e < as->wJacNnz; ++e) {
    int32_t var = as->wJacVars[e];
    if (contOnly) {
      const int32_t t = ctx->pre_xTypes[var - 1];
      if (t == 1 || t == 2) continue;
      var -= skipped[var];
    }
    as->augIrn[k] = var;
    as->augJcn[k] = nBlock + as->wJacRows[e];
    as->augVals[k] = as->wJacVals[e];
    ++k;
  }
  // Written even when delta is zero, so the entry count does not depend on the regularisation.
  for (int r = 1; r <= mW; ++r) {
    as->augIrn[k] = nBlock + r;
    as->augJcn[k] = nBlock + r;
    as->augVals[k] = -delta;
    ++k;
  }
  as->augNnz = k;
  if (nnzOut != nullptr) *nnzOut = k;
}

void slqpAUGfactor(UM_context* ctx, int continuousOnly) {
  if (denseQr(ctx)) {
    slqpFactorJac(ctx);
    return;
  }
  ActiveSetState* as = ctx->as;
  bool retried = false;
  // Runs at most twice; a negative status returns without a retry.
  for (;;) {
    const int status = analyseAndFactor(ctx);
    const bool singular = status >= 0 && activeSetFactorSingular(ctx->as->augSolver);
    if (!singular || as->augRegCount >= 3 || retried) return;
    retried = true;
    ++as->augRegCount;
    // Raised only around the re-form, where regularisation() reads it; augRegCount stays raised
    // for later forms.
    as->augRegNow = 1;
    SymIndefSolver* solver = as->augSolver;
    activeSetSummLine(ctx, "*** Singular AUG matrix: pivot = %e, regularize_aug = %d\n", solver->control.pivotTol,
             as->augRegCount);
    slqpAUGform(ctx, continuousOnly, ctx->pre_n, 0, as->numWorkingRows, nullptr);
    as->augRegNow = 0;
  }
}

void slqpAUGsolve(UM_context* ctx, double* v, int maxRefine) {
  ActiveSetState* as = ctx->as;
  activeSetSolveRefined(ctx, as->augSolver, as->sysDim, as->augNnz, as->augVals, as->augIrn, as->augJcn, v,
                        maxRefine);
}
