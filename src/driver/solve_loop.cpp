// One single solve: the start point, the early stopping rules, the loop of
// presolve transformation, algorithm run and transformation back, with
// interior-point re-runs and crossover; and the restart of the older
// interface.
#include "driver/solve_loop.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/fatal.h"
#include "core/newpoint_csv.h"
#include "core/objective_sense.h"
#include "core/print.h"
#include "core/problem_checks.h"
#include "core/run_report.h"
#include "core/run_totals.h"
#include "core/value_points.h"
#include "options/option_copy.h"
#include "linalg/measures.h"
#include "model/eval_callbacks.h"
#include "model/model_store.h"
#include "eval/eval_layer.h"
#include "eval/full_gradient.h"
#include "eval/start_point.h"
#include "presolve/presolve.h"
#include "presolve/presolve_sing_var.h"
#include "barrier/barrier_main.h"
#include "barrier/barrier_state.h"
#include "barrier/barrier_stoptest.h"
#include "activeset/as_main.h"
#include "cuts/gomory_ipm.h"
#include "driver/solve_init.h"
#include "driver/unbounded_ray.h"

namespace {

constexpr int kMaxPerturbedPoints = 10;

// The caller's arrays are often the context's own: copy only between two
// different blocks.
void copyOut(const double* src, double* dst, int64_t count) {
  if (src == nullptr || dst == nullptr || src == dst || count <= 0) return;
  std::copy(src, src + count, dst);
}

// The objective meets fstopval at a feasible point (only when fstopval is a
// real target, inside objrange).
bool objectiveLimitMet(const UM_context* ctx) {
  if (ctx->curPointFeasible == 0) return false;
  if (!(ctx->objrange > std::fabs(ctx->fstopval))) return false;
  return maximising(ctx) ? ctx->obj >= ctx->fstopval : ctx->fstopval >= ctx->obj;
}

bool evaluationLimitMet(const UM_context* ctx) { return ctx->maxfevals > 0 && ctx->stats.numFCevals >= ctx->maxfevals; }

// Marks a solve that stops at a point meeting fstopval.
void stopAtObjectiveLimit(UM_context* ctx) {
  barrierState(ctx)->solveConverged = 1;
  ctx->fstopvalReached = 1;
  ctx->requestCode = ULM_REQ_FINISHED;
  ctx->returnCode = UM_RC_OPTIMAL_OR_SATISFACTORY;
}

void stopAtEvaluationLimit(UM_context* ctx) {
  ctx->returnCode = ctx->curPointFeasible != 0 ? UM_RC_FEVAL_LIMIT_FEAS : UM_RC_FEVAL_LIMIT_INFEAS;
  ctx->requestCode = ULM_REQ_FINISHED;
}

// Some callback block differentiates by finite differences.
bool finiteDifferencesInPlay(const UM_context* ctx) {
  if (ctx->gradopt != opt::gradopt::Exact) return true;
  const UMMOD* model = ctx->model;
  if (model == nullptr) return false;
  for (int32_t k = 0; k < model->numCallbacks; ++k)
    if (model->callbacks[k] != nullptr && model->callbacks[k]->gradopt >= opt::gradopt::Forward) return true;
  return false;
}

// Evaluates at the start point as far as it is not known yet: 0 success, -1
// derivatives failed, -2 functions failed.
int evaluateStartPoint(UM_context* ctx) {
  int32_t request = 0;
  int state = ctx->run.x0EvalState;
  // Values from a failed first evaluation are not values of this point.
  if (state == 1 && ctx->run.x0EvalResult != 0) state = 0;
  if (state == 3) return 0;
  return callbackEvalFCGAatX0(ctx, &request, state == 1 ? 0 : 1);
}

const double* tightOr(const double* tight, const double* given) { return tight != nullptr ? tight : given; }

// The functions could not be evaluated anywhere: report what is undefined
// and end the solve with -502 at the start point.
void reportUndefinedStart(UM_context* ctx, double* x, double* obj) {
  ulm_printf(ctx, "ERROR: Could not evaluate objective or constraints at the initial point.\n");
  if (!std::isfinite(ctx->obj)) {
    ulm_printf(ctx, "       Objective function undefined at the initial point.\n");
    ctx->obj = maximising(ctx) ? -DBL_MAX : DBL_MAX;
  }
  for (int i = 0; i < ctx->m && ctx->c != nullptr; ++i) {
    if (std::isfinite(ctx->c[i])) continue;
    if (ctx->cNames != nullptr && ctx->cNames[i] != nullptr)
      ulm_printf(ctx, "       Constraint %s is undefined at the initial point.\n", ctx->cNames[i]);
    else
      ulm_printf(ctx, "       Constraint c[%d] is undefined at the initial point.\n", i);
    ctx->absFeasError = DBL_MAX;
  }
  ulm_printf(ctx, "       Please try a different initial point.\n");
  ctx->requestCode = ULM_REQ_FINISHED;
  ctx->returnCode = UM_RC_EVAL_ERR;
  copyOut(ctx->x, x, ctx->n);
  *obj = ctx->obj;
}

const char* algorithmText(int algorithm) {
  switch (algorithm) {
    case opt::algorithm::Direct:
      return "Interior-Point/Barrier Direct algorithm.\n";
    case opt::algorithm::Cg:
      return "Interior-Point/Barrier Conjugate Gradient algorithm.\n";
    case opt::algorithm::Active:
      return "Active-Set Conjugate Gradient algorithm.\n";
    case opt::algorithm::Sqp:
      return "Sequential Quadratic Programming (SQP) algorithm.\n";
    case opt::algorithm::Multi:
      return "Multi-Algorithm approach.\n";
    default:
      return "AUTO algorithm option.\n";
  }
}

// Debug check after the results went out: variables that must keep their
// bounds and do not.
void reportBoundViolations(UM_context* ctx, const double* x) {
  if (ctx->honorBnds == nullptr) return;
  for (int j = 0; j < ctx->n; ++j) {
    if (ctx->honorBnds[j] != 1) continue;
    if (x[j] >= ctx->xLoBnds[j] && x[j] <= ctx->xUpBnds[j]) continue;
    if (ctx->xNames != nullptr && ctx->xNames[j] != nullptr)
      ulm_printf(ctx, "--- WARNING: new %s=%19.11e violates bound constraint\n", ctx->xNames[j], x[j]);
    else
      ulm_printf(ctx, "--- WARNING: new x[%d]=%19.11e violates bound constraint\n", j, x[j]);
  }
}

// The values a caller reads after the solve (objective, constraint values,
// gradient, Jacobian) belong to the point returned: the algorithms leave the
// user's arrays at their last evaluation, which may be a rejected trial, a
// difference point or an earlier best point, so they are evaluated again at
// the returned point when they do not already belong to it. Not after a
// failure in the user's code or a stop the user asked for; the outcome of
// the run stays as it was.
void valuesAtReturnedPoint(UM_context* ctx) {
  const int32_t rc = ctx->returnCode;
  if (ctx->requestCode != ULM_REQ_FINISHED || ctx->x == nullptr) return;
  if (rc <= UM_RC_CALLBACK_ERR && rc != UM_RC_EVAL_ERR) return;
  const bool values = !ulm_values_at(ctx, ctx->x);
  const bool derivs = !ulm_derivs_at(ctx, ctx->x);
  if (!values && !derivs) return;
  const int32_t request = ctx->requestCode, inEval = ctx->inEvalCallback;
  const bool lsq = ctx->isLeastSquares != 0 && ctx->nR > 0;
  double* vals = lsq ? ctx->rsd : ctx->c;
  ctx->requestCode = EVALFC;
  const bool ok = callbackForFC(ctx, 1, ctx->x, nullptr, &ctx->obj, vals, ctx->objGrad, ctx->jac, nullptr,
                                nullptr, ctx->parentUserData) == 0;
  if (ok && derivs) {
    ctx->requestCode = EVALGA;
    evaluateGA(ctx, ctx->x, nullptr, &ctx->obj, vals, ctx->objGrad, lsq ? ctx->rsdJac : ctx->jac, nullptr,
               nullptr, nullptr, nullptr, nullptr, ctx->parentUserData);
  }
  ctx->returnCode = rc;
  ctx->requestCode = request;
  ctx->inEvalCallback = inEval;
}

void postSolveMultipliers(UM_context* ctx) {
  if (ctx->requestCode == ULM_REQ_FINISHED && ctx->presolve != opt::presolve::No)
    presolvePostProcess(ctx, presolveRecord(ctx));
}

// Cut preparation and crossover budget of a MIP node solve.
void nodePostProcess(UM_context* ctx, bool interior) {
  const bool finished = ctx->requestCode == ULM_REQ_FINISHED;
  const int rc = ctx->returnCode;
  // A nearly feasible "infeasible" node result gets crossover to settle it;
  // the raised budget stays in the node's options.
  if (interior && finished && rc <= -200 && rc >= -299 && ctx->absFeasError <= 0.01)
    ulmStoreIntOption(ctx, ULM_ROW_bar_maxcrossit, std::max(ctx->bar_maxcrossit, 5));
  const bool directSolved = ctx->eff.algorithm == opt::algorithm::Direct && rc == 0 && finished;
  if (directSolved) prepareInteriorNodeCuts(ctx);
}

}  // namespace

void ulmStartCrossover(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  if (ctx->newpoint == opt::newpoint::Saveone || ctx->newpoint == opt::newpoint::Saveall) writeNewPoint(ctx, 1);
  ctx->run.crossoverBarrierCode = ctx->returnCode;
  double maxStep = 0.0;
  if (bar->barStep != nullptr)
    for (int j = 0; j < ctx->pre_n; ++j) maxStep = std::max(maxStep, std::fabs(bar->barStep[j]));
  ctx->run.crossoverMaxStep = maxStep;
  ulm_free_tempwork_barrier(ctx);
  ctx->eff.algorithm = opt::algorithm::Active;
  ctx->requestCode = ULM_REQ_START;
  double maxLambda = 0.0;
  const int64_t count = static_cast<int64_t>(ctx->pre_n) + ctx->pre_m;
  if (ctx->pre_lambda != nullptr)
    for (int64_t k = 0; k < count; ++k) maxLambda = std::max(maxLambda, std::fabs(ctx->pre_lambda[k]));
  ctx->penaltyParam = std::min(std::max(ctx->penaltyParam, 10.0 * maxLambda), 1e10);
  ctx->run.inCrossover = 1;
  bar->solveConverged = 0;
  if (ctx->outlev > opt::outlev::Summary) ulm_printf(ctx, "Starting crossover mode...\n");
}

int ulmSolveProblem(UM_context* ctx) {
  for (;;) {
    presolveTransform(ctx, presolveRecord(ctx));
    const bool activeSet = ctx->eff.algorithm == opt::algorithm::Active || ctx->eff.algorithm == opt::algorithm::Sqp;
    if (ctx->debug == opt::debug::Execution)
      ulm_printf(ctx, activeSet ? "--- Debug: start active-set/SQP alg (status=%d)\n"
                                : "--- Debug: start barrier alg (status=%d)\n",
                 ctx->requestCode);
    if (activeSet)
      slqpMain(ctx);
    else
      barrierMain(ctx);
    if (ctx->requestCode == ULM_REQ_FINISHED &&
        (ctx->returnCode == UM_RC_OUT_OF_MEMORY || ctx->returnCode == UM_RC_OPEN_FILE_ERR))
      return 0;
    presolveUntransform(ctx, presolveRecord(ctx));

    BarrierState* bar = ctx->bar;
    if (!activeSet && bar != nullptr && bar->barRerun != 0) {
      // Same presolved problem, fresh interior-point work.
      ulm_free_tempwork_barrier(ctx);
      ctx->requestCode = ULM_REQ_START;
      UmRunTotals restart;
      restart.numMinorIters = 0;
      ulm_store_run_totals(ctx, restart);
      bar->itersSinceRestart = 0;
      continue;
    }
    if (ctx->isMipNodeSubproblem != 0) nodePostProcess(ctx, !activeSet);
    if (activeSet) {
      valuesAtReturnedPoint(ctx);
      driverCertifyUnboundedRay(ctx);
      postSolveMultipliers(ctx);
      return 1;
    }
    // An unbounded result leaves no point to cross over from: a node child
    // would otherwise end "feasible, no improvement" at a meaningless point
    // and its search take the unbounded model for solved.
    const bool unbounded = ctx->returnCode == UM_RC_UNBOUNDED || ctx->returnCode == UM_RC_UNBOUNDED_OR_INFEAS;
    const bool wantCrossover = ctx->bar_maxcrossit >= 1 && ctx->requestCode == ULM_REQ_FINISHED &&
                               (ctx->returnCode == 0 || (ctx->isMipNodeSubproblem != 0 && !unbounded)) &&
                               bar != nullptr && bar->barNumSlacks >= 1;
    if (wantCrossover) {
      ulmStartCrossover(ctx);
      continue;
    }
    valuesAtReturnedPoint(ctx);
    driverCertifyUnboundedRay(ctx);
    postSolveMultipliers(ctx);
    return 1;
  }
}

int checkObjFuncTermination(UM_context* ctx, int /*flag*/) {
  if (objectiveLimitMet(ctx)) {
    stopAtObjectiveLimit(ctx);
    ulm_printf(ctx, "EXIT: Satisfactory solution found.\n");
    ulm_printf(ctx,
               maximising(ctx) ? "      The solution estimate is feasible with objective >= %e\n"
                               : "      The solution estimate is feasible with objective <= %e\n",
               ctx->fstopval);
    return 1;
  }
  if (evaluationLimitMet(ctx)) {
    stopAtEvaluationLimit(ctx);
    ulm_printf(ctx, ctx->curPointFeasible != 0
                        ? "EXIT: Function evaluation limit reached. Current point is feasible.\n"
                        : "EXIT: Function evaluation limit reached. Current point is infeasible.\n");
    return 1;
  }
  return 0;
}

int ulmSolveInternals(UM_context* ctx, const UmEvalBundle& a) {
  double* const x = a.x;
  double* const lambda = a.lambda;
  double* const obj = a.obj;
  const char* nullArg = x == nullptr ? "x" : lambda == nullptr ? "lambda" : obj == nullptr ? "obj" : nullptr;
  if (nullArg != nullptr) {
    ulm_printf(ctx, "ERROR: ULM_solve given a null pointer for '%s'.\n", nullArg);
    ctx->returnCode = UM_RC_NULL_POINTER;
    ctx->requestCode = ULM_REQ_FINISHED;
    return -1;
  }

  // The objective-limit mark sits outside the per-solve run record and
  // belongs to this solve only.
  ctx->fstopvalReached = 0;
  if (ctx->warmStart == 0) {
    // A cold start drops the interior-point work of the previous solve.
    barrierFreeWork(ctx);
    ulm_zero_all_but_params(ctx);
  }

  ulmInitialize(ctx);
  ctx->requestCode = ULM_REQ_START;

  const bool activeSet = ctx->eff.algorithm == opt::algorithm::Active || ctx->eff.algorithm == opt::algorithm::Sqp;
  const int mpecReset = presolveResetMPECSingletonVar(ctx, presolveRecord(ctx), 1, 1, activeSet ? 0.0 : 1e-12, ctx->x);
  if (mpecReset > 0) ctx->run.x0EvalState = 0;

  if (ctx->findiff_estnoise > opt::findiff_estnoise::No && finiteDifferencesInPlay(ctx)) estimateNoiseLevel(ctx);

  int result = evaluateStartPoint(ctx);
  if (result != 0) {
    const bool retry = result == -2 || ctx->returnCode == UM_RC_EVAL_ERR;
    if (result == -2)
      ulm_printf(ctx, "WARNING: Could not evaluate objective or constraints at the initial point.\n");
    else if (ctx->returnCode == UM_RC_EVAL_ERR)
      ulm_printf(ctx, "WARNING: Could not evaluate first derivatives at the initial point.\n");
    if (retry) {
      ulm_printf(ctx, "         Trying perturbed initial points.\n");
      const double* lo = tightOr(ctx->xLoBndsTight, ctx->xLoBnds);
      const double* up = tightOr(ctx->xUpBndsTight, ctx->xUpBnds);
      for (int k = 0; k < kMaxPerturbedPoints && result != 0; ++k) {
        chooseInitialX(ctx, &ctx->eff.ms_seed, 0, 0, 3, lo, up, ctx->x);
        int32_t request = 0;
        result = callbackEvalFCGAatX0(ctx, &request, 1);
      }
    }
  }

  ctx->run.x0EvalState = 3;
  const int repaired = presolveRepairAppXC(ctx, presolveRecord(ctx));
  if (repaired > 0) ctx->run.x0EvalState = 0;

  if (result == -2) {
    reportUndefinedStart(ctx, x, obj);
    return 0;
  }

  if (ctx->quietSubsolve == 0) {
    if (mpecReset == 1)
      ulm_printf(ctx, "Ulmora reinitializing 1 variable from a complementarity constraint.\n\n");
    else if (mpecReset > 1)
      ulm_printf(ctx, "Ulmora reinitializing %d variables from complementarity constraints.\n", mpecReset);
    if (repaired == 1)
      ulm_printf(ctx, "Ulmora reinitializing 1 variable eliminated from the presolve after evaluation.\n");
    else if (repaired > 1)
      ulm_printf(ctx, "Ulmora reinitializing %d variables eliminated from the presolve after evaluation.\n",
                 repaired);
  }

  ctx->absFeasError = currentFeasError(ctx);
  settleFeasibility(ctx);
  copyOut(ctx->x, x, ctx->n);
  *obj = ctx->obj;

  if (objectiveLimitMet(ctx)) {
    stopAtObjectiveLimit(ctx);
    return 0;
  }
  if (evaluationLimitMet(ctx)) {
    stopAtEvaluationLimit(ctx);
    return 0;
  }
  if (result != 0) {
    ctx->requestCode = ULM_REQ_FINISHED;
    return ctx->returnCode == UM_RC_EVAL_ERR ? 0 : -1;
  }

  printHead(ctx);
  if (ctx->quietSubsolve == 0 && ctx->outlev > opt::outlev::None) {
    ulm_printf(ctx, "\nUlmora using the ");
    ulm_printf(ctx, "%s", algorithmText(ctx->eff.algorithm));
  }

  if (ulmSolveProblem(ctx) == 0) return -1;

  const int checkBefore = ctx->debug == opt::debug::Execution ? ulm_compute_checksum(ctx) : 0;
  copyOut(ctx->x, x, ctx->n);
  copyOut(ctx->lambda, lambda, static_cast<int64_t>(ctx->n) + ctx->m);
  if (ctx->debug == opt::debug::Execution && ulm_compute_checksum(ctx) != checkBefore) {
    ulm_printf(ctx, "---   WARNING: ULM_context corrupted by application!\n");
    ulm_printf(ctx, "---            Check the allocated length of x, lambda, and hessVector.\n");
  }
  if (ctx->debug == opt::debug::Problem && ctx->eff.honorbnds == opt::honorbnds::Always) reportBoundViolations(ctx, x);
  return 0;
}

int ULM_restart(UM_context* ctx, const double* xInit, const double* lambdaInit) {
  if (ulm_magic_check(ctx, 0, "ULM_restart") != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch == 1 || ctx->problemInitialized == 0) return UM_RC_ILLEGAL_CALL;
  return ulm_call_locked(ctx, [&] {
    openPrintFile(ctx);
    if (ctx->debug == opt::debug::Execution)
      ulm_printf(ctx, "--- Debug: entered ULM_restart, status=%d\n", ctx->requestCode);
    const int64_t numLambda = static_cast<int64_t>(ctx->n) + ctx->m;
    // Every value is checked before the start point changes.
    for (int64_t j = 0; xInit != nullptr && j < ctx->n; ++j) {
      if (!std::isfinite(xInit[j])) {
        ulm_printf(ctx, "ERROR: Initial primal value xInit[%lld] passed to ULM_restart() is undefined.\n",
                   static_cast<long long>(j));
        return UM_RC_BAD_INIT_VALUE;
      }
    }
    for (int64_t j = 0; lambdaInit != nullptr && j < numLambda; ++j) {
      if (!std::isfinite(lambdaInit[j])) {
        ulm_printf(ctx, "ERROR: Initial dual value lambdaInit[%lld] passed to ULM_restart() is undefined.\n",
                   static_cast<long long>(j));
        return UM_RC_BAD_INIT_VALUE;
      }
    }
    if (xInit != nullptr) {
      std::copy(xInit, xInit + ctx->n, ctx->x);
      ctx->xInitIsDefault = 0;
    } else {
      ctx->xInitIsDefault = 1;
    }
    if (lambdaInit != nullptr)
      std::copy(lambdaInit, lambdaInit + numLambda, ctx->lambda);
    else
      std::fill(ctx->lambda, ctx->lambda + numLambda, 0.0);
    // The values kept from the last solve belong to its final point, not to
    // the next start point.
    ctx->run.x0EvalState = 0;
    ctx->solving = 0;
    ctx->quietSubsolve = 0;
    ctx->run.setupStage = 0;
    ctx->run.presolveAnalysisDone = 0;
    ctx->requestCode = 0;
    ctx->warmStart = 1;
    return 0;
  });
}

int ulmSolveInternals(UM_context* ctx, double* x, double* lambda, int evalStatus, double* obj, double* c,
                      double* objGrad, double* jac, double* hess, double* hessVector) {
  return ulmSolveInternals(ctx, UmEvalBundle{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, nullptr});
}
