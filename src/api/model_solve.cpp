// The public solve: whole-model checks, derivative modes of the callback
// blocks, the load into the sorted solver arrays and the hand-over to the
// continuous or mixed-integer solve entry.
#include <cjson/cJSON.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/debug_options.h"
#include "core/print.h"
#include "core/problem_checks.h"
#include "core/run_totals.h"
#include "core/timers.h"
#include "options/option_checks.h"
#include "options/option_copy.h"
#include "model/conic_structure.h"
#include "model/eval_callbacks.h"
#include "model/item_arrays.h"
#include "model/linear_structure.h"
#include "model/model_load.h"
#include "model/model_store.h"
#include "model/quadratic_structure.h"
#include "driver/continuous_solve.h"
#include "minlp/mip_entry.h"
#include "api/api_frame.h"
#include "api/json_summary.h"

namespace {

// Above this many variables a missing Hessian routine falls back to L-BFGS.
constexpr int32_t kDenseQuasiNewtonLimit = 1000;

// Wall timers: 45 covers the load when debug is 1.
constexpr int kLoadTimer = ULM_WT_MODEL_LOAD;

// Refusal of the model as a whole: stored, stage 5, latched.
int refuse(UM_context* ctx, int code) {
  ctx->returnCode = code;
  ctx->requestCode = ULM_REQ_FINISHED;
  ctx->illegalCallLatch = 1;
  return code;
}

// A modelling error the user can mend: no latch, the model stays usable.
int refuseMendable(UM_context* ctx, int code) {
  ctx->returnCode = code;
  ctx->requestCode = 5;
  return code;
}

bool isRunChild(const UM_context* ctx) {
  return ctx->isMultistartSubproblem != 0 || ctx->isMultiAlgSubproblem != 0 || ctx->isTunerSubproblem != 0;
}

void printConName(UM_context* ctx, const char* before, int32_t i, const char* after) {
  if (ctx->modelHdr.namesSet && ctx->cNames != nullptr && ctx->cNames[i] != nullptr)
    ulm_printf(ctx, "%s%s%s", before, ctx->cNames[i], after);
  else
    ulm_printf(ctx, "%sc[%d]%s", before, i, after);
}

void startSolveTimers(UM_context* ctx) {
  UMTimerSet* t = ctx->timers;
  std::memset(t->cpuTotal, 0, sizeof t->cpuTotal);
  std::memset(t->wallTotal, 0, sizeof t->wallTotal);
  startTimerCPU(t, ULM_CT_SOLVE);
  startTimer(t, ULM_WT_SOLVE);
  if (ctx->isMip) {
    startTimerCPU(t, ULM_CT_MIP);
    startTimer(t, ULM_WT_MIP);
  }
  if (ctx->tuner == opt::tuner::On) {
    startTimerCPU(t, ULM_CT_TUNER);
    startTimer(t, ULM_WT_TUNER);
  }
  if (ctx->algorithm == opt::algorithm::Multi) {
    startTimerCPU(t, ULM_CT_MULTI_ALGORITHM);
    startTimer(t, ULM_WT_MULTI_ALGORITHM);
  }
  if (ctx->ms_enable == opt::ms_enable::Yes && ctx->isMultistartSubproblem == 0) {
    startTimerCPU(t, ULM_CT_MULTISTART);
    startTimer(t, ULM_WT_MULTISTART);
    ctx->runTimersStarted = 1;
  }
  if (ctx->debug == opt::debug::Problem) startTimer(t, kLoadTimer);
}

// Prints the three lines about finite bounds at or beyond bndrange.
void warnLargeBounds(UM_context* ctx, int count, const char* what) {
  if (count == 0) return;
  if (count == 1) {
    ulm_printf(ctx, "WARNING: %d finite %s bound is >= bndrange in magnitude.\n", count, what);
    ulm_printf(ctx, "         This bound will be treated as infinite in Ulmora.\n");
    ulm_printf(ctx, "         To impose as a finite bound, increase bndrange user option.\n");
  } else {
    ulm_printf(ctx, "WARNING: %d finite %s bounds are >= bndrange in magnitude.\n", count, what);
    ulm_printf(ctx, "         These bounds will be treated as infinite in Ulmora.\n");
    ulm_printf(ctx, "         To impose as finite bounds, increase bndrange user option.\n");
  }
}

int countLargeBounds(const UM_context* ctx, int32_t count, const double* lo, const double* up) {
  const double range = ctx->bndrange;
  int large = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (lo[i] > -DBL_MAX && lo[i] <= -range) ++large;
    if (up[i] < DBL_MAX && up[i] >= range) ++large;
  }
  return large;
}

// Objective terms the user gave: linear, quadratic or a callback block.
bool hasObjectiveStructure(const UMMOD* mod) {
  if (mod->lin->objNnz > 0 || mod->quad->objTermNnz > 0) return true;
  for (int32_t b = 0; b < mod->numCallbacks; ++b)
    if (mod->callbacks[b]->evalObj != 0) return true;
  return false;
}

// Steps before the pattern setters: flags, timers, Hessian mode and the
// checks of the whole model. Returns 0 to go on, 1 when the loads are to be
// skipped, or a failure code.
int prepareSolve(UM_context* ctx) {
  UMMOD* mod = ctx->model;
  ctx->solving = 0;
  ctx->quietSubsolve = 0;
  ctx->run.infeasIsLocal = 0;
  ctx->run.setupStage = 0;
  ctx->run.presolveAnalysisDone = 0;
  ctx->requestCode = 0;
  // Reusing a previous presolve needs its records: a context that has none
  // (a fresh child copied from another) solves afresh, and only its LP
  // engine starts from the basis the copy carries.
  ctx->run.warmBasis = ctx->warmStart == 2 && ctx->xRemoved == nullptr ? 1 : 0;
  if (ctx->warmStart != 2 || ctx->xRemoved == nullptr) ctx->warmStart = 1;

  int isMip = 0;
  for (int32_t j = 0; j < ctx->n; ++j)
    if (ctx->xTypes[j] == 1 || ctx->xTypes[j] == 2) isMip = 1;
  ctx->isMip = isMip;
  ctx->hasIntegerVars = isMip;
  ctx->mipResult.solveFlag = isMip;
  if (isMip &&
      (ctx->mip_method == opt::mip_method::Misqp ||
       (ctx->mip_method == opt::mip_method::Auto && ctx->mip_relaxable == opt::mip_relaxable::None)) &&
      ctx->mip_multistart == opt::mip_multistart::On && ctx->isMultistartSubproblem == 0)
    ulmStoreIntOption(ctx, ULM_ROW_ms_enable, opt::ms_enable::Yes);

  startSolveTimers(ctx);

  const bool hasResiduals = mod->numRsds > 0;
  if (ctx->warmStart != 2) ctx->eff.hessopt = ctx->hessopt;
  if (ctx->eff.hessopt > opt::hessopt::GaussNewton || ctx->eff.hessopt < opt::hessopt::Auto ||
      (ctx->eff.hessopt == opt::hessopt::GaussNewton && !hasResiduals)) {
    ulm_printf(ctx, "WARNING:  Detected an illegal value for a user option.\n");
    ulm_printf(ctx, "          Changing 'hessopt' from %d to auto.\n", ctx->eff.hessopt);
    ctx->eff.hessopt = opt::hessopt::Auto;
  }
  if (hasResiduals && (ctx->eff.hessopt == opt::hessopt::Auto || ctx->eff.hessopt == opt::hessopt::Exact))
    ctx->eff.hessopt = opt::hessopt::GaussNewton;

  if (isRunChild(ctx)) return 1;
  // Variables or constraints added since the last load change every array
  // sized by n or m: reload as after a change of coefficients.
  if (ctx->solveState == -1 && ctx->firstLoadDone && (ctx->n != ctx->loadedN || ctx->m != ctx->loadedM))
    ctx->solveState = 1;
  if (ctx->warmStart == 2 && ctx->solveState != 1) return 1;

  // A child of a problem loaded through the older interface may carry no
  // given bound multipliers: none given means zeros.
  if (ctx->solveState == 0 || ctx->solveState == 1) {
    for (int32_t j = 0; j < ctx->n; ++j)
      ctx->lambda[ctx->m + j] = ctx->lambdaInitGiven != nullptr ? ctx->lambdaInitGiven[j] : 0.0;
  }

  warnLargeBounds(ctx, countLargeBounds(ctx, ctx->n, ctx->xLoBnds, ctx->xUpBnds), "variable");
  warnLargeBounds(ctx, countLargeBounds(ctx, ctx->m, ctx->cLoBnds, ctx->cUpBnds), "constraint");

  for (int32_t r = 0; r < mod->numCones; ++r) {
    const int32_t con = mod->cones[r]->indexCon;
    if (con < 0) continue;
    if (ctx->cTypes[con] == 0 || (mod->quad->conHasQuad != nullptr && mod->quad->conHasQuad[con] != 0)) {
      printConName(ctx, "ERROR: Constraint ", con, " has L2 norm structure, but also has\n");
      ulm_printf(ctx, "       quadratic structure or is involved in a callback. Only additional\n");
      ulm_printf(ctx, "       linear structure is allowed in constraints with L2 norm structure.\n");
      return refuseMendable(ctx, UM_RC_BAD_CONSTRAINT);
    }
    if (ctx->cLoBnds[con] > -ctx->bndrange || ctx->cUpBnds[con] >= ctx->bndrange) {
      ulm_printf(ctx, "ERROR: Currently L2 norm structure may only be added to one-sided\n");
      ulm_printf(ctx, "       inequality constraints with a finite upper bound.\n");
      return refuseMendable(ctx, UM_RC_BAD_CONSTRAINT);
    }
  }

  if (hasResiduals) {
    ctx->isLeastSquares = 1;
    if (ctx->m > 0) {
      ulm_printf(ctx, "ERROR: Both residuals and constraints have been added to the model.\n");
      ulm_printf(ctx, "       The current version of Ulmora does not support this.\n");
      return refuse(ctx, UM_RC_BAD_CONSTRAINT);
    }
    // Judged on the structure, not on objType: a least-squares load sets
    // objType itself, and a re-solve must not mistake that for an objective.
    if (hasObjectiveStructure(mod) && !umIsCopiedModelChild(ctx)) {
      ulm_printf(ctx, "ERROR: Both residuals and an objective function have been added to the model.\n");
      ulm_printf(ctx, "       The current version of Ulmora does not support this.\n");
      return refuse(ctx, UM_RC_BAD_OBJECTIVE);
    }
    ctx->modelHdr.objType = 0;
    ctx->rsdNumVars = ctx->n;
  } else {
    ctx->isLeastSquares = 0;
  }

  if (!hasResiduals && (ctx->eff.hessopt == opt::hessopt::Auto || ctx->eff.hessopt == opt::hessopt::Exact)) {
    bool allHessians = true;
    for (int32_t b = 0; b < mod->numCallbacks; ++b)
      if (mod->callbacks[b]->hessCallback == nullptr) allHessians = false;
    if (allHessians) {
      ctx->eff.hessopt = opt::hessopt::Exact;
    } else {
      const bool limited = ctx->n > kDenseQuasiNewtonLimit;
      if (ctx->eff.hessopt == opt::hessopt::Exact) {
        ulm_printf(ctx, "WARNING: Hessian option is hessopt=UM_HESSOPT_EXACT, but not all Hessian\n");
        ulm_printf(ctx, limited ? "         callbacks have been set.  Switching to hessopt=UM_HESSOPT_LBFGS.\n"
                                : "         callbacks have been set.  Switching to hessopt=UM_HESSOPT_BFGS.\n");
      }
      ctx->eff.hessopt = limited ? opt::hessopt::Lbfgs : opt::hessopt::Bfgs;
    }
  }
  return 0;
}

// Blocks without a derivative pattern get the dense one. The setters are
// exported calls with their own lock and boundary; their failure is the
// solve's.
int setDefaultPatterns(UM_context* ctx) {
  UMMOD* mod = ctx->model;
  const bool lsq = ctx->isLeastSquares == 1;
  for (int32_t b = 0; b < mod->numCallbacks; ++b) {
    UMCB* cb = mod->callbacks[b];
    int rc = 0;
    if (lsq && cb->rsdJacSet == 0)
      rc = UM_set_cb_rsd_jac(ctx, cb, -2, nullptr, nullptr, nullptr);
    else if (!lsq && cb->gradSet == 0)
      rc = UM_set_cb_grad(ctx, cb, -1, nullptr, -2, nullptr, nullptr, nullptr);
    if (rc != 0) return rc;
  }
  return 0;
}

// Derivative mode of every block. 0, or -521 for a block that should
// deliver its derivatives but has no routine for them.
int settleDerivativeModes(UM_context* ctx) {
  UMMOD* mod = ctx->model;
  const bool lsq = ctx->isLeastSquares == 1;
  mod->fdMode = 0;
  mod->hasExactDerivs = mod->numCallbacks == 0 ? 1 : 0;
  for (int32_t b = 0; b < mod->numCallbacks; ++b) {
    UMCB* cb = mod->callbacks[b];
    const bool hasDerivRoutine = lsq ? cb->rsdJacCallback != nullptr : cb->gradCallback != nullptr;
    if (cb->gradopt == 0) {
      if (ctx->gradopt == opt::gradopt::Forward || ctx->gradopt == opt::gradopt::Central)
        cb->gradopt = ctx->gradopt;
      else if (hasDerivRoutine || (!lsq && cb->funcCallback != nullptr && ctx->eval_fcga == opt::eval_fcga::Yes))
        cb->gradopt = opt::gradopt::Exact;
      else
        cb->gradopt = opt::gradopt::Forward;
    }
    if (cb->gradopt == opt::gradopt::Exact || cb->gradopt == opt::gradopt::UserForward ||
        cb->gradopt == opt::gradopt::UserCentral) {
      if (!lsq && cb->gradCallback == nullptr && ctx->eval_fcga == opt::eval_fcga::No) {
        ulm_printf(ctx, "ERROR: A callback was added with gradopt=%d, but user routine gradCallback is undefined.\n",
                   cb->gradopt);
        return refuse(ctx, UM_RC_BAD_PARAMINPUT);
      }
      if (lsq && cb->rsdJacCallback == nullptr) {
        ulm_printf(ctx,
                   "ERROR: A callback was added with gradopt=%d, but user routine rsdJacCallback is undefined.\n",
                   cb->gradopt);
        return refuse(ctx, UM_RC_BAD_PARAMINPUT);
      }
    }
    if (cb->gradopt == opt::gradopt::Forward)
      mod->fdMode |= 1;
    else if (cb->gradopt == opt::gradopt::Central)
      mod->fdMode |= 2;
    else
      mod->hasExactDerivs = 1;
  }
  return 0;
}

// Finite-difference work arrays and the pattern variables of every
// differenced block.
void prepareFiniteDifferences(UM_context* ctx) {
  UMMOD* mod = ctx->model;
  if (mod->fdMode == 0) return;
  const bool lsq = ctx->isLeastSquares == 1;
  if (lsq) {
    um_fresh_array(ctx, &ctx->fdRsdValues, ctx->nR, 0.0);
    um_fresh_array(ctx, &ctx->fdRsdFlags, ctx->nR, 0);
  } else {
    um_fresh_array(ctx, &ctx->fdConValues, ctx->m, 0.0);
    um_fresh_array(ctx, &ctx->fdConFlags, ctx->m, 0);
  }
  for (int32_t b = 0; b < mod->numCallbacks; ++b) {
    UMCB* cb = mod->callbacks[b];
    if (cb->gradopt != opt::gradopt::Forward && cb->gradopt != opt::gradopt::Central) continue;
    um_fresh_array(ctx, &cb->varInPattern, ctx->n, 0);
    for (int64_t e = 0; e < cb->nV; ++e) cb->varInPattern[cb->objGradIndexVars[e]] = 1;
    if (lsq) {
      for (nnzint e = 0; e < cb->rsdNnzJ; ++e)
        cb->varInPattern[ctx->rsdJacIndexVars[cb->rsdJacPos[e]]] = 1;
    } else if (cb->jacPos != nullptr) {
      for (nnzint e = 0; e < cb->nnzJ; ++e) cb->varInPattern[ctx->jacIndexVars[cb->jacPos[e]]] = 1;
    }
  }
}

// The loads the solve state calls for. Returns 0 or -204.
int loadModel(UM_context* ctx) {
  UMMOD* mod = ctx->model;
  const bool copied = umIsCopiedModelChild(ctx) != 0;
  const int32_t state = ctx->solveState;
  if (state == 0 && !copied) umLoadHessian(ctx, mod);
  if (state != 0) umLoadConstants(ctx, mod);
  if (state == 0 || state == 1) {
    // A copied child's builder may add entries to the model's own rows (the
    // slacks of a feasibility form): the blocks' places move with them.
    umLoadJacobian(ctx, mod, nullptr, 1);
    if (ctx->isLeastSquares == 1 && !copied) umLoadResJacobian(ctx, mod);
    if (ctx->isLeastSquares == 0) umLoadObjGrad(ctx, mod);
    umRecordLoad(ctx, mod);
  }
  // The pending changes are part of what was just loaded, whatever the
  // checks below decide: a later solve must not apply them twice.
  umInitForResolve(ctx, mod);
  return umCheckConstantCons(ctx);
}

// Loads and checks under the lock. 0 to go on, or a failure code.
int loadAndCheck(UM_context* ctx) {
  int rc = loadModel(ctx);
  if (rc != 0) return rc;
  rc = settleDerivativeModes(ctx);
  if (rc != 0) return rc;

  if (ctx->isLeastSquares == 0 && ctx->eval_fcga == opt::eval_fcga::Yes) {
    um_fresh_array(ctx, &ctx->fcgaObjGrad, ctx->n, 0.0);
    um_fresh_array(ctx, &ctx->fcgaJac, ctx->app_nnzJ, 0.0);
  }

  chkspecs(ctx);
  if (ctx->eff.hessopt == opt::hessopt::Product) {
    if (ctx->xScaleFactors != nullptr)
      for (int32_t j = 0; j < ctx->n; ++j) ctx->xScaleFactors[j] = 1.0;
    if (ctx->xScaleCenters != nullptr)
      for (int32_t j = 0; j < ctx->n; ++j) ctx->xScaleCenters[j] = 0.0;
  }

  rc = checkProblemDefinition(ctx, ctx->isMip);
  if (rc != 0) {
    ctx->returnCode = rc;
    ctx->requestCode = ULM_REQ_FINISHED;
    if (rc <= UM_RC_CALLBACK_ERR) ctx->illegalCallLatch = 1;
    return rc;
  }
  const int32_t n = ctx->n;
  const int32_t m = ctx->m;
  um_fresh_array(ctx, &ctx->cBndTypes, m, 0);
  um_fresh_array(ctx, &ctx->xBndTypes, n, 0);
  setConstraintBndType(ctx, n, m, ctx->xLoBnds, ctx->xUpBnds, ctx->cLoBnds, ctx->cUpBnds, ctx->cBndTypes,
                       ctx->xBndTypes);
  getRangeConsInfo(ctx, m, ctx->cBndTypes, ctx->app_nnzJ, ctx->jacIndexVars, ctx->jacIndexCons, &ctx->numRangedCons,
                   &ctx->rangedConsNnzJ);
  ctx->numLinearCons = getNumLinearCons(ctx, m, ctx->cTypes);
  um_resize(ctx, &ctx->xLoBndsSaved, n);
  um_resize(ctx, &ctx->xUpBndsSaved, n);
  std::memcpy(ctx->xLoBndsSaved, ctx->xLoBnds, static_cast<size_t>(n) * sizeof(double));
  std::memcpy(ctx->xUpBndsSaved, ctx->xUpBnds, static_cast<size_t>(n) * sizeof(double));
  prepareFiniteDifferences(ctx);
  if (ctx->run.warmBasis != 0 && ctx->cStatus != nullptr && ctx->xStatus != nullptr) {
    // The basis of the solve the context was copied from, or one its caller
    // set: rows added since the copy got their slacks basic when they were
    // added, and a caller may have given them other statuses since.
    um_resize(ctx, &ctx->cStatus, m);
  } else {
    um_fresh_array(ctx, &ctx->cStatus, m, 0);
    um_fresh_array(ctx, &ctx->xStatus, n, 0);
  }
  if (ctx->isMip) {
    UmMipTotals mip;
    mip.incumbentExists = 0;
    mip.absGap = DBL_MAX;
    mip.relGap = DBL_MAX;
    ulm_store_mip_totals(ctx, mip);
    um_fresh_array(ctx, &ctx->mipIncumbentX, n, 0.0);
  }
  if (ctx->debug == opt::debug::Problem) stopTimer(ctx->timers, kLoadTimer);
  return 0;
}

// Releases the documents of one solve on every way out.
struct SolveDocuments {
  UM_context* ctx;
  ~SolveDocuments() {
    freeDebugOptionsDoc(ctx);
    if (ctx->jsonRoot != nullptr) umDropJSON(ctx);
  }
};

// Steps after the load, without the lock: the documents, the solve entry
// and the bookkeeping of a finished solve.
int runSolve(UM_context* ctx) {
  SolveDocuments documents{ctx};
  const bool updateOnly = ctx->updateOnly == 1;
  if (ctx->out_jsoninfo == opt::out_jsoninfo::Yes && !updateOnly) {
    if (ctx->jsonRoot != nullptr) umDropJSON(ctx);
    ctx->jsonRoot = cJSON_CreateObject();
  }
  loadDebugOptionsDoc(ctx);

  int result = 0;
  if (!updateOnly) {
    if (ctx->isMip) {
      result = ULM_mip_solve(ctx, ctx->x, ctx->lambda, 0, &ctx->obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr);
      stopTimer(ctx->timers, ULM_WT_MIP);
      stopTimerCPU(ctx->timers, ULM_CT_MIP);
    } else {
      result = ULM_solve(ctx, ctx->x, ctx->lambda, 0, &ctx->obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  }

  UlmLock lock(ctx);
  UMMOD* mod = ctx->model;
  if (updateOnly) {
    // Derivative getters see the linear coefficients; the model stays open
    // for structure as before the call.
    if (ctx->isLeastSquares == 1) {
      for (nnzint k = 0; k < ctx->rsd_nnzJ; ++k) ctx->rsdJac[k] = 0.0;
      UMLINevalRJ(mod->lin, ctx->x, ctx->rsdJac);
    } else {
      for (int32_t j = 0; j < ctx->n; ++j) ctx->objGrad[j] = 0.0;
      for (nnzint k = 0; k < ctx->app_nnzJ; ++k) ctx->jac[k] = 0.0;
      UMLINevalGA(mod->lin, ctx->x, ctx->objGrad, ctx->jac);
    }
    ctx->loadedN = ctx->n;
    ctx->loadedM = ctx->m;
    ctx->loadedNnzJ = ctx->app_nnzJ;
    return result;
  }
  ctx->solveState = -1;
  ctx->loadedN = ctx->n;
  ctx->loadedM = ctx->m;
  ctx->loadedNnzJ = ctx->app_nnzJ;
  if (ctx->lambdaInitGiven != nullptr)
    for (int32_t j = 0; j < ctx->n; ++j) ctx->lambdaInitGiven[j] = ctx->lambda[ctx->m + j];
  if (ctx->out_jsoninfo == opt::out_jsoninfo::Yes &&
      !(ctx->isMip && ctx->mip_intvar_strategy == opt::mip_intvar_strategy::Relax))
    umWriteJSON(ctx);
  return result;
}

}  // namespace

int UM_solve(UM_context* ctx) {
  const UmCall call = umSetter("UM_solve", UM_NEED_VARS);
  int rc = um_guard(ctx, call);
  if (rc != 0) return rc;
  if (ctx->n < 1) {
    ulm_printf(ctx, "ERROR: Specify at least 1 variable before calling UM_solve.\n");
    return refuse(ctx, UM_RC_ILLEGAL_CALL);
  }

  rc = ulm_call_locked(ctx, [&] { return prepareSolve(ctx); });
  if (rc < 0) return rc;
  const bool skipLoad = rc == 1;
  if (!skipLoad) {
    rc = ulm_call_unlocked(ctx, [&] { return setDefaultPatterns(ctx); });
    if (rc != 0) return rc;
  }
  rc = ulm_call_locked(ctx, [&]() -> int {
    if (!skipLoad) {
      // A load cut short leaves the store half processed: nothing may
      // use this model any more.
      const int loaded = um_latch_on_fatal(ctx, [&] { return loadAndCheck(ctx); });
      if (loaded != 0) return loaded;
    } else {
      umInitForResolve(ctx, ctx->model);
    }
    ctx->eff.ms_seed = ctx->ms_seed < 0 ? 0 : ctx->ms_seed;
    // Every solve call hands presolve a possibly changed problem.
    ctx->problemReloaded = 1;
    return 0;
  });
  if (rc != 0) return rc;
  rc = ulm_call_unlocked(ctx, [&] { return runSolve(ctx); });
  // Recorded after the solve, so the next one can tell which constraints are new.
  ctx->prevSolveNumCons = ctx->m;
  return rc;
}

int UM_update(UM_context* ctx) {
  if (ulm_magic_check(ctx, 0, "UM_update") != 0) return UM_RC_BAD_KCPTR;
  ctx->updateOnly = 1;
  const int rc = UM_solve(ctx);
  ctx->updateOnly = 0;
  return rc;
}
