// Per-variable settings read only by the mixed-integer solve.
#include <cstdint>
#include <utility>

#include "api/api_frame.h"
#include "model/item_arrays.h"
#include "core/print.h"

namespace {

// Shared by the "_all" setters: the callable receives a count and an index list for the variables
// and passes both to the list setter, which keeps the per-item rules in one place.
template <class List>
int varsAll(UM_context* ctx, const char* name, List&& list) {
  return um_all_call(ctx, umForward(name, UM_NEED_VARS), umVariables, std::forward<List>(list));
}

// Read when a setting is made, so variable types have to be in place before priorities or
// strategies are given.
bool isIntegerType(int32_t type) { return type == 1 || type == 2; }

}  // namespace

// In the item callbacks i is the position in the caller's list and j the variable index: with
// indexVars {7, 2}, xInitVals[1] goes to xMipInitVals[2].
int UM_set_mip_var_primal_init_values(UM_context* ctx, int nV, const int* indexVars, const double* xInitVals) {
  const UmCall call = umSetter("UM_set_mip_var_primal_init_values", UM_NEED_VARS);
  return um_list_call(
      ctx, call, umVariables, nV, indexVars, {{xInitVals, "xInitVals"}},
      [&] { um_create_optional(ctx, &ctx->xMipInitVals, ctx->n, 0.0); },
      [&](int32_t i, int32_t j) -> int {
        // An undefined value is skipped with a warning and 0 is returned, so it does not fail the
        // call. The variable keeps what it had, 0.0 if the array was just created.
        if (!um_finite(xInitVals[i])) {
          ulm_printf(ctx, "WARNING: Initial primal value x[%d] is undefined.\n", j);
          ulm_printf(ctx, "         Skip initializing this variable.\n");
          return 0;
        }
        ctx->xMipInitVals[j] = xInitVals[i];
        return 0;
      });
}
int UM_set_mip_var_primal_init_values_all(UM_context* ctx, const double* xInitVals) {
  return varsAll(ctx, "UM_set_mip_var_primal_init_values_all", [&](int32_t n, const int32_t* idx) {
    return UM_set_mip_var_primal_init_values(ctx, n, idx, xInitVals);
  });
}
int UM_set_mip_var_primal_init_value(UM_context* ctx, int indexVar, double xInitVal) {
  return UM_set_mip_var_primal_init_values(ctx, 1, &indexVar, &xInitVal);
}

// A priority of 5 is stored for a variable of type 1 or 2, but becomes 0 for any other type. Zero
// and negative priorities also end up as 0, without a message.
int UM_set_mip_branching_priorities(UM_context* ctx, int nV, const int* indexVars, const int* xPriorities) {
  const UmCall call = umSetter("UM_set_mip_branching_priorities", UM_NEED_VARS);
  return um_list_call(
      ctx, call, umVariables, nV, indexVars, {{xPriorities, "xPriorities"}},
      [&] { um_create_optional(ctx, &ctx->xPriorities, ctx->n, 0); },
      [&](int32_t i, int32_t j) -> int {
        // Only integer variables branch; anything else clears the priority.
        if (isIntegerType(ctx->xTypes[j]) && xPriorities[i] >= 1) {
          ctx->xPriorities[j] = xPriorities[i];
          ++ctx->modelHdr.xPrioritiesSet;
        } else {
          ctx->xPriorities[j] = 0;
        }
        return 0;
      });
}
int UM_set_mip_branching_priorities_all(UM_context* ctx, const int* xPriorities) {
  return varsAll(ctx, "UM_set_mip_branching_priorities_all", [&](int32_t n, const int32_t* idx) {
    return UM_set_mip_branching_priorities(ctx, n, idx, xPriorities);
  });
}
int UM_set_mip_branching_priority(UM_context* ctx, int indexVar, int xPriority) {
  return UM_set_mip_branching_priorities(ctx, 1, &indexVar, &xPriority);
}

// Unset entries start at -1, which the range check below keeps callers from storing, so "not set"
// stays distinct from strategy 0.
int UM_set_mip_intvar_strategies(UM_context* ctx, int nV, const int* indexVars, const int* xStrategies) {
  const UmCall call = umSetter("UM_set_mip_intvar_strategies", UM_NEED_VARS);
  return um_list_call(
      ctx, call, umVariables, nV, indexVars, {{xStrategies, "xStrategies"}},
      [&] { um_create_optional(ctx, &ctx->xStrategies, ctx->n, -1); },
      [&](int32_t i, int32_t j) -> int {
        // As ULM_mip_set_intvar_strategy: any other value would be stored
        // and later taken for no strategy at all.
        if (xStrategies[i] < 0 || xStrategies[i] > 2) {
          ulm_printf(ctx, "ERROR: Invalid strategy value passed to %s().\n", call.name);
          ulm_printf(ctx, "       xStrategies[%d]=%d.\n", i, xStrategies[i]);
          return UM_RC_ILLEGAL_CALL;
        }
        if (!isIntegerType(ctx->xTypes[j])) {
          ulm_printf(ctx, "WARNING: Variable index %d passed to %s() does not\n", j, call.name);
          ulm_printf(ctx, "         correspond to an integer variable, ignoring.\n");
          return 0;
        }
        ctx->xStrategies[j] = xStrategies[i];
        // Strategies 1 and 2 each have a counter in the model header; 0 is stored without being
        // counted.
        if (xStrategies[i] == 1) ++ctx->modelHdr.xStrategyRelaxCount;
        if (xStrategies[i] == 2) ++ctx->modelHdr.xStrategyMpecCount;
        return 0;
      });
}
int UM_set_mip_intvar_strategies_all(UM_context* ctx, const int* xStrategies) {
  return varsAll(ctx, "UM_set_mip_intvar_strategies_all", [&](int32_t n, const int32_t* idx) {
    return UM_set_mip_intvar_strategies(ctx, n, idx, xStrategies);
  });
}
// Passes its two arguments as lists of length one, so the same range and type checks apply.
int UM_set_mip_intvar_strategy(UM_context* ctx, int indexVar, int xStrategy) {
  return UM_set_mip_intvar_strategies(ctx, 1, &indexVar, &xStrategy);
}
