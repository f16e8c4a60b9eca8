// The older interface's mixed-integer loader and per-variable MIP settings.
#include <cstring>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/print.h"
#include "model/older_loader.h"
#include "ulmora.h"

namespace {

// Handle, latch, a loaded problem and no running solve. 1 to go on, else the code.
int settingGuard(UM_context* ctx, const char* name) {
  // The handle is tested first because the checks below read fields of the context.
  if (ulm_magic_check(ctx, 0, name) != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch == 1) return UM_RC_ILLEGAL_CALL;
  if (ctx->problemInitialized == 0) {
    ulm_printf(ctx, "ERROR: Cannot call %s before ULM_mip_init_problem.\n", name);
    return UM_RC_ILLEGAL_CALL;
  }
  if (ctx->solving == 1) {
    ulm_printf(ctx, "ERROR: Cannot call %s while solving.\n", name);
    return UM_RC_ILLEGAL_CALL;
  }
  // Success is 1 and not 0, so callers compare with 1 and hand back anything else as their own
  // return code.
  return 1;
}

// Types 1 and 2 are the integer ones, 2 being binary; 0 is continuous.
bool isIntegerType(int32_t t) { return t == 1 || t == 2; }

}  // namespace

int ULM_mip_init_problem64(UM_context* ctx, int n, int objGoal, int objType, int objFnType, const int* xType,
                           const double* xLoBnds, const double* xUpBnds, int m, const int* cType,
                           const int* cFnType, const double* cLoBnds, const double* cUpBnds, int64_t nnzJ,
                           const int* jacIndexVars, const int* jacIndexCons, int64_t nnzH,
                           const int* hessIndexRows, const int* hessIndexCols, const double* xInitial,
                           const double* lambdaInitial) {
  if (ulm_magic_check(ctx, 0, "ULM_mip_init_problem") != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch == 1) return UM_RC_ILLEGAL_CALL;
  // The scan and the load run inside one locked call, so the integer flag and the loaded problem
  // change together.
  return ulm_call_locked(ctx, [&] {
    // Cleared first, so that a flag left by an earlier load cannot make a continuous problem look
    // mixed-integer.
    ctx->hasIntegerVars = 0;
    if (xType != nullptr) {
      // One integer entry is enough: types {0, 2, 0} set the flag, {0, 0, 0} leave it at 0 and
      // lead to the warning.
      for (int j = 0; j < n; ++j)
        if (isIntegerType(xType[j])) ctx->hasIntegerVars = 1;
      if (ctx->hasIntegerVars == 0)
        ulm_printf(ctx, "WARNING: There are no integer variables.  Switching to continuous solver.\n");
    } else {
      ulm_printf(ctx, "xType is set to NULL.  Solving the relaxed continuous problem.\n");
    }
    // The flag tells the common loader whether to set up a mixed-integer problem; a null xType
    // arrives here with the flag at 0.
    return ulm_init_problem(ctx, ctx->hasIntegerVars, n, objGoal, objType, objFnType, xType, xLoBnds, xUpBnds, m,
                            cType, cFnType, cLoBnds, cUpBnds, nnzJ, jacIndexVars, jacIndexCons, nnzH, hessIndexRows,
                            hessIndexCols, xInitial, lambdaInitial);
  });
}

int ULM_mip_init_problem(UM_context* ctx, int n, int objGoal, int objType, int objFnType, const int* xType,
                         const double* xLoBnds, const double* xUpBnds, int m, const int* cType, const int* cFnType,
                         const double* cLoBnds, const double* cUpBnds, int nnzJ, const int* jacIndexVars,
                         const int* jacIndexCons, int nnzH, const int* hessIndexRows, const int* hessIndexCols,
                         const double* xInitial, const double* lambdaInitial) {
  if (ulm_magic_check(ctx, 0, "ULM_mip_init_problem") != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch == 1) return UM_RC_ILLEGAL_CALL;
  // The int nonzero counts widen to 64 bits here, so both entry points share a single loading
  // path.
  return ULM_mip_init_problem64(ctx, n, objGoal, objType, objFnType, xType, xLoBnds, xUpBnds, m, cType, cFnType,
                                cLoBnds, cUpBnds, nnzJ, jacIndexVars, jacIndexCons, nnzH, hessIndexRows,
                                hessIndexCols, xInitial, lambdaInitial);
}

int ULM_mip_set_branching_priorities(UM_context* ctx, const int* xPriorities) {
  const int go = settingGuard(ctx, "ULM_mip_set_branching_priorities");
  if (go != 1) return go;
  return ulm_call_locked(ctx, [&] {
    // The count is rebuilt from zero on each call, so it describes the latest array and not a sum
    // over calls. A null array stops here with no priorities stored.
    ctx->modelHdr.xPrioritiesSet = 0;
    if (xPriorities == nullptr) {
      ulm_free_int(&ctx->xPriorities);
      return 0;
    }
    ulm_malloc_int(ctx, &ctx->xPriorities, static_cast<uint64_t>(ctx->n));
    for (int32_t j = 0; j < ctx->n; ++j) {
      // Only positive priorities on integer variables are kept. Types {1, 0, 2} with priorities
      // {5, 3, -1} store {5, 0, 0} and a count of 1.
      const bool counted = ctx->xTypes != nullptr && isIntegerType(ctx->xTypes[j]) && xPriorities[j] > 0;
      ctx->xPriorities[j] = counted ? xPriorities[j] : 0;
      if (counted) ++ctx->modelHdr.xPrioritiesSet;
    }
    return 0;
  });
}

int ULM_mip_set_intvar_strategy(UM_context* ctx, int xIndex, int xStrategy) {
  const int go = settingGuard(ctx, "ULM_mip_set_intvar_strategy");
  if (go != 1) return go;
  return ulm_call_locked(ctx, [&] {
    // Both index checks come before any array is touched; valid indices run from 0 to n - 1.
    if (xIndex < 0) {
      ulm_printf(ctx, "ERROR: A negative variable index was passed to ULM_mip_set_intvar_strategy.\n");
      ulm_printf(ctx, "       xIndex=%d.\n", xIndex);
      return UM_RC_ILLEGAL_CALL;
    }
    if (xIndex >= ctx->n) {
      ulm_printf(ctx, "ERROR: Variable index passed to ULM_mip_set_intvar_strategy is out of bounds\n");
      ulm_printf(ctx, "       xIndex=%d (must be less than %d).\n", xIndex, ctx->n);
      return UM_RC_ILLEGAL_CALL;
    }
    // The accepted values are 0 to 2. The internal marker -1 for "not set" cannot be passed in, so
    // a strategy once set can be changed to 0 but not withdrawn here.
    if (xStrategy < 0 || xStrategy > 2) {
      ulm_printf(ctx, "ERROR: Invalid strategy value passed to ULM_mip_set_intvar_strategy.\n");
      ulm_printf(ctx, "       xStrategy=%d.\n", xStrategy);
      return UM_RC_ILLEGAL_CALL;
    }
    // Created on first use with -1 everywhere, so that variables never named here keep following
    // the mip_intvar_strategy option. Zero would instead pin them to strategy 0.
    if (ctx->xStrategies == nullptr) {
      ulm_malloc_int(ctx, &ctx->xStrategies, static_cast<uint64_t>(ctx->n));
      for (int32_t j = 0; j < ctx->n; ++j) ctx->xStrategies[j] = -1;
    }
    // A continuous variable gets a warning and its entry stays as it was, yet the call still
    // returns 0.
    if (ctx->xTypes != nullptr && isIntegerType(ctx->xTypes[xIndex])) {
      ctx->xStrategies[xIndex] = xStrategy;
      // A variable set twice counts twice, as the model API's setters do.
      if (xStrategy == 1) ++ctx->modelHdr.xStrategyRelaxCount;
      if (xStrategy == 2) ++ctx->modelHdr.xStrategyMpecCount;
    } else {
      ulm_printf(ctx, "WARNING: Index %d passed to ULM_mip_set_intvar_strategy does not\n", xIndex);
      ulm_printf(ctx, "         correspond to an integer variable, ignoring.\n");
    }
    return 0;
  });
}
