// Automatic option values. The rules run in a fixed order and a later rule
// sees what an earlier one chose; every automatic value leaves with a
// concrete one on every path.
#include "driver/auto_options.h"

#include "model/model_store.h"
#include "core/print.h"
#include "linalg/solver_kit.h"

namespace {

// Problem-size limits of the linear-solver choice (presolved variables plus
// constraints) and of the QP sub-problem algorithm (presolved variables).
constexpr int kSmallNodeSystem = 2000;
constexpr int kSmallSystem = 5000;
constexpr int kSmallQpVars = 2000;

int defaultAlgorithm(const UM_context* ctx) { return ctx->eff_hessopt == 4 || ctx->eff_hessopt == 5 ? 2 : 1; }

int numL2Cones(const UM_context* ctx) { return ctx->model != nullptr ? ctx->model->numCones : 0; }

}  // namespace

void determineAutoOptions(UM_context* ctx, int /*unused*/, int* algorithm, int* murule, int* initpt,
                          int* penaltyrule, int* penaltycons, int* maxit, int* linsolver, int* switchrule,
                          int* actQpalg, int* linesearch, int* xtolIters, double* initmu, int* maxcorrectors,
                          int* directinterval, double* slackboundpush) {
  // "Internal" (1) is not a solver either: it is resolved like automatic.
  const bool anyAuto = *algorithm == 0 || *murule == 0 || *initpt == 0 || *penaltyrule == 0 || *penaltycons == -1 ||
                       *maxit == 0 || solverKitTraits(*linsolver).autoLabel != nullptr || *switchrule == -1 ||
                       *actQpalg == 0 || *linesearch == 0 || *xtolIters == 0 || *initmu <= 0.0 || *maxcorrectors < 0 ||
                       *directinterval < 0 || *slackboundpush <= 0.0 || ctx->eff_blasoption == -1 ||
                       ctx->eff_bar_linsys == -1 || ctx->eff_restarts < 0 || ctx->eff_ncvx_qcqp_init < 0;
  if (!anyAuto) return;

  const bool mipNode = ctx->isMipNodeSubproblem != 0;
  const bool ineqPresent = ctx->pre_numIneqCons + ctx->pre_numVarBnds > 0;
  const bool lpOrQp = ctx->isLP != 0 || ctx->isQP != 0;
  const bool convex = ctx->convexity == 1;
  const bool unconstrained = ctx->isUnconstrained != 0;
  const bool bndConstrained = ctx->isBndConstrained != 0;
  const int defaultAlg = defaultAlgorithm(ctx);
  const bool feasibleEmphasis = ctx->eff_bar_feasible == 2 || ctx->eff_bar_feasible == 3;

  if (ctx->eff_blasoption == -1) ctx->eff_blasoption = 1;
  if (numL2Cones(ctx) > 0 && *algorithm == 0) *algorithm = 1;
  if (*xtolIters == 0) *xtolIters = ctx->isMip != 0 ? 1 : 3;

  // Iteration limit and switching rule.
  if (mipNode) {
    if (*maxit == 0) *maxit = 3000;
    if (*algorithm == 0) *algorithm = 1;
    if (*switchrule == -1) {
      if (unconstrained || *penaltycons > 1)
        *switchrule = 0;
      else
        *switchrule = ctx->isMipRootSubproblem != 0 ? 2 : 3;
    }
  } else {
    if (*maxit == 0) *maxit = 10000;
    if (*switchrule == -1) {
      const bool noSwitching = unconstrained || !ineqPresent || bndConstrained ||
                               (ctx->eqOverdetermined != 0 && *penaltycons == -1) || feasibleEmphasis ||
                               *penaltycons == 2 || *penaltycons == 3;
      *switchrule = noSwitching ? 0 : 2;
    }
  }

  if (convex) {
    if (*algorithm == 0) *algorithm = defaultAlg;
    if (*algorithm == 1) {
      if (*initpt == 0) *initpt = lpOrQp && ineqPresent ? 1 : 3;
      if (*murule == 0) *murule = 4;
      if (*directinterval < 0 && lpOrQp) *directinterval = 0;
      if (*maxcorrectors < 0 && ineqPresent) *maxcorrectors = 5;
    }
  }

  if (bndConstrained) {
    if (*algorithm == 0) *algorithm = defaultAlg;
    if (*algorithm == 1 && *maxcorrectors < 0 && ineqPresent) *maxcorrectors = 5;
  }

  // The first problem class that applies.
  if (lpOrQp) {
    if (*algorithm == 0) *algorithm = defaultAlg;
    if (*algorithm == 1 || *algorithm == 2) {
      if (*murule == 0) *murule = *algorithm == 1 ? 4 : 1;
      if (*initpt == 0) *initpt = *algorithm == 1 && ineqPresent && convex ? 1 : 3;
      if (*algorithm == 1 && ctx->isQpSubproblem == 0 && *maxcorrectors < 0 && ineqPresent) *maxcorrectors = 5;
    }
  } else if (ctx->isQCQP != 0) {
    if (*algorithm == 0) *algorithm = defaultAlg;
    if (*algorithm == 1 && *maxcorrectors < 0 && ineqPresent) *maxcorrectors = 5;
  } else if (ctx->isMPEC != 0) {
    if (*algorithm == 0) *algorithm = defaultAlg;
    if (*algorithm == 1 || *algorithm == 2) {
      if (*murule == 0) *murule = *algorithm == 1 ? 4 : 1;
      if (*initpt == 0) *initpt = 3;
    }
  }

  // Numeric defaults.
  if (*initmu <= 0.0) *initmu = 0.1;
  if (*slackboundpush <= 0.0) *slackboundpush = 0.1;
  if (*directinterval < 0) *directinterval = 10;
  if (ctx->eff_bar_linsys == -1) ctx->eff_bar_linsys = 1;
  if (ctx->eff_restarts < 0) ctx->eff_restarts = (mipNode && ctx->isMipRootSubproblem == 0) || convex ? 0 : 2;
  if (ctx->eff_ncvx_qcqp_init < 0) ctx->eff_ncvx_qcqp_init = 0;

  if (*algorithm == 0) *algorithm = defaultAlg;
  // No early return here: the corrector count, the linear solver and the
  // line search below may still be automatic.

  if (*algorithm == 1 || *algorithm == 2) {
    if (*murule == 0) *murule = *algorithm == 1 ? 4 : 1;
    if (*initpt == 0) *initpt = 3;
    if (*penaltyrule == 0) *penaltyrule = 2;
    if (*penaltycons == -1) {
      if (*switchrule == 2 || *switchrule == 3)
        *penaltycons = 0;
      else
        *penaltycons = feasibleEmphasis || ctx->eqOverdetermined != 0 ? 2 : 0;
    }
  }

  if (*maxcorrectors < 0 || ctx->bar_maxcorrectors < 0) {
    const bool noCorrectors = *murule == 1 || *murule == 2 || *murule == 6 || *murule == 7;
    if (ctx->bar_maxcorrectors < 0 && noCorrectors)
      *maxcorrectors = 0;
    else if (*maxcorrectors < 0)
      *maxcorrectors = 1;
  }

  if (ctx->linsolverCallback != nullptr && *algorithm != 1 && *algorithm != 2) {
    ulm_printf(ctx, "WARNING: linear solver callback option not yet available for this algorithm choice.\n");
    ulm_printf(ctx, "         Using internal linear solver.\n");
  }

  if (solverKitTraits(*linsolver).autoLabel != nullptr) {
    const int size = ctx->pre_n + ctx->pre_m;
    if (*algorithm == 1) {
      if (mipNode && size < kSmallNodeSystem)
        *linsolver = SOLVER_KIT_MA27;
      else
        *linsolver = size < kSmallSystem ? SOLVER_KIT_HYBRID : SOLVER_KIT_MA57;
    } else if (*algorithm == 2 || *algorithm == 3 || *algorithm == 4) {
      *linsolver = SOLVER_KIT_MA27;
    } else {
      *linsolver = SOLVER_KIT_MA57;
    }
  }

  if (*actQpalg == 0) {
    if (ctx->eff_hessopt == 6)
      *actQpalg = ctx->pre_n < kSmallQpVars ? 3 : 2;
    else if (ctx->eff_hessopt == 2)
      *actQpalg = ctx->pre_n < kSmallQpVars ? 3 : 1;
    else
      *actQpalg = 1;
  }

  if (*linesearch == 0) *linesearch = unconstrained || bndConstrained ? 2 : 1;
}

void printAutoOptions(UM_context* ctx, int algorithm, int murule, int initpt, int penaltyrule, int penaltycons,
                      int /*maxit*/, int linsolver, int switchrule, int actQpalg, int linesearch, int /*xtolIters*/) {
  if (ctx->quietSubsolve == 1 || ctx->outlev < 4) return;
  const bool interior = algorithm == 1 || algorithm == 2;
  const bool activeSet = algorithm == 3 || algorithm == 4;
  if (ctx->algorithm == 0) ulm_printf(ctx, "Ulmora changing algorithm from AUTO to %d.\n", algorithm);
  if (activeSet && ctx->act_qpalg == 0) ulm_printf(ctx, "Ulmora changing act_qpalg from AUTO to %d.\n", actQpalg);
  if (ctx->blasoption == -1)
    ulm_printf(ctx, "Ulmora changing blasoption from AUTO to %d.\n", ctx->eff_blasoption);
  if (interior) {
    if (ctx->bar_initpt == 0) ulm_printf(ctx, "Ulmora changing bar_initpt from AUTO to %d.\n", initpt);
    if (ctx->bar_murule == 0) ulm_printf(ctx, "Ulmora changing bar_murule from AUTO to %d.\n", murule);
    if (ctx->bar_penaltycons == -1)
      ulm_printf(ctx, "Ulmora changing bar_penaltycons from AUTO to %d.\n", penaltycons);
    if (ctx->bar_penaltyrule == 0)
      ulm_printf(ctx, "Ulmora changing bar_penaltyrule from AUTO to %d.\n", penaltyrule);
    if (ctx->bar_switchrule == -1)
      ulm_printf(ctx, "Ulmora changing bar_switchrule from AUTO to %d.\n", switchrule);
  }
  if (ctx->hessopt == 0) ulm_printf(ctx, "Ulmora changing hessopt from AUTO to %d.\n", ctx->eff_hessopt);
  if (ctx->honorbnds == -1) ulm_printf(ctx, "Ulmora changing honorbnds from AUTO to %d.\n", ctx->eff_honorbnds);
  if (ctx->linesearch == 0) ulm_printf(ctx, "Ulmora changing linesearch from AUTO to %d.\n", linesearch);
  if (const char* label = solverKitTraits(ctx->linsolver).autoLabel)
    ulm_printf(ctx, "Ulmora changing linsolver from %s to %d.\n", label, linsolver);
}
