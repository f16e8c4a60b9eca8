// Creation and release of model-API contexts and the guards of every call.
#include "api/api_frame.h"

#include <cstdio>

#include "api/context_lifecycle.h"
#include "model/item_arrays.h"
#include "model/model_store.h"
#include "core/print.h"

namespace {

// The item tables below are constants shared by every context, so each holds a function that reads
// the current size from ctx instead of a number.
int32_t countVariables(const UM_context* ctx) { return ctx->n; }
int32_t countConstraints(const UM_context* ctx) { return ctx->m; }
int32_t countCompCons(const UM_context* ctx) { return ctx->modelHdr.numCompCons; }
int32_t countResiduals(const UM_context* ctx) { return ctx->nR; }

// The per-pair setters need declared pairs, at least as many as positions.
int checkPairCount(UM_context* ctx, const UmCall& call, int64_t count) {
  // Testing for zero first gives a caller without pairs the message naming UM_set_compcons(). An
  // empty list never gets here, since um_list_checks returns on count 0 before the extra checks.
  if (ctx->modelHdr.numCompCons == 0) {
    ulm_printf(ctx, "ERROR: There are currently no complementarity constraints in the model.\n");
    ulm_printf(ctx, "       First call UM_set_compcons() before calling %s().\n", call.name);
    return um_fail(ctx, call, UM_RC_BAD_SIZE);
  }
  // This limits the number of positions, not the index values. With 3 pairs, the list {0, 0, 1}
  // passes although it repeats an index, while any list of 4 positions is refused.
  if (count > ctx->modelHdr.numCompCons) {
    ulm_printf(ctx, "ERROR: The number of complementarity constraints passed to %s()\n", call.name);
    ulm_printf(ctx, "       exceeds the number of complementarity constraints in the model.\n");
    return um_fail(ctx, call, UM_RC_BAD_SIZE);
  }
  return UM_GO;
}

// The per-item settings a fresh model starts without.
void clearItemSettings(UM_context* ctx) {
  um_free_names(&ctx->xNames, ctx->n);
  um_free_names(&ctx->cNames, ctx->m);
  um_free_names(&ctx->ccNames, ctx->modelHdr.numCompCons);
  ulm_free_char(&ctx->objName);
  ulm_free_int(&ctx->linearVars);
  ulm_free_int(&ctx->honorBnds);
  ulm_free_int(&ctx->cHonorBnds);
  ulm_free_double(&ctx->cFeasTols);
  ulm_free_double(&ctx->xFeasTols);
  ulm_free_double(&ctx->ccFeasTols);
  ulm_free_double(&ctx->xScaleFactors);
  ulm_free_double(&ctx->xScaleCenters);
  ulm_free_double(&ctx->cScaleFactors);
  ulm_free_double(&ctx->ccScaleFactors);
  ulm_free_double(&ctx->xMipInitVals);
  ulm_free_int(&ctx->xPriorities);
  ulm_free_int(&ctx->xStrategies);
  ulm_free_int(&ctx->mpecSlackVars);
  ulm_free_double(&ctx->mipIncumbentX);
}

}  // namespace

const UmItems umVariables = {"variables", "indexVars", "Variable", UM_RC_BAD_VAR_INDEX, countVariables, nullptr};
const UmItems umConstraints = {"constraints", "indexCons", "Constraint", UM_RC_BAD_CON_INDEX, countConstraints, nullptr};
// This is the only family with extra checks. Its index failures share their code with those of
// constraints, so only the printed label tells the two apart.
const UmItems umCompCons = {"complementarity constraints", "indexCompCons", "Complementarity constraint",
                            UM_RC_BAD_CON_INDEX, countCompCons, checkPairCount};
const UmItems umResiduals = {"residuals", "indexRsds", "Residual", UM_RC_BAD_RSD_INDEX, countResiduals, nullptr};

// Reports only the first missing step, in the order model, variables, constraints, objective,
// residuals. With needs 5 (variables and objective) and neither added, only the UM_add_var*()
// message appears. The function neither stores a code nor latches; um_guard does both through
// um_fail. The model test must stay first because the later tests read through ctx->model.
int um_api_check(UM_context* ctx, int needVars, int needCons, int needObj, int needRsds, const char* fnName) {
  if (ctx->modelApi == 0 || ctx->model == nullptr) {
    ulm_printf(ctx, "ERROR: UM_new*() must be called before calling %s().\n", fnName);
    return 1;
  }
  const UMMOD* mod = ctx->model;
  if (needVars && mod->varsAdded == 0) {
    ulm_printf(ctx, "ERROR: UM_add_var*() must be called before %s().\n", fnName);
    return 1;
  }
  if (needCons && mod->consAdded == 0) {
    ulm_printf(ctx, "ERROR: UM_add_con*() must be called before %s().\n", fnName);
    return 1;
  }
  if (needObj && mod->objAdded == 0) {
    ulm_printf(ctx, "ERROR: UM_add_obj*() must be called before %s().\n", fnName);
    return 1;
  }
  if (needRsds && mod->rsdsAdded == 0) {
    ulm_printf(ctx, "ERROR: UM_add_rsd*() must be called before %s().\n", fnName);
    return 1;
  }
  return 0;
}

// The exact opposite of um_restart_only: this one passes only while solveState is 0, the other for
// any other value. The -1 that um_init_copy stores therefore counts as solved.
int um_restart_check(UM_context* ctx, const char* fnName) {
  if (ctx->solveState == 0) return 0;
  ulm_printf(ctx, "ERROR: %s() cannot be called to modify the existing problem\n", fnName);
  ulm_printf(ctx, "       after a solve.\n");
  return 1;
}

int um_restart_only(UM_context* ctx, const char* fnName) {
  if (ctx->solveState != 0) return 0;
  ulm_printf(ctx, "ERROR: %s() can only be called to modify the existing problem\n", fnName);
  ulm_printf(ctx, "       after an initial solve has been performed.\n");
  return 1;
}

// Returns the code it was given, so a check can report and leave in one statement. Once latched, a
// context is refused by um_guard for every call whose testLatch is set, which is why a getter's
// bad argument stops before that step.
int um_fail(UM_context* ctx, const UmCall& call, int code) noexcept {
  ctx->returnCode = code;
  if (call.kind != UmKind::getter) {
    ctx->requestCode = ULM_REQ_FINISHED;
    ctx->illegalCallLatch = 1;
  }
  return code;
}

int um_guard(UM_context* ctx, const UmCall& call) noexcept {
  // This has to come first because each later step reads or writes ctx. On failure nothing is
  // stored in the context.
  if (ulm_magic_check(ctx, 0, call.name) != 0) return UM_RC_BAD_KCPTR;
  // A latched context is refused without a message and without storing the code again. Forward
  // calls skip this test, and the list form they hand over to makes it under its own name.
  if (call.testLatch && ctx->illegalCallLatch == 1) return UM_RC_ILLEGAL_CALL;
  // A routine called back from a running solve finds the mutex held by that
  // solve: waiting for it would never end. The solve goes on, so nothing is
  // stored and nothing latched.
  if (call.kind != UmKind::getter && ulm_context_busy(ctx)) {
    ulm_printf(ctx, "ERROR: Cannot call %s while solving.\n", call.name);
    return UM_RC_ILLEGAL_CALL;
  }
  // Guard failures latch every kind of call; only a getter's argument
  // failures spare the context.
  UmCall guardCall = call;
  // um_fail decides by kind alone and call is const, so a copy carries the changed kind. A getter
  // called before its variables exist thus latches the context, while the same getter with a null
  // array does not.
  guardCall.kind = UmKind::setter;
  if (um_api_check(ctx, (call.needs & UM_NEED_VARS) != 0, (call.needs & UM_NEED_CONS) != 0,
                   (call.needs & UM_NEED_OBJ) != 0, (call.needs & UM_NEED_RSDS) != 0, call.name) != 0)
    return um_fail(ctx, guardCall, UM_RC_ILLEGAL_CALL);
  // At most one of the two state tests applies to a call; UmState::any skips both.
  if (call.state == UmState::unsolved && um_restart_check(ctx, call.name) != 0)
    return um_fail(ctx, guardCall, UM_RC_ILLEGAL_CALL);
  if (call.state == UmState::solved && um_restart_only(ctx, call.name) != 0)
    return um_fail(ctx, guardCall, UM_RC_ILLEGAL_CALL);
  return 0;
}

int um_check_count(UM_context* ctx, const UmCall& call, int64_t count, const char* plural) noexcept {
  // The 0 is not UM_GO, so callers return it at once as the final result: an empty list succeeds
  // without doing anything, and its array pointers may be null. Count 3 gives UM_GO, which is 1,
  // and count -1 gives UM_RC_BAD_SIZE.
  if (count == 0) return 0;
  if (count < 0) {
    ulm_printf(ctx, "ERROR: The number of %s passed to %s() must be non-negative.\n", plural, call.name);
    return um_fail(ctx, call, UM_RC_BAD_SIZE);
  }
  return UM_GO;
}

int um_check_count_max(UM_context* ctx, const UmCall& call, int64_t count, int32_t limit, const char* plural) noexcept {
  // A count equal to the limit passes. The comparison is made in 64 bits, so a large count is not
  // cut down before it is tested.
  if (count <= limit) return UM_GO;
  ulm_printf(ctx, "ERROR: The number of %s passed to %s() must not exceed %d.\n", plural, call.name, limit);
  return um_fail(ctx, call, UM_RC_BAD_SIZE);
}

int um_check_null(UM_context* ctx, const UmCall& call, const void* p, const char* param) noexcept {
  if (p != nullptr) return UM_GO;
  ulm_printf(ctx, "ERROR: Parameter %s passed to %s() is NULL.\n", param, call.name);
  return um_fail(ctx, call, UM_RC_NULL_POINTER);
}

bool um_index_ok(UM_context* ctx, int32_t index, int32_t limit, const char* label) {
  // Only prints and answers; the caller picks the code and calls um_fail. Limit 5 accepts 0 to 4,
  // and limit 0 refuses every index.
  if (index >= 0 && index < limit) return true;
  ulm_printf(ctx, "ERROR: %s index %d outside of range.\n", label, index);
  ulm_printf(ctx, "       The index should be less than %d and non-negative.\n", limit);
  return false;
}

int um_list_checks(UM_context* ctx, const UmCall& call, const UmItems& items, int64_t count, const int32_t* index,
                   std::initializer_list<std::pair<const void*, const char*>> arrays) noexcept {
  int rc = um_check_count(ctx, call, count, items.plural);
  if (rc != UM_GO) return rc;
  rc = um_check_null(ctx, call, index, items.indexParam);
  if (rc != UM_GO) return rc;
  // The arrays are tested in the order given, so when several are null the message names the first
  // one.
  for (const auto& array : arrays) {
    rc = um_check_null(ctx, call, array.first, array.second);
    if (rc != UM_GO) return rc;
  }
  // The family's checks come last, so a null array is reported before undeclared pairs are.
  if (items.extraChecks != nullptr) return items.extraChecks(ctx, call, count);
  return UM_GO;
}

int um_get_count(UM_context* ctx, const char* name, const char* param, int32_t value, int* out) noexcept {
  // Runs neither the latch nor the call-order test, so a count can still be read from a latched
  // context. A null out stores its code without latching. The caller has already read value, so it
  // must guard against a null ctx itself.
  if (ulm_magic_check(ctx, 0, name) != 0) return UM_RC_BAD_KCPTR;
  if (out == nullptr) {
    ulm_printf(ctx, "ERROR: Parameter %s passed to %s() is NULL.\n", param, name);
    ctx->returnCode = UM_RC_NULL_POINTER;
    return UM_RC_NULL_POINTER;
  }
  *out = value;
  return 0;
}

int um_init(UM_context* ctx) {
  UMMOD* mod = nullptr;
  {
    // The scope ends before ulm_call_locked below, which runs its work under the same mutex.
    UlmLock lock(ctx);
    ctx->modelApi = 1;
    mod = UMMODconstruct(ctx, nullptr, nullptr);
  }
  // The context is left for the caller to free; UM_new and um_new_puts_subproblem both do so.
  if (mod == nullptr) return -1;
  return ulm_call_locked(ctx, [&]() -> int {
    ctx->modelHdr.objGoal = 0;
    ctx->modelHdr.objType = -1;
    ctx->modelHdr.objProperty = 0;
    // Zero is the value um_restart_check accepts, so calls that change the structure are open
    // until this changes.
    ctx->solveState = 0;
    ctx->xInitIsDefault = 1;
    ctx->lambdaInitIsDefault = 1;
    // UM_set_compcons refuses to run once this count is above zero, so a fresh model must start
    // from 0.
    ctx->modelHdr.numCompCons = 0;
    ctx->problemInitialized = 1;
    ctx->modelHdr.objScaleFactor = 1.0;
    ctx->modelHdr.linearVarsSet = 0;
    ctx->modelHdr.honorBndsSet = 0;
    ctx->modelHdr.cHonorBndsSet = 0;
    ctx->modelHdr.feasTolsSet = 0;
    ctx->modelHdr.namesSet = 0;
    ctx->modelHdr.xScalingsSet = 0;
    ctx->modelHdr.cScalingsSet = 0;
    ctx->modelHdr.objScalingSet = 0;
    ctx->modelHdr.xPrioritiesSet = 0;
    ctx->modelHdr.xStrategyRelaxCount = 0;
    ctx->modelHdr.xStrategyMpecCount = 0;
    clearItemSettings(ctx);
    return 0;
  });
}

int UM_new(UM_context** handle) {
  if (handle == nullptr) {
    // There is no context to print through yet, hence plain puts.
    std::puts("ERROR: UM_new() was passed a NULL handle (pointer to pointer).");
    return UM_RC_NULL_POINTER;
  }
  int rc = 0;
  *handle = ulm_new_basic(nullptr, nullptr, &rc);
  // The code from ulm_new_basic is passed on, and the caller's handle holds null.
  if (*handle == nullptr) return rc;
  if (um_init(*handle) != 0) {
    // The half-built context is released here, so the caller has nothing to free after this
    // failure.
    UM_free(handle);
    return UM_RC_OUT_OF_MEMORY;
  }
  return 0;
}

int UM_free(UM_context** handle) {
  if (handle == nullptr) {
    std::puts("WARNING: UM_free() was passed a NULL handle (pointer to pointer).");
    return UM_RC_BAD_KCPTR;
  }
  if (ulm_magic_check(*handle, 1, "UM_free") != 0) return UM_RC_BAD_KCPTR;
  // The model store is released inside ULM_free, before the arrays.
  return ULM_free(handle);
}
