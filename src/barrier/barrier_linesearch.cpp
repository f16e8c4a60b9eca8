// Line searches of the interior-point method: backtracking (with the
// corrector retry, the second-order correction and the watchdog) and a
// weak-Wolfe bracketing search, both judged by the merit ratio.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/array_utils.h"
#include "core/print.h"
#include "linalg/vector_kernels.h"
#include "barrier/barrier_rules.h"
#include "barrier/barrier_state.h"

namespace {

// Smallest barRatio that passes on its own merit. judgeTrial and markAccepted share it, so the
// flexible penalty update runs for a step that met the ratio and not for one let in as a tiny,
// watchdog or cone step below it.
constexpr double kAcceptRatio = 1e-8;

// Decides whether formAndEvaluateTrial tests the bounds before it spends an evaluation. One of the
// four conditions is enough. Feasible mode counts here only together with barStayFeasible, so a
// feasible mode entered for the sake of honoured constraints does not switch the test on by
// itself.
bool trialsMustHonourBounds(UM_context* ctx) {
  const BarrierState* bar = ctx->bar;
  return ctx->eff.honorbnds == opt::honorbnds::Always || (bar->barInFeasibleMode && bar->barStayFeasible) ||
         bar->barPenaltyOn || ctx->pclass.isMPEC;
}

// Evaluates f and c at barXTrial. -1 when the evaluation ended the step;
// otherwise 0 and lastEvalOk says whether the values are usable.
int evaluateTrial(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  ctx->requestCode = EVALFC;
  if (barrierComputeFC(ctx, bar->barXTrial, &bar->barObjTrial, bar->barConsTrial) != 0) return -1;
  // The evaluation layer clears the callback mark on a tolerated error.
  bar->lastEvalOk = ctx->inEvalCallback != 0 ? 1 : 0;
  return 0;
}

// Forms and evaluates the trial point of step length alpha.
// Returns -1 on an evaluation that ended the step, else 0; barTrialBoundsOK
// and lastEvalOk describe the trial.
int formAndEvaluateTrial(UM_context* ctx, double alpha, bool useCorrector) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  std::copy(ctx->barX, ctx->barX + dims.P, bar->barXTrial);
  double* step = bar->barPrimalWork;
  // The step is capped by barHonorStepMax on top of alpha: alpha 0.5 with a cap of 0.8 moves 0.4
  // of barStep. A corrector in barStep2 is added whole, with neither factor.
  const double scale = alpha * bar->barHonorStepMax;
  for (int i = 0; i < dims.P; ++i) step[i] = useCorrector ? bar->barStep2[i] : scale * bar->barStep[i];
  updateIterate(ctx, dims.nX, dims.P, step, bar->barXTrial);
  // The multiplier trial goes to barZTrial. barLambda stays as it is until stateAccepted copies
  // the trial over, so a refused trial has nothing to undo.
  if (bar->barDirectStep || bar->barDualsFromStep) {
    for (int i = 0; i < dims.S; ++i)
      bar->barZTrial[i] = bar->barLambda[i] + (useCorrector ? bar->barDualStep2[i] : alpha * bar->barDualStep[i]);
  }
  // Length over the first nX components, slacks left out. judgeTrial refuses a trial when this
  // reaches max(1e20, bndrange), and tinyStepNearSolution compares it with barXNorm.
  bar->barStepLengthX = alpha * norm2(dims.nX, bar->barStep);
  ctx->requestCode = EVALFC;
  bar->barTrialEvaluate = 1;
  bar->barTrialBoundsOK = 1;
  // Cleared before the bound test, because a trial refused there returns without an evaluation.
  // judgeTrial then sees that the objective and residuals do not belong to this point.
  bar->lastEvalOk = 0;
  if (trialsMustHonourBounds(ctx)) {
    int interior = 1, bounds = 1;
    checkBounds(ctx, ctx->pre_n, ctx->pre_n, bar->barXTrial, bar->barXLoBnds, bar->barXUpBnds, 0.0, ctx->pre_xBndTypes,
                &interior, &bounds);
    // Only a bound that must hold refuses the trial. A variable outside a
    // bound it was never asked to keep (a start-point-only rule, a
    // restoration begun there) must be free to move back.
    if (!bar->barHonorBndsInterior) {
      bar->barTrialBoundsOK = 0;
      return 0;
    }
  }
  return evaluateTrial(ctx);
}

// Lets a step through although its ratio failed, when the iterate is almost optimal. The error
// must be small, the merit may rise by less than 1e-4 of its size, and the step must be short
// against barXNorm. Fewer than five such steps may have been taken so far. With optErrorScale 999
// the second error limit is 1e-3, so an error of 5e-4 passes there though it fails the first; a
// merit of 200 may rise by less than 0.02.
bool tinyStepNearSolution(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  return (bar->barKKTError < 1e-4 || bar->barKKTError < 1e-6 * (ctx->run.optErrorScale + 1.0)) &&
         bar->barMeritTrial < bar->barMerit + 1e-4 * std::fabs(bar->barMerit) &&
         bar->barStepLengthX < 1e-4 * (1.0 + bar->barXNorm) && bar->barTinyStepCount < 5;
}

// Acceptance test of an evaluated (or refused) trial; true when accepted.
bool judgeTrial(UM_context* ctx, bool rememberMerit, double* meritOut) {
  BarrierState* bar = ctx->bar;
  const bool feasibleMode = bar->barInFeasibleMode != 0;
  // Reasons to refuse that need no merit value. They come first because the merit may be computed
  // only from values that belong to this trial.
  const bool refused = (bar->barStayFeasible && feasibleMode && !bar->barPointFeasible) ||
                       (bar->anyConHonorBnds && feasibleMode && !bar->barHonorConsInterior) ||
                       !bar->barTrialBoundsOK || !bar->lastEvalOk ||
                       bar->barStepLengthX >= std::max(1e20, ctx->bndrange);
  // The residuals of every evaluated trial are kept, also of one refused as
  // infeasible: a second-order correction of that trial must correct its own
  // violation, not the one of an earlier point.
  const bool evaluated = bar->barTrialBoundsOK && bar->lastEvalOk;
  if (evaluated && (bar->barNumIneq > 0 || bar->socTotalDim > 0))
    std::copy(bar->barConsTrial, bar->barConsTrial + bar->barNumSlacks, bar->barConsTrialSave);
  if (refused) {
    // A ratio of -1 lies below kAcceptRatio, and weakWolfeLineSearch also reads a negative ratio
    // as an unusable trial that calls for a shorter step.
    bar->barAred = -1.0;
    bar->barRatio = -1.0;
    bar->barTinyStepAccepted = 0;
    return false;
  }
  // Has to run before the ratio, which needs the actual reduction it computes. It may also move
  // slacks and residuals, so the copy taken above holds the residuals from before the reset.
  trialStepSlackResetAndAred(ctx);
  if (rememberMerit && meritOut) *meritOut = bar->barMeritTrial;
  meritComputeRatio(ctx);
  bar->barTinyStepAccepted = 0;
  if (bar->barRatio < kAcceptRatio && tinyStepNearSolution(ctx)) {
    ++bar->barTinyStepCount;
    bar->barTinyStepAccepted = 1;
  }
  // The watchdog is asked only when ratio and tiny-step rule have both failed and no watchdog is
  // running. Its answer is kept in barWatchdogState and read at once by the return below.
  if (bar->barRatio < kAcceptRatio && !bar->barTinyStepAccepted && ctx->bar_watchdog == opt::bar_watchdog::Yes &&
      bar->barWatchdogState == 0)
    bar->barWatchdogState = barrierWatchdogCheck(ctx);
  // State 1 takes the trial whatever its ratio. State 2, the step after such a one, still needs a
  // merit under the slightly relaxed old value: with barMerit 50 that is below 50.005. With cones
  // and socLineSearchFlag 0, a trial that was not refused above is accepted.
  return bar->barRatio >= kAcceptRatio || bar->barTinyStepAccepted || bar->barWatchdogState == 1 ||
         (bar->barWatchdogState == 2 && bar->barMeritTrial < bar->barMerit + 1e-4 * std::fabs(bar->barMerit)) ||
         (bar->socTotalDim > 0 && bar->socLineSearchFlag == 0);
}

// Hands the last trial over. stateLineSearch recognises success by barResumeState and
// barIterResult together, so both must be set. The step that was really taken is copied into
// barStep, because the later states measure their lengths and directions from there.
void markAccepted(UM_context* ctx, bool socAtFirstTrial) {
  BarrierState* bar = ctx->bar;
  const int P = ctx->barNumPrimal;
  if (ctx->eff.bar_penaltyrule == opt::bar_penaltyrule::Flex && bar->barRatio >= kAcceptRatio) meritFlexUpdate(ctx);
  if (bar->barDirectStep && bar->barCorrectorInUse) {
    if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "Taking CORRECTOR...\n");
    std::copy(bar->barStep2, bar->barStep2 + P, bar->barStep);
  } else if (socAtFirstTrial) {
    std::copy(bar->barStep2, bar->barStep2 + P, bar->barStep);
  }
  bar->barResumeState = 12;
  bar->barIterResult = 1;
}

// A maxfevals of zero or less means no limit.
bool evalLimitReached(UM_context* ctx) { return ctx->maxfevals > 0 && ctx->stats.numFCevals >= ctx->maxfevals; }

// Number of shortenings allowed after the first trial. A step that is not direct gets none: it is
// tried once and then left to the trust region. For a direct step each rule can only raise the
// option's value: 3 becomes 6 with linear constraints, and 10 if cones are present too.
int backtrackBudget(UM_context* ctx) {
  const BarrierState* bar = ctx->bar;
  if (!bar->barDirectStep) return 0;
  int b = ctx->linesearch_maxtrials;
  if (ctx->eff.bar_directinterval >= 0 && bar->barNumCGSteps >= ctx->eff.bar_directinterval) b = std::max(b, 10);
  if (ctx->pclass.allConsLinear || ctx->pclass.convexity == 1) b = std::max(b, 6);
  if (bar->socTotalDim > 0) b = std::max(b, 10);
  if (bar->barRefinePhase > 0) b = std::max(b, 10);
  if (bar->barNumCorrectors > 0) b = std::max(b, 3);
  return b;
}

}  // namespace

// Fits the trial's slacks to its rows and measures the actual reduction, in up to two passes. If
// the first pass gives too little reduction, its effects are undone and resetSlacks runs again
// with secondPass set; that second result stands. Without slacks or cones only the reduction is
// computed.
void trialStepSlackResetAndAred(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  if (bar->barNumIneqSlacks + bar->socTotalDim == 0) {
    meritComputeAred(ctx);
    return;
  }
  bar->barResidNormSq = 0.0;
  for (int i = 0; i < dims.S; ++i) {
    bar->barResidSq[i] = bar->barConsTrial[i] * bar->barConsTrial[i];
    bar->barResidNormSq += bar->barResidSq[i];
  }
  if (!bar->barDirectStep)
    for (int i = 0; i < bar->barNumIneqSlacks; ++i) bar->barSlackStepBound[i] = 1.0;
  // LP and QP runs make a single pass, so they need no snapshot.
  const bool save = !(ctx->pclass.isLP || ctx->pclass.isQP);
  std::vector<double> slacks, resid, residSq;
  double objTrial = 0.0, nu = 0.0, penalty = 0.0, nuLow = 0.0, nuHigh = 0.0, normSq = 0.0;
  if (save) {
    // Only the components from nX to P are kept, since the reset is expected to move slacks and
    // not the variables before them. Whatever else the first pass changes must be in this
    // snapshot, or the second pass would start from altered values.
    slacks.assign(bar->barXTrial + dims.nX, bar->barXTrial + dims.P);
    resid.assign(bar->barConsTrial, bar->barConsTrial + dims.S);
    residSq.assign(bar->barResidSq, bar->barResidSq + dims.S);
    objTrial = bar->barObjTrial;
    nu = bar->barNu;
    penalty = ctx->penaltyParam;
    nuLow = bar->barNuLow;
    nuHigh = bar->barNuHigh;
    normSq = bar->barResidNormSq;
  }
  auto resetAndAred = [&](int secondPass) {
    resetSlacks(ctx, dims.P, dims.S, bar->barXTrial, &bar->barObjTrial, bar->barConsTrial, bar->mu, bar->barRowMinusBnd,
                bar->barRowLoBnds, bar->barRowUpBnds, bar->barNumFixed, bar->barNumEq, bar->barNumBndSlacks,
                bar->barBoundIsLower, dims.nX, bar->barNumRows, bar->barBoundVal, bar->barBoundVar,
                bar->barStayFeasible, bar->barInFeasibleMode, secondPass);
    meritComputeAred(ctx);
  };
  resetAndAred(0);
  // With barPred 2 the first pass stands from a reduction of 2e-8 on; 1e-9 leads to the second. A
  // predicted reduction of zero or less leads there as well.
  if (!save || (bar->barPred > 0.0 && bar->barAred >= 1e-8 * bar->barPred)) return;
  std::copy(slacks.begin(), slacks.end(), bar->barXTrial + dims.nX);
  std::copy(resid.begin(), resid.end(), bar->barConsTrial);
  std::copy(residSq.begin(), residSq.end(), bar->barResidSq);
  bar->barObjTrial = objTrial;
  bar->barNu = nu;
  ctx->penaltyParam = penalty;
  bar->barNuLow = nuLow;
  bar->barNuHigh = nuHigh;
  bar->barResidNormSq = normSq;
  resetAndAred(1);
}

// Tries decreasing lengths until one is accepted. The result is -1 when an evaluation ended the
// step and 0 otherwise, accepted or not; the caller learns the difference from the marks set by
// markAccepted.
int backtrackingLineSearch(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const double sigma = bar->barHonorStepMax;
  const int budget = backtrackBudget(ctx);
  // A watchdog retry gets one trial more, for the zero length set at the end of the loop. With a
  // budget of 3 and no backtracks yet, trials 0 to 3 use up the shortenings and trial 4 is taken
  // at length zero.
  const int extra = bar->barWatchdogRetry ? budget + 1 : budget;
  if (extra < 0) return 0;
  const bool boundConstrained = ctx->pre_m == 0 && ctx->pclass.pre_numVarBnds > 0;
  const bool unconstrained = ctx->pre_m == 0 && ctx->pclass.pre_numVarBnds == 0;
  double s0 = 0.0, meritPrev = 0.0, alphaPrev = 0.0, meritNow = 0.0;
  bar->barAlphaLS = 1.0;
  for (int trial = 0; trial <= extra; ++trial) {
    compute_nu_pred(ctx);
    // Slope at the start of the line, kept from the first trial because the cubic interpolation
    // needs it for later lengths.
    if (trial == 0) s0 = bar->barDirDeriv;
    // Leaves without a mark. stateLineSearch reads barMeritDescent itself and may ask for a
    // corrector.
    if (!bar->barMeritDescent) return 0;
    const bool corrector = bar->barDirectStep && bar->barCorrectorInUse;
    if (formAndEvaluateTrial(ctx, bar->barAlphaLS, corrector) != 0) return -1;
    // Interpolation is allowed only in problems without general constraints, and with bounds only
    // if iterate and trial both keep them. Elsewhere this stays 0 and the length is halved.
    int inBounds = unconstrained ? 1 : 0;
    if (boundConstrained) {
      inBounds = 1;
      for (int j = 0; j < ctx->pre_n; ++j) {
        const double lo = bar->barXLoBnds[j], up = bar->barXUpBnds[j];
        if (ctx->barX[j] < lo || ctx->barX[j] > up || bar->barXTrial[j] < lo || bar->barXTrial[j] > up) inBounds = 0;
      }
    }
    bool socFirst = false;
    bool accepted = judgeTrial(ctx, true, &meritNow);
    // Tries to rescue the same length before it is cut: first the plain step in place of the
    // corrector, then one second-order correction. The loop ends because each rescue switches its
    // own flag before it tries again.
    while (!accepted) {
      if (evalLimitReached(ctx)) return 0;
      if (bar->barDirectStep && bar->barCorrectorInUse) {
        if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "Reject CORRECTOR: poor merit reduction...\n");
        bar->barCorrectorInUse = 0;
        if (formAndEvaluateTrial(ctx, bar->barAlphaLS, false) != 0) return -1;
        accepted = judgeTrial(ctx, true, &meritNow);
        continue;
      }
      if (ctx->eff.soc != opt::soc::No && !bar->barSOCTried && bar->barWatchdogState == 0 && bar->socTotalDim == 0) {
        bar->barSOCTried = 1;
        barrierTestForSOC(ctx);
        if (bar->barSOCTaken) {
          // The slack reset in judgeTrial may have changed barConsTrial; the correction has to
          // start from the residuals as they were evaluated.
          if (bar->barNumIneq > 0)
            std::copy(bar->barConsTrialSave, bar->barConsTrialSave + bar->barNumSlacks, bar->barConsTrial);
          barrierComputeSOC(ctx);
          if (!bar->barSOCFailed) {
            if (evaluateTrial(ctx) != 0) return -1;
            socFirst = bar->barNumBacktracks == 0;
            // For a correction of the full step the merit is not remembered. meritNow then still
            // belongs to the uncorrected point on the line, which is the one the interpolation
            // must use.
            accepted = judgeTrial(ctx, !socFirst, &meritNow);
            continue;
          }
        }
      }
      break;
    }
    if (accepted) {
      markAccepted(ctx, socFirst && bar->barSOCTaken);
      return 0;
    }
    if (bar->barDirectStep && bar->barWatchdogState == 0 && bar->barMeritDescent && bar->barNumBacktracks < budget) {
      ++bar->barNumBacktracks;
      const double alpha = bar->barAlphaLS;
      if (ctx->eff.linesearch == opt::linesearch::Backtrack || ctx->eff.linesearch == opt::linesearch::Interpolate) {
        if (bar->barNumBacktracks == 1) {
          const bool afterCG = bar->barStepKind == 1 || bar->barStepKind == 3;
          // After a CG step the first cut also respects the trust region: radius 2 and step norm
          // 10 give 0.2, while norm 3 gives 0.5. barStepKind still describes the step processed
          // before this one.
          bar->barAlphaLS = (bar->barStepNorm > 0.0 && afterCG) ? std::min(0.5, bar->barTrustRadius / bar->barStepNorm)
                                                                : 0.5;
          bar->barFirstCut = bar->barAlphaLS > 0.0 ? 1 : 0;
        } else {
          bar->barAlphaLS = 0.5 * alpha;
          // The interpolation works in lengths that include the cap sigma; dividing by sigma turns
          // its result back into an alpha.
          if (ctx->eff.linesearch == opt::linesearch::Interpolate && inBounds)
            bar->barAlphaLS =
                cubicInterpAlpha(s0, bar->barMerit, meritNow, alpha * sigma, meritPrev, alphaPrev * sigma) / sigma;
        }
      }
      meritPrev = meritNow;
      alphaPrev = alpha;
    } else if (bar->barWatchdogState == 0 && bar->barWatchdogRetry) {
      // Last resort of a watchdog retry: a positive length drops to zero, so the next trial is the
      // iterate itself.
      bar->barAlphaLS = std::min(0.0, bar->barAlphaLS);
    }
  }
  return 0;
}

// Brackets a length between lower, still too short, and upper, too long or unusable. It goes on
// after an accepted trial until the slope condition holds too, or until the budget or the
// evaluation limit ends it.
int weakWolfeLineSearch(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const int P = ctx->barNumPrimal;
  const int budget = ctx->linesearch_maxtrials;
  if (budget < 0) return 0;
  double s0 = 0.0;
  for (int i = 0; i < P; ++i) s0 += bar->barObjGrad[i] * bar->barStep[i];
  double lower = 0.0, upper = DBL_MAX;
  bar->barAlphaLS = 1.0;
  std::vector<double> grad(P);
  // Values to put back when a later trial fails after an earlier one was marked.
  const int entryState = bar->barResumeState, entryResult = bar->barIterResult;
  for (;;) {
    compute_nu_pred(ctx);
    if (!bar->barMeritDescent) return 0;
    const bool corrector = bar->barDirectStep && bar->barCorrectorInUse;
    if (formAndEvaluateTrial(ctx, bar->barAlphaLS, corrector) != 0) return -1;
    // Only an evaluated trial that passes the test is handed over; a later
    // failing trial withdraws the mark of an earlier one, because the main
    // loop takes the last trial evaluated.
    const bool accepted = judgeTrial(ctx, false, nullptr);
    if (accepted) {
      markAccepted(ctx, false);
    } else {
      bar->barResumeState = entryState;
      bar->barIterResult = entryResult;
    }
    if (evalLimitReached(ctx) || bar->barNumBacktracks >= budget) return 0;
    ++bar->barNumBacktracks;
    const double alpha = bar->barAlphaLS;
    if (!bar->barTrialBoundsOK || !bar->lastEvalOk || bar->barRatio < 0.0) {
      // Unusable trial: shorten.
      upper = alpha;
    } else if (bar->barMeritTrial - bar->barMerit >= 1e-4 * s0 * alpha) {
      // Too little decrease: with s0 = -2 and alpha 1 the merit has to fall by more than 2e-4.
      upper = alpha;
    } else {
      // Set beforehand, so that finding it cleared after the call can only mean a tolerated error.
      ctx->inEvalCallback = 1;
      double gradNorm = 0.0;
      if (barrierComputeGA(ctx, bar->barXTrial, grad.data(), &gradNorm, nullptr, nullptr) != 0) return -1;
      if (ctx->inEvalCallback == 0) {
        // A tolerated error in the gradient: no curvature information, shorten.
        upper = alpha;
      } else {
        double s = 0.0;
        for (int i = 0; i < P; ++i) s += grad[i] * bar->barStep[i];
        // The slope is still steep, so the step can grow: with s0 = -2 a slope of -1.5 raises
        // lower, while -0.4 ends the search.
        if (s <= 0.5 * s0)
          lower = alpha;
        else
          return 0;  // both Wolfe conditions hold
      }
    }
    // Doubles until an upper end is known and bisects afterwards: lower 1 without an upper end
    // gives 2, and if 2 is too long the next length is 1.5.
    bar->barAlphaLS = upper < DBL_MAX ? 0.5 * (lower + upper) : 2.0 * lower;
  }
}

int barrierLineSearch(UM_context* ctx) {
  return ctx->eff.linesearch == opt::linesearch::Weakwolfe ? weakWolfeLineSearch(ctx) : backtrackingLineSearch(ctx);
}
