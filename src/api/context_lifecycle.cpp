// Creation and release of contexts: the lifecycle bodies of both exported
// families, which reach every layer that owns a part of a context.
#include "api/context_lifecycle.h"

#include <cstdio>

#include "core/alloc.h"
#include "core/context.h"
#include "core/debug_files.h"
#include "core/newpoint_csv.h"
#include "core/print.h"
#include "options/option_table.h"
#include "linalg/blas.h"
#include "linalg/lsq_setup.h"
#include "linalg/solver_kit.h"
#include "model/model_store.h"
#include "presolve/presolve_record.h"
#include "activeset/clp_engine_calls.h"
#include "cuts/gomory_cuts.h"
#include "driver/solve_init.h"
#include "driver/solve_loop.h"
#include "driver/time_limits.h"
#include "mip/nlpbb.h"
#include "api/child_context.h"
#include "api/ncvx_relaxation.h"
#include "api/older_callbacks.h"
#include "ulmora.h"

// The calls that lower layers make into higher ones.
static void fillLayerCalls(UM_context* ctx) {
  UmLayerCalls& calls = ctx->layerCalls;
  calls.lookupOptionId = ulmLookupOptionId;
  calls.modelFacts = UMMODfacts;
  calls.checkTimeLimitTuner = checkTimeLimitTuner;
  calls.checkTimeLimitMS = checkTimeLimitMS;
  calls.checkTimeLimitMA = checkTimeLimitMA;
  calls.kitFacts = solverKitFacts;
  calls.buildOlderModel = ulmBuildOlderModel;
  calls.ncvxqpRelaxation = ncvxqp_solveRelaxation_model;
  calls.newPutsSubproblem = um_new_puts_subproblem;
  calls.copyProblem = um_copy_problem;
  calls.mipTreeSearch = UM_mip_solve;
  calls.simplexPostprocessGGMI = simplexPostprocess_GGMI;
  calls.lpEngine = ulmClpEngineCalls();
}

// Options at their defaults, then the effective copies and the root under
// the lock, as every application context starts.
static void finishApplicationContext(UM_context* ctx) {
  ULM_reset_params_to_defaults(ctx);
  pthread_mutex_lock(&ctx->mutex);
  reset_nonuser_params_to_defaults(ctx);
  ctx->requestCode = 0;
  ctx->isTopLevel = 1;
  ctx->rootContext = ctx;
  pthread_mutex_unlock(&ctx->mutex);
}

UM_context* ulm_new_basic(UM_puts_callback putsCallback, void* putsUserData, int* rc) {
  UM_context* ctx = ulm_allocate_context(putsCallback, putsUserData, nullptr);
  if (ctx == nullptr) {
    ulm_report_creation_failure(putsCallback, putsUserData);
    if (rc != nullptr) *rc = UM_RC_OUT_OF_MEMORY;
    return nullptr;
  }
  fillLayerCalls(ctx);
  finishApplicationContext(ctx);
  if (rc != nullptr) *rc = 0;
  return ctx;
}

UM_context* ULM_new(void) {
  UM_context* ctx = ulm_allocate_context(nullptr, nullptr, nullptr);
  if (ctx == nullptr) {
    ulm_report_creation_failure(nullptr, nullptr);
    return nullptr;
  }
  fillLayerCalls(ctx);
  finishApplicationContext(ctx);
  return ctx;
}

UM_context* ULM_new_puts_subproblem(UM_puts_callback putsCallback, void* parentUserData, int kind) {
  UM_context* ctx = ulm_allocate_context(putsCallback, nullptr, parentUserData);
  if (ctx == nullptr) {
    ulm_report_creation_failure(putsCallback, parentUserData);
    return nullptr;
  }
  fillLayerCalls(ctx);
  pthread_mutex_lock(&ctx->mutex);
  ctx->subproblemType = kind;
  ulm_set_kind_flag(ctx, kind);
  pthread_mutex_unlock(&ctx->mutex);
  // Defaults after the kind flags: some defaults depend on the kind.
  ULM_reset_params_to_defaults(ctx);
  pthread_mutex_lock(&ctx->mutex);
  reset_nonuser_params_to_defaults(ctx);
  ctx->requestCode = 0;
  pthread_mutex_unlock(&ctx->mutex);
  return ctx;
}

int ULM_free(UM_context** handle) {
  if (handle == nullptr) {
    std::puts("WARNING: UM_free()/ULM_free() was passed a NULL handle (pointer to pointer).");
    return UM_RC_BAD_KCPTR;
  }
  UM_context* ctx = *handle;
  if (ulm_magic_check(ctx, 1, "ULM_free") != 0) return UM_RC_BAD_KCPTR;
  // Called back from a running solve, which holds the mutex and still uses
  // everything this would release; or handed to a routine of a search,
  // which reads the context again when the routine returns.
  if (ulm_context_busy(ctx) || ctx->heldByRoutine > 0) {
    ulm_printf(ctx, "ERROR: Cannot call ULM_free while solving.\n");
    return UM_RC_ILLEGAL_CALL;
  }

  pthread_mutex_lock(&ctx->mutex);
  try {
    ulm_free_tempwork_locked(ctx);
  } catch (...) {
    // Releasing never allocates; nothing to recover.
  }
  closeCSVfile(ctx);
  // Debug files of a solve that was cut short are still open. Release
  // cannot report a failure, so nothing may escape from here.
  try {
    closeBarrierDebugFiles(ctx);
    closeSlqpDebugFiles(ctx);
  } catch (...) {
  }
  closePrintFile(ctx);

  endContextBlas(ctx);
  ulm_free_any(&ctx->cpuInfo);

  if (ctx->presolveRec != nullptr) PresolveDestruct(ctx, &ctx->presolveRec);

  um_free_model(ctx);

  if (ctx->isLeastSquares == 1) LSQfree(ctx);
  // The OpenBLAS back end keeps no per-process buffers to release for a
  // top-level context.

  ulm_release_context(ctx);
  *handle = nullptr;
  return 0;
}
