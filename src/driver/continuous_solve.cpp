// The continuous solve entry: prepares one solve (bounds, threads, start
// point, derivative check, first evaluation, presolve analysis, a second
// start point) and runs the tuner, the multi-algorithm mode, multistart or a
// single solve, then the final report.
#include "driver/continuous_solve.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <optional>
#include <vector>

#include "core/alloc.h"
#include "core/eval_bundle.h"
#include "core/fatal.h"
#include "core/newpoint_csv.h"
#include "core/numeric_constants.h"
#include "core/print.h"
#include "core/problem_checks.h"
#include "core/run_report.h"
#include "core/threading.h"
#include "core/timers.h"
#include "options/option_checks.h"
#include "options/option_copy.h"
#include "options/option_print.h"
#include "linalg/blas.h"
#include "linalg/lsq_setup.h"
#include "linalg/measures.h"
#include "model/eval_callbacks.h"
#include "model/model_store.h"
#include "eval/eval_layer.h"
#include "eval/fd_error_control.h"
#include "eval/scaling.h"
#include "eval/start_point.h"
#include "presolve/presolve.h"
#include "presolve/presolve_shared.h"
#include "barrier/barrier_state.h"
#include "driver/solve_init.h"
#include "driver/solve_loop.h"

namespace {

constexpr int kPresolveTimer = ULM_WT_PRESOLVE;

// Ends the preparation early: the mutex is released by the caller.
int endPreparation(UM_context* ctx) {
  ctx->requestCode = ULM_REQ_FINISHED;
  ctx->solving = 0;
  return ctx->returnCode;
}

void zeroToleranceWarnings(UM_context* ctx) {
  static const char* const kFirst = "WARNING: Ulmora termination test changed in version 9.0.\n";
  if (ctx->feastol == 0.0) {
    ulm_printf(ctx, "%s", kFirst);
    ulm_printf(ctx, "         Setting feastol=0, enforces a zero feasibility error tolerance.\n\n");
  }
  if (ctx->feastolabs == 0.0) {
    ulm_printf(ctx, "%s", kFirst);
    ulm_printf(ctx, "         Setting feastol_abs=0, enforces a zero feasibility error tolerance.\n\n");
  }
  if (ctx->opttol == 0.0) {
    ulm_printf(ctx, "%s", kFirst);
    ulm_printf(ctx, "         Setting opttol=0, enforces a zero optimality error tolerance.\n\n");
  }
  if (ctx->opttolabs == 0.0) {
    ulm_printf(ctx, "%s", kFirst);
    ulm_printf(ctx, "         Setting opttol_abs=0, enforces a zero optimality error tolerance.\n\n");
  }
}

// 1 when the derivative check can run; prints why it cannot otherwise.
bool derivativeCheckPossible(UM_context* ctx) {
  // Routines of the older interface in complete pairs supply derivatives.
  const bool olderFuncs = (ctx->ulmFuncCallback != nullptr && ctx->ulmGradCallback != nullptr) ||
                          (ctx->ulmFuncCallback64 != nullptr && ctx->ulmGradCallback64 != nullptr);
  const bool olderRsds = (ctx->ulmLsqResCallbackNvec != nullptr && ctx->ulmLsqJacCallbackNvec != nullptr) ||
                         (ctx->ulmLsqResCallback != nullptr && ctx->ulmLsqJacCallback != nullptr) ||
                         (ctx->ulmLsqResCallback64 != nullptr && ctx->ulmLsqJacCallback64 != nullptr);
  if (olderFuncs || olderRsds) return true;
  const UMMOD* mod = ctx->model;
  const int32_t blocks = mod != nullptr ? mod->numCallbacks : 0;
  if (blocks == 0) {
    const bool olderSome = ctx->ulmFuncCallback != nullptr || ctx->ulmFuncCallback64 != nullptr ||
                           ctx->ulmLsqResCallbackNvec != nullptr || ctx->ulmLsqResCallback != nullptr ||
                           ctx->ulmLsqResCallback64 != nullptr;
    ulm_printf(ctx, "WARNING: Ulmora derivative checker enabled, but no callback routine\n");
    if (olderSome)
      ulm_printf(ctx, "         was provided for gradient (first derivative) evaluations.\n");
    else
      ulm_printf(ctx, "         was provided for function evaluations.\n");
    ulm_printf(ctx, "         Skipping the derivative check.\n");
    return false;
  }
  bool allUser = blocks > 0;
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t g = mod->callbacks[b]->gradopt;
    if (g == opt::gradopt::Forward || g == opt::gradopt::Central) allUser = false;
  }
  if (!allUser) {
    ulm_printf(ctx, "WARNING: Ulmora derivative checker currently only works when ALL derivatives\n");
    ulm_printf(ctx, "         are user provided. Some derivatives are not user provided.\n");
    ulm_printf(ctx, "         Skipping the derivative check.\n");
    return false;
  }
  return true;
}

}  // namespace

void allocateBestStore(UM_context* ctx) {
  const uint64_t n = static_cast<uint64_t>(ctx->n);
  const uint64_t m = static_cast<uint64_t>(ctx->m);
  ulm_free_double(&ctx->bestX);
  ulm_free_double(&ctx->bestLambda);
  ulm_free_double(&ctx->bestC);
  ulm_free_double(&ctx->bestObjGrad);
  ulm_free_double(&ctx->bestJac);
  ulm_malloc_double(ctx, &ctx->bestX, n);
  ulm_malloc_double(ctx, &ctx->bestLambda, n + m);
  ulm_malloc_double(ctx, &ctx->bestC, m);
  ulm_malloc_double(ctx, &ctx->bestObjGrad, n);
  ulm_malloc_double(ctx, &ctx->bestJac, static_cast<uint64_t>(ctx->app_nnzJ));
}

void resolvePresolveSettings(UM_context* ctx) {
  const bool presolveOn = ctx->presolve != opt::presolve::No;
  const bool activeSet = ctx->algorithm == opt::algorithm::Active || ctx->algorithm == opt::algorithm::Sqp;
  ctx->eff.presolve_level = ctx->presolve_level;
  if (ctx->eff.presolve_level == opt::presolve_level::Auto)
    ctx->eff.presolve_level = presolveOn ? opt::presolve_level::Level2 : opt::presolve_level::Off;
  ctx->eff.presolve_initpt = ctx->presolve_initpt == opt::presolve_initpt::Auto ? 2 : ctx->presolve_initpt;
  ctx->eff.presolveop_tighten = ctx->presolveop_tighten;
  if (ctx->eff.presolveop_tighten == opt::presolveop_tighten::Auto) {
    const UM_context* root = ctx->rootContext != nullptr ? ctx->rootContext : ctx;
    const bool liftProjectNode =
        ctx->mip_liftproject != opt::mip_liftproject::None && root->isMip && ctx->isMipNodeSubproblem;
    ctx->eff.presolveop_tighten = (activeSet || ctx->presolve != opt::presolve::Yes ||
                                   ctx->eff.presolve_level < opt::presolve_level::Level2 || liftProjectNode)
                                      ? opt::presolveop_tighten::None
                                      : opt::presolveop_tighten::Varbnd;
  }
  ctx->eff.presolveop_substitution = ctx->presolveop_substitution;
  if (ctx->eff.presolveop_substitution == opt::presolveop_substitution::Auto) {
    bool allLinear = true;
    for (int32_t i = 0; i < ctx->m; ++i)
      if (ctx->cTypes[i] != 1) allLinear = false;
    ctx->eff.presolveop_substitution = allLinear ? opt::presolveop_substitution::All
                                                 : opt::presolveop_substitution::None;
  }
  if (activeSet) ctx->eff.presolveop_substitution = opt::presolveop_substitution::None;
  if (!presolveOn) {
    ctx->eff.presolve_level = opt::presolve_level::Off;
    ctx->eff.presolveop_tighten = opt::presolveop_tighten::None;
  }
}

namespace {

// Evaluates the first derivatives that the presolve reductions need. Returns
// 0 to go on, or 1 when the evaluation limit ended the solve.
int evaluateForPresolve(UM_context* ctx) {
  if (ctx->isMip) {
    ctx->run.setupStage = 4;
    return 0;
  }
  // Every presolve analysis reads the linear coefficients from the Jacobian,
  // at any level: the removal of fixed variables settles the rows they empty
  // and keeps their columns for the bound multipliers. Unevaluated, those
  // coefficients are zeros, and a row emptied by fixings reads as its
  // constant alone (a feasible model "infeasible").
  const bool needDerivs = ctx->presolve != opt::presolve::No ||
                          (ctx->modelHdr.numCompCons > 0 && ctx->numLinearCons > 0);
  if (!needDerivs) {
    ctx->run.setupStage = 4;
    return 0;
  }
  ctx->run.setupStage = 2;
  const int rc = callbackEvalFCGAatX0(ctx, &ctx->requestCode, 0);
  if (rc == 0) {
    // Derivatives alone do not make the point known: values that failed to
    // evaluate must be tried again before an algorithm starts from them.
    if (ctx->run.x0EvalState == 1) ctx->run.x0EvalState = 3;
    ctx->run.setupStage = 4;
    return 0;
  }
  if (ctx->returnCode == UM_RC_FEVAL_LIMIT_FEAS || ctx->returnCode == UM_RC_FEVAL_LIMIT_INFEAS) return 1;
  ulm_printf(ctx, "WARNING: Evaluation error in Ulmora presolver.\n");
  ulm_printf(ctx, "         No presolve will be applied.\n");
  // The option itself is switched off: a later solve on this context
  // skips presolve as well.
  ulmStoreIntOption(ctx, ULM_ROW_presolve, opt::presolve::No);
  ctx->run.setupStage = 4;
  ctx->eff.honorbnds = opt::honorbnds::Always;
  return 0;
}

bool runsOfSeveralSolves(const UM_context* ctx) {
  return ctx->tuner == opt::tuner::On || ctx->algorithm == opt::algorithm::Multi ||
         (ctx->ms_enable == opt::ms_enable::Yes && ctx->isMultistartSubproblem == 0);
}

// Presolve analysis. Returns 1 to go on; otherwise the solve is over and
// returnCode holds the analysis result.
int runPresolveAnalysis(UM_context* ctx) {
  if (ctx->run.setupStage != 4) return 1;
  startTimer(ctx->timers, kPresolveTimer);
  const int result = presolveAnalyze(ctx);
  if (ctx->xTypesOrig != nullptr) {
    for (int32_t j = 0; j < ctx->n; ++j) {
      const int32_t t = ctx->xTypesOrig[j];
      if ((t == 1 || t == 2) && ctx->honorBnds[j] == 1)
        ctx->x[j] = std::max(std::min(ctx->x[j], ctx->xUpBndsTight[j]), ctx->xLoBndsTight[j]);
    }
  }
  stopTimer(ctx->timers, kPresolveTimer);
  if (ctx->presolve_debug > 0)
    ulm_printf(ctx, "Presolve time: %f seconds\n", getElapsedTime(ctx->timers, kPresolveTimer));
  if (result == 1 && ctx->algorithm != opt::algorithm::PresolveOnly) {
    ctx->run.setupStage = 5;
    return 1;
  }
  ctx->requestCode = ULM_REQ_FINISHED;
  ctx->absFeasError = currentFeasError(ctx);
  ctx->solving = 0;
  ctx->returnCode = result;
  const bool csv = ctx->out_csvinfo != opt::out_csvinfo::No;
  if (csv) {
    openCSVfile(ctx);
    printCSVheader(ctx);
  }
  if (!ctx->isMip)
    printFinal(ctx, runsOfSeveralSolves(ctx) ? 0 : 1, ctx->returnCode, ctx->n, ctx->m, ctx->x, ctx->obj,
               ctx->absFeasError, ctx->run.feasErrorScale, DBL_MAX, 1.0, ctx->c, ctx->lambda, 1);
  if (csv) closeCSVfile(ctx);
  return 0;
}

double merit(const UM_context* ctx, double feasErr, double obj) {
  return ctx->modelHdr.objGoal == 1 ? 1e6 * feasErr - obj : 1e6 * feasErr + obj;
}

// Second choice of start point inside the presolved bounds, then the given
// ones. Returns 0 to go on, 1 when the early stopping rules ended the solve.
int secondStartPoint(UM_context* ctx, const UmEvalBundle& a) {
  if (ctx->run.setupStage != 5 || ctx->xInitIsDefault != 1 || ctx->isMip) return 0;
  const bool lpOrQp = ctx->pclass.isLP || ctx->pclass.isQP;
  const bool initptGiven = ctx->bar_initpt == opt::bar_initpt::Convex || ctx->bar_initpt == opt::bar_initpt::Nearbnd;
  const int strategy = (lpOrQp || initptGiven) ? 1 : 2;
  double reference = merit(ctx, ctx->run.x0FeasError, ctx->run.x0Obj);
  const int tries = (!lpOrQp && ctx->numTightenedVarBnds > 0) ? 2 : 1;
  for (int t = 0; t < tries; ++t) {
    ctx->eff.ms_seed = std::max(ctx->ms_seed, 0);
    const double* lo = t == 0 ? ctx->xLoBndsTight : ctx->xLoBnds;
    const double* up = t == 0 ? ctx->xUpBndsTight : ctx->xUpBnds;
    chooseInitialX(ctx, &ctx->eff.ms_seed, 1, 0, strategy, lo, up, ctx->x);
    const int rc = evaluateAtX(ctx);
    ctx->run.x0RetryEvalResult = rc;
    // Only the values are known at the new point: derivatives kept from the
    // first point belong to another point.
    ctx->run.x0EvalState = rc >= 0 ? 1 : 0;
    ctx->absFeasError = currentFeasError(ctx);
    const double newMerit = merit(ctx, ctx->absFeasError, ctx->obj);
    if (ctx->run.x0EvalResult != 0 || lpOrQp || initptGiven || (newMerit <= reference && rc >= 0)) {
      storeBestPoint(ctx);
      reference = newMerit;
    } else {
      restoreBestPoint(ctx);
      ctx->run.x0EvalState = 0;
    }
  }
  storeBestPoint(ctx);
  settleFeasibility(ctx);
  std::memcpy(a.x, ctx->x, static_cast<size_t>(ctx->n) * sizeof(double));
  *a.obj = ctx->obj;
  return checkObjFuncTermination(ctx, 1) != 0 ? 1 : 0;
}

void printClassAndOptions(UM_context* ctx) {
  if (ctx->quietSubsolve || ctx->outlev <= opt::outlev::None) return;
  printOptions(ctx);
  printContinuousProbType(ctx);
}

void copyResultsOut(UM_context* ctx, const UmEvalBundle& a) {
  std::memcpy(a.x, ctx->x, static_cast<size_t>(ctx->n) * sizeof(double));
  std::memcpy(a.lambda, ctx->lambda, static_cast<size_t>(ctx->n + ctx->m) * sizeof(double));
  *a.obj = ctx->obj;
}

void finalReportOfRun(UM_context* ctx) {
  printFinal(ctx, 0, ctx->returnCode, ctx->n, ctx->m, ctx->x, ctx->obj, ctx->absFeasError, ctx->run.feasErrorScale,
             ctx->run.absOptError, ctx->run.optErrorScale, ctx->c, ctx->lambda, 1);
}

// Runs exactly one of the tuner, the multi-algorithm mode, multistart or a
// single solve on the prepared context.
void dispatch(UM_context* ctx, const UmEvalBundle& a) {
  const int32_t* stats = &ctx->stats.numFCevals;
  if (ctx->tuner == opt::tuner::On) {
    printClassAndOptions(ctx);
    printHead(ctx);
    ctx->returnCode = tunerSolve(ctx, &ctx->tunerState, ctx->timers, stats, a);
    copyResultsOut(ctx, a);
    return;
  }
  if (ctx->algorithm == opt::algorithm::Multi) {
    ctx->eff.algorithm = opt::algorithm::Multi;
    printClassAndOptions(ctx);
    printHead(ctx);
    if (ctx->ms_enable == opt::ms_enable::Yes) {
      ulm_printf(ctx, "WARNING: Option mutistart not valid when algorithm=%d (multi algorithms).\n",
                 ctx->eff.algorithm);
      ulm_printf(ctx, "         Turning off multistart.\n");
      ulmStoreIntOption(ctx, ULM_ROW_ms_enable, opt::ms_enable::No);
    }
    ctx->returnCode = multiAlgSolve(ctx, &ctx->maState, ctx->timers, stats, a);
    copyResultsOut(ctx, a);
    finalReportOfRun(ctx);
    return;
  }
  if (ctx->ms_enable == opt::ms_enable::Yes && ctx->isMultistartSubproblem == 0) {
    if (!ctx->quietSubsolve && ctx->outlev > opt::outlev::None) {
      chkMSspecdependencies(ctx);
      printOptions(ctx);
      printContinuousProbType(ctx);
    }
    printHead(ctx);
    ctx->returnCode = parallelMultiStart(ctx, &ctx->msMemory, ctx->timers, stats, a);
    copyResultsOut(ctx, a);
    finalReportOfRun(ctx);
    return;
  }
  const int result = ulmSolveInternals(ctx, a);
  ctx->requestCode = ULM_REQ_FINISHED;
  if (result < 0) ctx->illegalCallLatch = 1;
  *a.obj = ctx->obj;
  stopTimer(ctx->timers, ULM_WT_SOLVE);
  stopTimerCPU(ctx->timers, ULM_CT_SOLVE);
  if (!ctx->isMip)
    printFinal(ctx, 1, ctx->returnCode, ctx->n, ctx->m, ctx->x, ctx->obj, ctx->absFeasError, ctx->run.feasErrorScale,
               ctx->run.absOptError, ctx->run.optErrorScale, ctx->c, ctx->lambda, ctx->run.algorithmStarted);
}

// Everything after the lock. Returns the code of the solve.
int solveLocked(UM_context* ctx, const UmEvalBundle& a) {
  // The caller's arrays are checked before anything is written through them.
  const char* nullName = a.x == nullptr ? "x" : a.lambda == nullptr ? "lambda" : a.obj == nullptr ? "obj" : nullptr;
  if (nullName != nullptr) {
    ulm_printf(ctx, "ERROR: ULM_solve given a null pointer for '%s'.\n", nullName);
    ctx->returnCode = UM_RC_NULL_POINTER;
    ctx->requestCode = ULM_REQ_FINISHED;
    ctx->illegalCallLatch = 1;
    return UM_RC_NULL_POINTER;
  }
  // Every evaluation goes through the model store; a problem from the older
  // loader gets one from its routines, and without them nothing could
  // compute its functions.
  if (ctx->modelApi == 0 && ctx->layerCalls.buildOlderModel != nullptr) {
    const int rc = ctx->layerCalls.buildOlderModel(ctx, a.userParams);
    if (rc != 0) return rc;
  }
  if (ctx->model == nullptr) {
    ulm_printf(ctx, "ERROR: Callback structure undefined.\n");
    ctx->returnCode = UM_RC_CALLBACK_ERR;
    ctx->requestCode = ULM_REQ_FINISHED;
    return UM_RC_CALLBACK_ERR;
  }

  if (ctx->warmStart == 1 && ctx->solving == 0) ulm_free_tempwork_locked(ctx);
  ctx->solving = 1;

  if (ctx->isLeastSquares) {
    const int rc = LSQinitialize(ctx, &ctx->lsqHessByProducts);
    if (rc != 0) {
      ctx->solving = 0;
      ctx->requestCode = ULM_REQ_FINISHED;
      if (rc == 1) throwAllocError(ctx);
      ctx->returnCode = UM_RC_INTERNAL_ERROR;
      return UM_RC_INTERNAL_ERROR;
    }
  }

  if (ctx->outlev > opt::outlev::None && !ctx->isMip && !ctx->isMipNodeSubproblem) printBanner(ctx);
  zeroSolveStatistics(ctx, false);

  if (checkVarConBounds(ctx, ctx->xLoBnds, ctx->xUpBnds, ctx->cLoBnds, ctx->cUpBnds) == 0) {
    if (ctx->isMipNodeSubproblem)
      ctx->returnCode = UM_RC_INFEASIBLE;
    else if (ctx->returnCode != UM_RC_INFEAS_VAR_BOUNDS)  // infeasible bounds can be mended and solved again
      ctx->illegalCallLatch = 1;
    return endPreparation(ctx);
  }

  zeroToleranceWarnings(ctx);

  setHonorBnds(ctx);
  resetFDErrorControl(ctx);
  if (ctx->bar != nullptr) ctx->bar->findiffErrEst = 0;

  if (!(ctx->warmStart == 2 && ctx->xLoBndsTight != nullptr && ctx->xUpBndsTight != nullptr))
    add_var_apptightbounds(ctx);
  if (ctx->model != nullptr && ctx->model->numCones > 0) set_var_apptightbounds_conicRHS(ctx);

  initThreading(ctx, &ctx->threadingDone);
  startContextBlas(ctx);

  if (ctx->xInitIsDefault == 1 && !ctx->isMip) {
    if (ctx->outlev > opt::outlev::Summary) {
      ulm_printf(ctx, "No start point provided -- Ulmora computing one.\n");
      ulm_printf(ctx, "\n");
    }
    const int strategy =
        (ctx->bar_initpt == opt::bar_initpt::Convex || ctx->bar_initpt == opt::bar_initpt::Nearbnd) ? 1 : 3;
    chooseInitialX(ctx, &ctx->eff.ms_seed, 1, 0, strategy, ctx->xLoBndsTight, ctx->xUpBndsTight, ctx->x);
  }

  for (int32_t j = 0; j < ctx->n; ++j)
    if (ctx->honorBnds[j] == 1) ctx->x[j] = std::max(std::min(ctx->x[j], ctx->xUpBnds[j]), ctx->xLoBnds[j]);
  // Bounds the user asked to honour always are kept strictly from the first
  // evaluation on: a function such as log(x) may be undefined on the bound.
  {
    std::vector<int32_t> strict(static_cast<size_t>(ctx->n), 0);
    bool any = false;
    for (int32_t j = 0; j < ctx->n; ++j)
      if (ctx->honorBnds[j] == 1) strict[static_cast<size_t>(j)] = 1, any = true;
    if (any) startInsideBounds(ctx, ctx->n, ctx->x, ctx->xLoBnds, ctx->xUpBnds, strict.data());
  }

  if (ctx->derivcheck != opt::derivcheck::None) {
    if (derivativeCheckPossible(ctx)) {
      const double* start = ctx->xInitIsDefault == 1 ? nullptr : ctx->x;
      if (checkDerivsByCallback(ctx, start, ctx->lambda, ctx->derivcheck_type, ctx->parentUserData, 1e-6,
                                ctx->derivcheck_tol) != 0) {
        ulm_printf(ctx, "EXIT: Derivative check failed.\n");
        ctx->returnCode = UM_RC_DERIV_CHECK_FAILED;
        return endPreparation(ctx);
      }
    }
    if (ctx->derivcheck_terminate == opt::derivcheck_terminate::Always) {
      ulm_printf(ctx, "EXIT: Derivative check finished.\n");
      ctx->returnCode = UM_RC_DERIV_CHECK_TERMINATE;
      return endPreparation(ctx);
    }
  }

  ctx->run.x0EvalState = 0;
  ctx->run.x0EvalResult = evaluateAtX(ctx);
  if (ctx->run.x0EvalResult >= 0) ctx->run.x0EvalResult = 0;
  if (ctx->run.x0EvalResult == 0) ctx->run.x0EvalState = 1;
  ctx->run.x0Obj = ctx->obj;
  ctx->absFeasError = currentFeasError(ctx);
  *a.obj = ctx->obj;
  settleFeasibility(ctx);

  if (checkObjFuncTermination(ctx, 1) != 0) {
    ctx->solving = 0;
    return ctx->returnCode;
  }
  ctx->run.x0FeasError = ctx->absFeasError;

  resolvePresolveSettings(ctx);
  if (evaluateForPresolve(ctx) != 0) return endPreparation(ctx);

  allocateBestStore(ctx);
  storeBestPoint(ctx);

  if (runPresolveAnalysis(ctx) == 0) return ctx->returnCode;

  if (secondStartPoint(ctx, a) != 0) {
    ctx->solving = 0;
    return ctx->returnCode;
  }

  ctx->run.setupStage = 7;
  ctx->requestCode = 0;
  if (ctx->out_csvinfo != opt::out_csvinfo::No) {
    openCSVfile(ctx);
    printCSVheader(ctx);
  }

  dispatch(ctx, a);

  ctx->solving = 0;
  if (ctx->debug == opt::debug::Execution) ulm_store_checksum(ctx);
  return ctx->returnCode;
}

}  // namespace

namespace {

// The checks, the run timers and the boundary of a continuous solve; the
// mutex is taken here unless the caller already holds it.
int solveEntry(UM_context* ctx, const UmEvalBundle& args, bool takeLock, const char* name) {
  // A handle that fails its check is not ours to write into.
  if (ulm_magic_check(ctx, 0, name) != 0) return UM_RC_BAD_KCPTR;
  // Called back from a running solve of this context (a mixed-integer one
  // keeps no request pending): its mutex is held and would never come free.
  if (takeLock && ulm_context_busy(ctx)) {
    ulm_printf(ctx, "ERROR: Cannot call %s while solving.\n", name);
    return UM_RC_ILLEGAL_CALL;
  }
  if (ctx->illegalCallLatch == 1 || ctx->problemInitialized == 0 || ctx->requestCode != 0) {
    ctx->returnCode = UM_RC_ILLEGAL_CALL;
    return UM_RC_ILLEGAL_CALL;
  }
  std::optional<UlmLock> lock;
  if (takeLock) lock.emplace(ctx);
  // A caller of the older interface starts no run timers: a multistart run
  // would read its time limits off a clock that never started.
  if (ctx->ms_enable == opt::ms_enable::Yes && ctx->isMultistartSubproblem == 0 && ctx->runTimersStarted == 0) {
    startTimerCPU(ctx->timers, ULM_CT_MULTISTART);
    startTimer(ctx->timers, ULM_WT_MULTISTART);
  }
  ctx->runTimersStarted = 0;
  HostThreadSettingsGuard hostThreads;
  try {
    return solveLocked(ctx, args);
  } catch (...) {
    const int rc = ulm_boundary_code(ctx);
    if (args.obj != nullptr) *args.obj = ctx->obj;
    ctx->solving = 0;
    return rc;
  }
}

}  // namespace

int ULM_solve(UM_context* ctx, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
              double* jac, double* hess, double* hessVector, void* userParams) {
  return solveEntry(ctx, UmEvalBundle{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams}, true,
                    "ULM_solve");
}

int ulmSolveLockHeld(UM_context* ctx, double* x, double* lambda, int evalStatus, double* obj, double* c,
                     double* objGrad, double* jac, double* hess, double* hessVector, void* userParams) {
  return solveEntry(ctx, UmEvalBundle{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams}, false,
                    "ULM_solve");
}
