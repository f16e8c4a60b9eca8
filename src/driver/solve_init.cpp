// Per-solve initialisation of a single solve.
#include "driver/solve_init.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "core/alloc.h"
#include "core/newpoint_csv.h"
#include "core/print.h"
#include "core/run_totals.h"
#include "core/timers.h"
#include "options/option_checks.h"
#include "options/option_copy.h"
#include "options/option_print.h"
#include "linalg/measures.h"
#include "model/model_store.h"
#include "eval/eval_layer.h"
#include "eval/scaling.h"
#include "presolve/presolve_shared.h"
#include "barrier/barrier_state.h"
#include "driver/auto_options.h"
#include "driver/continuous_solve.h"

// Prepares one solve before an algorithm iterates, with everything passing through the shared
// context. ulmInitialize clears the previous solve's state, copies the user's options into
// ctx->eff, lets the automatic choice fill them in, and then repairs combinations that do not fit
// the chosen algorithm or problem. With the options settled it fixes the honour-bounds values,
// sizes the quasi-Newton arrays and moves the start point in ctx->x. Steps that move x set
// run.x0EvalState to 0 when the stored values no longer belong to it; the solve loop reads that
// mark to decide what to evaluate again.
void zeroSolveStatistics(UM_context* ctx, bool keepStartEvals) {
  UmRunTotals zero;
  // Leaving these two totals unassigned is what keeps them: the record is stored as a whole below,
  // and the start-point evaluations have already been counted in the context.
  if (!keepStartEvals) {
    zero.numFCevals = 0;
    zero.numGAevals = 0;
  }
  zero.numIters = 0;
  zero.numHevals = 0;
  zero.numHVevals = 0;
  zero.numMinorIters = 0;
  zero.numCGiters = 0;
  zero.numLPIters = 0;
  zero.mipNumNodes = 0;
  zero.mipNumSolves = 0;
  ulm_store_run_totals(ctx, zero);
  ctx->numGNHevals = 0;
  ctx->blasCallCounts = 0;
  ctx->lapackCallCount = 0;
  ctx->avProductCount = 0;
  ctx->atvProductCount = 0;
  ctx->hvProductCount = 0;
  ctx->ataProductCount = 0;
  ctx->ataPatternCount = 0;
}

namespace {

constexpr int kInitTimer = ULM_WT_SETUP;

// Gates messages of nested solves, which would otherwise repeat in the log of the outer one.
bool quiet(const UM_context* ctx) { return ctx->quietSubsolve != 0; }

void resetSolveState(UM_context* ctx) {
  ctx->returnCode = 0;
  ctx->fstopvalReached = 0;
  ctx->run.inCrossover = 0;
  ctx->run.findiffErrorStop = 0;
  ctx->run.algorithmStarted = 0;
  // No optimality error has been measured yet. storeBestPoint passes this value on with the start
  // point, so it has to look worse than a real measurement.
  ctx->run.absOptError = DBL_MAX;
  ctx->run.optErrorScale = 1.0;
  // The function and gradient counts keep the start-point evaluations.
  zeroSolveStatistics(ctx, true);

  BarrierState* bar = barrierState(ctx);
  bar->solveConverged = 0;
  bar->barRerun = 0;
  bar->wasFeasible = 0;
  bar->prevPointFeasible = 0;
  bar->infeasStallCount = 0;
  bar->feasibleCount = 0;
  bar->infeasCount = 0;
  bar->ftolCount = 0;
  bar->ftolTinyCount = 0;
  bar->ftolFDCount = 0;
  bar->xtolCount = 0;
  bar->xtolFDCount = 0;
  // Starts at -1 and not 0 because it holds an iteration number, and 0 could be a real one.
  bar->stallCountedIter = -1;
  bar->barSwitchMode = 1;
  bar->lastEvalOk = 1;
  bar->preFeasError = DBL_MAX;
  // Counters that survive the re-runs of one solve start here.
  bar->itersSinceRestart = 0;
  bar->barMainModeIters = 0;
  bar->barRestorationIters = 0;
  bar->barNumRestorations = 0;
  bar->barRestartCount = 0;
  bar->barNumWatchdogs = 0;
  bar->barNumRefinements = 0;
  bar->barReinit = 0;
  bar->findiffErrEst = 0;
}

// The automatic choice and most repairs write to these copies, so the user's settings survive for
// the next solve. eff.hessopt and eff.honorbnds are not copied here; ulmInitialize works on with
// the values they already hold.
void copyEffectiveOptions(UM_context* ctx) {
  ctx->eff.algorithm = ctx->algorithm;
  // eff.blasoption is the BLAS set-up's, made before this copy.
  ctx->eff.act_qpalg = ctx->act_qpalg;
  ctx->eff.bar_initpt = ctx->bar_initpt;
  ctx->eff.bar_feasible = ctx->bar_feasible;
  ctx->eff.bar_murule = ctx->bar_murule;
  ctx->eff.bar_initmu = ctx->bar_initmu;
  ctx->eff.bar_penaltyrule = ctx->bar_penaltyrule;
  ctx->eff.bar_penaltycons = ctx->bar_penaltycons;
  // A penalty on constraints the presolved problem does not have is turned off, for example All
  // with pre_m = 0. settleHonorBounds later tests for None, so this has to be settled first.
  if ((ctx->bar_penaltycons == opt::bar_penaltycons::Equalities && ctx->pclass.pre_numEqCons == 0) ||
      (ctx->bar_penaltycons == opt::bar_penaltycons::All && ctx->pre_m == 0))
    ctx->eff.bar_penaltycons = opt::bar_penaltycons::None;
  ctx->eff.linesearch = ctx->linesearch;
  ctx->eff.bar_switchrule = ctx->bar_switchrule;
  ctx->eff.linsolver = ctx->linsolver;
  ctx->eff.bar_directinterval = ctx->bar_directinterval;
  ctx->eff.soc = ctx->soc;
  ctx->eff.maxit = ctx->maxit;
  ctx->eff.bar_maxcorrectors = ctx->bar_maxcorrectors;
  ctx->eff.bar_slackboundpush = ctx->bar_slackboundpush;
  ctx->eff.bar_linsys = ctx->bar_linsys;
  ctx->eff.restarts = ctx->restarts;
  ctx->eff.ncvx_qcqp_init = ctx->ncvx_qcqp_init;
  // penaltyParam is a working value that crossover may raise, so each solve seeds it again from
  // the option.
  ctx->penaltyParam = ctx->initpenalty;
}

// Must run after the automatic choice, since it tests the final algorithm and rule. It changes the
// effective copy alone, so the user's bar_murule is untouched.
void repairMuRule(UM_context* ctx) {
  if (ctx->eff.bar_murule == opt::bar_murule::Monotone) return;
  // Without inequalities or variable bounds in the presolved problem the other rules have nothing
  // to adapt to, so the switch is made without a message.
  if (ctx->pclass.pre_numIneqCons + ctx->pclass.pre_numVarBnds == 0) {
    ctx->eff.bar_murule = opt::bar_murule::Monotone;
  } else if (ctx->eff.algorithm == opt::algorithm::Cg && ctx->eff.bar_murule > opt::bar_murule::Adaptive) {
    if (!quiet(ctx)) {
      ulm_printf(ctx, "WARNING: Option bar_murule=%d not valid for Interior/CG algorithm.\n", ctx->eff.bar_murule);
      ulm_printf(ctx, "         Switching to bar_murule=%d.\n", opt::bar_murule::Monotone);
    }
    ctx->eff.bar_murule = opt::bar_murule::Monotone;
  }
}

// Both tests look at the effective value, and the first one resets it to Auto. A constrained model
// solved with another algorithm therefore gets one warning, not two. The number printed is the
// user's setting.
void repairLinesearch(UM_context* ctx) {
  if (ctx->eff.linesearch != opt::linesearch::Weakwolfe) return;
  if (!ctx->pclass.isUnconstrained) {
    ulm_printf(ctx, "WARNING:  The weak Wolfe linesearch option is currently only available for\n");
    ulm_printf(ctx, "          unconstrained models. Changing 'linesearch' from %d to AUTO.\n", ctx->linesearch);
    ctx->eff.linesearch = opt::linesearch::Auto;
  }
  if (ctx->eff.linesearch == opt::linesearch::Weakwolfe && ctx->eff.algorithm != opt::algorithm::Direct) {
    ulm_printf(ctx, "WARNING:  The weak Wolfe linesearch option is currently only available for\n");
    ulm_printf(ctx, "          the Interior/Direct algorithm. Changing 'linesearch' from %d to AUTO.\n",
               ctx->linesearch);
    ctx->eff.linesearch = opt::linesearch::Auto;
  }
}

// Auto is resolved first, to Soc when the model has cones and the algorithm is Direct and to None
// otherwise. The check after it then sees a concrete value.
void repairConicEnable(UM_context* ctx) {
  const bool hasCones = ctx->model != nullptr && ctx->model->numCones > 0;
  // The option itself changes: a later solve sees the repaired value.
  if (ctx->bar_conic_enable == opt::bar_conic_enable::Auto)
    ulmStoreIntOption(ctx, ULM_ROW_bar_conic_enable,
                      (hasCones && ctx->eff.algorithm == opt::algorithm::Direct) ? opt::bar_conic_enable::Soc
                                                                                 : opt::bar_conic_enable::None);
  // Auto has become None for the other algorithms by now, so this warning concerns a Soc value
  // that was already stored in the option.
  if (ctx->bar_conic_enable == opt::bar_conic_enable::Soc && ctx->eff.algorithm != opt::algorithm::Direct) {
    if (!quiet(ctx))
      ulm_printf(ctx,
                 "WARNING: Option bar_conic_enable=1 not valid for algorithm=%d.\n"
                 "         Switching to bar_conic_enable=0.\n",
                 ctx->eff.algorithm);
    ulmStoreIntOption(ctx, ULM_ROW_bar_conic_enable, opt::bar_conic_enable::None);
  }
}

// Overwrites every per-variable value, including those set explicitly, so the later fill of -1
// entries finds nothing left to replace. The presolved array may not exist yet on a first solve,
// hence the null test.
void clearAllHonorBnds(UM_context* ctx) {
  for (int32_t j = 0; j < ctx->n; ++j) ctx->honorBnds[j] = 0;
  if (ctx->pre_honorBnds != nullptr)
    for (int32_t j = 0; j < ctx->pre_n; ++j) ctx->pre_honorBnds[j] = 0;
}

// Which variables keep their bounds at every iterate.
void settleHonorBounds(UM_context* ctx, bool skipRules) {
  const bool interior = ctx->eff.algorithm == opt::algorithm::Direct || ctx->eff.algorithm == opt::algorithm::Cg;
  if (!skipRules) {
    // Applies to MIP node problems below the root. The rule turns off bound keeping for all
    // variables, and the tests after it then see No and do nothing more.
    if (interior && ctx->eff.bar_penaltycons == opt::bar_penaltycons::Unnamed4 &&
        ctx->eff.honorbnds != opt::honorbnds::No && ctx->isMipNodeSubproblem && ctx->isMipRootSubproblem == 0) {
      ctx->eff.honorbnds = opt::honorbnds::No;
      clearAllHonorBnds(ctx);
      if (!quiet(ctx))
        ulm_printf(ctx, "Ulmora changing honorbnds to %d (because bar_penaltycons=%d in MIP subproblem).\n",
                   opt::honorbnds::No, opt::bar_penaltycons::Unnamed4);
    }
    if (ctx->eff.honorbnds != opt::honorbnds::No) {
      // With no fixed or bounded variables after presolve and no constraint penalty there is
      // nothing to keep, so the setting is dropped.
      if (ctx->pclass.pre_numFixedVars + ctx->pclass.pre_numVarBnds == 0 &&
          ctx->eff.bar_penaltycons == opt::bar_penaltycons::None) {
        ctx->eff.honorbnds = opt::honorbnds::No;
        clearAllHonorBnds(ctx);
      } else if (ctx->eff.honorbnds == opt::honorbnds::Auto) {
        // A feasible start needs no move, so Auto becomes No; an infeasible one becomes Initpt,
        // which makes shiftStartPoint move it inside. This relies on curPointFeasible being up to
        // date on entry.
        ctx->eff.honorbnds = ctx->curPointFeasible ? opt::honorbnds::No : opt::honorbnds::Initpt;
      }
    }
  }
  // The value -1 means the variable has no setting of its own and takes the global one. Other
  // values stand.
  for (int32_t j = 0; j < ctx->n; ++j)
    if (ctx->honorBnds[j] == -1) ctx->honorBnds[j] = ctx->eff.honorbnds;
  if (ctx->pre_n > 0) {
    ulm_malloc_int(ctx, &ctx->pre_honorBnds, static_cast<uint64_t>(ctx->pre_n));
    if (ctx->xAppToPre != nullptr) {
      for (int32_t j = 0; j < ctx->n; ++j) {
        const int32_t p = ctx->xAppToPre[j];
        // The map may hold an index outside the presolved problem for a variable without a
        // counterpart there; such entries are skipped, not written.
        if (p >= 0 && p < ctx->pre_n) ctx->pre_honorBnds[p] = ctx->honorBnds[j];
      }
    }
    // Variables of complementarity pairs get 1 whatever the user chose. This has to come after the
    // mapped copy, which would otherwise overwrite it.
    for (int32_t k = 0; k < ctx->pre_numCompCons; ++k) {
      if (ctx->pre_indexComps1 != nullptr) ctx->pre_honorBnds[ctx->pre_indexComps1[k]] = 1;
      if (ctx->pre_indexComps2 != nullptr) ctx->pre_honorBnds[ctx->pre_indexComps2[k]] = 1;
    }
  }
  // Constraint values are carried over just when the user set them; there is no global fallback as
  // there is for variables.
  if (ctx->modelHdr.cHonorBndsSet && ctx->cHonorBnds != nullptr && ctx->pre_m > 0 && ctx->cAppToPre != nullptr) {
    ulm_malloc_int(ctx, &ctx->pre_cHonorBnds, static_cast<uint64_t>(ctx->pre_m));
    for (int32_t i = 0; i < ctx->m; ++i) {
      const int32_t r = ctx->cAppToPre[i];
      if (r < 0 || r >= ctx->pre_m) continue;
      ctx->pre_cHonorBnds[r] = ctx->cHonorBnds[i];
      // A ranged constraint can occupy two presolved rows. Both get the same value, so that
      // neither side is treated differently from the other.
      if (ctx->pre_rangedPartner != nullptr) {
        const int32_t partner = ctx->pre_rangedPartner[r];
        if (partner >= 0 && partner < ctx->pre_m) ctx->pre_cHonorBnds[partner] = ctx->cHonorBnds[i];
      }
    }
  }
}

// Drops the old block first because the size may differ from the last solve. At least one element
// is requested, so a count of 0, such as an empty Jacobian, still makes an ordinary allocation.
void freshDoubles(UM_context* ctx, double** field, int64_t count) {
  ulm_free_double(field);
  ulm_malloc_double(ctx, field, static_cast<uint64_t>(std::max<int64_t>(count, 1)));
}

// Sizes come from the presolved problem, so this runs after presolve's analysis and after the LP
// rule that may force the exact Hessian.
void prepareQuasiNewton(UM_context* ctx) {
  const int32_t h = ctx->eff.hessopt;
  const bool keep = ctx->warmStart == 2;
  // Other Hessian options need no stored differences. The order of the middle matrix falls back to
  // 1 unless a warm start of kind 2 asks to keep what is there.
  if (h != opt::hessopt::Bfgs && h != opt::hessopt::Sr1 && h != opt::hessopt::Lbfgs) {
    ctx->useQuasiNewton = 0;
    if (!keep) ctx->lbfgsMidOrder = 1;
    return;
  }
  ctx->useQuasiNewton = 1;
  // A warm start of kind 2 continues with the approximation already built. The null test covers
  // the case where no earlier solve allocated it.
  if (keep && ctx->qnPrevObjGrad != nullptr) return;
  const bool limited = h == opt::hessopt::Lbfgs;
  const int64_t n = ctx->pre_n;
  const int64_t mem = ctx->lmsize;
  // The limited-memory middle matrix has two rows per stored pair. With lmsize 10 its order is 20,
  // and lbfgsMid below gets 4 * 10 * 10 = 400 entries, which is 20 squared.
  ctx->lbfgsMidOrder = limited ? static_cast<int32_t>(2 * mem) : 1;
  freshDoubles(ctx, &ctx->qnPrevObjGrad, n);
  freshDoubles(ctx, &ctx->qnPrevJac, ctx->pre_nnzJ);
  freshDoubles(ctx, &ctx->qnGradL, n);
  freshDoubles(ctx, &ctx->qnGradLPrev, n);
  if (limited) {
    // Room for lmsize vectors of length n each, one set for S and one for Y.
    freshDoubles(ctx, &ctx->lbfgsS, mem * n);
    freshDoubles(ctx, &ctx->lbfgsY, mem * n);
    freshDoubles(ctx, &ctx->lbfgsMid, 4 * mem * mem);
    freshDoubles(ctx, &ctx->lbfgsD, mem);
    freshDoubles(ctx, &ctx->lbfgsSS, mem * mem);
    freshDoubles(ctx, &ctx->lbfgsSY, mem * mem);
  }
}

}  // namespace

// Reads the stored constraint values without evaluating them, so ctx->c must already belong to
// ctx->x; call evaluateAtX first after a move. The separate variable and constraint errors are
// discarded.
double currentFeasError(UM_context* ctx) {
  double varErr = 0.0;
  double conErr = 0.0;
  return getFeaserr(ctx, ctx->n, ctx->m, ctx->x, ctx->xLoBnds, ctx->xUpBnds, ctx->c, ctx->cLoBnds, ctx->cUpBnds,
                    &varErr, &conErr);
}

// Overwrites the values held in the context, so a caller that may reject the point has to save the
// old one first. The callers here treat a negative code as failure and a positive one as success.
int evaluateAtX(UM_context* ctx) {
  double* c = ctx->isLeastSquares ? ctx->rsd : ctx->c;
  double* jac = ctx->isLeastSquares ? ctx->rsdJac : ctx->jac;
  return callbackForFC(ctx, 1, ctx->x, nullptr, &ctx->obj, c, ctx->objGrad, jac, nullptr, nullptr,
                       ctx->parentUserData);
}

// Saves whatever the context holds at this moment; absFeasError has to be refreshed before the
// call or the saved error belongs to another point.
void storeBestPoint(UM_context* ctx) {
  storeBestSolution(ctx, ctx->x, ctx->lambda, ctx->c, ctx->objGrad, ctx->jac, ctx->absFeasError, ctx->run.absOptError,
                    ctx->obj);
}

// The saved optimality error goes into a local and is dropped, and curPointFeasible is not
// touched. A caller that needs the flag for the restored point has to compute it again.
void restoreBestPoint(UM_context* ctx) {
  double optErr = 0.0;
  restoreBestSolution(ctx, &ctx->absFeasError, &optErr, &ctx->obj, ctx->x, ctx->lambda, ctx->c, ctx->objGrad,
                      ctx->jac);
}

// Takes absFeasError and barFeasTol as they stand, so both must be current for x.
int currentPointFeasible(UM_context* ctx) {
  return isFeasible(ctx, ctx->n, ctx->m, ctx->x, ctx->xLoBnds, ctx->xUpBnds, ctx->absFeasError,
                    barrierState(ctx)->barFeasTol, ctx->c, ctx->cLoBnds, ctx->cUpBnds);
}

// The tolerance grows with the start point's infeasibility but is capped by feastolabs. With
// feastol 1e-6, feastolabs 1e-3 and an error of 250 the scale is 250 and the tolerance 2.5e-4; an
// error of 5000 would give 5e-3 and is cut to 1e-3. The tolerance is written before the
// feasibility test because that test reads it.
void settleFeasibility(UM_context* ctx) {
  ctx->run.feasErrorScale = std::max(1.0, ctx->absFeasError);
  barrierState(ctx)->barFeasTol = std::min(ctx->feastol * ctx->run.feasErrorScale, ctx->feastolabs);
  ctx->curPointFeasible = currentPointFeasible(ctx);
}

// A result of 0 tells startFromRelaxation that there is no new start point.
int ncvxqp_solveRelaxation(UM_context* ctx, double* x) {
  // The relaxation is built through the model API, which hands it down;
  // without it there is no model store to relax.
  if (ctx->layerCalls.ncvxqpRelaxation == nullptr) return 0;
  return ctx->layerCalls.ncvxqpRelaxation(ctx, x);
}

namespace {

// The first guard keeps a sub-problem of this kind from starting a relaxation of its own. The
// relaxation writes straight into ctx->x, so a nonzero result means that the earlier function
// values are stale.
void startFromRelaxation(UM_context* ctx) {
  if (ctx->isNcvxqpSubproblem || ctx->eff.ncvx_qcqp_init <= opt::ncvx_qcqp_init::None) return;
  if (ncvxqp_solveRelaxation(ctx, ctx->x) == 0) return;
  ctx->run.x0EvalState = 0;
  ctx->run.x0EvalResult = evaluateAtX(ctx);
  // Positive codes are not failures, and the solve loop compares this result with 0.
  if (ctx->run.x0EvalResult > 0) ctx->run.x0EvalResult = 0;
  // The error comes before the two calls below it, since the saved point and the feasibility flag
  // both use it.
  ctx->absFeasError = currentFeasError(ctx);
  storeBestPoint(ctx);
  ctx->curPointFeasible = currentPointFeasible(ctx);
  if (ctx->outlev > opt::outlev::None)
    ulm_printf(ctx, "Ulmora set start point with the strategy specified by ncvx_qcqp_init.\n");
}

// The wording depends on the point before the move: one already within its bounds was moved
// further inside, one outside was moved to satisfy them.
void printShift(UM_context* ctx, int moved, bool further, bool presolved) {
  if (quiet(ctx) || moved <= 0) return;
  const char* how = further ? "further inside" : "to satisfy";
  const char* which = presolved ? "presolved bounds" : "bounds";
  if (moved == 1)
    ulm_printf(ctx, "Ulmora shifted start point %s %s (1 variable).\n", how, which);
  else
    ulm_printf(ctx, "Ulmora shifted start point %s %s (%d variables).\n", how, which, moved);
}

// Evaluates a shifted start point and keeps it unless it is clearly less
// feasible than before. Returns the moved count that stands.
int judgeShift(UM_context* ctx, int moved, double* e0, bool* firstEval) {
  const int rc = evaluateAtX(ctx);
  const double e = currentFeasError(ctx);
  // The first trial may be slightly worse: an old error of 50 gives a threshold of 0.05, so 50.04
  // is kept and 50.06 is rejected. With an old error of 0 the slack is 0.001. A second trial has
  // no slack and must be strictly better.
  const double threshold = *firstEval ? 0.001 * std::max(1.0, *e0) : 0.0;
  *firstEval = false;
  // A failed evaluation counts as a rejection. The context then holds values of the rejected
  // trial, so the saved point is brought back and marked for evaluation.
  if (rc < 0 || e - *e0 >= threshold) {
    restoreBestPoint(ctx);
    ctx->run.x0EvalState = 0;
    moved = 0;
  } else {
    *e0 = e;
    ctx->absFeasError = e;
    // Function values now belong to the shifted point, so the solve loop does not have to ask for
    // them again.
    ctx->run.x0EvalState = 1;
  }
  storeBestPoint(ctx);
  ctx->curPointFeasible = currentPointFeasible(ctx);
  return moved;
}

// Active-set and SQP runs can start on a bound, so x is merely clipped. Interior-point runs need
// distance from the bounds and go through startInsideBounds, and the result may be judged by
// evaluation.
void shiftStartPoint(UM_context* ctx) {
  const int32_t n = ctx->n;
  const bool presolveOn = ctx->presolve != opt::presolve::No;
  bool within = true;
  for (int32_t j = 0; j < n; ++j)
    if (ctx->x[j] < ctx->xLoBnds[j] || ctx->x[j] > ctx->xUpBnds[j]) within = false;

  if (ctx->eff.algorithm == opt::algorithm::Active || ctx->eff.algorithm == opt::algorithm::Sqp) {
    const double* lo = presolveOn ? ctx->xLoBndsTight : ctx->xLoBnds;
    const double* up = presolveOn ? ctx->xUpBndsTight : ctx->xUpBnds;
    int moved = 0;
    for (int32_t j = 0; j < n; ++j) {
      // Clips to the upper bound first and the lower one second: 7 in [0, 5] becomes 5. Should the
      // two bounds cross, the lower one wins.
      const double v = std::max(std::min(ctx->x[j], up[j]), lo[j]);
      if (v != ctx->x[j]) {
        ctx->x[j] = v;
        ++moved;
      }
    }
    printShift(ctx, moved, false, presolveOn);
    if (moved > 0) ctx->run.x0EvalState = 0;
    return;
  }

  // Reads the user's option, because settleHonorBounds has already replaced Auto in the effective
  // copy.
  const bool autoHonor = ctx->honorbnds == opt::honorbnds::Auto;
  if (!((autoHonor && !ctx->curPointFeasible) || ctx->eff.honorbnds == opt::honorbnds::Always ||
        ctx->eff.honorbnds == opt::honorbnds::Initpt || ctx->pclass.isMPEC))
    return;
  // Kept because the second attempt below starts again from the given point, not from the result
  // of the first.
  const std::vector<double> userPoint(ctx->x, ctx->x + n);
  double e0 = ctx->absFeasError;
  bool firstEval = true;
  // A shift is open to rejection just when the choice was automatic. When the user asked for it,
  // or for complementarity problems, it stands without an evaluation.
  const bool evaluate = !ctx->pclass.isMPEC && autoHonor && ctx->eff.honorbnds != opt::honorbnds::Always;

  // The first attempt uses the bounds tightened by presolve; the second one falls back to the
  // given bounds.
  int moved = startInsideBounds(ctx, n, ctx->x, ctx->xLoBndsTight, ctx->xUpBndsTight, ctx->honorBnds);
  bool evaluated = false;
  if (moved > 0) {
    ctx->run.x0EvalState = 0;
    if (evaluate) {
      moved = judgeShift(ctx, moved, &e0, &firstEval);
      evaluated = true;
    }
  }
  // Worth a second try just when the user supplied the point and presolve tightened some bound;
  // otherwise both attempts would use the same bounds or there is no user point to stay close to.
  if (evaluated && ctx->xInitIsDefault == 0 && ctx->numTightenedVarBnds > 0) {
    std::copy(userPoint.begin(), userPoint.end(), ctx->x);
    moved = startInsideBounds(ctx, n, ctx->x, ctx->xLoBnds, ctx->xUpBnds, ctx->honorBnds);
    if (moved > 0) {
      ctx->run.x0EvalState = 0;
      moved = judgeShift(ctx, moved, &e0, &firstEval);
    }
    // Needed also when the second attempt moved nothing: x was overwritten with the user's point
    // above, and this brings back the saved point with its matching values.
    restoreBestPoint(ctx);
  }
  printShift(ctx, moved, within, presolveOn);
}

// Runs after the shift so that variables whose value presolve has determined end at exactly that
// value, taken from the tightened lower bound.
void fixRemovedVariables(UM_context* ctx) {
  if (ctx->presolve == opt::presolve::No || ctx->xRemoved == nullptr || ctx->xRemovedKind == nullptr) return;
  int count = 0;
  bool changed = false;
  for (int32_t j = 0; j < ctx->n; ++j) {
    const int32_t kind = ctx->xRemovedKind[j];
    if (!ctx->xRemoved[j] || (kind != XREM_FIXED && kind != XREM_DOUBLETON_FIXED && kind != XREM_FORCING)) continue;
    ++count;
    // The message counts all such variables, but new evaluations are requested just when one of
    // them really changed.
    if (ctx->x[j] != ctx->xLoBndsTight[j]) changed = true;
    ctx->x[j] = ctx->xLoBndsTight[j];
  }
  if (!quiet(ctx) && count > 0) {
    if (count == 1)
      ulm_printf(ctx, "Ulmora fixing 1 variable eliminated from the presolve.\n");
    else
      ulm_printf(ctx, "Ulmora fixing %d variables eliminated from the presolve.\n", count);
  }
  if (changed) ctx->run.x0EvalState = 0;
}

// Looks first at the pairs of the given model, then at those of the presolved problem through the
// index map. A negative partner means no pair, and j is an index in the given problem in both
// cases.
bool inComplementarityPair(const UM_context* ctx, int32_t j) {
  if (ctx->ccPartner != nullptr && ctx->modelHdr.numCompCons > 0 && ctx->ccPartner[j] >= 0) return true;
  if (ctx->pre_xCompPartner != nullptr && ctx->xAppToPre != nullptr) {
    const int32_t p = ctx->xAppToPre[j];
    if (p >= 0 && p < ctx->pre_n && ctx->pre_xCompPartner[p] >= 0) return true;
  }
  return false;
}

}  // namespace

// Algorithm, barrier rule and initial point go back to Auto whatever the user set. The copies
// taken from options include hessopt and honorbnds, which copyEffectiveOptions leaves out.
void reset_nonuser_params_to_defaults(UM_context* ctx) {
  ctx->eff.algorithm = opt::algorithm::Auto;
  ctx->eff.bar_murule = opt::bar_murule::Auto;
  ctx->eff.bar_initpt = opt::bar_initpt::Auto;
  ctx->penaltyParam = 10.0;
  // The other copies start from the options; each solve copies them again.
  ctx->eff.hessopt = ctx->hessopt;
  ctx->eff.linsolver = ctx->linsolver;
  ctx->eff.blasoption = ctx->blasoption;
  ctx->eff.ncvx_qcqp_init = ctx->ncvx_qcqp_init;
  ctx->eff.honorbnds = ctx->honorbnds;
  ctx->eff.bar_feasible = ctx->bar_feasible;
  ctx->eff.bar_penaltycons = ctx->bar_penaltycons;
  ctx->eff.bar_penaltyrule = ctx->bar_penaltyrule;
  ctx->eff.bar_initmu = ctx->bar_initmu;
  ctx->eff.bar_switchrule = ctx->bar_switchrule;
  ctx->eff.bar_directinterval = ctx->bar_directinterval;
  ctx->eff.soc = ctx->soc;
  ctx->eff.bar_maxcorrectors = ctx->bar_maxcorrectors;
  ctx->eff.bar_slackboundpush = ctx->bar_slackboundpush;
  ctx->eff.bar_linsys = ctx->bar_linsys;
  ctx->eff.linesearch = ctx->linesearch;
  ctx->eff.maxit = ctx->maxit;
  ctx->eff.restarts = ctx->restarts;
  ctx->eff.cg_pmem = ctx->cg_pmem;
  ctx->eff.act_qpalg = ctx->act_qpalg;
  // A negative seed option becomes 0 here; the option itself keeps its value.
  ctx->eff.ms_seed = ctx->ms_seed < 0 ? 0 : ctx->ms_seed;
}

// The order matters: options are checked, copied, chosen automatically and repaired before the
// steps that read them. The start point comes last because its treatment depends on the final
// algorithm and honour-bounds setting.
int ulmInitialize(UM_context* ctx) {
  resetSolveState(ctx);
  if (ctx->debug == opt::debug::Problem) startTimer(ctx->timers, kInitTimer);

  // Comes before the copy, so that a value changed by the check also reaches ctx->eff.
  chkspecs(ctx);
  if (!quiet(ctx) && ctx->outlev > opt::outlev::None) printOptions(ctx);

  copyEffectiveOptions(ctx);
  chkspecdependencies(ctx);
  printContinuousProbType(ctx);

  // An LP has no second derivatives. Forcing exact here, before prepareQuasiNewton, avoids storage
  // for an approximation, and the presolved Hessian count is set to 0 to match.
  if (ctx->pclass.isLP && ctx->eff.hessopt != opt::hessopt::Exact) {
    ctx->eff.hessopt = opt::hessopt::Exact;
    ctx->pre_nnzH = 0;
    if (!quiet(ctx)) ulm_printf(ctx, "Ulmora changing hessopt to exact (because the problem is an LP).\n");
  }

  // Works in place on the effective copies. xtol_iters is the exception: the context's own field
  // is passed.
  determineAutoOptions(ctx, 0, &ctx->eff.algorithm, &ctx->eff.bar_murule, &ctx->eff.bar_initpt,
                       &ctx->eff.bar_penaltyrule, &ctx->eff.bar_penaltycons, &ctx->eff.maxit, &ctx->eff.linsolver,
                       &ctx->eff.bar_switchrule, &ctx->eff.act_qpalg, &ctx->eff.linesearch, &ctx->xtol_iters,
                       &ctx->eff.bar_initmu, &ctx->eff.bar_maxcorrectors, &ctx->eff.bar_directinterval,
                       &ctx->eff.bar_slackboundpush);
  printAutoOptions(ctx, ctx->eff.algorithm, ctx->eff.bar_murule, ctx->eff.bar_initpt, ctx->eff.bar_penaltyrule,
                   ctx->eff.bar_penaltycons, ctx->eff.maxit, ctx->eff.linsolver, ctx->eff.bar_switchrule,
                   ctx->eff.act_qpalg, ctx->eff.linesearch, ctx->xtol_iters);

  // These repairs follow the automatic choice because they compare options with the algorithm it
  // settled on.
  repairMuRule(ctx);
  repairLinesearch(ctx);
  repairConicEnable(ctx);

  const bool interior = ctx->eff.algorithm == opt::algorithm::Direct || ctx->eff.algorithm == opt::algorithm::Cg;
  bool skipHonorRules = false;
  if (ctx->strat_warm_start == opt::strat_warm_start::Yes && interior) {
    // The tests in this block read the user's options, so an explicit setting wins over the
    // warm-start value.
    if (ctx->bar_initpt == opt::bar_initpt::Auto) ctx->eff.bar_initpt = opt::bar_initpt::Nearbnd;
    // The start barrier value follows the infeasibility of the point, held between 1e-6 and 0.1:
    // an error of 0.003 gives 0.003, 0 gives 1e-6 and 5 gives 0.1.
    if (ctx->bar_initmu <= 0.0) ctx->eff.bar_initmu = std::min(0.1, std::max(1e-6, ctx->absFeasError));
    // Uses the barrier value just settled, so it has to come after it. A user value of 2 for
    // bar_initmu still limits the push to 0.1.
    if (ctx->bar_slackboundpush <= 0.0) ctx->eff.bar_slackboundpush = std::min(0.1, ctx->eff.bar_initmu);
    // A warm start should stay where it is, so Auto becomes No here. Per-variable settings made
    // explicitly are still respected.
    if (ctx->honorbnds == opt::honorbnds::Auto && ctx->eff.honorbnds != opt::honorbnds::Always) {
      ctx->eff.honorbnds = opt::honorbnds::No;
      skipHonorRules = true;
    }
  }
  settleHonorBounds(ctx, skipHonorRules);

  if (ctx->cg_precond != opt::cg_precond::None && !interior) {
    if (!quiet(ctx)) {
      ulm_printf(ctx, "WARNING: Preconditioner only available for Interior-Point algorithms.\n");
      ulm_printf(ctx, "         Turning off preconditioner (precond=0).\n");
    }
    // This changes the option itself, not a copy, so later solves start with the preconditioner
    // off.
    ulmStoreIntOption(ctx, ULM_ROW_cg_precond, opt::cg_precond::None);
  }

  // Written before the steps below move x, so the first record holds the point as it came in.
  if (ctx->newpoint == opt::newpoint::Saveone || ctx->newpoint == opt::newpoint::Saveall) writeNewPoint(ctx, 0);

  prepareQuasiNewton(ctx);
  // The relaxation may replace x entirely, so it precedes the shift; fixing removed variables
  // comes last so that its values stand.
  startFromRelaxation(ctx);
  shiftStartPoint(ctx);
  fixRemovedVariables(ctx);

  if (ctx->eff.algorithm >= opt::algorithm::Direct && ctx->eff.algorithm <= opt::algorithm::Active)
    ctx->eff.cg_pmem = ctx->cg_pmem;

  if ((ctx->gradopt == opt::gradopt::Forward || ctx->gradopt == opt::gradopt::UserForward) &&
      ctx->findiff_terminate == opt::findiff_terminate::Errest) {
    // The evaluation layer keeps its records from here on and sizes them
    // itself at the first gradient.
    ctx->fdErrCtrl = 1;
    // resetSolveState clears this flag at the start of every solve, so it is set again here when
    // the options ask for it.
    barrierState(ctx)->findiffErrEst = 1;
  }
  return 0;
}

// Works in scaled space on copies of the bounds, so the caller's bounds stay unchanged while x is
// scaled and unscaled in place. Distances such as bar_initshiftol are therefore measured in scaled
// units.
int startInsideBounds(UM_context* ctx, int n, double* x, const double* lo, const double* up, const int32_t* honor) {
  std::vector<double> l(lo, lo + n);
  std::vector<double> u(up, up + n);
  scaleVariableBounds(ctx, n, ctx->xScaleFactors, ctx->xScaleCenters, l.data(), u.data());
  scaleX(ctx, n, ctx->xScaleFactors, ctx->xScaleCenters, x);

  const bool warm = ctx->strat_warm_start == opt::strat_warm_start::Yes;
  // A cold start moves almost one unit inside. A warm start moves just by the shift tolerance, but
  // at least 1e-4, to stay close to the given point.
  const double delta = warm ? std::max(ctx->bar_initshiftol, 1e-4) : 0.99;
  const double t = ctx->bar_initshiftol;
  const double big = ctx->bndrange;
  int moved = 0;
  for (int i = 0; i < n; ++i) {
    const double li = l[i];
    const double ui = u[i];
    double& v = x[i];
    // A bound at or beyond bndrange counts as infinite, so no distance is kept from it.
    const bool hasLo = li > -big;
    const bool hasUp = ui < big;
    const bool eligible = honor[i] == 1 || honor[i] == 2 || inComplementarityPair(ctx, i);
    // The tight bounds are compared as stored.
    const bool nearLo = v <= li + t && (t > 0.0 || ctx->xLoBndsTight == nullptr || v <= ctx->xLoBndsTight[i]);
    // With a positive tolerance, being within t of the bound is enough. With t = 0 the value must
    // have reached the scaled bound and also the stored tight bound.
    const bool nearUp = v >= ui - t && (t > 0.0 || ctx->xUpBndsTight == nullptr || v >= ctx->xUpBndsTight[i]);
    if (hasLo && hasUp) {
      const bool fixed = (ctx->xBndTypes != nullptr && ctx->xBndTypes[i] == 4) || li == ui;
      const double d = ui - li;
      const double mid = 0.5 * (li + ui);
      // Fixed variables are set whatever their honour value, and count as moved just when the
      // value differs.
      if (fixed) {
        if (v != li) {
          v = li;
          ++moved;
        }
      } else if (eligible && nearLo) {
        // Cold, a range up to 2 puts the value just below the middle: in [0, 1] it becomes 0.5 -
        // 0.05 = 0.45. In [0, 10] it becomes 0.99. The tenth-of-range case arises in warm starts
        // alone, since the cold 2 * 0.99 stays below 2; it keeps a shift from crossing a very
        // narrow range.
        if (d <= 2.0 && !warm)
          v = mid - 0.1 * (ui - mid);
        else if (2.0 * delta >= d)
          v = li + 0.1 * d;
        else
          v = li + delta;
        ++moved;
      } else if (eligible && nearUp) {
        // Mirror of the lower side: in [0, 1] the value becomes 0.55. A value near both bounds has
        // already been handled as near the lower one.
        if (d <= 2.0 && !warm)
          v = mid + 0.1 * (ui - mid);
        else if (2.0 * delta >= d)
          v = ui - 0.1 * d;
        else
          v = ui - delta;
        ++moved;
      }
    } else if (hasLo && eligible && nearLo) {
      // With no opposite bound there is no range to overshoot, so the full distance is used.
      v = li + delta;
      ++moved;
    } else if (hasUp && eligible && nearUp) {
      v = ui - delta;
      ++moved;
    }
  }
  // Has to run even when nothing moved, because x was scaled in place above.
  unscaleX(ctx, n, ctx->xScaleFactors, ctx->xScaleCenters, x);
  return moved;
}

// The class tests are independent, not one chain, so a problem with several flags set gets several
// lines.
void printContinuousProbType(UM_context* ctx) {
  if (quiet(ctx)) return;
  // Printed just when none of the more specific classes named here applies.
  if (ctx->pclass.allConsLinear && !ctx->pclass.isLP && !ctx->pclass.isQP && !ctx->pclass.isBndConstrained &&
      !ctx->pclass.isUnconstrained)
    ulm_printf(ctx, "The problem is linearly constrained.\n");
  if (ctx->pclass.isLP) ulm_printf(ctx, "The problem is identified as an LP.\n");
  if (ctx->pclass.isQP) {
    // 1 means convex and -1 non-convex; other values leave convexity out of the message.
    if (ctx->pclass.convexity == 1)
      ulm_printf(ctx, "The problem is identified as a convex QP.\n");
    else if (ctx->pclass.convexity == -1)
      ulm_printf(ctx, "The problem is identified as a non-convex QP.\n");
    else
      ulm_printf(ctx, "The problem is identified as a QP.\n");
  }
  if (ctx->pclass.isQCQP) {
    if (ctx->pclass.convexity == 1)
      ulm_printf(ctx, "The problem is identified as a convex QCQP.\n");
    else if (ctx->pclass.convexity == -1)
      ulm_printf(ctx, "The problem is identified as a non-convex QCQP.\n");
    else
      ulm_printf(ctx, "The problem is identified as a QCQP.\n");
  }
  if (ctx->pclass.isMPEC) ulm_printf(ctx, "The problem is identified as an MPEC.\n");
  if (ctx->pclass.isBndConstrained) {
    // The linear case is tested first because it is the narrower one; the general least-squares
    // test would also accept it.
    if (ctx->isLeastSquares && ctx->pclass.isLinearLsq)
      ulm_printf(ctx, "The problem is identified as bound constrained linear least-squares.\n");
    else if (ctx->isLeastSquares)
      ulm_printf(ctx, "The problem is identified as bound constrained least-squares.\n");
    else
      ulm_printf(ctx, "The problem is identified as bound constrained only.\n");
  }
  if (ctx->pclass.isUnconstrained) {
    if (ctx->isLeastSquares && ctx->pclass.isLinearLsq)
      ulm_printf(ctx, "The problem is identified as unconstrained linear least-squares.\n");
    else if (ctx->isLeastSquares)
      ulm_printf(ctx, "The problem is identified as unconstrained least-squares.\n");
    else
      ulm_printf(ctx, "The problem is identified as unconstrained.\n");
  }
}
