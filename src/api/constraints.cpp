// General constraints of a model: appending them and their settings.
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "api/api_frame.h"
#include "model/item_arrays.h"
#include "model/model_store.h"
#include "core/print.h"

namespace {

// Grows every per-constraint array by nC constraints; m and the store's
// count change only once every array has its new size.
void addConstraints(UM_context* ctx, int32_t nC) {
  UMMOD* mod = ctx->model;
  // These two take the number of added constraints, whereas the um_grow calls below take the old
  // and the new total.
  UMLINupdate(mod->lin, nC);
  UMQUADupdate(mod->quad, nC);
  // The totals are 64-bit because lambda needs m + n entries, which can exceed the int range even
  // when m and n each fit.
  const int64_t k = ctx->m;
  const int64_t m = k + nC;
  const int64_t n = ctx->n;
  // The last argument is the value for the new entries k to m - 1. Going from 3 to 5 constraints,
  // indices 3 and 4 start with a zero constant, no structure (type -1) and infinite bounds on both
  // sides.
  um_grow(ctx, &ctx->c, k, m, 0.0);
  um_grow(ctx, &ctx->cConstants, k, m, 0.0);
  um_grow(ctx, &ctx->cTypes, k, m, -1);
  um_grow(ctx, &ctx->cProperties, k, m, 0);
  um_grow(ctx, &ctx->cLoBnds, k, m, -ULM_INFINITY);
  um_grow(ctx, &ctx->cUpBnds, k, m, ULM_INFINITY);
  um_grow(ctx, &ctx->cPresolveMarks, k, m, 0);
  // The bound multipliers move behind the new constraint multipliers so that
  // every variable keeps its own.
  um_resize(ctx, &ctx->lambda, m + n);
  // Constraint multipliers come first in lambda and those of the variables follow. With k = 2, one
  // new constraint and n = 3, entries 2 to 4 move to 3 to 5 and entry 2 is then zeroed. The two
  // ranges can overlap, hence memmove, and the resize has to come first to make room.
  if (n > 0) std::memmove(ctx->lambda + m, ctx->lambda + k, static_cast<size_t>(n) * sizeof(double));
  for (int64_t i = k; i < m; ++i) ctx->lambda[i] = 0.0;

  // Several of these arrays are created on demand by the setters below. The fill value here must
  // equal the one given to um_create_optional there, so that a constraint added later gets the
  // same default as an earlier one.
  um_grow_optional(ctx, &ctx->cFeasTols, k, m, 0.0);
  um_grow_optional(ctx, &ctx->cScaleFactors, k, m, 1.0);
  um_grow_optional<char*>(ctx, &ctx->cNames, k, m, nullptr);
  um_grow_optional(ctx, &ctx->cHonorBnds, k, m, 0);
  // Basis statuses carried from an earlier solve: a new row starts with its
  // slack basic, and never with whatever the grown array happened to hold.
  um_grow_optional(ctx, &ctx->cStatus, k, m, 3);
  um_grow_optional(ctx, &mod->conConstDelta, k, m, 0.0);
  um_grow_optional(ctx, &mod->conConstDeleted, k, m, 0);

  // The two counts have to stay equal. Until this point ctx->m still holds the old total.
  mod->numCons = static_cast<int32_t>(m);
  ctx->m = static_cast<int32_t>(m);
}

// Serves the setters that cover all constraints: list receives a count and an index array and
// passes them to the matching list setter. The state given here matches what that setter demands:
// unsolved for properties, solved for removing or changing constants, any for the rest.
template <class List>
int consAll(UM_context* ctx, const char* name, UmState state, List&& list) {
  return um_all_call(ctx, umForward(name, UM_NEED_CONS, state), umConstraints, std::forward<List>(list));
}

// Backs the three bound setters. The flags pick the side to write, and an equality bound sets
// both, so a value of 5 makes lower and upper 5. Each value is checked and stored in the same
// step, so entries handled before an undefined one keep their new bounds.
int setConBounds(UM_context* ctx, const char* name, int nC, const int* indexCons, const double* values,
                 const char* param, const char* kind, bool lower, bool upper) {
  const UmCall call = umSetter(name, UM_NEED_CONS);
  return um_list_call(
      ctx, call, umConstraints, nC, indexCons, {{values, param}}, [] {},
      [&](int32_t i, int32_t j) -> int {
        if (!um_finite(values[i])) {
          ulm_printf(ctx, "ERROR: The %s bound specified for constraint index %d is undefined.\n", kind, j);
          return UM_RC_BAD_CON_BOUNDS;
        }
        if (lower) ctx->cLoBnds[j] = values[i];
        if (upper) ctx->cUpBnds[j] = values[i];
        return 0;
      });
}

}  // namespace

int UM_add_cons(UM_context* ctx, int nC, int* indexCons) {
  const UmCall call = umSetter("UM_add_cons", UM_NEED_NONE);
  return um_call(
      ctx, call,
      [&]() -> int {
        // Adding no constraints still sets consAdded, as the normal path does, but grows nothing
        // and leaves indexCons unwritten.
        if (nC == 0) {
          ctx->model->consAdded = 1;
          return 0;
        }
        // The limit is compared by subtraction because m + nC could itself overflow. With m =
        // 2000000000, at most 147483647 more constraints fit. This also makes the narrowing casts
        // at the end of addConstraints exact.
        if (nC < 0 || nC > std::numeric_limits<int32_t>::max() - ctx->m) {
          ulm_printf(ctx, "ERROR: UM_add_cons given a bad problem size.\n");
          return um_fail(ctx, call, UM_RC_BAD_SIZE);
        }
        return UM_GO;
      },
      [&]() -> int {
        // The old count must be read before the growth changes ctx->m, as it is the index of the
        // first new constraint.
        const int32_t k = ctx->m;
        ctx->model->consAdded = 1;
        // A failed growth may have lost an array: nothing may use this model.
        um_latch_on_fatal(ctx, [&] { addConstraints(ctx, nC); });
        // The new indices are consecutive: with 3 constraints present, adding 2 returns 3 and 4. A
        // caller that doesn't need them may pass null.
        if (indexCons != nullptr)
          for (int32_t j = 0; j < nC; ++j) indexCons[j] = k + j;
        return 0;
      });
}

int UM_add_con(UM_context* ctx, int* indexCon) { return UM_add_cons(ctx, 1, indexCon); }

int UM_get_number_cons(UM_context* ctx, int* nC) {
  // The count is evaluated before um_get_count runs, so a null context has to be handled in the
  // argument itself; 0 merely fills the place.
  return um_get_count(ctx, "UM_get_number_cons", "nC", ctx != nullptr ? ctx->m : 0, nC);
}

// --- bounds -------------------------------------------------------------------

int UM_set_con_lobnds(UM_context* ctx, int nC, const int* indexCons, const double* cLoBnds) {
  return setConBounds(ctx, "UM_set_con_lobnds", nC, indexCons, cLoBnds, "cLoBnds", "lower", true, false);
}
int UM_set_con_lobnds_all(UM_context* ctx, const double* cLoBnds) {
  // The lambda goes back through the public list setter, so each value meets the same finiteness
  // test as in a direct call.
  return consAll(ctx, "UM_set_con_lobnds_all", UmState::any,
                 [&](int32_t n, const int32_t* idx) { return UM_set_con_lobnds(ctx, n, idx, cLoBnds); });
}
int UM_set_con_lobnd(UM_context* ctx, int indexCon, double cLoBnd) {
  // The addresses of the two parameters act as arrays of length one. They are valid only during
  // this call, which is enough because the bound is copied into cLoBnds.
  return UM_set_con_lobnds(ctx, 1, &indexCon, &cLoBnd);
}

int UM_set_con_upbnds(UM_context* ctx, int nC, const int* indexCons, const double* cUpBnds) {
  return setConBounds(ctx, "UM_set_con_upbnds", nC, indexCons, cUpBnds, "cUpBnds", "upper", false, true);
}
int UM_set_con_upbnds_all(UM_context* ctx, const double* cUpBnds) {
  return consAll(ctx, "UM_set_con_upbnds_all", UmState::any,
                 [&](int32_t n, const int32_t* idx) { return UM_set_con_upbnds(ctx, n, idx, cUpBnds); });
}
int UM_set_con_upbnd(UM_context* ctx, int indexCon, double cUpBnd) {
  return UM_set_con_upbnds(ctx, 1, &indexCon, &cUpBnd);
}

int UM_set_con_eqbnds(UM_context* ctx, int nC, const int* indexCons, const double* cEqBnds) {
  // Both flags are true, so one pass writes the lower and the upper bound. No separate mark for an
  // equality is kept here.
  return setConBounds(ctx, "UM_set_con_eqbnds", nC, indexCons, cEqBnds, "cEqBnds", "equality", true, true);
}
int UM_set_con_eqbnds_all(UM_context* ctx, const double* cEqBnds) {
  return consAll(ctx, "UM_set_con_eqbnds_all", UmState::any,
                 [&](int32_t n, const int32_t* idx) { return UM_set_con_eqbnds(ctx, n, idx, cEqBnds); });
}
int UM_set_con_eqbnd(UM_context* ctx, int indexCon, double cEqBnd) {
  return UM_set_con_eqbnds(ctx, 1, &indexCon, &cEqBnd);
}

// --- properties and initial values --------------------------------------------

int UM_set_con_properties(UM_context* ctx, int nC, const int* indexCons, const int* cProperties) {
  const UmCall call = umSetter("UM_set_con_properties", UM_NEED_CONS, UmState::unsolved);
  return um_list_call(
      ctx, call, umConstraints, nC, indexCons, {{cProperties, "cProperties"}}, [] {},
      [&](int32_t i, int32_t j) -> int {
        const int value = cProperties[i];
        // A negative value has bit 0 set as well: refuse it, or it would be
        // taken for a convexity declaration.
        if (value < 0 || value > 127) {
          ulm_printf(ctx, "ERROR: Bad value for parameter cProperties passed to %s().\n", call.name);
          ulm_printf(ctx, "       The value of cProperties[%d] should be less than 127 and non-negative.\n", i);
          return UM_RC_BAD_CONSTRAINT;
        }
        // Bit 0 wins over bit 1: 1 and 3 store 1, while 2 stores -1. A value with neither bit,
        // such as 0 or 4, is accepted but leaves the earlier property in place, so passing 0 does
        // not reset it.
        if (value & 1)
          ctx->cProperties[j] = 1;
        else if (value & 2)
          ctx->cProperties[j] = -1;
        return 0;
      });
}
int UM_set_con_properties_all(UM_context* ctx, const int* cProperties) {
  return consAll(ctx, "UM_set_con_properties_all", UmState::unsolved,
                 [&](int32_t n, const int32_t* idx) { return UM_set_con_properties(ctx, n, idx, cProperties); });
}
int UM_set_con_property(UM_context* ctx, int indexCon, int cProperty) {
  return UM_set_con_properties(ctx, 1, &indexCon, &cProperty);
}

int UM_set_con_dual_init_values(UM_context* ctx, int nC, const int* indexCons, const double* lambdaInitVals) {
  const UmCall call = umSetter("UM_set_con_dual_init_values", UM_NEED_CONS);
  return um_list_call(
      ctx, call, umConstraints, nC, indexCons, {{lambdaInitVals, "lambdaInitVals"}}, [] {},
      [&](int32_t i, int32_t j) -> int {
        // An undefined start value is only skipped: returning 0 lets the remaining entries be
        // stored, and this multiplier keeps the value it had.
        if (!um_finite(lambdaInitVals[i])) {
          ulm_printf(ctx, "WARNING: Initial dual value corresponding to constraint c[%d] is undefined.\n", j);
          ulm_printf(ctx, "         Skip initializing this dual variable.\n");
          return 0;
        }
        // The constraint index can be used directly because the constraint multipliers are at the
        // front of lambda, with the variables' own starting at ctx->m.
        ctx->lambda[j] = lambdaInitVals[i];
        // The flag is cleared only when a value is really stored; a list of nothing but undefined
        // values leaves it as it was.
        ctx->lambdaInitIsDefault = 0;
        return 0;
      });
}
int UM_set_con_dual_init_values_all(UM_context* ctx, const double* lambdaInitVals) {
  return consAll(ctx, "UM_set_con_dual_init_values_all", UmState::any, [&](int32_t n, const int32_t* idx) {
    return UM_set_con_dual_init_values(ctx, n, idx, lambdaInitVals);
  });
}
int UM_set_con_dual_init_value(UM_context* ctx, int indexCon, double lambdaInitVal) {
  return UM_set_con_dual_init_values(ctx, 1, &indexCon, &lambdaInitVal);
}

// --- constant terms -----------------------------------------------------------

int UM_add_con_constants(UM_context* ctx, int nC, const int* indexCons, const double* constants) {
  // Constants accumulate instead of replacing: if the stored constant is 2.0, adding 1.5 makes it
  // 3.5. The conConstDelta array is prepared before the items in either solve state, so the branch
  // for a solved model can index it for any constraint.
  const UmCall call = umSetter("UM_add_con_constants", UM_NEED_CONS);
  return um_list_call(
      ctx, call, umConstraints, nC, indexCons, {{constants, "constants"}},
      [&] { um_create_optional(ctx, &ctx->model->conConstDelta, ctx->m, 0.0); },
      [&](int32_t i, int32_t j) -> int {
        if (!um_finite(constants[i])) {
          ulm_printf(ctx, "ERROR: constants[%d] corresponding to constraint %d is undefined.\n", i, j);
          return UM_RC_BAD_CONSTRAINT;
        }
        // After a solve the change waits for the next load.
        if (ctx->solveState == 0)
          ctx->cConstants[j] += constants[i];
        else
          ctx->model->conConstDelta[j] += constants[i];
        return 0;
      });
}
int UM_add_con_constants_all(UM_context* ctx, const double* constants) {
  return consAll(ctx, "UM_add_con_constants_all", UmState::any,
                 [&](int32_t n, const int32_t* idx) { return UM_add_con_constants(ctx, n, idx, constants); });
}
int UM_add_con_constant(UM_context* ctx, int indexCon, double constant) {
  return UM_add_con_constants(ctx, 1, &indexCon, &constant);
}

int UM_del_con_constants(UM_context* ctx, int nC, const int* indexCons) {
  const UmCall call = umSetter("UM_del_con_constants", UM_NEED_CONS, UmState::solved);
  return um_list_call(
      ctx, call, umConstraints, nC, indexCons, {},
      [&] { um_create_optional(ctx, &ctx->model->conConstDeleted, ctx->m, 0); },
      [&](int32_t, int32_t j) -> int {
        // Only a mark is set and cConstants keeps its value here. Marking the same constraint
        // twice has no further effect.
        ctx->model->conConstDeleted[j] = 1;
        return 0;
      });
}
int UM_del_con_constants_all(UM_context* ctx) {
  return consAll(ctx, "UM_del_con_constants_all", UmState::solved,
                 [&](int32_t n, const int32_t* idx) { return UM_del_con_constants(ctx, n, idx); });
}
int UM_del_con_constant(UM_context* ctx, int indexCon) { return UM_del_con_constants(ctx, 1, &indexCon); }

// Built from the removal and the addition, which are public calls with checks of their own. The
// early checks here report errors under this call's name.
int UM_chg_con_constants(UM_context* ctx, int nC, const int* indexCons, const double* constants) {
  const UmCall call = umSetter("UM_chg_con_constants", UM_NEED_CONS, UmState::solved);
  int rc = um_guard(ctx, call);
  // The guard signals success with 0, whereas the list checks below signal it with UM_GO; the two
  // tests are not interchangeable.
  if (rc != 0) return rc;
  // The removal and the addition take the mutex themselves.
  rc = ulm_call_unlocked(ctx, [&] { return um_list_checks(ctx, call, umConstraints, nC, indexCons, {{constants, "constants"}}); });
  // Stopping here matters because the removal comes first: a null constants array is refused
  // before any constraint has been marked.
  if (rc != UM_GO) return rc;
  rc = UM_del_con_constants(ctx, nC, indexCons);
  if (rc != 0) return rc;
  // With solveState nonzero the new values go into conConstDelta, next to the marks that the
  // removal has just set. Neither step writes cConstants.
  return UM_add_con_constants(ctx, nC, indexCons, constants);
}
int UM_chg_con_constants_all(UM_context* ctx, const double* constants) {
  return consAll(ctx, "UM_chg_con_constants_all", UmState::solved,
                 [&](int32_t n, const int32_t* idx) { return UM_chg_con_constants(ctx, n, idx, constants); });
}
int UM_chg_con_constant(UM_context* ctx, int indexCon, double constant) {
  return UM_chg_con_constants(ctx, 1, &indexCon, &constant);
}

// --- tolerances, scalings, names, honour-bounds ------------------------------

int UM_set_con_feastols(UM_context* ctx, int nC, const int* indexCons, const double* cFeasTols) {
  const UmCall call = umSetter("UM_set_con_feastols", UM_NEED_CONS);
  return um_list_call(
      ctx, call, umConstraints, nC, indexCons, {{cFeasTols, "cFeasTols"}},
      [&] {
        // The setup step runs ahead of the items, so the flag and the array are in place before
        // the first tolerance is stored. Constraints that are not listed get 0.0 when the array is
        // created.
        ctx->modelHdr.feasTolsSet = 1;
        um_create_optional(ctx, &ctx->cFeasTols, ctx->m, 0.0);
      },
      [&](int32_t i, int32_t j) -> int {
        // An undefined tolerance is an error, unlike an unusable scale factor, which
        // UM_set_con_scalings replaces by its default.
        if (!um_finite(cFeasTols[i])) {
          ulm_printf(ctx, "ERROR: The feasibility tolerance cFeasTols[%d] of constraint %d is undefined.\n", i, j);
          return UM_RC_BAD_PARAMINPUT;
        }
        ctx->cFeasTols[j] = cFeasTols[i];
        return 0;
      });
}
int UM_set_con_feastols_all(UM_context* ctx, const double* cFeasTols) {
  return consAll(ctx, "UM_set_con_feastols_all", UmState::any,
                 [&](int32_t n, const int32_t* idx) { return UM_set_con_feastols(ctx, n, idx, cFeasTols); });
}
int UM_set_con_feastol(UM_context* ctx, int indexCon, double cFeasTol) {
  return UM_set_con_feastols(ctx, 1, &indexCon, &cFeasTol);
}

int UM_set_con_scalings(UM_context* ctx, int nC, const int* indexCons, const double* cScaleFactors) {
  const UmCall call = umSetter("UM_set_con_scalings", UM_NEED_CONS);
  return um_list_call(
      ctx, call, umConstraints, nC, indexCons, {{cScaleFactors, "cScaleFactors"}},
      [&] {
        ctx->modelHdr.cScalingsSet = 1;
        um_create_optional(ctx, &ctx->cScaleFactors, ctx->m, 1.0);
      },
      [&](int32_t i, int32_t j) -> int {
        // A local copy is needed because the caller's array is const and the factor may be
        // replaced below.
        double factor = cScaleFactors[i];
        // The negated comparison also catches NaN, for which factor > 0.0 is false; writing factor
        // <= 0.0 would miss it. So 0.5 is kept, while 0, -2 and NaN all become 1.0, the value that
        // unlisted constraints have too.
        if (!(factor > 0.0) || !um_finite(factor)) {
          ulm_printf(ctx, "WARNING: cScaleFactors[%d] corresponding to constraint %d\n", i, j);
          ulm_printf(ctx, "         is non-positive.  The default scaling will be used.\n");
          factor = 1.0;
        }
        ctx->cScaleFactors[j] = factor;
        return 0;
      });
}
int UM_set_con_scalings_all(UM_context* ctx, const double* cScaleFactors) {
  return consAll(ctx, "UM_set_con_scalings_all", UmState::any,
                 [&](int32_t n, const int32_t* idx) { return UM_set_con_scalings(ctx, n, idx, cScaleFactors); });
}
int UM_set_con_scaling(UM_context* ctx, int indexCon, double cScaleFactor) {
  return UM_set_con_scalings(ctx, 1, &indexCon, &cScaleFactor);
}

int UM_set_con_names(UM_context* ctx, int nC, const int* indexCons, const char* const* cNames) {
  // The address of cNames may only be formed from a real context, so a null one passes a null
  // pointer on.
  return um_set_names(ctx, umSetter("UM_set_con_names", UM_NEED_CONS), umConstraints, nC, indexCons, cNames,
                      ctx != nullptr ? &ctx->cNames : nullptr, "cNames");
}
int UM_set_con_names_all(UM_context* ctx, const char* const* cNames) {
  return consAll(ctx, "UM_set_con_names_all", UmState::any,
                 [&](int32_t n, const int32_t* idx) { return UM_set_con_names(ctx, n, idx, cNames); });
}
int UM_set_con_name(UM_context* ctx, int indexCon, const char* cName) {
  return UM_set_con_names(ctx, 1, &indexCon, &cName);
}

int UM_set_con_honorbnds(UM_context* ctx, int nC, const int* indexCons, const int* honorBnds) {
  const UmCall call = umSetter("UM_set_con_honorbnds", UM_NEED_CONS);
  return um_list_call(
      ctx, call, umConstraints, nC, indexCons, {{honorBnds, "honorBnds"}},
      [&] {
        ctx->modelHdr.cHonorBndsSet = 1;
        um_create_optional(ctx, &ctx->cHonorBnds, ctx->m, 0);
      },
      [&](int32_t i, int32_t j) -> int {
        int value = honorBnds[i];
        // Only 0, 1 and 2 are stored as given. Any other value, 3 for instance, becomes 0, and the
        // call goes on with the next entry instead of failing.
        if (value < 0 || value > 2) {
          ulm_printf(ctx,
                     "ERROR: A bad honorbnds value was specified for honorBnds[%d] corresponding to constraint %d.\n",
                     i, j);
          ulm_printf(ctx, "       This constraint will be marked as UM_HONORBNDS_NO.\n");
          value = 0;
        }
        ctx->cHonorBnds[j] = value;
        return 0;
      });
}
int UM_set_con_honorbnds_all(UM_context* ctx, const int* honorBnds) {
  return consAll(ctx, "UM_set_con_honorbnds_all", UmState::any,
                 [&](int32_t n, const int32_t* idx) { return UM_set_con_honorbnds(ctx, n, idx, honorBnds); });
}
int UM_set_con_honorbnd(UM_context* ctx, int indexCon, int honorBnd) {
  return UM_set_con_honorbnds(ctx, 1, &indexCon, &honorBnd);
}

// --- getters --------------------------------------------------------------------

namespace {

// Results follow the order of the request, not that of the constraints: for indexCons {4, 1},
// out[0] is the bound of constraint 4 and out[1] that of constraint 1. A side without a bound
// reads as the infinite value it was created with.
int getConBounds(UM_context* ctx, const char* name, int nC, const int* indexCons, double* out, const char* param,
                 bool lower) {
  const UmCall call = umGetter(name, UM_NEED_CONS);
  return um_list_call(
      ctx, call, umConstraints, nC, indexCons, {{out, param}}, [] {},
      [&](int32_t i, int32_t j) -> int {
        out[i] = lower ? ctx->cLoBnds[j] : ctx->cUpBnds[j];
        return 0;
      });
}

// Counterpart of consAll for reading. It takes no state argument, since the getters here don't ask
// for a particular one.
template <class List>
int getAll(UM_context* ctx, const char* name, List&& list) {
  return um_all_call(ctx, umForwardGetter(name, UM_NEED_CONS), umConstraints, std::forward<List>(list));
}

}  // namespace

int UM_get_con_lobnds(UM_context* ctx, int nC, const int* indexCons, double* cLoBnds) {
  return getConBounds(ctx, "UM_get_con_lobnds", nC, indexCons, cLoBnds, "cLoBnds", true);
}
int UM_get_con_lobnds_all(UM_context* ctx, double* cLoBnds) {
  return getAll(ctx, "UM_get_con_lobnds_all",
                [&](int32_t n, const int32_t* idx) { return UM_get_con_lobnds(ctx, n, idx, cLoBnds); });
}
int UM_get_con_lobnd(UM_context* ctx, int indexCon, double* cLoBnd) {
  // The output is already a pointer and serves as an array of one, so only the index needs its
  // address taken.
  return UM_get_con_lobnds(ctx, 1, &indexCon, cLoBnd);
}

int UM_get_con_upbnds(UM_context* ctx, int nC, const int* indexCons, double* cUpBnds) {
  return getConBounds(ctx, "UM_get_con_upbnds", nC, indexCons, cUpBnds, "cUpBnds", false);
}
int UM_get_con_upbnds_all(UM_context* ctx, double* cUpBnds) {
  // The list covers the constraints, so cUpBnds needs room for ctx->m values.
  return getAll(ctx, "UM_get_con_upbnds_all",
                [&](int32_t n, const int32_t* idx) { return UM_get_con_upbnds(ctx, n, idx, cUpBnds); });
}
int UM_get_con_upbnd(UM_context* ctx, int indexCon, double* cUpBnd) {
  return UM_get_con_upbnds(ctx, 1, &indexCon, cUpBnd);
}

// An equality constraint has equal bounds: the lower one answers.
int UM_get_con_eqbnds(UM_context* ctx, int nC, const int* indexCons, double* cEqBnds) {
  return getConBounds(ctx, "UM_get_con_eqbnds", nC, indexCons, cEqBnds, "cEqBnds", true);
}
int UM_get_con_eqbnds_all(UM_context* ctx, double* cEqBnds) {
  return getAll(ctx, "UM_get_con_eqbnds_all",
                [&](int32_t n, const int32_t* idx) { return UM_get_con_eqbnds(ctx, n, idx, cEqBnds); });
}
int UM_get_con_eqbnd(UM_context* ctx, int indexCon, double* cEqBnd) {
  return UM_get_con_eqbnds(ctx, 1, &indexCon, cEqBnd);
}

// Answers on a latched context too: the types describe the model, not a call.
int UM_get_con_types(UM_context* ctx, int nC, const int* indexCons, int* cTypes) {
  const UmCall call = umGetter("UM_get_con_types", UM_NEED_CONS, false);
  return um_call(
      ctx, call,
      [&]() -> int {
        int rc = um_check_count(ctx, call, nC, umConstraints.plural);
        if (rc != UM_GO) return rc;
        // The request is limited to the number of constraints, so with 4 constraints a list of 5
        // is refused even if it repeats indices.
        rc = um_check_count_max(ctx, call, nC, ctx->m, umConstraints.plural);
        if (rc != UM_GO) return rc;
        rc = um_check_null(ctx, call, indexCons, umConstraints.indexParam);
        if (rc != UM_GO) return rc;
        return um_check_null(ctx, call, cTypes, "cTypes");
      },
      [&]() -> int {
        for (int32_t i = 0; i < nC; ++i) {
          // Indices are tested during the copying, so when one is out of range the types before it
          // have already been written to cTypes.
          if (!um_index_ok(ctx, indexCons[i], ctx->m, umConstraints.label))
            return um_fail(ctx, call, UM_RC_BAD_CON_INDEX);
          // The value is the stored one: -1 for a constraint without structure, 3 once an L2 norm
          // has been added.
          cTypes[i] = ctx->cTypes[indexCons[i]];
        }
        return 0;
      });
}
int UM_get_con_types_all(UM_context* ctx, int* cTypes) {
  return getAll(ctx, "UM_get_con_types_all",
                [&](int32_t n, const int32_t* idx) { return UM_get_con_types(ctx, n, idx, cTypes); });
}
int UM_get_con_type(UM_context* ctx, int indexCon, int* cType) { return UM_get_con_types(ctx, 1, &indexCon, cType); }

int UM_get_con_names(UM_context* ctx, int nC, const int* indexCons, int nBufferSize, char* const* cNames) {
  // As in UM_set_con_names, the address of cNames is taken only when there is a context.
  return um_get_names(ctx, umGetter("UM_get_con_names", UM_NEED_CONS), umConstraints, nC, indexCons, nBufferSize,
                      cNames, ctx != nullptr ? &ctx->cNames : nullptr, "cNames", "constraint");
}
int UM_get_con_names_all(UM_context* ctx, int nBufferSize, char* const* cNames) {
  return getAll(ctx, "UM_get_con_names_all", [&](int32_t n, const int32_t* idx) {
    return UM_get_con_names(ctx, n, idx, nBufferSize, cNames);
  });
}
int UM_get_con_name(UM_context* ctx, int indexCon, int nBufferSize, char* cName) {
  // Taking the address of the local pointer turns the single buffer into a list of one; the text
  // itself goes to the caller's memory.
  return UM_get_con_names(ctx, 1, &indexCon, nBufferSize, &cName);
}
