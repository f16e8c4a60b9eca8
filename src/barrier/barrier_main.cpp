// The interior-point iteration as a loop over a resume state.
#include "barrier/barrier_main.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/debug_files.h"
#include "core/newpoint_csv.h"
#include "core/print.h"
#include "core/run_report.h"
#include "core/timers.h"
#include "linalg/measures.h"
#include "linalg/vector_kernels.h"
#include "eval/eval_layer.h"
#include "eval/fd_error_control.h"
#include "presolve/presolve.h"
#include "barrier/aug_system.h"
#include "barrier/barrier_init.h"
#include "barrier/barrier_rules.h"
#include "barrier/barrier_state.h"
#include "barrier/barrier_stoptest.h"
#include "barrier/cg_steps.h"
#include "barrier/cones.h"
#include "barrier/direct_step.h"
#include "barrier/kkt_system.h"
#include "barrier/linsys_profile.h"
#include "barrier/mode_switch.h"
#include "barrier/mpec.h"
#include "barrier/penalty_relax.h"

namespace {

// Pseudo-states of the dispatch: the run finishes normally (request 5, last
// line, barrierFinished), or ends at once after a failure (barrierFinished,
// the failing routine's code stands).
constexpr int kFinish = -1;
constexpr int kAbort = -2;

// Writes to the summary file of the debug output. It is silent unless problem debugging is on,
// output is enabled and that file is open, so callers need no checks of their own.
void summLine(UM_context* ctx, const char* fmt, ...) {
  if (ctx->debug != opt::debug::Problem || ctx->outlev <= opt::outlev::None || ctx->barrierDebugFiles == nullptr)
    return;
  FILE* f = ctx->barrierDebugFiles->files[ULM_DBG_BAR_SUMM];
  if (f == nullptr) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(f, fmt, ap);
  va_end(ap);
}

// Factorisation at the iterate for the least-squares multipliers (and the
// CG step): the KKT storage in the low-memory mode, else the AUG matrix.
// Returns the kit's status (negative on a failure of the linear solver).
int factorAtIterate(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (ctx->run.barLowMemLinsys) {
    bar->barLowMemForm = 1;
    bar->augViaKKT = 1;
    barrierKKTform(ctx, 1);
    return barrierKKTfactor(ctx, barrierKKTexpectedNegEig(ctx));
  }
  return barrierAUGformAndFactor(ctx);
}

// Hessian at the iterate, when the point changed since the last one.
int evaluateHessianIfDue(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (bar->barPrevIterResult != 1) return 0;
  // While inFeasibilityPhase is set the Hessian is requested without the objective, unless the
  // user's option forbids that request.
  const int request = (bar->inFeasibilityPhase && ctx->hessian_no_f != opt::hessian_no_f::Forbid) ? EVALH_NO_F : EVALH;
  ctx->requestCode = request;
  return barrierComputeH(ctx, request, ctx->barX, bar->barLambda, bar->barSlackLambda);
}

// A CG step would follow while cones are present: a cone program stops,
// anything else is run again without cone identification.
int coneStop(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (bar->isSOCP) {
    // The return code depends on whether the current point is feasible. The other branch sets
    // barRerun, which makes barrierFinished leave the iterate in pre_x and the debug files open
    // for the next run.
    ctx->returnCode = ctx->curPointFeasible ? UM_RC_FEAS_NO_IMPROVE : UM_RC_INFEAS_NO_IMPROVE;
    ctx->requestCode = ULM_REQ_FINISHED;
  } else {
    ulm_printf(ctx, "WARNING: CG invoked when conic_enable=yes.\n         Restarting (without cone identification).\n");
    bar->barRestartRequested = 1;
    bar->barRerun = 1;
  }
  return kAbort;
}

// A new step starts without limits: the step-length rules only lower them.
void resetStepLimits(UM_context* ctx) {
  // runDirectStep takes the minimum of the old barAlphaS and the new limit. Without this reset a
  // 0.3 left from one step would cap the steps after it.
  ctx->bar->barHonorStepMax = 1.0;
  ctx->bar->barAlphaS = 1.0;
}

// ---- states --------------------------------------------------------------------------

int stateFactorLS(UM_context* ctx) {
  // Factors the system for the multiplier estimate. A failure does not end the loop here: it
  // passes through the stop test, which sets the return code, and stateEndIteration then finishes
  // the run. Result 3 keeps the stop test from updating parameters on the way, unless
  // barForceParamUpdate is set.
  BarrierState* bar = ctx->bar;
  const int status = factorAtIterate(ctx);
  if (barrierLinsolverFailed(ctx, status) || ctx->returnCode < 0) {
    bar->barIterResult = 3;
    return BAR_STATE_STOP_TEST;
  }
  // Tells stateCGFactor that it can reuse these factors. stateAccepted clears the mark when the
  // point moves.
  bar->barFactorCurrent = 1;
  return BAR_STATE_LS_MULTIPLIERS;
}

int stateLSMultipliers(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const int S = bar->barNumSlacks;
  if (S > 0) {
    computeLambdaBar(ctx);
    // computeLambdaBar leaves its estimate in barZTrial.
    for (int i = 0; i < S; ++i) bar->barLambda[i] = bar->barZTrial[i];
    if (bar->socTotalDim > 0) SOConeScalingPoint(ctx);
    // A norm of 1e16 or more is taken as the sign of a nearly singular matrix. An unregularised
    // one is raised to level 3 and factored again; that makes the test for unregularised false, so
    // this repeat happens only once. If the estimate is still that large at iteration 0, the
    // multipliers are replaced by ones.
    const bool unregularised = bar->barAugReg <= 0.0 && bar->regularizeAug < 3;
    if ((unregularised || ctx->stats.numIters == 0) && norm2(S, bar->barLambda) >= 1e16) {
      if (unregularised) {
        bar->regularizeAug = 3;
        bar->regularizeKKT = std::max(bar->regularizeKKT, 3);
        return BAR_STATE_FACTOR_LS;
      }
      if (ctx->stats.numIters == 0)
        for (int i = 0; i < S; ++i) bar->barLambda[i] = 1.0;
      bar->regularizeAug = std::max(bar->regularizeAug, 3);
      bar->regularizeKKT = std::max(bar->regularizeKKT, 3);
    }
  }
  if (ctx->returnCode < 0) bar->barIterResult = 3;
  return BAR_STATE_STOP_TEST;
}

// Barrier-parameter update; the next state.
int muUpdate(UM_context* ctx);
int stepStart(UM_context* ctx);

// Tests the iterate and does the work that belongs between two steps: optional refinement, penalty
// and switching updates, the iteration line and the newpoint call. It can be reached more than
// once for the same iterate, after a barrier-parameter update for example, so printing and
// newpoint are guarded by their own flags.
int stateStopTest(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  barrierStopTest(ctx);
  if (bar->barLinsolverFailed) {
    // No valid factors: whatever the test concluded, the run cannot go on.
    bar->solveConverged = 0;
    ctx->returnCode = UM_RC_LINEAR_SOLVER_ERR;
  }
  // Converging before a single step means that the start already met the conditions. An LP is left
  // out because first-order conditions are sufficient for it.
  if (ctx->stats.numIters == 0 && bar->solveConverged && !ctx->pclass.isLP) {
    ulm_printf(ctx, "\nWARNING: The initial point is a stationary point and only the first order\n");
    ulm_printf(ctx, "         optimality conditions have been verified.\n");
  }

  // One further round for a point reached by a direct step whose error lies between 1e-14 and
  // 1e-4. Counting it in barNumRefinements prevents a second one.
  if (bar->solveConverged && bar->barNumRefinements == 0 && bar->barNumIneqSlacks + bar->socTotalDim > 0 &&
      bar->barKKTError > 1e-14 && bar->barKKTError < 1e-4 && bar->barLastAcceptedKind == 2 &&
      ctx->bar_refinement == opt::bar_refinement::Yes) {
    // The converged point is stored before the refinement moves on, so that barrierFinished has a
    // solution to restore if the extra steps lead nowhere.
    storeBestSolution(ctx, ctx->x, ctx->lambda, ctx->c, ctx->objGrad, ctx->jac, ctx->absFeasError, ctx->run.absOptError,
                      ctx->obj);
    ++bar->barNumRefinements;
    bar->solveConverged = 0;
    // Clearing solveConverged and asking for a parameter update sends stateEndIteration to
    // muUpdate instead of to the finish.
    bar->barMuUpdateDue = 1;
    ctx->eff.bar_murule = opt::bar_murule::Monotone;
  }

  // A converged run that does not refine goes straight to the output.
  const int r = bar->barIterResult;
  if (!bar->solveConverged && ctx->returnCode >= 0 && bar->barWatchdogState == 0 &&
      (r == 1 || r == 4 || bar->barForceParamUpdate)) {
    if (ctx->pclass.isMPEC && !bar->inFeasibilityPhase) mpecUpdatePi(ctx, ctx->barX);
    if (bar->barPenaltyOn && r != 4) penaltyBarUpdatePi(ctx, ctx->barX, &bar->barPiCon, &bar->barPiObj);
    // Runs after the penalty weights were updated, so that the function and gradient data are
    // rebuilt with the new ones. None of this happens while a watchdog is active.
    barrierUpdateFG(ctx);
    if (bar->barSwitchingOn && bar->inFeasibilityPhase == 1 && r == 1) {
      // The switch is only noted here. stateEndIteration carries it out, after the line was
      // printed and the newpoint call made.
      if (switchToMainModeCheck(ctx) != 0) bar->barSwitchBack = 1;
      switchComputeCbarOrig(ctx, bar->barConsResid, ctx->barX);
    }
  }

  // At the Iter10 level the iterations 0, 10, 20 and so on are due. A run that ends at 17 gets its
  // last line from finishNormally.
  const bool lineDue = ctx->outlev > opt::outlev::Iter10 ||
                       (ctx->outlev == opt::outlev::Iter10 && ctx->stats.numIters % 10 == 0);
  if (lineDue && ctx->stats.numMinorIters > 0 && bar->barPrintPending) {
    const int counters[2] = {ctx->stats.numIters, ctx->stats.numFCevals};
    printIter(ctx, ctx->outlev, counters, bar->barIterCGCount, bar->barIterResult, bar->objIter, ctx->absFeasError,
              ctx->run.absOptError, bar->barStepLengthX);
    if (ctx->debug == opt::debug::Problem && ctx->barrierDebugFiles != nullptr)
      printDebugIterBar(ctx, ctx->barrierDebugFiles);
    bar->barNumCorrectorsShown = 0;
    // stateProcessStep sets this again for the next step, so one step is not printed twice when
    // the stop test is repeated.
    bar->barPrintPending = 0;
  }

  bar->barResumeState = BAR_STATE_END_ITERATION;
  const bool newpointWanted = ctx->newpoint != opt::newpoint::None || ctx->newptCallback != nullptr;
  // Called once for a processed step, and only after at least one iteration. A nonzero result from
  // barrierNewpoint means that the callback wants to stop.
  if (newpointWanted && ctx->stats.numIters > 0 && !bar->barNewpointDone &&
      (bar->barPrevIterResult == 1 || bar->barPrevIterResult == 4)) {
    bar->barNewpointDone = 1;
    ctx->requestCode = NEWPOINT;
    if (barrierNewpoint(ctx) != 0) return kAbort;
  }
  return BAR_STATE_END_ITERATION;
}

// Chooses what follows the stop test, and the order of the tests is the priority: convergence,
// restart or error, return to the main mode, new multipliers, retry of a refused step, parameter
// update, and at last an ordinary new step.
int stateEndIteration(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  bar->barRestartRequested = 0;
  if (bar->solveConverged) return kFinish;
  const int r = barrierRestartCheck(ctx);
  if (ctx->returnCode < 0 || r == 1) {
    bar->barRestartRequested = r;
    return kFinish;
  }
  if (bar->barSwitchBack) {
    // The main mode starts afresh: its quasi-Newton approximation too.
    bar->barMainModeIters = 0;
    switchMainModeInit(ctx);
    // Leaves the loop: the mode set up by switchMainModeInit is begun by a new run and not by the
    // next state.
    return kAbort;
  }
  if (bar->barRecomputeMultipliers) return BAR_STATE_FACTOR_LS;
  // A refused step is retried from the same iterate as a CG step. It does not pass through
  // stepStart, so barIterCGCount goes on adding up the CG iterations of all tries of this
  // iteration.
  if (bar->barIterResult == 2) {
    if (bar->numSOCones > 0) return coneStop(ctx);
    resetStepLimits(ctx);
    return BAR_STATE_CG_FACTOR;
  }
  if (!bar->barMuUpdateDue) return stepStart(ctx);
  if (ctx->requestCode == ULM_REQ_FINISHED) return kFinish;
  return muUpdate(ctx);
}

// Updates the barrier parameter and sets up the new subproblem. Under the monotone rule the stop
// test runs again first, because the iterate may already satisfy the new subproblem. A refinement,
// or a barIterResult of 4, goes straight to a step.
int muUpdate(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  updatemutol(ctx);
  if (ctx->bar_switchobj != opt::bar_switchobj::None && bar->inFeasibilityPhase && bar->barSwitchMode == 3)
    bar->barProxWeight = proximalityWeight(ctx);
  barrierUpdateFG(ctx);
  barrierInitializeSub(ctx);
  if (bar->barNumRefinements > 0 && ctx->outlev > opt::outlev::Summary)
    ulm_printf(ctx, "Attempting refinement of barrier solution...\n");
  if (ctx->eff.bar_murule == opt::bar_murule::Monotone && bar->barIterResult != 4 && bar->barNumRefinements == 0)
    return BAR_STATE_STOP_TEST;
  return stepStart(ctx);
}

// Clears what belongs to a single step and picks its kind. Only the Direct algorithm starts with a
// direct step; the others go to the CG factorisation.
int stepStart(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  bar->barIterCGCount = 0;
  bar->barRestartRequested = 0;
  bar->barDirDeriv = 0.0;
  bar->barDualsFromStep = 0;
  bar->barKeepNormalStep = 0;
  resetStepLimits(ctx);
  if (ctx->eff.algorithm == opt::algorithm::Direct) {
    bar->barDirectStep = 1;
    bar->barCorrectorStep = 0;
    return BAR_STATE_DIRECT_STEP;
  }
  bar->barDirectStep = 0;
  return BAR_STATE_CG_FACTOR;
}

// Finds a replacement for a direct step that cannot be used. If the last step was taken on the
// watchdog's credit (state 2), the remembered point is restored and searched again as a direct
// step, without passing stateLSPrepare. Otherwise a CG step follows, except that cones stop the
// run.
int directStepRefused(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  bar->barDirectStep = 0;
  if (bar->barWatchdogState == 2) {
    barrierWatchdogRestore(ctx);
    bar->barDirectStep = 1;
    bar->barWatchdogState = 0;
    bar->barWatchdogRetry = 1;
    return BAR_STATE_LINE_SEARCH;
  }
  if (bar->numSOCones > 0) return coneStop(ctx);
  return BAR_STATE_CG_FACTOR;
}

// Runs the direct step; 0 on a kit failure (returnCode set).
bool runDirectStep(UM_context* ctx, int corrector) {
  BarrierState* bar = ctx->bar;
  // Cleared so that the status of an earlier solve is not taken for a failure of this one.
  bar->kktSolveStatus = 0;
  computeDirectStep(ctx, corrector);
  bar->barDirectStep = bar->barDirectStepTaken;
  bar->barAlphaS = std::min(bar->barAlphaS, bar->barAlphaMin);
  return !barrierLinsolverFailed(ctx, bar->kktFactorStatus) && !barrierLinsolverFailed(ctx, bar->kktSolveStatus);
}

int stateDirectStep(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  // The KKT system takes over: the augmented system's factors wait released,
  // not beside the KKT factors, until something asks for them again.
  if (!ctx->run.barLowMemLinsys) barrierAUGrelease(ctx);
  // A corrector pass works at the same iterate, so the Hessian of the first pass still holds.
  if (bar->barCorrectorStep == 0) {
    bar->barResumeState = BAR_STATE_DIRECT_STEP;
    if (evaluateHessianIfDue(ctx) != 0) return kAbort;
  }
  if (!runDirectStep(ctx, bar->barCorrectorStep)) return kAbort;
  // A refused first pass is repeated once in corrector mode. Setting barCorrectorStep keeps it
  // from being repeated again.
  if (!bar->barDirectStep && bar->barNumCorrectors > 0 && bar->barCorrectorStep == 0) {
    bar->barCorrectorStep = 1;
    if (!runDirectStep(ctx, 1)) return kAbort;
  }
  // While the initial shift is pending, even a refused direct step is of use: computeshift only
  // needs its directions.
  if (!bar->barDirectStep && !barrierShiftPending(ctx)) return directStepRefused(ctx);

  const int P = ctx->barNumPrimal;
  // Components that are not finite are set to zero and counted. One in the primal step spoils the
  // direct step as a whole, while in the dual step they are only reported.
  const int badPrimal = zeroNonFinite(P, bar->barStep);
  if (badPrimal > 0) {
    bar->barDirectStep = 0;
    if (bar->barShiftPending) ctx->eff.bar_initpt = opt::bar_initpt::Nearbnd;
    if (ctx->debug == opt::debug::Problem)
      ulm_printf(ctx, "WARNING: primal step undefined (%d components)\n", badPrimal);
  }
  const int badDual = zeroNonFinite(bar->barNumSlacks, bar->barDualStep);
  if (badDual > 0 && ctx->debug == opt::debug::Problem)
    ulm_printf(ctx, "WARNING: dual step undefined (%d components)\n", badDual);

  // Tested before barDirectStep, because a shift goes ahead whether or not the direct step was
  // kept.
  if (barrierShiftPending(ctx)) return BAR_STATE_INITIAL_SHIFT;
  if (bar->barDirectStep) return BAR_STATE_LS_PREPARE;
  return directStepRefused(ctx);
}

// First part of a CG step: factors, CG setup and the normal step, which reduces the constraint
// violation. The tangential step and the sum of both follow in their own states.
int stateCGFactor(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (!bar->barFactorCurrent) {
    // The CG step cannot go on without factors: a kit failure ends the run.
    if (barrierLinsolverFailed(ctx, factorAtIterate(ctx))) return kAbort;
    bar->barFactorCurrent = 1;
  }
  if (!bar->barCGReady) {
    barrierInitializeCG(ctx);
    bar->barCGReady = 1;
  }
  bar->barKeepNormalStep = 0;
  if (ctx->debug == opt::debug::Problem) startTimer(ctx->timers, ULM_WT_NORMAL_STEP);

  const int P = ctx->barNumPrimal;
  if (bar->barNumSlacks == 0) {
    // Without rows there is no violation to reduce, so the normal step is zero.
    for (int i = 0; i < P; ++i) bar->barNormalStep[i] = 0.0;
    bar->barNormalStepSq = 0.0;
  } else if (bar->barFreeNormalStep) {
    normalStepFree(ctx);
  } else if (bar->barStepRejected && bar->barStepKind == 1 && bar->barNumRejects > 0 &&
             bar->barNormalStepSq <= (0.8 * bar->barTrustRadius) * (0.8 * bar->barTrustRadius)) {
    // The iterate has not moved since the refused try, so a normal step that fits well inside the
    // smaller radius can be kept. With radius 5 the limit is 4, and a squared norm of 9 passes
    // against 16; with radius 3 the limit is 5.76 and the step is computed again.
    bar->barKeepNormalStep = 1;
  } else {
    normalStepRestricted(ctx);
  }
  // The switching test also needs the normal step with the complementarity row.
  if (ctx->pclass.isMPEC && bar->barSwitchingOn && !bar->inFeasibilityPhase && !bar->barKeepNormalStep)
    normalStepRestrictedRow(ctx, 1);
  if (ctx->debug == opt::debug::Problem) stopTimer(ctx->timers, ULM_WT_NORMAL_STEP);

  // With the normal step kept, the product and the model gradient of the last try still hold, so
  // stateCGHv is skipped.
  bar->barResumeState = bar->barKeepNormalStep ? BAR_STATE_CG_TANGENTIAL : BAR_STATE_CG_HV;
  // Under the Direct algorithm stateDirectStep has already asked for the Hessian at this iterate.
  if (ctx->eff.algorithm != opt::algorithm::Direct && evaluateHessianIfDue(ctx) != 0) return kAbort;
  return bar->barResumeState;
}

// Builds the gradient of the quadratic model at the end of the normal step, the objective gradient
// plus Hessian times normal step, from which the tangential step starts.
int stateCGHv(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  double* Hv = bar->barLagGradWork;
  if (barrierModelHv(ctx, bar->barNormalStep, Hv) != 0) return kAbort;
  const bool shift = barrierShiftPending(ctx);
  // During the initial shift the slack components, from nX on, leave the objective gradient out.
  for (int i = 0; i < dims.P; ++i) bar->barModelGrad[i] = (shift && i >= dims.nX) ? Hv[i] : bar->barObjGrad[i] + Hv[i];
  if (ctx->cg_precond == opt::cg_precond::Chol &&
      (ctx->eff.algorithm == opt::algorithm::Direct || ctx->eff.algorithm == opt::algorithm::Cg) &&
      !bar->barPrecondCurrent && !bar->inFeasibilityPhase)
    formAndFactorPrecond(ctx);
  return BAR_STATE_CG_TANGENTIAL;
}

// Adds normal and tangential step, then cleans the sum before the line search or the initial shift
// uses it.
int stateCGComposite(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const int P = ctx->barNumPrimal;
  for (int i = 0; i < P; ++i) bar->barStep[i] = bar->barNormalStep[i] + bar->barTangStep[i];
  const int bad = zeroNonFinite(P, bar->barStep);
  if (bad > 0 && ctx->debug == opt::debug::Problem)
    ulm_printf(ctx, "WARNING: Composite primal step undefined (%d components).\n", bad);
  for (int k = 0; k < bar->barNumFixed; ++k) {
    const int j = bar->barFixedVars[k];
    // A fixed variable that must honour its bounds gets exactly zero, since rounding in the sum
    // could move it off its value.
    if (ctx->pre_honorBnds != nullptr && ctx->pre_honorBnds[j] == 1) bar->barStep[j] = 0.0;
  }
  if (barrierShiftPending(ctx)) {
    // The step served only to place the starting slacks, so the trust region goes back to the
    // radius in use before it.
    bar->barTrustRadius = bar->barTrustRadiusUsed;
    return BAR_STATE_INITIAL_SHIFT;
  }
  if (bar->barFreeNormalStep) normalStepFreeTruncate(ctx);
  return BAR_STATE_LS_PREPARE;
}

// Turns the first step into a better starting point and skips the line search: result 1 is set
// without a merit test. For such a step stateAccepted leaves the penalty parameter and the trust
// radius alone.
int stateInitialShift(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  computeshift(ctx, bar->barXTrial, bar->barStep, bar->barDualStep, bar->barZWork, bar->barZTrial, ctx->barX,
               bar->barLambda, 3);
  summLine(ctx, "Ulmora barrier algorithm shifted slacks.\n");
  ctx->requestCode = EVALFC;
  bar->barResumeState = BAR_STATE_PROCESS_STEP;
  bar->barIterResult = 1;
  if (barrierComputeFC(ctx, bar->barXTrial, &bar->barObjTrial, bar->barConsTrial) != 0) return kAbort;
  return BAR_STATE_PROCESS_STEP;
}

// Sets up the search for a new direction. Retries that go directly to the line search after a
// watchdog restore do not come through here, so what is cleared here is not cleared for them.
int stateLSPrepare(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  bar->barAlphaLS = 1.0;
  bar->barNumBacktracks = 0;
  bar->barMeritDescent = 1;
  bar->barSOCTried = 0;
  bar->barSOCTaken = 0;
  bar->barStepNorm = norm2(ctx->barNumPrimal, bar->barStep);
  // Gradients are saved before an accepted step overwrites them. After a refused step the point is
  // unchanged and the saved copy would gain nothing.
  if (ctx->useQuasiNewton && bar->barPrevIterResult == 1) barrierSaveQuasiNewtonGradients(ctx);
  // Hessian times step is formed once, since the trial lengths along this direction share it.
  if (barrierModelHv(ctx, bar->barStep, bar->barHStep) != 0) return kAbort;
  return BAR_STATE_LINE_SEARCH;
}

// Runs the search and decides what a failure means, in this order: a corrector, a return to the
// watchdog's point, and last the refusal of the step.
int stateLineSearch(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  bar->barResumeState = BAR_STATE_LINE_SEARCH;
  if (barrierLineSearch(ctx) < 0) return kAbort;
  // A search that accepted nothing has left barResumeState at the line-search value set above, so
  // both marks must agree before the step counts as taken.
  if (bar->barResumeState == BAR_STATE_PROCESS_STEP && bar->barIterResult == 1) return BAR_STATE_PROCESS_STEP;
  const bool coneSoc = bar->socTotalDim > 0 && ctx->bar_conic_enable == opt::bar_conic_enable::Soc;
  // One corrector per step: a failed corrector does not ask for another.
  if (bar->barDirectStep && bar->barCorrectorStep == 0 && (!bar->barMeritDescent || coneSoc) &&
      bar->barNumCorrectors > 0) {
    // The direct step is computed again in corrector mode. stateProcessStep clears the flag, so
    // the next iteration may ask for a corrector again.
    bar->barCorrectorStep = 1;
    bar->barResumeState = BAR_STATE_DIRECT_STEP;
    return BAR_STATE_DIRECT_STEP;
  }
  if (bar->barWatchdogState != 0) {
    barrierWatchdogRestore(ctx);
    bar->barWatchdogState = 0;
    bar->barWatchdogRetry = 1;
    return BAR_STATE_LINE_SEARCH;
  }
  // After a watchdog retry the last trial is taken even though it did not pass; otherwise result 2
  // sends the run through stateRejected to a CG step.
  bar->barIterResult = bar->barWatchdogRetry ? 1 : 2;
  bar->barResumeState = BAR_STATE_PROCESS_STEP;
  return BAR_STATE_PROCESS_STEP;
}

// Common bookkeeping for taken and refused steps: kind, CG counts, lengths and the change to the
// restoration mode. Anything both outcomes need belongs here, before the paths part on
// barIterResult.
int stateProcessStep(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  const int r = bar->barIterResult;
  // Later code reads a value of 1 as a point that is new: it makes the next Hessian due and the
  // quasi-Newton gradients worth saving.
  bar->barPrevIterResult = r;
  if (bar->barDirectStep) {
    // Kind 2 is a direct step, 1 a CG step with a restricted normal step and 3 one with a free
    // normal step. backtrackingLineSearch and stateCGFactor test these values.
    bar->barStepKind = 2;
    bar->barCGIters = 0;
  } else {
    bar->barStepKind = bar->barFreeNormalStep ? 3 : 1;
  }
  const int c = bar->barCGIters;
  bar->barIterCGCount += c;
  ctx->stats.numCGiters += c;
  bar->barLastCGCount = c;

  if (bar->barWatchdogRetry && bar->barAlphaLS <= 0.0) {
    bar->barAlphaLS = 1.0;
    for (int i = 0; i < dims.P; ++i) bar->barStep[i] = -bar->barStep[i];
    for (int i = 0; i < dims.S; ++i) bar->barDualStep[i] = -bar->barDualStep[i];
  }
  bar->barStepNorm = norm2(dims.P, bar->barStep);
  bar->barStepLength = bar->barStepNorm * bar->barAlphaLS;
  bar->barStepLengthX = norm2(bar->barNumX, bar->barStep) * bar->barAlphaLS;

  // The change to restoration is considered only while no watchdog step is open, and before the
  // step is counted, so a step given up here does not appear in the iteration totals.
  if (bar->barSwitchingOn && bar->barWatchdogState == 0 && bar->barWatchdogRetry == 0 &&
      switchToRestorationCheck(ctx) != 0) {
    bar->barNewpointDone = 1;
    // The restoration mode starts afresh: its quasi-Newton approximation too.
    bar->barRestorationIters = 0;
    switchRestorationInit(ctx);
    return kAbort;
  }
  // numIters grows with taken steps only, numMinorIters with refused ones as well.
  if (r == 1) barrierCountAcceptedStep(ctx);
  ++ctx->stats.numMinorIters;
  // Keeps the radius this step was computed with, because the update after acceptance or refusal
  // changes barTrustRadius itself.
  bar->barTrustRadiusUsed = bar->barTrustRadius;
  ++bar->barNumStepsTried;
  bar->barPrintPending = 1;
  bar->barNewpointDone = 0;
  bar->barCorrectorStep = 0;
  // The count is kept for the iteration line, which is printed later, and then cleared for the
  // next step.
  bar->barNumCorrectorsShown = bar->barNumCorrectors;
  bar->barNumCorrectors = 0;
  return barrierStateAfterProcessing(r);
}

// Largest change of a slack, or of a multiplier the step carries, from the
// iterate to the accepted trial point, relative to its size. Taken from the
// values, not the step: a slack reset to its row moves other than its step.
double slackDualMove(const UM_context* ctx) {
  const BarrierState* bar = ctx->bar;
  const bool withDuals = bar->barDirectStep != 0 || bar->barDualsFromStep != 0;
  double worst = 0.0;
  // The added 1 makes the measure absolute for small values and relative for large ones: from 0 to
  // 9 gives 9/10 = 0.9. fmax passes over a NaN, so an undefined component does not hide the
  // others.
  auto take = [&](double from, double to) { worst = std::fmax(worst, std::fabs(to - from) / (std::fabs(to) + 1.0)); };
  for (int i = bar->barNumX; i < ctx->barNumPrimal; ++i) take(ctx->barX[i], bar->barXTrial[i]);
  if (withDuals)
    for (int r = 0; r < bar->barNumSlacks; ++r) take(bar->barLambda[r], bar->barZTrial[r]);
  return worst;
}

// A free column without curvature takes the pivot floor as its curvature,
// which caps its step at |g|/floor. Along a ray of the model that capped
// step comes back the same direction, taken whole, and the objective falls
// in proportion to its length: then the floor halves, so the steps double
// and the run reaches objrange long before its iteration limit. Any other
// step puts the floor back; on an optimal face the objective does not fall
// along the steps the floor holds.
constexpr int32_t kMaxFloorHalvings = 60;

void noteRepeatedDirectStep(BarrierState* bar, bool direct, const double* xTrial, const double* x, int nX) {
  // A step that is not direct leaves the record alone, so the next direct step is compared with
  // the last direct one.
  if (!direct || bar->barRayStepX == nullptr) return;
  double dd = 0.0, pp = 0.0, dp = 0.0;
  for (int i = 0; i < nX; ++i) {
    const double d = xTrial[i] - x[i], p = bar->barRayStepX[i];
    dd += d * d;
    pp += p * p;
    dp += d * p;
    bar->barRayStepX[i] = d;
  }
  const double drop = bar->barObj - bar->barObjTrial;
  const bool whole = bar->barAlphaLS >= 1.0 && bar->barAlphaS >= 1.0;
  // The product must reach the product of the lengths within 1e-6, so the same direction passes
  // and the opposite one does not. Two zero steps are excluded by the tests on dd and pp.
  const bool parallel = dd > 0.0 && pp > 0.0 && dp >= (1.0 - 1e-6) * std::sqrt(dd * pp);
  // Scales the last decrease by the ratio of the lengths: length 2 with a drop of 3 predicts 6 for
  // a parallel step of length 4. An actual drop of 6.05 is within one percent of that and counts
  // as linear.
  const double expected = parallel ? std::sqrt(dd / pp) * bar->barRayStepDrop : 0.0;
  const bool linear = expected > 0.0 && drop > 0.0 && std::fabs(drop - expected) <= 1e-2 * expected;
  if (bar->barFreeFloorUsed && whole && linear)
    bar->barFreeFloorHalvings = std::min(bar->barFreeFloorHalvings + 1, kMaxFloorHalvings);
  else
    bar->barFreeFloorHalvings = 0;
  bar->barRayStepDrop = drop;
}

// Makes the trial point the iterate and prepares everything that depends on it. What compares old
// and new values has to run before the copy into barX, and what needs the new gradients after
// barrierComputeGA at the end.
int stateAccepted(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  const bool direct = bar->barDirectStep != 0;
  const bool shiftStep = barrierShiftPending(ctx);

  // Looks for the start of feasible mode, which begins at the first taken point that satisfies
  // what has to be kept. A step taken on the watchdog's credit is left out.
  if ((bar->barStayFeasible || bar->anyConHonorBnds) && !bar->barInFeasibleMode && bar->barWatchdogState != 1) {
    checkFeasibility(ctx, bar->barXTrial, ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->pre_c, ctx->pre_cLoBnds, 0.0,
                     ctx->bar_feasmodetol, ctx->pre_cUpBnds, ctx->eff.honorbnds, bar->barInFeasibleMode,
                     &bar->barPointFeasible, &bar->barPointFeasible2);
    bool start = false;
    if (bar->barStayFeasible) {
      start = bar->barPointFeasible != 0;
      if (start) {
        // From here on all bounds are honoured, so trialsMustHonourBounds makes later trials pass
        // the bound test before they are evaluated.
        ctx->eff.honorbnds = opt::honorbnds::Always;
        for (int j = 0; j < ctx->pre_n; ++j) ctx->pre_honorBnds[j] = 1;
      }
    } else {
      start = bar->anyConHonorBnds && bar->barHonorConsInterior;
    }
    if (start) {
      bar->barInFeasibleMode = 1;
      bar->barFreeNormalStep = 0;
      if (ctx->outlev > opt::outlev::Summary && !bar->feasModeMsgShown) ulm_printf(ctx, "Starting feasible mode...\n");
      bar->feasModeMsgShown = 1;
      // The slacks are fitted to their rows again, now under the rules of feasible mode, before
      // the trial is copied.
      resetSlacks(ctx, dims.P, dims.S, bar->barXTrial, &bar->barObjTrial, bar->barConsTrial, bar->mu,
                  bar->barRowMinusBnd, bar->barRowLoBnds, bar->barRowUpBnds, bar->barNumFixed, bar->barNumEq,
                  bar->barNumBndSlacks, bar->barBoundIsLower, dims.nX, bar->barNumRows, bar->barBoundVal,
                  bar->barBoundVar, bar->barStayFeasible, bar->barInFeasibleMode, 0);
    }
  }
  if (bar->barSwitchingOn && bar->inFeasibilityPhase) switchComputeLinCbarOrig(ctx, bar->barStep);
  if (ctx->useQuasiNewton && bar->barQNStepX != nullptr)
    for (int i = 0; i < dims.nX; ++i) bar->barQNStepX[i] = bar->barAlphaLS * bar->barStep[i];

  // The rows are evaluated afresh: their values at the far point carry its
  // rounding.
  if (barrierShortenZeroCostRays(ctx, bar->barXTrial, bar->barZTrial) &&
      barrierComputeFC(ctx, bar->barXTrial, &bar->barObjTrial, bar->barConsTrial) != 0)
    return kAbort;
  // Both calls compare the trial with the old iterate, so they must come before the copies below;
  // afterwards the differences would be zero.
  bar->barSlackDualMove = slackDualMove(ctx);
  noteRepeatedDirectStep(bar, direct, bar->barXTrial, ctx->barX, dims.nX);
  for (int i = 0; i < dims.P; ++i) ctx->barX[i] = bar->barXTrial[i];
  for (int j = 0; j < ctx->pre_n; ++j) ctx->pre_x[j] = ctx->barX[j];
  for (int i = 0; i < dims.S; ++i) bar->barConsResid[i] = bar->barConsTrial[i];
  bar->barObj = bar->barObjTrial;
  bar->objIter = ctx->pre_obj;
  // Multipliers are copied only if the step carried them. After other steps they are estimated
  // anew from the factors at the new point.
  if (direct || bar->barDualsFromStep) {
    for (int i = 0; i < dims.S; ++i) bar->barLambda[i] = bar->barZTrial[i];
    if (bar->socTotalDim > 0) SOConeScalingPoint(ctx);
  }

  bar->barMuPrev = bar->mu;
  bar->barXNorm = norm2(dims.nX, ctx->barX);
  // The old norm has to be saved before the next line replaces it.
  bar->barConNormPrev = bar->barConNorm;
  bar->barConNorm = norm2(dims.S, bar->barConsResid);
  double varSum = 0.0, conSum = 0.0;
  bar->feasErr1 = getFeaserr1(ctx, ctx->pre_n, ctx->pre_m, ctx->pre_x, ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->pre_c,
                              ctx->pre_cLoBnds, ctx->pre_cUpBnds, &varSum, &conSum);
  bar->barStepRejected = 0;
  bar->barNumRejects = 0;

  if (direct) {
    bar->barLastAcceptedKind = 2;
    bar->barNumCGSteps = 0;
    // Counts steps in a row that were not full direct steps: a direct step without backtracking
    // resets it, and a CG step always adds one. barNumCGSteps likewise counts CG steps in a row
    // and is read by backtrackBudget.
    bar->barNumNonFullSteps = bar->barNumBacktracks == 0 ? 0 : bar->barNumNonFullSteps + 1;
  } else {
    bar->barLastAcceptedKind = 1;
    ++bar->barNumCGSteps;
    ++bar->barNumNonFullSteps;
  }
  bar->barWatchdogRetry = 0;
  bar->barNumShortSteps = bar->barAlphaS < 0.01 ? bar->barNumShortSteps + 1 : 0;
  // Shifts from the back, so that no entry is overwritten before it has moved on; the newest of
  // the ten values sits at index 0.
  for (int k = 9; k > 0; --k) bar->barAlphaSHistory[k] = bar->barAlphaSHistory[k - 1];
  bar->barAlphaSHistory[0] = bar->barAlphaS;

  if (ctx->eff.algorithm == opt::algorithm::Cg)
    bar->barFreeNormalStep = ((bar->barPointFeasible && bar->barStayFeasible) ||
                              ctx->eff.honorbnds == opt::honorbnds::Always || bar->barPenaltyOn || ctx->pclass.isMPEC)
                                 ? 0
                                 : 1;
  // A step taken on credit (1) becomes 2, so the next one must bring the merit near or below its
  // old value. From any other state the watchdog ends here.
  bar->barWatchdogState = bar->barWatchdogState == 1 ? 2 : 0;
  if (!shiftStep) {
    // The penalty value used to judge the trial becomes the lasting one only now that the step is
    // taken.
    ctx->penaltyParam = bar->barNu;
    barrierUpdateTRaccept(&bar->barRatio, &bar->barTrustRadius, &bar->barRadiusKept, &bar->barDirectStep,
                          bar->barStepLength);
  }
  if (ctx->debug == opt::debug::Problem) feasibleDebugCheck(ctx);

  ctx->requestCode = EVALGA;
  // Factors and preconditioner belong to the old point.
  bar->barFactorCurrent = 0;
  bar->barPrecondCurrent = 0;
  int next = BAR_STATE_STOP_TEST;
  if (!direct) {
    if (bar->augIllConditioned && !ctx->pclass.isUnconstrained) {
      ++bar->regularizeAug;
      summLine(ctx, "*** Ill-conditioned: pivot = %e, regularize_aug = %d\n", bar->augPivot, bar->regularizeAug);
    }
    // A CG step without multipliers needs a factorisation first to estimate them; a direct step
    // has brought its own.
    next = bar->barDualsFromStep ? BAR_STATE_STOP_TEST : BAR_STATE_FACTOR_LS;
  }
  bar->barResumeState = next;
  double gradNorm = 0.0;
  if (barrierComputeGA(ctx, ctx->barX, bar->barObjGrad, &gradNorm, bar->barJacVals, bar->barJacRowNorms) != 0)
    return kAbort;
  // Comes after the gradient call, so that the bound multipliers are corrected with derivatives of
  // the new point.
  if (direct && !ctx->pclass.isLP && !ctx->pclass.isQP && bar->socTotalDim == 0)
    resetBndMultipliers(ctx, bar->barLambda);
  return next;
}

// Handles a step that found no acceptable length. The iterate stays, the trust region is updated,
// and by way of the stop test stateEndIteration starts a CG step.
int stateRejected(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (bar->barNumRefinements > 0) {
    // A failed refinement is no failure of the run: the point had converged before it and was
    // stored, and barrierFinished restores the best one.
    bar->solveConverged = 1;
    ctx->returnCode = 0;
    return kFinish;
  }
  bar->barStepRejected = 1;
  if (!bar->barDirectStep) {
    ++bar->barNumRejects;
    // After three refused CG steps in a row the normal step is held to the trust region again.
    if (bar->barNumRejects >= 3) bar->barFreeNormalStep = 0;
  }
  barrierUpdateTRreject(&bar->barTrustRadius, &bar->barRadiusKept, bar->barStepKind, bar->barNumRejects,
                        bar->barTrustRadiusUsed, bar->barStepLength);
  bar->barDirectStep = 0;
  return BAR_STATE_STOP_TEST;
}

// Ends a run that was not broken off. At the Iter10 level the last iteration gets its line here
// unless it was a multiple of ten and so already due, or crossover, a restart or a mode switch is
// to follow.
void finishNormally(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  ctx->requestCode = ULM_REQ_FINISHED;
  if (ctx->outlev == opt::outlev::Iter10 && ctx->stats.numIters > 0 && ctx->stats.numIters % 10 != 0 &&
      ctx->bar_maxcrossit <= 0 && bar->barRestartRequested == 0 && bar->barSwitchBack == 0) {
    const int counters[2] = {ctx->stats.numIters, ctx->stats.numFCevals};
    printIter(ctx, ctx->outlev, counters, bar->barLastCGCount, 1, bar->objIter, ctx->absFeasError, ctx->run.absOptError,
              bar->barStepLengthX);
  }
  barrierFinished(ctx);
}

}  // namespace

// ---- pieces used by the tests ----------------------------------------------------------

int barrierStateAfterProcessing(int iterResult) {
  // Results other than 1 and 2 neither take nor refuse a step and go straight to the stop test.
  if (iterResult == 1) return BAR_STATE_ACCEPTED;
  if (iterResult == 2) return BAR_STATE_REJECTED;
  return BAR_STATE_STOP_TEST;
}

// Keeps the gradients of the current point for the quasi-Newton update. It has to run before
// barrierComputeGA fills the same arrays for the next point, which is why stateLSPrepare calls it.
void barrierSaveQuasiNewtonGradients(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  for (int i = 0; i < ctx->pre_n; ++i) ctx->qnPrevObjGrad[i] = ctx->pre_objGrad[i];
  for (nnzint k = 0; k < ctx->pre_nnzJ; ++k) ctx->qnPrevJac[k] = ctx->pre_jac[k];
  if (ctx->pre_numCompCons > 0 && bar->mpecGradTermPrev != nullptr && bar->mpecGradTerm != nullptr)
    for (int i = 0; i < ctx->pre_n; ++i) bar->mpecGradTermPrev[i] = bar->mpecGradTerm[i];
}

void barrierCountAcceptedStep(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  ++ctx->stats.numIters;
  ++bar->itersSinceRestart;
  // These counters start from zero when their mode is entered, so they count the steps taken since
  // then.
  if (bar->barSwitchMode == 3) ++bar->barRestorationIters;
  if (bar->barSwitchMode == 2) ++bar->barMainModeIters;
  ++bar->barNumStepsAccepted;
}

// Turns a negative status into a lasting failure: the flag stays set until barrierMain starts
// again, and stateStopTest uses it to override a convergence result. The message appears for the
// first failure only.
int barrierLinsolverFailed(UM_context* ctx, int status) {
  if (status >= 0) return 0;
  BarrierState* bar = ctx->bar;
  if (!bar->barLinsolverFailed)
    ulm_printf(ctx, "ERROR: The linear solver failed (status %d); no further progress can be made.\n", status);
  bar->barLinsolverFailed = 1;
  ctx->returnCode = UM_RC_LINEAR_SOLVER_ERR;
  return 1;
}

// ---- the loop ----------------------------------------------------------------------------

// Profile slot of the work of a state.
int phaseOf(int state) {
  switch (state) {
    case BAR_STATE_INITIAL_SHIFT:
    case BAR_STATE_DIRECT_STEP:
    case BAR_STATE_PROCESS_STEP:
      return ULM_WT_BAR_DIRECT_STEP;
    case BAR_STATE_LINE_SEARCH:
    case BAR_STATE_LS_PREPARE:
    case BAR_STATE_REJECTED:
    case BAR_STATE_ACCEPTED:
      return ULM_WT_BAR_LINE_SEARCH;
    default:
      return ULM_WT_BAR_ITERATION;
  }
}

// Runs the iteration by handing each state's return value to the next pass. A plain iteration goes
// through the step states, LS_PREPARE, LINE_SEARCH, PROCESS_STEP, then ACCEPTED or REJECTED,
// perhaps new multipliers, STOP_TEST and END_ITERATION. The loop ends only through the two
// pseudo-states or an unknown one, and each of these calls barrierFinished; a failed setup returns
// before that.
void barrierMain(UM_context* ctx) {
  forgetFDErrorBounds(ctx);
  {
    const BarrierPhase phase(ctx, ULM_WT_BAR_SETUP);
    if (barrierInitialize(ctx) < 0) return;
  }
  BarrierState* bar = ctx->bar;
  bar->barLinsolverFailed = 0;
  bar->kktSolveStatus = 0;
  // The first state estimates multipliers at the starting point, since the stop test needs them
  // before a step exists.
  bar->barResumeState = BAR_STATE_FACTOR_LS;
  int state = BAR_STATE_FACTOR_LS;
  for (;;) {
    // Mirrors the state into the shared record; a state may set another value before it calls an
    // evaluation.
    bar->barResumeState = state;
    const BarrierPhase phase(ctx, phaseOf(state));
    switch (state) {
      case BAR_STATE_FACTOR_LS: state = stateFactorLS(ctx); break;
      case BAR_STATE_LS_MULTIPLIERS: state = stateLSMultipliers(ctx); break;
      case BAR_STATE_STOP_TEST: state = stateStopTest(ctx); break;
      case BAR_STATE_CG_FACTOR: state = stateCGFactor(ctx); break;
      case BAR_STATE_CG_HV: state = stateCGHv(ctx); break;
      case BAR_STATE_CG_TANGENTIAL: state = tangentialStep(ctx) != 0 ? kAbort : BAR_STATE_CG_COMPOSITE; break;
      case BAR_STATE_CG_COMPOSITE: state = stateCGComposite(ctx); break;
      case BAR_STATE_LINE_SEARCH: state = stateLineSearch(ctx); break;
      case BAR_STATE_INITIAL_SHIFT: state = stateInitialShift(ctx); break;
      case BAR_STATE_DIRECT_STEP: state = stateDirectStep(ctx); break;
      case BAR_STATE_PROCESS_STEP: state = stateProcessStep(ctx); break;
      case BAR_STATE_REJECTED: state = stateRejected(ctx); break;
      case BAR_STATE_ACCEPTED: state = stateAccepted(ctx); break;
      case BAR_STATE_LS_PREPARE: state = stateLSPrepare(ctx); break;
      case BAR_STATE_END_ITERATION: state = stateEndIteration(ctx); break;
      case kFinish:
        finishNormally(ctx);
        return;
      case kAbort:
        barrierFinished(ctx);
        return;
      default:
        ulm_printf(ctx, "ERROR: Interior-point iteration reached unknown state %d.\n", state);
        ctx->returnCode = UM_RC_INTERNAL_ERROR;
        barrierFinished(ctx);
        return;
    }
  }
}

// Shows the iterate to the user in the form of the original problem. The multipliers are brought
// to the presolved form, then everything is transformed out and, after the callback and the file
// output, back in. The two transforms must stay paired, because the iteration continues on the
// presolved data. The result is 1 when the run should stop.
int barrierNewpoint(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  UMPresolve* rec = presolveRecord(ctx);
  if (ctx->stats.numIters > 0) {
    barrierLambdaTransformToPre(ctx, bar->barLambda, ctx->pre_lambda, bar->barRowIsUpper, ctx->pre_xLoBnds,
                                ctx->pre_xUpBnds, bar->barRowOfCon, bar->barZWork, ctx->pre_xBndTypes);
    // In the penalty form the objective carries the weight barPiObj, so the multipliers are
    // divided by it: 0.5 with a weight of 0.1 is reported as 5.
    if (bar->barPenaltyOn && !bar->inFeasibilityPhase)
      for (int i = 0; i < ctx->pre_n + ctx->pre_m; ++i) ctx->pre_lambda[i] /= bar->barPiObj;
  }
  presolveUntransform(ctx, rec);
  bool stop = false;
  if (ctx->newpoint == opt::newpoint::User || ctx->newptCallback != nullptr) {
    // Any answer of the callback other than 1 is taken as a request to stop.
    if (callbackForNewPoint(ctx, ctx, ctx->x, ctx->lambda, ctx->obj, ctx->c, ctx->objGrad, ctx->jac,
                            ctx->parentUserData) != 1)
      stop = true;
  }
  if (ctx->newpoint == opt::newpoint::Saveone || ctx->newpoint == opt::newpoint::Saveall) writeNewPoint(ctx, 0);
  presolveTransform(ctx, rec);
  if (ctx->isQpSubproblem) barrierUpdateFG(ctx);
  return stop ? 1 : 0;
}

// Common end of a run: restores the best stored point, transforms it to the presolved form and
// picks the multipliers that go with it. The order matters, as restoring and transforming may
// overwrite pre_lambda, which is therefore copied first.
void barrierFinished(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  // The multipliers the stop test chose last, in the presolved form: the
  // user's copy in the best-point store may lag behind them.
  const int nLambda = ctx->pre_n + ctx->pre_m;
  std::vector<double> preLambda;
  if (ctx->pre_lambda != nullptr) preLambda.assign(ctx->pre_lambda, ctx->pre_lambda + nLambda);
  double feas = ctx->absFeasError, opt = ctx->run.absOptError, obj = ctx->obj;
  restoreBestSolution(ctx, &feas, &opt, &obj, ctx->x, ctx->lambda, ctx->c, ctx->objGrad, ctx->jac);
  ctx->absFeasError = feas;
  ctx->run.absOptError = opt;
  ctx->obj = obj;
  presolveTransform(ctx, presolveRecord(ctx));
  // The point returned is the best point, with the values, errors and
  // objective stored with it; the iterate is taken only where it is that
  // point, or where the next run continues from it.
  bool atIterate = true;
  // Stops at the first variable that differs. Two zeros count as equal because the test allows
  // equality, and a model without variables counts as being at the iterate.
  for (int j = 0; j < ctx->pre_n && atIterate; ++j) {
    const double a = ctx->pre_x[j], b = ctx->barX[j];
    // Relative to each value: a small variable of a badly scaled model moves
    // by far less than 1e-13 between a good point and a poor one.
    atIterate = std::fabs(a - b) <= 1e-13 * std::fmax(std::fabs(a), std::fabs(b));
  }
  if (atIterate || bar->barRerun) {
    // The saved multipliers belong to the iterate, so they are put back only together with its
    // values.
    if (!preLambda.empty()) std::copy(preLambda.begin(), preLambda.end(), ctx->pre_lambda);
    for (int j = 0; j < ctx->pre_n; ++j) ctx->pre_x[j] = ctx->barX[j];
  } else if (bar->gapHeld && bar->gapHeldLambda != nullptr && ctx->pre_lambda != nullptr) {
    // The point held for its gap: the multipliers chosen with it, not the
    // iterate's of that step.
    std::copy(bar->gapHeldLambda, bar->gapHeldLambda + nLambda, ctx->pre_lambda);
  }
  // A rerun goes on writing to the same debug files.
  if (!bar->barRerun) closeBarrierDebugFiles(ctx);
  ctx->requestCode = ULM_REQ_FINISHED;
}
