// Variables of a model: appending them and their per-variable settings.
#include <cstdint>
#include <limits>
#include <utility>

#include "api/api_frame.h"
#include "model/item_arrays.h"
#include "model/model_store.h"
#include "core/print.h"

namespace {

// Grows every per-variable array by nV variables. n and the store's count
// change only once every array has its new size.
void addVariables(UM_context* ctx, int32_t nV) {
  UMMOD* mod = ctx->model;
  const int64_t k = ctx->n;
  // The sum is taken in 64 bits. The size test in UM_add_vars has already kept it within int32_t,
  // so the casts further down lose nothing.
  const int64_t n = k + nV;
  // Needed for lambda, whose length covers constraints and variables together: with m = 3, k = 2
  // and nV = 2 it grows from 5 to 7 entries.
  const int64_t m = ctx->m;
  // Entries k to n - 1 take the fill value, which is therefore the setting a variable has until a
  // setter changes it: value 0, type 0, no initial value given and no bound on either side.
  um_grow(ctx, &ctx->x, k, n, 0.0);
  um_grow(ctx, &ctx->xTypes, k, n, 0);
  um_grow(ctx, &ctx->xInitGiven, k, n, 0);
  um_grow(ctx, &ctx->xLoBnds, k, n, -ULM_INFINITY);
  um_grow(ctx, &ctx->xUpBnds, k, n, ULM_INFINITY);
  um_grow(ctx, &ctx->objGrad, k, n, 0.0);
  um_grow(ctx, &ctx->hessVec, k, n, 0.0);
  um_grow(ctx, &ctx->lambdaInitGiven, k, n, 0.0);
  // Bound multipliers follow the m constraint multipliers.
  um_grow(ctx, &ctx->lambda, m + k, m + n, 0.0);

  // For the arrays created on demand by the setters below, the fill must equal the default used at
  // creation (1.0 for scale factors, 0 or 0.0 for the others). Otherwise a variable added after
  // the creation would behave differently from one that existed before it.
  um_grow_optional(ctx, &ctx->linearVars, k, n, 0);
  um_grow_optional(ctx, &ctx->xFeasTols, k, n, 0.0);
  um_grow_optional(ctx, &ctx->xScaleFactors, k, n, 1.0);
  um_grow_optional(ctx, &ctx->xScaleCenters, k, n, 0.0);
  // nullptr has a type of its own, so the element type is spelled out. A new variable starts
  // without a name.
  um_grow_optional<char*>(ctx, &ctx->xNames, k, n, nullptr);
  um_grow_optional(ctx, &ctx->honorBnds, k, n, 0);
  um_grow_optional(ctx, &ctx->xPriorities, k, n, 0);
  um_grow_optional(ctx, &ctx->xStrategies, k, n, -1);
  um_grow_optional(ctx, &ctx->xMipInitVals, k, n, 0.0);
  um_grow_optional(ctx, &ctx->xTypesOrig, k, n, 0);
  // Basis statuses carried from an earlier solve: a new variable starts
  // nonbasic at its lower bound.
  um_grow_optional(ctx, &ctx->xStatus, k, n, 0);
  // The saved bounds take the same infinite fills as the live ones, so a new variable is unbounded
  // in both sets.
  um_grow_optional(ctx, &ctx->xLoBndsSaved, k, n, -ULM_INFINITY);
  um_grow_optional(ctx, &ctx->xUpBndsSaved, k, n, ULM_INFINITY);
  // Variable indices start at 0, so -1 cannot be mistaken for one.
  um_grow_optional(ctx, &ctx->ccPartner, k, n, -1);
  um_grow_optional(ctx, &ctx->mpecSlackVars, k, n, 0);
  um_grow_optional(ctx, &mod->objGradKinds, k, n, static_cast<char>(0));
  // Each registered callback is told the old and the new number of variables as arguments, because
  // ctx->n still holds the old number while this loop runs.
  for (int32_t b = 0; b < mod->numCallbacks; ++b)
    UMCBaddVars(ctx, mod->callbacks[b], static_cast<int32_t>(k), static_cast<int32_t>(n));

  // The same total is kept in the model store and in the context. Both are written together here
  // and must stay equal.
  mod->numVars = static_cast<int32_t>(n);
  ctx->n = static_cast<int32_t>(n);
}

// Common path of the _all setters. The lambda receives a count and an index list and hands them to
// the matching list setter, which checks and stores the values as a call under its own name. The
// state passed here should agree with the one that list setter asks for.
template <class List>
int varsAll(UM_context* ctx, const char* name, UmState state, List&& list) {
  return um_all_call(ctx, umForward(name, UM_NEED_VARS, state), umVariables, std::forward<List>(list));
}

}  // namespace

// Appends nV variables behind the existing ones, so indices handed out earlier stay valid. The
// first lambda decides whether there is work to do and the second does it. With 5 variables and nV
// = 3, indexVars receives 5, 6 and 7.
int UM_add_vars(UM_context* ctx, int nV, int* indexVars) {
  const UmCall call = umSetter("UM_add_vars", UM_NEED_NONE);
  return um_call(
      ctx, call,
      [&]() -> int {
        // Adding nothing succeeds and still sets varsAdded, without touching an array.
        if (nV == 0) {
          ctx->model->varsAdded = 1;
          return 0;
        }
        // The room left is found by subtraction, since ctx->n + nV could overflow an int. With n =
        // 2147483640, at most 7 more variables are accepted.
        if (nV < 0 || nV > std::numeric_limits<int32_t>::max() - ctx->n) {
          ulm_printf(ctx, "ERROR: UM_add_vars given a bad problem size.\n");
          return um_fail(ctx, call, UM_RC_BAD_SIZE);
        }
        return UM_GO;
      },
      [&]() -> int {
        // Read before the growth, because addVariables moves ctx->n on and the new indices count
        // from the old value.
        const int32_t k = ctx->n;
        ctx->model->varsAdded = 1;
        // A failed growth may have lost an array: nothing may use this model.
        um_latch_on_fatal(ctx, [&] { addVariables(ctx, nV); });
        // A caller that does not want the indices may pass null.
        if (indexVars != nullptr)
          for (int32_t j = 0; j < nV; ++j) indexVars[j] = k + j;
        return 0;
      });
}

// A null indexVar is accepted, as the list form skips writing the index then.
int UM_add_var(UM_context* ctx, int* indexVar) { return UM_add_vars(ctx, 1, indexVar); }

// The arguments are evaluated before um_get_count runs, so the null test on ctx has to stand here
// to keep ctx->n from being read through a null pointer.
int UM_get_number_vars(UM_context* ctx, int* nV) {
  return um_get_count(ctx, "UM_get_number_vars", "nV", ctx != nullptr ? ctx->n : 0, nV);
}

// --- bounds -------------------------------------------------------------------

namespace {

// Body of the lower, upper and fixed bound setters. In the entry step i is the position in the
// caller's arrays and j the variable it names; the two flags choose which bound arrays receive the
// value.
int setVarBounds(UM_context* ctx, const char* name, int nV, const int* indexVars, const double* values,
                 const char* param, const char* kind, bool lower, bool upper) {
  const UmCall call = umSetter(name, UM_NEED_VARS);
  return um_list_call(
      ctx, call, umVariables, nV, indexVars, {{values, param}}, [] {},
      [&](int32_t i, int32_t j) -> int {
        // Test and store share one step per entry, so no pass over all values comes before the
        // first write. An undefined value reports its variable and gives UM_RC_BAD_VAR_BOUNDS.
        if (!um_finite(values[i])) {
          ulm_printf(ctx, "ERROR: The %s bound specified for variable index %d is undefined.\n", kind, j);
          return UM_RC_BAD_VAR_BOUNDS;
        }
        // With both flags set the same number goes into both arrays: fixing at 2.5 gives the
        // bounds 2.5 and 2.5. The two sides are not compared with each other, so a caller may set
        // them in either order.
        if (lower) ctx->xLoBnds[j] = values[i];
        if (upper) ctx->xUpBnds[j] = values[i];
        return 0;
      });
}

}  // namespace

// Leaves the upper bounds as they are.
int UM_set_var_lobnds(UM_context* ctx, int nV, const int* indexVars, const double* xLoBnds) {
  return setVarBounds(ctx, "UM_set_var_lobnds", nV, indexVars, xLoBnds, "xLoBnds", "lower", true, false);
}
int UM_set_var_lobnds_all(UM_context* ctx, const double* xLoBnds) {
  return varsAll(ctx, "UM_set_var_lobnds_all", UmState::any,
                 [&](int32_t n, const int32_t* idx) { return UM_set_var_lobnds(ctx, n, idx, xLoBnds); });
}
// A list of one entry: the addresses of the by-value parameters stay good until the list form
// returns. The other single-variable calls work the same way.
int UM_set_var_lobnd(UM_context* ctx, int indexVar, double xLoBnd) {
  return UM_set_var_lobnds(ctx, 1, &indexVar, &xLoBnd);
}

// Leaves the lower bounds as they are.
int UM_set_var_upbnds(UM_context* ctx, int nV, const int* indexVars, const double* xUpBnds) {
  return setVarBounds(ctx, "UM_set_var_upbnds", nV, indexVars, xUpBnds, "xUpBnds", "upper", false, true);
}
int UM_set_var_upbnds_all(UM_context* ctx, const double* xUpBnds) {
  return varsAll(ctx, "UM_set_var_upbnds_all", UmState::any,
                 [&](int32_t n, const int32_t* idx) { return UM_set_var_upbnds(ctx, n, idx, xUpBnds); });
}
int UM_set_var_upbnd(UM_context* ctx, int indexVar, double xUpBnd) {
  return UM_set_var_upbnds(ctx, 1, &indexVar, &xUpBnd);
}

// Overwrites both bounds of each listed variable. The earlier bounds are not kept, so a variable
// is released again only by setting new ones.
int UM_set_var_fxbnds(UM_context* ctx, int nV, const int* indexVars, const double* xFxBnds) {
  return setVarBounds(ctx, "UM_set_var_fxbnds", nV, indexVars, xFxBnds, "xFxBnds", "fixed", true, true);
}
int UM_set_var_fxbnds_all(UM_context* ctx, const double* xFxBnds) {
  return varsAll(ctx, "UM_set_var_fxbnds_all", UmState::any,
                 [&](int32_t n, const int32_t* idx) { return UM_set_var_fxbnds(ctx, n, idx, xFxBnds); });
}
int UM_set_var_fxbnd(UM_context* ctx, int indexVar, double xFxBnd) {
  return UM_set_var_fxbnds(ctx, 1, &indexVar, &xFxBnd);
}

// --- types and properties ---------------------------------------------------

int UM_set_var_types(UM_context* ctx, int nV, const int* indexVars, const int* xTypes) {
  const UmCall call = umSetter("UM_set_var_types", UM_NEED_VARS);
  return um_list_call(
      ctx, call, umVariables, nV, indexVars, {{xTypes, "xTypes"}}, [] {},
      [&](int32_t i, int32_t j) -> int {
        // Types 0, 1 and 2 are accepted. Another value ends in UM_RC_BAD_VARIABLE before this
        // entry's type or bounds are touched.
        const int type = xTypes[i];
        if (type < 0 || type > 2) {
          ulm_printf(ctx, "ERROR: Bad value %d for variable type (x[%d]).\n", type, j);
          return UM_RC_BAD_VARIABLE;
        }
        ctx->xTypes[j] = type;
        // Type 2 also replaces the bounds, so the order of calls matters. Bounds of -5 and 8
        // become 0 and 1 here, and a later change back to type 0 leaves them at 0 and 1. Bounds
        // set after the type are kept.
        if (type == 2) {
          ctx->xLoBnds[j] = 0.0;
          ctx->xUpBnds[j] = 1.0;
        }
        return 0;
      });
}
int UM_set_var_types_all(UM_context* ctx, const int* xTypes) {
  return varsAll(ctx, "UM_set_var_types_all", UmState::any,
                 [&](int32_t n, const int32_t* idx) { return UM_set_var_types(ctx, n, idx, xTypes); });
}
int UM_set_var_type(UM_context* ctx, int indexVar, int xType) { return UM_set_var_types(ctx, 1, &indexVar, &xType); }

// Accepted only in the unsolved state, unlike the bound and type setters, which take the default
// state.
int UM_set_var_properties(UM_context* ctx, int nV, const int* indexVars, const int* varProperties) {
  const UmCall call = umSetter("UM_set_var_properties", UM_NEED_VARS, UmState::unsolved);
  return um_list_call(
      ctx, call, umVariables, nV, indexVars, {{varProperties, "varProperties"}},
      [&] {
        // This step prepares the storage the entry step writes to: linearVars is an optional array
        // and has to exist before an element is assigned. Variables not in the list get the 0 it
        // is created with.
        ctx->modelHdr.linearVarsSet = 1;
        um_create_optional(ctx, &ctx->linearVars, ctx->n, 0);
      },
      [&](int32_t i, int32_t j) -> int {
        int value = varProperties[i];
        // A value other than 0 or 1 is reported but does not fail the call: the variable is stored
        // with 0 and the entry returns 0. The values {1, 7, 0} are stored as 1, 0, 0.
        if (value != 0 && value != 1) {
          ulm_printf(ctx, "ERROR: A bad varProperties value was specified for variable %d.\n", j);
          ulm_printf(ctx, "       This variable will use default properties.\n");
          value = 0;
        }
        ctx->linearVars[j] = value;
        return 0;
      });
}
// Passes the unsolved state as well, so that the outer call asks for the same state as the list
// form it leads to.
int UM_set_var_properties_all(UM_context* ctx, const int* varProperties) {
  return varsAll(ctx, "UM_set_var_properties_all", UmState::unsolved,
                 [&](int32_t n, const int32_t* idx) { return UM_set_var_properties(ctx, n, idx, varProperties); });
}
int UM_set_var_property(UM_context* ctx, int indexVar, int varProperty) {
  return UM_set_var_properties(ctx, 1, &indexVar, &varProperty);
}

// --- initial values -----------------------------------------------------------

int UM_set_var_primal_init_values(UM_context* ctx, int nV, const int* indexVars, const double* xInitVals) {
  const UmCall call = umSetter("UM_set_var_primal_init_values", UM_NEED_VARS);
  return um_list_call(
      ctx, call, umVariables, nV, indexVars, {{xInitVals, "xInitVals"}}, [] {},
      [&](int32_t i, int32_t j) -> int {
        // An undefined value is skipped and not treated as an error, so x[j] and its flag keep
        // what they had. Given {1.0, NaN, 3.0}, the first and third variables are set and the
        // entry for the second returns 0.
        if (!um_finite(xInitVals[i])) {
          ulm_printf(ctx, "WARNING: Initial primal value x[%d] is undefined.\n", j);
          ulm_printf(ctx, "         Skip initializing this variable.\n");
          return 0;
        }
        ctx->x[j] = xInitVals[i];
        // The flag tells a value given by the caller from the 0.0 that a new variable is filled
        // with; x alone could not show the difference for a given 0.0.
        ctx->xInitGiven[j] = 1;
        // Cleared only once a usable value has been stored. A list in which every value is skipped
        // leaves it unchanged.
        ctx->xInitIsDefault = 0;
        return 0;
      });
}
int UM_set_var_primal_init_values_all(UM_context* ctx, const double* xInitVals) {
  return varsAll(ctx, "UM_set_var_primal_init_values_all", UmState::any,
                 [&](int32_t n, const int32_t* idx) { return UM_set_var_primal_init_values(ctx, n, idx, xInitVals); });
}
int UM_set_var_primal_init_value(UM_context* ctx, int indexVar, double xInitVal) {
  return UM_set_var_primal_init_values(ctx, 1, &indexVar, &xInitVal);
}

int UM_set_var_dual_init_values(UM_context* ctx, int nV, const int* indexVars, const double* lambdaInitVals) {
  const UmCall call = umSetter("UM_set_var_dual_init_values", UM_NEED_VARS);
  return um_list_call(
      ctx, call, umVariables, nV, indexVars, {{lambdaInitVals, "lambdaInitVals"}}, [] {},
      [&](int32_t i, int32_t j) -> int {
        // As with the primal values, an undefined entry gives a warning and leaves the earlier
        // multiplier in place.
        if (!um_finite(lambdaInitVals[i])) {
          ulm_printf(ctx, "WARNING: Initial dual value corresponding to variable x[%d] is undefined.\n", j);
          ulm_printf(ctx, "         Skip initializing this dual variable.\n");
          return 0;
        }
        // Multipliers of variables lie behind the m constraint multipliers: with m = 3, variable 1
        // is lambda[4]. Without the offset this would overwrite a constraint's multiplier.
        ctx->lambda[ctx->m + j] = lambdaInitVals[i];
        // Indexed by variable alone, without the offset m. Unlike xInitGiven, this array holds the
        // value itself and not a 0 or 1 flag.
        ctx->lambdaInitGiven[j] = lambdaInitVals[i];
        ctx->lambdaInitIsDefault = 0;
        return 0;
      });
}
int UM_set_var_dual_init_values_all(UM_context* ctx, const double* lambdaInitVals) {
  return varsAll(ctx, "UM_set_var_dual_init_values_all", UmState::any,
                 [&](int32_t n, const int32_t* idx) { return UM_set_var_dual_init_values(ctx, n, idx, lambdaInitVals); });
}
int UM_set_var_dual_init_value(UM_context* ctx, int indexVar, double lambdaInitVal) {
  return UM_set_var_dual_init_values(ctx, 1, &indexVar, &lambdaInitVal);
}

// --- tolerances, scalings, names, honour-bounds ------------------------------

int UM_set_var_feastols(UM_context* ctx, int nV, const int* indexVars, const double* xFeasTols) {
  const UmCall call = umSetter("UM_set_var_feastols", UM_NEED_VARS);
  return um_list_call(
      ctx, call, umVariables, nV, indexVars, {{xFeasTols, "xFeasTols"}},
      [&] {
        // Creates the optional array ahead of the entry step. Variables outside the list hold 0.0
        // in a newly created array.
        ctx->modelHdr.feasTolsSet = 1;
        um_create_optional(ctx, &ctx->xFeasTols, ctx->n, 0.0);
      },
      [&](int32_t i, int32_t j) -> int {
        // An undefined tolerance is an error with its own code, whereas the initial value setters
        // skip such an entry. The message names both the position in the list and the variable,
        // which differ unless the list is 0, 1, 2 and so on.
        if (!um_finite(xFeasTols[i])) {
          ulm_printf(ctx, "ERROR: The feasibility tolerance xFeasTols[%d] of variable %d is undefined.\n", i, j);
          return UM_RC_BAD_PARAMINPUT;
        }
        ctx->xFeasTols[j] = xFeasTols[i];
        return 0;
      });
}
int UM_set_var_feastols_all(UM_context* ctx, const double* xFeasTols) {
  return varsAll(ctx, "UM_set_var_feastols_all", UmState::any,
                 [&](int32_t n, const int32_t* idx) { return UM_set_var_feastols(ctx, n, idx, xFeasTols); });
}
int UM_set_var_feastol(UM_context* ctx, int indexVar, double xFeasTol) {
  return UM_set_var_feastols(ctx, 1, &indexVar, &xFeasTol);
}

// Sets factors, centres or both. Either array may be null, though not both, so the argument checks
// are written out here and each array has a loop of its own.
int UM_set_var_scalings(UM_context* ctx, int nV, const int* indexVars, const double* xScaleFactors,
                        const double* xScaleCenters) {
  const UmCall call = umSetter("UM_set_var_scalings", UM_NEED_VARS);
  return um_call(
      ctx, call,
      [&]() -> int {
        int rc = um_check_count(ctx, call, nV, umVariables.plural);
        if (rc != UM_GO) return rc;
        rc = um_check_null(ctx, call, indexVars, umVariables.indexParam);
        if (rc != UM_GO) return rc;
        // One null array means that its setting is left alone. With both null the call would have
        // nothing to set, which is reported as a null pointer error.
        if (xScaleFactors == nullptr && xScaleCenters == nullptr) {
          ulm_printf(ctx, "ERROR: Both parameters xScaleFactors and xScaleCenters passed to %s() are NULL.\n",
                     call.name);
          return um_fail(ctx, call, UM_RC_NULL_POINTER);
        }
        return UM_GO;
      },
      [&]() -> int {
        ctx->modelHdr.xScalingsSet = 1;
        // Both arrays are created even if the caller gives only one, so factors and centres exist
        // together. The missing one holds its neutral value, 1.0 for factors or 0.0 for centres.
        um_create_optional(ctx, &ctx->xScaleFactors, ctx->n, 1.0);
        um_create_optional(ctx, &ctx->xScaleCenters, ctx->n, 0.0);
        if (xScaleFactors != nullptr) {
          for (int32_t i = 0; i < nV; ++i) {
            const int32_t j = indexVars[i];
            // Indices are checked as the loop reaches them. Factors before a bad index have been
            // stored by then, and no centre has been written yet.
            if (!um_index_ok(ctx, j, ctx->n, umVariables.label)) return um_fail(ctx, call, UM_RC_BAD_VAR_INDEX);
            // Copied to a local so that a replacement does not change the caller's array.
            double factor = xScaleFactors[i];
            // NaN and infinite factors would poison the scaled problem like
            // non-positive ones.
            if (!(factor > 0.0) || !um_finite(factor)) {
              ulm_printf(ctx, "WARNING: xScaleFactors[%d] corresponding to variable %d\n", i, j);
              ulm_printf(ctx, "         is non-positive.  The default scaling will be used.\n");
              // The neutral factor takes the place of an unusable one and the loop goes on: {2.0,
              // -4.0, 0.0} is stored as 2.0, 1.0, 1.0.
              factor = 1.0;
            }
            ctx->xScaleFactors[j] = factor;
          }
        }
        if (xScaleCenters != nullptr) {
          for (int32_t i = 0; i < nV; ++i) {
            const int32_t j = indexVars[i];
            // Checked again because the first loop does not run when xScaleFactors is null.
            if (!um_index_ok(ctx, j, ctx->n, umVariables.label)) return um_fail(ctx, call, UM_RC_BAD_VAR_INDEX);
            double centre = xScaleCenters[i];
            // A NaN or infinite centre would turn every scaled point into NaN.
            if (!um_finite(centre)) {
              ulm_printf(ctx, "WARNING: xScaleCenters[%d] corresponding to variable %d\n", i, j);
              ulm_printf(ctx, "         is undefined.  The default scaling will be used.\n");
              // The fill value of the array, which leaves the variable unshifted.
              centre = 0.0;
            }
            ctx->xScaleCenters[j] = centre;
          }
        }
        return 0;
      });
}
int UM_set_var_scalings_all(UM_context* ctx, const double* xScaleFactors, const double* xScaleCenters) {
  return varsAll(ctx, "UM_set_var_scalings_all", UmState::any,
                 [&](int32_t n, const int32_t* idx) { return UM_set_var_scalings(ctx, n, idx, xScaleFactors, xScaleCenters); });
}
// Both pointers are non-null here, so a single-variable call replaces factor and centre together.
int UM_set_var_scaling(UM_context* ctx, int indexVar, double xScaleFactor, double xScaleCenter) {
  return UM_set_var_scalings(ctx, 1, &indexVar, &xScaleFactor, &xScaleCenter);
}

// The address of the context's array pointer is formed before um_set_names can look at ctx, hence
// the null test in the argument.
int UM_set_var_names(UM_context* ctx, int nV, const int* indexVars, const char* const* xNames) {
  return um_set_names(ctx, umSetter("UM_set_var_names", UM_NEED_VARS), umVariables, nV, indexVars, xNames,
                      ctx != nullptr ? &ctx->xNames : nullptr, "xNames");
}
int UM_set_var_names_all(UM_context* ctx, const char* const* xNames) {
  return varsAll(ctx, "UM_set_var_names_all", UmState::any,
                 [&](int32_t n, const int32_t* idx) { return UM_set_var_names(ctx, n, idx, xNames); });
}
// The address of the one string pointer serves as an array of names with length 1.
int UM_set_var_name(UM_context* ctx, int indexVar, const char* xName) {
  return UM_set_var_names(ctx, 1, &indexVar, &xName);
}

int UM_set_var_honorbnds(UM_context* ctx, int nV, const int* indexVars, const int* honorBnds) {
  const UmCall call = umSetter("UM_set_var_honorbnds", UM_NEED_VARS);
  return um_list_call(
      ctx, call, umVariables, nV, indexVars, {{honorBnds, "honorBnds"}},
      [&] {
        // Must come before the entry step, which writes to honorBnds without testing that it
        // exists.
        ctx->modelHdr.honorBndsSet = 1;
        um_create_optional(ctx, &ctx->honorBnds, ctx->n, 0);
      },
      [&](int32_t i, int32_t j) -> int {
        int value = honorBnds[i];
        // Values 0 to 2 are stored as given. Others are reported and replaced by 0, and the call
        // goes on: {2, 5} is stored as 2, 0.
        if (value < 0 || value > 2) {
          ulm_printf(ctx, "ERROR: A bad honorbnds value was specified for honorBnds[%d] corresponding to variable %d.\n",
                     i, j);
          ulm_printf(ctx, "       This variable will be marked as UM_HONORBNDS_NO.\n");
          value = 0;
        }
        ctx->honorBnds[j] = value;
        return 0;
      });
}
int UM_set_var_honorbnds_all(UM_context* ctx, const int* honorBnds) {
  return varsAll(ctx, "UM_set_var_honorbnds_all", UmState::any,
                 [&](int32_t n, const int32_t* idx) { return UM_set_var_honorbnds(ctx, n, idx, honorBnds); });
}
int UM_set_var_honorbnd(UM_context* ctx, int indexVar, int honorBnd) {
  return UM_set_var_honorbnds(ctx, 1, &indexVar, &honorBnd);
}

// --- getters --------------------------------------------------------------------

namespace {

// Body of the bound getters. It takes the address of the context's array pointer, not the pointer,
// so the array is looked up when an entry is copied; a growth that moved the array since the
// arguments were formed is then seen.
int getVarValues(UM_context* ctx, const char* name, int nV, const int* indexVars, double* out, const double* const* from) {
  const UmCall call = umGetter(name, UM_NEED_VARS);
  return um_list_call(
      ctx, call, umVariables, nV, indexVars, {{out, "bounds"}}, [] {},
      [&](int32_t i, int32_t j) -> int {
        // Results follow the order of the list, not of the variables: indices {4, 1} put the bound
        // of variable 4 in out[0] and that of variable 1 in out[1].
        out[i] = (*from)[j];
        return 0;
      });
}

// Getter counterpart of varsAll. The list getter comes in as a function pointer, so out must have
// room for one value per variable of the model.
int getAll(UM_context* ctx, const char* name, int (*list)(UM_context*, int, const int*, double*), double* out) {
  return um_all_call(ctx, umForwardGetter(name, UM_NEED_VARS), umVariables,
                     [&](int32_t count, const int32_t* index) { return list(ctx, count, index, out); });
}

}  // namespace

// The null test on ctx is needed because the member's address is an argument, formed before the
// call's own checks run. The other bound getters do the same.
int UM_get_var_lobnds(UM_context* ctx, int nV, const int* indexVars, double* xLoBnds) {
  return getVarValues(ctx, "UM_get_var_lobnds", nV, indexVars, xLoBnds, ctx != nullptr ? &ctx->xLoBnds : nullptr);
}
int UM_get_var_lobnds_all(UM_context* ctx, double* xLoBnds) {
  return getAll(ctx, "UM_get_var_lobnds_all", UM_get_var_lobnds, xLoBnds);
}
int UM_get_var_lobnd(UM_context* ctx, int indexVar, double* xLoBnd) {
  return UM_get_var_lobnds(ctx, 1, &indexVar, xLoBnd);
}

int UM_get_var_upbnds(UM_context* ctx, int nV, const int* indexVars, double* xUpBnds) {
  return getVarValues(ctx, "UM_get_var_upbnds", nV, indexVars, xUpBnds, ctx != nullptr ? &ctx->xUpBnds : nullptr);
}
int UM_get_var_upbnds_all(UM_context* ctx, double* xUpBnds) {
  return getAll(ctx, "UM_get_var_upbnds_all", UM_get_var_upbnds, xUpBnds);
}
int UM_get_var_upbnd(UM_context* ctx, int indexVar, double* xUpBnd) {
  return UM_get_var_upbnds(ctx, 1, &indexVar, xUpBnd);
}

// A fixed variable has equal bounds: the lower one answers.
int UM_get_var_fxbnds(UM_context* ctx, int nV, const int* indexVars, double* xFxBnds) {
  return getVarValues(ctx, "UM_get_var_fxbnds", nV, indexVars, xFxBnds, ctx != nullptr ? &ctx->xLoBnds : nullptr);
}
int UM_get_var_fxbnds_all(UM_context* ctx, double* xFxBnds) {
  return getAll(ctx, "UM_get_var_fxbnds_all", UM_get_var_fxbnds, xFxBnds);
}
int UM_get_var_fxbnd(UM_context* ctx, int indexVar, double* xFxBnd) {
  return UM_get_var_fxbnds(ctx, 1, &indexVar, xFxBnd);
}

// Written out rather than passed to getVarValues, which copies doubles while types are ints.
int UM_get_var_types(UM_context* ctx, int nV, const int* indexVars, int* xTypes) {
  const UmCall call = umGetter("UM_get_var_types", UM_NEED_VARS);
  return um_call(
      ctx, call,
      [&]() -> int {
        int rc = um_check_count(ctx, call, nV, umVariables.plural);
        if (rc != UM_GO) return rc;
        // A list longer than the model's number of variables is refused, so repeating indices
        // beyond that length is not possible.
        rc = um_check_count_max(ctx, call, nV, ctx->n, umVariables.plural);
        if (rc != UM_GO) return rc;
        rc = um_check_null(ctx, call, indexVars, umVariables.indexParam);
        if (rc != UM_GO) return rc;
        return um_check_null(ctx, call, xTypes, "xTypes");
      },
      [&]() -> int {
        for (int32_t i = 0; i < nV; ++i) {
          // The index is tested before xTypes is read with it. Types ahead of a bad index have
          // already been copied to the caller.
          if (!um_index_ok(ctx, indexVars[i], ctx->n, umVariables.label))
            return um_fail(ctx, call, UM_RC_BAD_VAR_INDEX);
          xTypes[i] = ctx->xTypes[indexVars[i]];
        }
        return 0;
      });
}
int UM_get_var_types_all(UM_context* ctx, int* xTypes) {
  return um_all_call(ctx, umForwardGetter("UM_get_var_types_all", UM_NEED_VARS), umVariables,
                     [&](int32_t count, const int32_t* index) { return UM_get_var_types(ctx, count, index, xTypes); });
}
int UM_get_var_type(UM_context* ctx, int indexVar, int* xType) { return UM_get_var_types(ctx, 1, &indexVar, xType); }

// Each element of xNames points to a buffer owned by the caller, and nBufferSize is one size given
// for all of them.
int UM_get_var_names(UM_context* ctx, int nV, const int* indexVars, int nBufferSize, char* const* xNames) {
  return um_get_names(ctx, umGetter("UM_get_var_names", UM_NEED_VARS), umVariables, nV, indexVars, nBufferSize,
                      xNames, ctx != nullptr ? &ctx->xNames : nullptr, "xNames", "variable");
}
int UM_get_var_names_all(UM_context* ctx, int nBufferSize, char* const* xNames) {
  return um_all_call(ctx, umForwardGetter("UM_get_var_names_all", UM_NEED_VARS), umVariables,
                     [&](int32_t count, const int32_t* index) {
                       return UM_get_var_names(ctx, count, index, nBufferSize, xNames);
                     });
}
// xName is a single buffer; its address makes it a list of one buffer for the list form.
int UM_get_var_name(UM_context* ctx, int indexVar, int nBufferSize, char* xName) {
  return UM_get_var_names(ctx, 1, &indexVar, nBufferSize, &xName);
}
