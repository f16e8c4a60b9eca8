// The LP step module.
#include "activeset/as_lp_step.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "activeset/activeset_state.h"
#include "activeset/as_eval.h"
#include "activeset/as_lp_layer.h"
#include "activeset/as_lp_solve.h"
#include "activeset/as_merit.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "core/timers.h"

namespace {

// Computes the trial step of an iteration by solving the LP or QP subproblem repeatedly through
// LPsolve and judging the results with l1 models. LPstepModule picks the phase from
// parametricState: the steering loop adjusts the penalty until the step reduces the linearised
// infeasibility enough, and the parametric loop then varies the LP trust radius. stencilSearch is
// a separate radius search that brackets the best model value. The phases communicate through
// ctx->as: LPsolve overwrites lpSol and lpBasisStatus, so a step worth keeping must be saved
// before the next solve, and finishStep must follow a change of lpSol to renew its norms.
constexpr double kEps14 = 2.220446049250313e-14;

// The l1 models at d: lpModelLp-like and cauchyModel-like values; 1 when
// the Hessian-vector product failed.
int l1Models(UM_context* ctx, const double* d, double* lpModel, double* quadModel) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  // hd and cd are scratch space for quadl1; cd keeps at least one entry so that its pointer is
  // usable when there are no rows.
  std::vector<double> hd(static_cast<size_t>(n), 0.0), cd(static_cast<size_t>(std::max(as->asNumRows, 1)), 0.0);
  double viol = 0.0;
  return quadl1(ctx, n, as->asNumRows, as->asJacNnz, ctx->pre_nnzH, lpPenaltyParam(ctx), d, as->asGrad, ctx->pre_hess,
                ctx->pre_hessIndexVars1, nullptr, ctx->pre_hessIndexVars2, as->asJacVal, as->asJacRow, as->asJacCol,
                as->asC, lpModel, quadModel, ctx->pclass.pre_numEqCons, as->asNumIneqRows, hd.data(), cd.data(), &viol);
}

bool timeUp(UM_context* ctx) {
  // Without timers no time limit applies; otherwise reaching either the CPU limit or the
  // wall-clock limit is enough.
  if (ctx->timers == nullptr) return false;
  const double wall = static_cast<double>(getElapsedTime(ctx->timers, ULM_WT_SOLVE));
  return cpuTimeReached(ctx->timers, ULM_CT_SOLVE, ctx->maxtimecpu) || wall >= ctx->maxtime_real;
}

// Statuses are stored columns first, then rows. The count follows the current lpNumCols, so a
// basis must be restored under the same penalty mode it was saved in, or the row statuses would
// land on wrong positions.
int statusCount(const ActiveSetState* as) { return as->lpNumCols + as->asNumRows; }

// There is a single slot, shared by the steering loop, both radius searches and LPparametricInit:
// a new save discards the previous one. The elastic columns of lpSol are not kept, just the first
// pre_n entries.
void saveStep(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  std::copy(as->lpSol, as->lpSol + ctx->pre_n, as->lpStepSaved);
  std::copy(as->lpBasisStatus, as->lpBasisStatus + statusCount(as), as->lpBasisSaved);
}

// Brings back the step and basis but not the norms, model value, radius or infeasibility; callers
// must reset those themselves.
void restoreStep(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  std::copy(as->lpStepSaved, as->lpStepSaved + ctx->pre_n, as->lpSol);
  std::copy(as->lpBasisSaved, as->lpBasisSaved + statusCount(as), as->lpBasisStatus);
}

double linearFeasTol(const UM_context* ctx) {
  // The tolerance grows with the row count: 50 rows give 5e-7 for an LP step and 5e-5 for a QP
  // step. The floor of one row keeps it positive, since the callers test theta < tol and a zero
  // tolerance would reject theta = 0.
  return (ctx->as->qpStepMode ? 1e-6 : 1e-8) * std::max(1, ctx->as->asNumRows);
}

void raisePenalty(UM_context* ctx) {
  // nu is a reference into the solver state, so the next LPsolve prices the elastic columns with
  // the new value. At the cap the value stops changing, and the steering loop ends on that.
  double& nu = lpPenaltyParam(ctx);
  nu = std::min(10.0 * nu, ctx->as->maxPenalty);
}

// Norms of the step and the fraction of it inside the trust region.
void finishStep(UM_context* ctx, bool qpScale) {
  ActiveSetState* as = ctx->as;
  double two = 0.0, inf = 0.0;
  for (int j = 0; j < ctx->pre_n; ++j) {
    two += as->lpSol[j] * as->lpSol[j];
    inf = std::max(inf, std::fabs(as->lpSol[j]));
  }
  as->lpStepNorm = std::sqrt(two);
  as->lpStepNormInf = inf;
  // A zero step gets the fraction 1 to avoid dividing by zero. For an LP step the fraction is
  // capped at 1, for a QP step it may exceed 1: with trust radius 2 and norm 0.5 the results are 1
  // and 4.
  if (as->lpStepNorm == 0.0)
    as->cauchyMaxAlpha = 1.0;
  else if (qpScale)
    as->cauchyMaxAlpha = as->trustRadius / as->lpStepNorm;
  else
    as->cauchyMaxAlpha = std::min(1.0, as->trustRadius / as->lpStepNorm);
}

// q = -g'd, less 0.5 d'Hd for a QP step: false when the product failed.
bool objectiveReduction(UM_context* ctx, double* q) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  double gd = 0.0;
  for (int j = 0; j < n; ++j) gd += as->asGrad[j] * as->lpSol[j];
  *q = -gd;
  // The curvature term is left out in objective mode 2 because solveQp passes no Hessian there.
  if (as->qpStepMode && as->lpObjMode != 2) {
    std::vector<double> hd(static_cast<size_t>(n), 0.0);
    if (slqpComputeHv(ctx, EVALHV, n, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexVars1, nullptr,
                      ctx->pre_hessIndexVars2, as->asX, as->asLambda, as->lpSol, hd.data()) != 0)
      return false;
    double dhd = 0.0;
    for (int j = 0; j < n; ++j) dhd += as->lpSol[j] * hd[j];
    *q -= 0.5 * dhd;
  }
  return true;
}

// A QP step taken on to the model's minimum where the child stopped
// short, then compared with the last one.
void settleQpStep(UM_context* ctx) {
  extendShortQpStep(ctx);
  noteRepeatedQpStep(ctx);
}

int steeringLoop(UM_context* ctx) {
  // Each pass solves, measures the violation theta of the linearised rows, and either clears
  // lpRepeat or changes the mode, objective or penalty for another pass. A return of 1 (time limit
  // or failed Hessian product) leaves the norms of the step unrenewed.
  ActiveSetState* as = ctx->as;
  const double tol = linearFeasTol(ctx);
  double theta = 0.0;
  as->lpRepeat = 1;
  while (as->lpRepeat) {
    // Counted before the solve because LPsolve chooses what to update in the engine from this
    // number. A refused QP step resets it to 1 inside LPsolve, so the LP that replaces it is
    // judged below as a first solve.
    ++as->lpStepSolves;
    const bool debugTimers = ctx->debug == opt::debug::Problem;
    if (debugTimers) startTimer(ctx->timers, ULM_WT_LP_SOLVE);
    LPsolve(ctx);
    if (debugTimers) stopTimer(ctx->timers, ULM_WT_LP_SOLVE);
    if (timeUp(ctx)) {
      ctx->returnCode = ctx->curPointFeasible ? UM_RC_TIME_LIMIT_FEAS : UM_RC_TIME_LIMIT_INFEAS;
      return 1;
    }
    // Penalty mode 0 has no penalty to steer: the step is accepted when it meets the rows, and
    // otherwise lpRepeat stays 1 so that the elastic LP is solved next.
    if (as->lpPenaltyMode == 0) {
      if (ctx->pclass.isLP) {
        as->lpLinFeasible = 1;
        theta = 0.0;
        as->lpRepeat = 0;
      } else {
        theta = lpLinearisedInfeasibility(ctx, as->lpSol, as->linCWork);
        as->lpLinFeasible = theta < tol ? 1 : 0;
        if (as->lpLinFeasible)
          as->lpRepeat = 0;
        else
          LPinitialize(ctx, 1);  // the linearisation cannot be met: elastic mode
      }
      as->lpFeasL1AtStep = theta;
      continue;
    }
    theta = lpLinearisedInfeasibility(ctx, as->lpSol, as->linCWork);
    as->lpFeasL1AtStep = theta;
    as->lpLinFeasible = theta < tol ? 1 : 0;
    // Without steering, or once the objective has been re-linearised, the penalty is left alone
    // and one solve settles the step.
    if (!as->lpSteering || as->multipleLpCount > 1) {
      as->lpRepeat = 0;
      continue;
    }
    const double theta0 = as->lpFeasL1;
    const double dTheta = theta0 - theta;
    double q = 0.0;
    if (!objectiveReduction(ctx, &q)) return 1;
    as->lpObjReduction = q;
    as->lpInfeasReduction = dTheta;
    if (as->misqpMode && as->misqpRestartPending) {
      as->lpRepeat = 0;
      continue;
    }
    const double nu = lpPenaltyParam(ctx);
    // The merit reduction q + nu * dTheta must be at least half of nu * dTheta. With nu = 10 and
    // dTheta = 2, q = -8 passes (-8 >= -10) and q = -12 fails; for that same step nu = 100 would
    // move the limit to -100.
    const bool enough = q >= -0.5 * nu * dTheta;
    if (nu >= as->maxPenalty || as->lpStatus != 0) {
      // A feasibility LP that did not end with status 0 leaves its own result in lpSol, so the
      // step of the first solve is put back together with its infeasibility.
      if (as->lpObjMode == 2 && nu < as->maxPenalty) {
        restoreStep(ctx);
        theta = as->lpFeasL1Best;
      }
      as->lpPenaltyCase = 5;
      as->lpRepeat = 0;
      continue;
    }
    // The first solve sets the baseline that later solves are compared with. If it misses the
    // linearisation, the next pass has zero gradient costs and unit elastic costs, which minimises
    // the violation alone.
    if (as->lpStepSolves == 1) {
      as->lpFeasL1First = as->lpFeasL1Best = theta;
      saveStep(ctx);
      if (!as->lpLinFeasible) {
        as->lpObjMode = 2;  // how much infeasibility reduction is possible at all
        continue;
      }
      as->lpPenaltyCase = 1;
      // The step meets the linearisation, so the penalty is raised only if the reduction is too
      // small and there is still something to gain. theta > theta0 here means that both lie below
      // the tolerance.
      if (enough || (std::fabs(theta0) < kEps14 && dTheta >= 0.0) || (q >= -1e-15 && std::fabs(dTheta) < kEps14) ||
          theta > theta0)
        as->lpRepeat = 0;
      else
        raisePenalty(ctx);
    } else if (as->lpObjMode == 2) {
      as->lpFeasL1FeasLp = theta;
      as->lpMaxInfeasReduction = std::max(0.0, theta0 - theta);
      // Tests whether the feasibility LP gained anything over the first step: with a first
      // infeasibility of 3, a gain below 4e-8 counts as none. The first step is then restored,
      // since the feasibility step ignores the objective.
      if ((as->lpFeasL1First + 1.0) * 1e-8 > std::max(0.0, as->lpFeasL1First - theta)) {
        as->lpPenaltyCase = 3;
        theta = as->lpFeasL1Best;
        restoreStep(ctx);
        as->lpLinFeasible = theta < tol ? 1 : 0;
        // Compares the best possible reduction with the infeasibility at the current point: for
        // theta0 = 4 and infeastol = 1e-6, a reduction below 5e-6 marks the problem as locally
        // stuck at an infeasible linearisation.
        if (!as->lpLinFeasible && (theta0 + 1.0) * ctx->infeastol > as->lpMaxInfeasReduction)
          as->lpInfeasDetected = 1;
        as->lpRepeat = 0;
      } else {
        // Case 2 demands that later steps also reach feasibility, case 4 just a share of the
        // possible reduction. Mode 1 brings the gradient back into the objective for the next
        // solve.
        as->lpPenaltyCase = as->lpLinFeasible ? 2 : 4;
        as->lpObjMode = 1;
        raisePenalty(ctx);
      }
    } else {
      // Raising the penalty no longer lowers theta noticeably, so the loop stops, going back to
      // the saved step if the new one is worse.
      if ((as->lpFeasL1Best + 1.0) * 1e-8 > std::max(0.0, as->lpFeasL1Best - theta)) {
        if (theta > as->lpFeasL1Best) {
          theta = as->lpFeasL1Best;
          restoreStep(ctx);
        }
        as->lpRepeat = 0;
        continue;
      }
      bool accept = false;
      if (as->lpPenaltyCase == 1)
        accept = enough || theta > theta0;
      else if (as->lpPenaltyCase == 2)
        accept = as->lpLinFeasible && (enough || theta > theta0);
      else
        accept = dTheta >= 0.1 * as->lpMaxInfeasReduction && enough;
      if (accept) {
        as->lpRepeat = 0;
      } else {
        as->lpFeasL1Best = theta;
        saveStep(ctx);
        raisePenalty(ctx);
      }
    }
  }
  as->lpFeasL1AtStep = theta;
  if (as->lpObjMode == 2) {
    as->lpFeasL1Exit = as->lpFeasL1First;
    as->lpLinFeasible = 0;
  } else {
    as->lpFeasL1Exit = theta;
  }
  if (as->qpStepMode && as->lpObjMode != 2 && !as->misqpMode) settleQpStep(ctx);
  finishStep(ctx, as->qpStepMode != 0);
  return 0;
}

void saveBestTR(ActiveSetState* as, int n) {
  std::copy(as->lpSol, as->lpSol + n, as->lpStepSavedTR);
  std::copy(as->lpBasisStatus, as->lpBasisStatus + statusCount(as), as->lpBasisSavedTR);
  as->parametricBestModelTR = as->cauchyModel;
  as->parametricBestRatioTR = as->parametricRatio;
  as->parametricBestRadiusTR = as->lpTrustRadius;
}

int parametricLoop(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  as->lpRepeat = 0;
  as->parametricBestModelTR = DBL_MAX;
  bool haveTR = false;
  while (as->parametricLp && as->parametricState > 1 && as->parametricContinue) {
    LPsolve(ctx);
    ++as->parametricState;
    finishStep(ctx, false);
    std::copy(as->lpSol, as->lpSol + n, as->asWork1);
    if (l1Models(ctx, as->asWork1, &as->lpModelLp, &as->cauchyModel) != 0) return 1;
    double& radius = as->lpTrustRadius;
    const double m0 = as->lpModel0;
    const double T = m0 - as->parametricAccept * std::max(0.0, m0 - as->lpModelLp);
    bool stop = false;
    bool changed = false;
    if (as->cauchyModel > T && as->parametricDir == -1) {
      radius *= 0.5;
      as->parametricRatio *= 0.5;
      changed = true;
    } else if (as->cauchyModel <= as->parametricBestModel) {
      if (as->parametricDir == -1) {
        stop = true;
      } else {
        if (as->trustRadius >= as->lpStepNorm) {
          saveBestTR(as, n);
          haveTR = true;
        }
        const double grown = std::min(2.0 * radius, as->trustRadius);
        as->parametricRatio = grown / radius;
        radius = grown;
        changed = true;
        saveStep(ctx);
        as->parametricBestModel = as->cauchyModel;
        as->parametricBestRatio = as->parametricRatio;
        as->parametricBestRadius = radius;
      }
    } else {
      if (as->parametricDir != -1) {
        restoreStep(ctx);
        as->cauchyModel = as->parametricBestModel;
        as->parametricRatio = as->parametricBestRatio;
        radius = as->parametricBestRadius;
      }
      stop = true;
    }
    if (changed && !stop) {
      LPsetColBounds(ctx, n, as->asNumRows, ctx->pclass.pre_numEqCons, as->asNumIneqRows, as->asX, radius,
                     ctx->pre_xLoBnds, ctx->pre_xUpBnds, as->asC, as->lpColLo, as->lpColUp, ctx->act_lpsolver,
                     as->lpPenaltyMode, as->qpStepMode);
      as->lpPenaltyCase = 0;
      as->lpObjMode = 1;
      as->lpStepSolves = 1;
    }
    if (as->parametricState >= as->parametricMax || (as->parametricDir == -1 && radius <= as->lpTrustRadiusMin) ||
        (as->parametricDir == 1 && radius >= as->trustRadius))
      stop = true;
    if (stop) {
      as->parametricContinue = 0;
      finishStep(ctx, false);
      if (as->cauchyMaxAlpha < 1.0 && haveTR) {
        std::vector<double> scaled(as->lpSol, as->lpSol + n);
        for (double& v : scaled) v *= as->cauchyMaxAlpha;
        double lpModel = 0.0, quadModel = 0.0;
        if (l1Models(ctx, scaled.data(), &lpModel, &quadModel) != 0) return 1;
        if (quadModel > as->parametricBestModelTR) {
          std::copy(as->lpStepSavedTR, as->lpStepSavedTR + n, as->lpSol);
          std::copy(as->lpBasisSavedTR, as->lpBasisSavedTR + statusCount(as), as->lpBasisStatus);
          as->cauchyModel = as->parametricBestModelTR;
          as->parametricRatio = as->parametricBestRatioTR;
          radius = as->parametricBestRadiusTR;
          finishStep(ctx, false);
        }
      }
    }
  }
  return 0;
}

}  // namespace

double lpLinearisedInfeasibility(UM_context* ctx, const double* d, double* rowsOut) {
  const ActiveSetState* as = ctx->as;
  const int R = as->asNumRows;
  std::copy(as->asC, as->asC + R, rowsOut);
  for (nnzint k = 0; k < as->asJacNnz; ++k) rowsOut[as->asJacRow[k] - 1] += as->asJacVal[k] * d[as->asJacCol[k] - 1];
  double theta = 0.0;
  for (int i = 0; i < R; ++i)
    theta += i < ctx->pclass.pre_numEqCons ? std::fabs(rowsOut[i]) : std::max(0.0, -rowsOut[i]);
  return theta;
}

void stencilSearch(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  double lower = 0.0, upper = as->trustRadius;
  double best = as->lpTrustRadius;
  double bestModel = as->cauchyModel;
  saveStep(ctx);
  double bestNorm = as->lpStepNorm, bestNormInf = as->lpStepNormInf;
  while (upper - lower > 0.01 * upper && as->parametricState < as->parametricMax) {
    const double trial = upper - best >= best - lower ? 0.5 * (best + upper) : 0.5 * (lower + best);
    as->lpTrustRadius = trial;
    LPsetColBounds(ctx, n, as->asNumRows, ctx->pclass.pre_numEqCons, as->asNumIneqRows, as->asX, trial,
                   ctx->pre_xLoBnds, ctx->pre_xUpBnds, as->asC, as->lpColLo, as->lpColUp, ctx->act_lpsolver,
                   as->lpPenaltyMode, as->qpStepMode);
    const bool debugTimers = ctx->debug == opt::debug::Problem;
    if (debugTimers) startTimer(ctx->timers, ULM_WT_LP_SOLVE);
    LPsolve(ctx);
    if (debugTimers) stopTimer(ctx->timers, ULM_WT_LP_SOLVE);
    ++as->parametricState;
    finishStep(ctx, false);
    double lpModel = 0.0, model = 0.0;
    if (l1Models(ctx, as->lpSol, &lpModel, &model) != 0) break;
    if (model < bestModel) {
      (trial > best ? lower : upper) = best;
      best = trial;
      bestModel = model;
      saveStep(ctx);
      bestNorm = as->lpStepNorm;
      bestNormInf = as->lpStepNormInf;
    } else {
      (trial > best ? upper : lower) = trial;
      restoreStep(ctx);
      as->lpStepNorm = bestNorm;
      as->lpStepNormInf = bestNormInf;
    }
  }
  as->lpTrustRadius = best;
  as->cauchyModel = bestModel;
  as->parametricContinue = 0;
}

// The least penalty that leaves the subproblem's step unchanged is the
// largest row multiplier: an elastic column only enters once a multiplier
// would exceed its cost. A step that misses the linearisation shows no
// penalty to be enough, so the current one stands.
void updatePenaltyEstimate(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  if (!as->lpLinFeasible || as->lpObjMode == 2 || as->lpStatus != 0) {
    as->penaltyEstimate = lpPenaltyParam(ctx);
    return;
  }
  double est = 0.0;
  for (int i = 0; i < as->asNumRows; ++i) est = std::max(est, std::fabs(as->lpRowDual[i]));
  as->penaltyEstimate = est;
}

int LPstepModule(UM_context* ctx) {
  const int rc = ctx->as->parametricState <= 1 ? steeringLoop(ctx) : parametricLoop(ctx);
  if (rc == 0) updatePenaltyEstimate(ctx);
  return rc;
}
