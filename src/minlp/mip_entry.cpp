// The mixed-integer solve entry: checks the call, hands models without
// integer variables to the continuous solver, prepares the context, resolves
// the automatic MIP options, runs the MINLP driver and reports.
#include "minlp/mip_entry.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/alloc.h"
#include "core/eval_bundle.h"
#include "core/fatal.h"
#include "core/numeric_constants.h"
#include "core/older_results.h"
#include "core/print.h"
#include "core/problem_checks.h"
#include "core/run_report.h"
#include "core/run_totals.h"
#include "core/threading.h"
#include "core/timers.h"
#include "options/option_checks.h"
#include "options/option_copy.h"
#include "options/option_print.h"
#include "options/option_table.h"
#include "linalg/blas.h"
#include "model/eval_callbacks.h"
#include "model/model_store.h"
#include "eval/deriv_check.h"
#include "eval/fd_error_control.h"
#include "eval/scaling.h"
#include "eval/start_point.h"
#include "presolve/presolve.h"
#include "driver/continuous_solve.h"
#include "driver/solve_init.h"
#include "minlp/minlp_record.h"
#include "minlp/mip_auto_options.h"
#include "minlp/mip_final_stats.h"
#include "minlp/mip_modified_model.h"
#include "ulmora.h"

namespace {

bool isIntegerType(int32_t t) { return t == 1 || t == 2; }

bool linearType(int32_t t) { return t == 1 || t == -1; }

// Ends the call before the driver ran: stage 5, not solving.
int endCall(UM_context* ctx, int code) {
  ctx->returnCode = code;
  ctx->requestCode = ULM_REQ_FINISHED;
  ctx->solving = 0;
  return code;
}

// The two classification flags of the model as given.
void classify(const UM_context* ctx, bool* linear, bool* convex) {
  *linear = true;
  *convex = true;
  const bool maximise = ctx->modelHdr.objGoal == 1;
  if (!linearType(ctx->modelHdr.objType)) {
    *linear = false;
    const int32_t p = ctx->modelHdr.objProperty;
    if (p == 0 || (p == 1 && maximise) || (p == -1 && !maximise)) *convex = false;
  }
  for (int32_t i = 0; i < ctx->m; ++i) {
    if (linearType(ctx->cTypes[i])) continue;
    *linear = false;
    const int32_t p = ctx->cProperties != nullptr ? ctx->cProperties[i] : 0;
    const int32_t kind = ctx->cBndTypes != nullptr ? ctx->cBndTypes[i] : ULM_BND_RANGED;
    if (p == 0 || kind == ULM_BND_RANGED || kind == ULM_BND_EQUAL || (p == 1 && kind == ULM_BND_LOWER) ||
        (p == -1 && kind == ULM_BND_UPPER))
      *convex = false;
  }
  if (ctx->modelHdr.numCompCons > 0) {
    *linear = false;
    *convex = false;
  } else if (*linear) {
    *convex = true;
  }
}

// Whether the derivative check can run; prints why not otherwise.
bool derivativeCheckPossible(UM_context* ctx) {
  const bool olderPair = (ctx->ulmFuncCallback != nullptr && ctx->ulmGradCallback != nullptr) ||
                         (ctx->ulmFuncCallback64 != nullptr && ctx->ulmGradCallback64 != nullptr);
  if (olderPair) return true;
  const UMMOD* mod = ctx->model;
  const int32_t blocks = mod != nullptr ? mod->numCallbacks : 0;
  if (blocks == 0) {
    const bool olderSome = ctx->ulmFuncCallback != nullptr || ctx->ulmFuncCallback64 != nullptr ||
                           ctx->ulmGradCallback != nullptr || ctx->ulmGradCallback64 != nullptr;
    ulm_printf(ctx, "WARNING: Ulmora derivative checker enabled, but no callback routine\n");
    if (olderSome)
      ulm_printf(ctx, "         was provided for gradient (first derivative) evaluations.\n");
    else
      ulm_printf(ctx, "         was provided for function evaluations.\n");
    ulm_printf(ctx, "         Skipping the derivative check.\n");
    return false;
  }
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t g = mod->callbacks[b]->gradopt;
    if (g == opt::gradopt::Forward || g == opt::gradopt::Central) {
      ulm_printf(ctx, "WARNING: Ulmora derivative checker currently only works when ALL derivatives\n");
      ulm_printf(ctx, "         are user provided. Some derivatives are not user provided.\n");
      ulm_printf(ctx, "         Skipping the derivative check.\n");
      return false;
    }
  }
  return true;
}

void addFinalJsonRecords(UM_context* ctx) {
  if (ctx->out_jsoninfo != opt::out_jsoninfo::Yes) return;
  const double bound = ctx->mipResult.relaxationBnd;
  if (bound == DBL_MAX)
    minlpAddJsonRecord(ctx, "Bound", 0.0, "+inf");
  else if (bound == -DBL_MAX)
    minlpAddJsonRecord(ctx, "Bound", 0.0, "-inf");
  else
    minlpAddJsonRecord(ctx, "Bound", bound, nullptr);
  if (ctx->mipResult.incumbentExists)
    minlpAddJsonRecord(ctx, "Solution", ctx->mipResult.incumbentObj, nullptr);
  else
    minlpAddJsonRecord(ctx, "Solution", 0.0, ctx->modelHdr.objGoal == 1 ? "-inf" : "+inf");
}

void copyResultsOut(UM_context* ctx, const UmEvalBundle& a) {
  *a.obj = ctx->obj;
  if (a.x != ctx->x) std::memcpy(a.x, ctx->x, static_cast<size_t>(ctx->n) * sizeof(double));
  if (a.lambda != ctx->lambda)
    std::memcpy(a.lambda, ctx->lambda, static_cast<size_t>(ctx->n + ctx->m) * sizeof(double));
}

// The numeric options of a context, to put back after a solve by the
// mixed-integer SQP: its nested continuous solve runs on the user's context
// and repairs automatic values in the options themselves (bar_conic_enable,
// xtol_iters), and the context must come out of the mixed-integer solve as
// it went in. The time limits are the exception: the nested solve takes the
// mixed-integer ones, which stay. Put back after the final report, whose
// messages name the values the solve ran with.
class NumericOptions {
 public:
  explicit NumericOptions(const UM_context* ctx) {
    for (const UlmOptRow& row : ulmOptionRows) {
      if (row.aliasRow >= 0) continue;
      if (row.intField != nullptr) ints_.push_back(ctx->*(row.intField));
      if (row.dblField != nullptr) doubles_.push_back(ctx->*(row.dblField));
    }
  }
  void restore(UM_context* ctx) const {
    size_t i = 0, d = 0;
    for (const UlmOptRow& row : ulmOptionRows) {
      if (row.aliasRow >= 0) continue;
      if (row.intField != nullptr) ctx->*(row.intField) = ints_[i++];
      if (row.dblField != nullptr) {
        const double value = doubles_[d++];
        if (row.dblField != &UM_context::maxtimecpu && row.dblField != &UM_context::maxtime_real)
          ctx->*(row.dblField) = value;
      }
    }
  }

 private:
  std::vector<int32_t> ints_;
  std::vector<double> doubles_;
};

// A heuristic's end without a point is no proof: the mixed-integer SQP
// says it found no integer feasible point (or keeps the one it found)
// instead of claiming the model infeasible. Crossed bounds (-204, -205) are
// proofs of the checks before the search.
bool misqpClaimsInfeasibility(int rc) { return rc >= UM_RC_INFEAS_MULTISTART && rc <= UM_RC_INFEASIBLE; }

// The point the mixed-integer SQP returned is integer feasible and within
// the feasibility tolerance.
bool misqpPointIsFeasible(UM_context* ctx, const double* x) {
  if (MINLPBcountIntInfeasVars(ctx, x) != 0) return false;
  const double tol = std::fmin(ctx->run.feasErrorScale * ctx->feastol, ctx->feastolabs);
  return ctx->absFeasError <= tol;
}

// Runs the driver. A part of the search that is not built refuses with
// -600; that ends the run like any failed one, with its report.
int runDriver(UM_context* ctx, MinlpType* rec, const UmEvalBundle& a) {
  const bool lsq = ctx->isLeastSquares == 1 && ctx->nR > 0;
  double* c = lsq ? ctx->rsd : ctx->c;
  double* jac = lsq ? ctx->rsdJac : ctx->jac;
  try {
    return MINLPrun(rec, UmEvalBundle{ctx->x, ctx->lambda, a.evalStatus, &ctx->obj, c, ctx->objGrad, jac, ctx->hess,
                                      ctx->hessVec, a.userParams});
  } catch (const UlmFatal& f) {
    if (f.code != UM_RC_INTERNAL_ERROR) throw;
    return f.code;
  }
}

// Steps after the lock; returns the code of the solve.
int solveLocked(UM_context* ctx, const UmEvalBundle& a) {
  if (ctx->modelApi == 0 && ctx->layerCalls.buildOlderModel != nullptr) {
    const int rc = ctx->layerCalls.buildOlderModel(ctx, a.userParams);
    if (rc != 0) return endCall(ctx, rc);
  }
  ctx->solving = 1;
  // The older interface checked its options when the problem was loaded;
  // whatever was set since must be in range too.
  chkspecs(ctx);
  if (ctx->outlev >= opt::outlev::Summary) printBanner(ctx);

  zeroSolveStatistics(ctx, false);
  UMTimerSet* timers = ctx->timers;
  std::memset(timers->cpuTotal, 0, sizeof timers->cpuTotal);
  std::memset(timers->wallTotal, 0, sizeof timers->wallTotal);
  startTimerCPU(timers, ULM_CT_MIP);
  startTimer(timers, ULM_WT_MIP);

  // Integer variables are never scaled.
  for (int32_t j = 0; j < ctx->n; ++j) {
    if (!isIntegerType(ctx->xTypes[j])) continue;
    if (ctx->xScaleFactors != nullptr) ctx->xScaleFactors[j] = 1.0;
    if (ctx->xScaleCenters != nullptr) ctx->xScaleCenters[j] = 0.0;
  }
  ctx->mipImproveTolAbs = ctx->opttolabs;
  ctx->mipImproveTolRel = ctx->opttol;

  bool linear = true;
  bool convex = true;
  classify(ctx, &linear, &convex);

  UmMipTotals cleared;
  cleared.absGap = DBL_MAX;
  cleared.relGap = DBL_MAX;
  cleared.incumbentObj = DBL_MAX;
  // A new solve starts without incumbent and without bound.
  cleared.incumbentExists = 0;
  cleared.relaxationBnd = ctx->modelHdr.objGoal == 1 ? DBL_MAX : -DBL_MAX;
  ulm_store_mip_totals(ctx, cleared);
  setHonorBnds(ctx);
  resetFDErrorControl(ctx);
  add_var_apptightbounds(ctx);
  if (ctx->model != nullptr && ctx->model->numCones > 0) set_var_apptightbounds_conicRHS(ctx);
  initThreading(ctx, &ctx->threadingDone);
  startContextBlas(ctx);

  // Start point; mip_method as the user set it.
  const bool misqpStart =
      ctx->mip_method == opt::mip_method::Misqp || ctx->mip_relaxable == opt::mip_relaxable::None;
  if (ctx->xInitIsDefault == 1) {
    ulm_printf(ctx, "No start point provided -- Ulmora computing one.\n");
    ulm_printf(ctx, "\n");
    chooseInitialX(ctx, &ctx->eff.ms_seed, 1, 0, 3, ctx->xLoBndsTight, ctx->xUpBndsTight, ctx->x);
    if (a.x != ctx->x) std::memcpy(a.x, ctx->x, static_cast<size_t>(ctx->n) * sizeof(double));
  } else if (ctx->eff.honorbnds != opt::honorbnds::No) {
    makeInitialXHonorBnds(ctx, ctx->x);
  }
  if (misqpStart) misqpInitialX(ctx, ctx->x);

  if (ctx->derivcheck != opt::derivcheck::None) {
    if (derivativeCheckPossible(ctx)) {
      const double* start = ctx->xInitIsDefault == 1 ? nullptr : ctx->x;
      if (checkDerivsByCallback(ctx, start, ctx->lambda, ctx->derivcheck_type, ctx->parentUserData, 1e-6,
                                ctx->derivcheck_tol) != 0) {
        ulm_printf(ctx, "EXIT: Derivative check failed.\n");
        return endCall(ctx, UM_RC_DERIV_CHECK_FAILED);
      }
    }
    if (ctx->derivcheck_terminate == opt::derivcheck_terminate::Always) {
      ulm_printf(ctx, "EXIT: Derivative check finished.\n");
      return endCall(ctx, UM_RC_DERIV_CHECK_TERMINATE);
    }
  }

  // The analysis below reads the Jacobian's coefficients; under the tree
  // search with presolve on they exist only once the start point is
  // evaluated (zeros would make every linear row look empty).
  const bool analysisNeedsDerivs =
      ctx->mip_method == opt::mip_method::Bb && ctx->presolve != opt::presolve::No;
  if (misqpStart || analysisNeedsDerivs) {
    ctx->run.x0EvalState = 0;
    int32_t stage = 0;
    const int rc = callbackEvalFCGAatX0(ctx, &stage, 1);
    ctx->run.x0EvalState = 3;
    if (rc != 0) {
      if (ctx->returnCode == UM_RC_FEVAL_LIMIT_FEAS || ctx->returnCode == UM_RC_FEVAL_LIMIT_INFEAS)
        return endCall(ctx, ctx->returnCode);
      ulm_printf(ctx, "WARNING: Evaluation error in Ulmora presolver.\n");
      ulm_printf(ctx, "         No presolve will be applied.\n");
      ulmStoreIntOption(ctx, ULM_ROW_presolve, opt::presolve::No);
    }
  }

  allocateBestStore(ctx);

  {
    const int32_t userPresolve = ctx->presolve;
    if (ctx->mip_method != opt::mip_method::Misqp && ctx->mip_method != opt::mip_method::Bb)
      ulmStoreIntOption(ctx, ULM_ROW_presolve, opt::presolve::No);
    resolvePresolveSettings(ctx);
    const int result = presolveAnalyze(ctx);
    ulmStoreIntOption(ctx, ULM_ROW_presolve, userPresolve);
    if (ctx->pclass.convexity == 1) convex = true;
    if (result != 1) return endCall(ctx, result);
  }

  printNonConvexWarning(ctx);

  if (ctx->tuner == opt::tuner::On) {
    if (!ctx->quietSubsolve && ctx->outlev >= opt::outlev::Summary) printOptions(ctx);
    ctx->returnCode = tunerSolve(ctx, &ctx->tunerState, ctx->timers, &ctx->stats.numFCevals, a);
    copyResultsOut(ctx, a);
    ctx->solving = 0;
    if (ctx->debug == opt::debug::Execution) ulm_store_checksum(ctx);
    return ctx->returnCode;
  }

  chooseMinlpOptions(ctx, linear ? 1 : 0, convex ? 1 : 0);
  ctx->useGomoryCuts = (ctx->mip_gomory == opt::mip_gomory::Root || ctx->mip_gomory == opt::mip_gomory::Tree);
  ctx->useLiftProjectCuts = ctx->mip_liftproject == opt::mip_liftproject::Root;
  const bool misqpRuns = ctx->mip_method == opt::mip_method::Misqp;
  std::unique_ptr<NumericOptions> misqpOptions;
  if (misqpRuns) misqpOptions = std::make_unique<NumericOptions>(ctx);
  if (ctx->mip_method == opt::mip_method::Misqp && ctx->mip_multistart == opt::mip_multistart::On)
    ulmStoreIntOption(ctx, ULM_ROW_ms_enable, opt::ms_enable::Yes);

  MinlpType* rec = MINLPconstruct(ctx, linear ? 1 : 0, convex ? 1 : 0);
  int rc = runDriver(ctx, rec, a);

  copyResultsOut(ctx, a);
  // The published results first: the JSON records and the report read them.
  MINLPupdateSolutionInfo(rec, nullptr);
  addFinalJsonRecords(ctx);

  const bool misqp = ctx->mip_method == opt::mip_method::Misqp;
  if (misqp && ctx->mipResult.incumbentExists == 0 && (rc == 0 || (rc <= -100 && rc >= -103)) &&
      misqpPointIsFeasible(ctx, a.x)) {
    // A start point that is already integer feasible is a point found,
    // though no step was taken from it.
    UmMipTotals found;
    found.incumbentExists = 1;
    found.incumbentObj = *a.obj;
    ulm_store_mip_totals(ctx, found);
    if (ctx->mipIncumbentX != nullptr) std::memcpy(ctx->mipIncumbentX, a.x, static_cast<size_t>(ctx->n) * sizeof(double));
  }
  if (misqp && misqpClaimsInfeasibility(rc) && ctx->mipResult.incumbentExists && ctx->mipIncumbentX != nullptr) {
    // The point found stands, not the iterate the method ended at.
    std::memcpy(a.x, ctx->mipIncumbentX, static_cast<size_t>(ctx->n) * sizeof(double));
    if (a.x != ctx->x) std::memcpy(ctx->x, a.x, static_cast<size_t>(ctx->n) * sizeof(double));
    *a.obj = ctx->mipResult.incumbentObj;
    ctx->obj = ctx->mipResult.incumbentObj;
  }
  if ((rc == 0 && misqp && ctx->fstopvalReached == 0) || (rc == UM_RC_NEAR_OPT && misqp) ||
      (misqp && misqpClaimsInfeasibility(rc)))
    rc = ctx->mipResult.incumbentExists ? UM_RC_MIP_EXH_FEAS : UM_RC_MIP_EXH_INFEAS;
  ctx->returnCode = rc;
  ctx->requestCode = ULM_REQ_FINISHED;
  if (rc == UM_RC_OUT_OF_MEMORY || rc == UM_RC_OPEN_FILE_ERR) ctx->illegalCallLatch = 1;
  if (rc != 0 && !misqp) {
    double incumbentObj = 0.0;
    if (MINLPBgetIncumbent(rec, &incumbentObj, a.x, a.lambda, ctx->c) == 1) {
      *a.obj = incumbentObj;
      ctx->obj = incumbentObj;
      if (a.x != ctx->x) std::memcpy(ctx->x, a.x, static_cast<size_t>(ctx->n) * sizeof(double));
      if (a.lambda != ctx->lambda)
        std::memcpy(ctx->lambda, a.lambda, static_cast<size_t>(ctx->n + ctx->m) * sizeof(double));
    }
  }
  if (ctx->mip_method != opt::mip_method::Bb) printFinalStats(ctx, rc, a.x, a.lambda, ctx->c, *a.obj);
  if (misqpOptions) misqpOptions->restore(ctx);

  ctx->solving = 0;
  MINLPdestruct(rec);
  if (ctx->debug == opt::debug::Execution) ulm_store_checksum(ctx);
  return rc;
}

// The modified model of the integer-variable strategy, solved in place of
// the model. A finished context answers 5 here too.
int solveModifiedModel(UM_context* ctx, const UmEvalBundle& a) {
  if (ctx->requestCode == ULM_REQ_FINISHED) return ULM_REQ_FINISHED;
  return ulm_call_unlocked(ctx, [&] {
    MinlpModelType* model = MODELconstruct(ctx);
    ctx->modelRecord = model;
    int rc = MODELinit(model);
    if (rc == 0) rc = MODELsolve(model, a.x, a.lambda, a.obj, a.userParams);
    MODELfree(model);
    MODELdestruct(model);
    ctx->modelRecord = nullptr;
    return rc;
  });
}

}  // namespace

int modelIsModified(UM_context* ctx) {
  if (ctx->isLeastSquares == 1 && ctx->mip_intvar_strategy == opt::mip_intvar_strategy::Mpec) {
    ulm_printf(ctx, "WARNING: Option mip_intvar_strategy=%d is not valid when solving a least-squares model.\n",
               ctx->mip_intvar_strategy);
    ulm_printf(ctx, "         This option setting will be ignored.\n");
    ulmStoreIntOption(ctx, ULM_ROW_mip_intvar_strategy, opt::mip_intvar_strategy::None);
    return 0;
  }
  return (ctx->modelHdr.xStrategyRelaxCount + ctx->modelHdr.xStrategyMpecCount > 0 ||
          ctx->mip_intvar_strategy == opt::mip_intvar_strategy::Relax ||
          ctx->mip_intvar_strategy == opt::mip_intvar_strategy::Mpec)
             ? 1
             : 0;
}

void printNonConvexWarning(UM_context* ctx) {
  bool printed = false;
  if (ctx->convex == opt::convex::No) {
    ulm_printf(ctx, "WARNING: Problem marked as non-convex by user.\n");
    printed = true;
  }
  if (ctx->convex == opt::convex::Auto && (ctx->pclass.isQP || ctx->pclass.isQCQP) && ctx->pclass.convexity == -1) {
    ulm_printf(ctx, "WARNING: Ulmora convexity checker identified that the \n");
    ulm_printf(ctx, ctx->pclass.isQP ? "QP " : "QCQP ");
    ulm_printf(ctx, "appears to be non-convex.\n");
    printed = true;
  }
  bool nonlinearEquality = false;
  for (int32_t i = 0; i < ctx->m; ++i)
    if (!linearType(ctx->cTypes[i]) && ctx->cBndTypes != nullptr && ctx->cBndTypes[i] == ULM_BND_EQUAL)
      nonlinearEquality = true;
  if (nonlinearEquality) {
    ulm_printf(ctx, "WARNING: Problem appears to have nonlinear equalities and be non-convex.\n");
    printed = true;
  }
  if (ctx->modelHdr.numCompCons > 0) {
    ulm_printf(ctx, "WARNING: Problem has complementarity constraints and is non-convex.\n");
    printed = true;
  }
  if (printed) {
    ulm_printf(ctx, "         The Ulmora mixed integer solver is designed for convex problems.\n");
    ulm_printf(ctx, "         For non-convex problems it is only a heuristic, and the reported\n");
    ulm_printf(ctx, "         bounds and optimality claims cannot be verified.\n\n");
  }
}

namespace {

// Moves x into the finite bounds; the number of values moved.
int moveIntoBounds(const UM_context* ctx, double* x) {
  const double range = ctx->bndrange;
  int moved = 0;
  for (int32_t j = 0; j < ctx->n; ++j) {
    const double up = ctx->xUpBnds[j];
    const double lo = ctx->xLoBnds[j];
    if (up < range && up < x[j]) {
      x[j] = up;
      ++moved;
    }
    if (lo > -range && lo > x[j]) {
      x[j] = lo;
      ++moved;
    }
  }
  return moved;
}

}  // namespace

void makeInitialXHonorBnds(UM_context* ctx, double* x) {
  const int moved = moveIntoBounds(ctx, x);
  if (moved > 0)
    ulm_printf(ctx, "MINLP solver shifted start point to satisfy bounds (%d %s).\n", moved,
               moved == 1 ? "variable" : "variables");
}

void misqpInitialX(UM_context* ctx, double* x) {
  const int moved = moveIntoBounds(ctx, x);
  for (int32_t j = 0; j < ctx->n; ++j) {
    if (!isIntegerType(ctx->xTypes[j])) continue;
    const double f = std::floor(x[j]);
    const double c = std::ceil(x[j]);
    if (c - x[j] >= x[j] - f)
      x[j] = f < ctx->xLoBnds[j] ? c : f;
    else
      x[j] = c > ctx->xUpBnds[j] ? f : c;
  }
  if (moved > 0)
    ulm_printf(ctx, "MISQP solver shifted start point to satisfy bounds (%d %s).\n", moved,
               moved == 1 ? "variable" : "variables");
}

int ULM_mip_solve(UM_context* ctx, double* x, double* lambda, int evalStatus, double* obj, double* c,
                  double* objGrad, double* jac, double* hess, double* hessVector, void* userParams) {
  if (ulm_magic_check(ctx, 0, "ULM_mip_solve") != 0) return UM_RC_BAD_KCPTR;
  // Called back from a running solve of this context, which holds the mutex
  // for the whole search: waiting for it would never end.
  if (ulm_context_busy(ctx)) {
    ulm_printf(ctx, "ERROR: Cannot call ULM_mip_solve while solving.\n");
    return UM_RC_ILLEGAL_CALL;
  }
  if (ctx->illegalCallLatch == 1 || ctx->problemInitialized == 0) return UM_RC_ILLEGAL_CALL;
  const UmEvalBundle args{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams};
  // Whatever the solve resolves or switches, the user's values come back
  // for the next solve.
  MipOptionsRestore restore(ctx);
  if (modelIsModified(ctx)) return solveModifiedModel(ctx, args);
  if (ctx->hasIntegerVars == 0) {
    ctx->isMip = 0;
    restore.restoreNow();
    return ULM_solve(ctx, x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams);
  }
  if (ctx->isMip == 0) return UM_RC_ILLEGAL_CALL;
  if (ctx->requestCode == ULM_REQ_FINISHED) return ULM_REQ_FINISHED;
  if (ctx->requestCode != 0) return UM_RC_ILLEGAL_CALL;
  if (x == nullptr || lambda == nullptr || obj == nullptr) return UM_RC_NULL_POINTER;

  UlmLock lock(ctx);
  HostThreadSettingsGuard hostThreads;
  try {
    return solveLocked(ctx, args);
  } catch (...) {
    const int rc = ulm_boundary_code(ctx);
    *obj = ctx->obj;
    ctx->solving = 0;
    if (ctx->minlpRecord != nullptr) {
      try {
        MINLPdestruct(static_cast<MinlpType*>(ctx->minlpRecord));
      } catch (...) {
      }
    }
    return rc;
  }
}
