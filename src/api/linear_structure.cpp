// Linear terms of the objective, the constraints and the residuals: the
// store, the calls that add, delete and change terms, and their evaluation.
#include "model/linear_structure.h"

#include <cstdlib>

#include "api/api_frame.h"
#include "model/eval_callbacks.h"
#include "model/model_store.h"
#include "model/quadratic_structure.h"
#include "api/structure_calls.h"
#include "model/term_lists.h"
#include "core/alloc.h"
#include "core/print.h"
#include "core/sorting.h"

namespace {

constexpr unsigned kNeedVarsCons = UM_NEED_VARS | UM_NEED_CONS;

// Marks the model changed since its last solve.
void markChanged(UM_context* ctx) {
  // Only -1 moves to 1. Any other state is left as it is, so further changes before the next solve
  // have no effect here.
  if (ctx->solveState == -1) ctx->solveState = 1;
}

bool variableOk(UM_context* ctx, int32_t var) { return um_index_ok(ctx, var, ctx->n, "Variable"); }

}  // namespace

// --- adding ------------------------------------------------------------------------

int um_lin_add_con_terms(UM_context* ctx, const UmCall& call, int64_t nnz, const int32_t* indexCons,
                         const int32_t* indexVars, const double* coefs) {
  // The number of terms that will really be appended. Zeros are dropped from constraints, so this
  // and not nnz sizes the growth below.
  int64_t stored = 0;
  for (int64_t k = 0; k < nnz; ++k)
    if (coefs[k] != 0.0) ++stored;  // a NaN counts, and is refused below
  // With nothing but zeros the call succeeds at once: no index is looked at, and neither the store
  // nor solveState changes.
  if (stored == 0) return 0;

  // All entries are checked before the first write, so a refused call leaves the store as it was.
  // Zero entries are checked too: a bad index beside a zero coefficient still fails the call if
  // another coefficient is nonzero.
  for (int64_t k = 0; k < nnz; ++k) {
    if (!variableOk(ctx, indexVars[k])) return um_fail(ctx, call, UM_RC_BAD_VAR_INDEX);
    if (!um_index_ok(ctx, indexCons[k], ctx->m, "Constraint")) return um_fail(ctx, call, UM_RC_BAD_CON_INDEX);
    if (!um_finite(coefs[k])) {
      ulm_printf(ctx, "ERROR: Coefficient %lld corresponding to constraint %d and variable %d.\n",
                 static_cast<long long>(k), indexCons[k], indexVars[k]);
      ulm_printf(ctx, "       is undefined.\n");
      return um_fail(ctx, call, UM_RC_BAD_CONSTRAINT);
    }
  }

  UMMOD* mod = ctx->model;
  UMLIN* lin = mod->lin;
  // New terms go behind the existing ones. With 5 terms stored and coefs {2, 0, -1}, stored is 2,
  // the arrays are grown to 7, and slots 5 and 6 receive 2 and -1.
  const int64_t base = mod->jacTermCount;
  um_grow_jac_terms(ctx, mod, base + stored);
  // Runs apart from k because skipped zeros must leave no gap; it ends at base + stored.
  int64_t at = base;
  for (int64_t k = 0; k < nnz; ++k) {
    if (coefs[k] == 0.0) continue;
    const int32_t con = indexCons[k];
    mod->jacTermCons[at] = con;
    mod->jacTermVars[at] = indexVars[k];
    mod->jacTermValues[at] = coefs[k];
    mod->jacTermKinds[at] = 1;
    ++at;
    // Set per constraint, so several terms in one row just set it again. A row whose given
    // coefficients are all zero is not marked.
    lin->conHasLinear[con] = 1;
    if (ctx->cTypes[con] == -1) ctx->cTypes[con] = 1;
  }
  markChanged(ctx);
  // Raised only once the new slots are filled. The views are refreshed last, when arrays and
  // counts have their final values.
  mod->jacTermCount = base + stored;
  lin->conNnz += stored;
  um_point_term_views(mod);
  return 0;
}

// Appends to the objective's own coefficient and index arrays rather than to the Jacobian terms.
// As with constraints, every index and coefficient is checked before anything is resized or
// stored.
int um_lin_add_obj_terms(UM_context* ctx, const UmCall& call, int64_t nnz, const int32_t* indexVars,
                         const double* coefs) {
  for (int64_t k = 0; k < nnz; ++k) {
    if (!variableOk(ctx, indexVars[k])) return um_fail(ctx, call, UM_RC_BAD_VAR_INDEX);
    if (!um_finite(coefs[k])) {
      ulm_printf(ctx, "ERROR: Objective coefficient %lld corresponding to variable %d.\n", static_cast<long long>(k),
                 indexVars[k]);
      ulm_printf(ctx, "       is undefined.\n");
      return um_fail(ctx, call, UM_RC_BAD_OBJECTIVE);
    }
  }
  UMMOD* mod = ctx->model;
  UMLIN* lin = mod->lin;
  // Counts all nnz entries, zeros included, unlike the constraint total. With 3 stored and 2 new,
  // the new ones take slots 3 and 4 and the total becomes 5.
  const int64_t total = lin->objNnz + nnz;
  um_resize_latched(ctx, &lin->objCoefs, total);
  um_resize_latched(ctx, &lin->objIndexVars, total);
  // Zero coefficients are kept: the variable then belongs to the gradient pattern.
  for (int64_t k = 0; k < nnz; ++k) {
    lin->objCoefs[lin->objNnz + k] = coefs[k];
    lin->objIndexVars[lin->objNnz + k] = indexVars[k];
  }
  // Must follow the copy loop, which uses the old count as its starting offset.
  lin->objNnz = total;
  mod->objAdded = 1;
  // Only an objective whose type is still -1 becomes type 1; a type set earlier is kept, as it is
  // for constraints and residuals.
  if (ctx->modelHdr.objType == -1) ctx->modelHdr.objType = 1;
  markChanged(ctx);
  return 0;
}

// --- constraint terms ------------------------------------------------------------

int UM_add_con_linear_struct(UM_context* ctx, int64_t nnz, const int* indexCons, const int* indexVars,
                             const double* coefs) {
  const UmCall call = umSetter("UM_add_con_linear_struct", kNeedVarsCons);
  return um_call(
      ctx, call,
      [&] {
        return um_check_terms(ctx, call, nnz, {{indexCons, "indexCons"}, {indexVars, "indexVars"}, {coefs, "coefs"}});
      },
      [&] { return um_lin_add_con_terms(ctx, call, nnz, indexCons, indexVars, coefs); });
}

// Adds terms to a single constraint by expanding indexCon into a list and forwarding to the
// general call. Only nnz is checked here, since the list's length depends on it; pointers, indices
// and coefficients are checked by the forwarded call.
int UM_add_con_linear_struct_one(UM_context* ctx, int64_t nnz, int indexCon, const int* indexVars,
                                 const double* coefs) {
  const UmCall call = umForwardLatched("UM_add_con_linear_struct_one", kNeedVarsCons);
  return um_call(
      ctx, call, [&] { return um_check_count(ctx, call, nnz, "nonzero elements"); },
      [&] {
        return um_with_repeated_index(ctx, nnz, indexCon, [&](const int32_t* cons) {
          return UM_add_con_linear_struct(ctx, nnz, cons, indexVars, coefs);
        });
      });
}

// The addresses of the parameters serve as arrays of length one. That is enough because the values
// are copied into the store before the call returns.
int UM_add_con_linear_term(UM_context* ctx, int indexCon, int indexVar, double coef) {
  return UM_add_con_linear_struct(ctx, 1, &indexCon, &indexVar, &coef);
}

// Records (constraint, variable) pairs to delete and leaves the stored terms alone: jacTermCount
// and conNnz do not change here. Code that reads the term arrays directly must therefore allow for
// pending pairs.
int UM_del_con_linear_struct(UM_context* ctx, int64_t nnz, const int* indexCons, const int* indexVars) {
  const UmCall call = umSetter("UM_del_con_linear_struct", kNeedVarsCons, UmState::solved);
  return um_call(
      ctx, call,
      [&] {
        return um_check_terms(ctx, call, nnz, {{indexCons, "indexCons"}, {indexVars, "indexVars"}});
      },
      [&]() -> int {
        // The whole list is checked before the pending arrays grow, so a bad index in the last
        // pair records none of them.
        for (int64_t k = 0; k < nnz; ++k) {
          if (!variableOk(ctx, indexVars[k])) return um_fail(ctx, call, UM_RC_BAD_VAR_INDEX);
          if (!um_index_ok(ctx, indexCons[k], ctx->m, "Constraint")) return um_fail(ctx, call, UM_RC_BAD_CON_INDEX);
        }
        UMLIN* lin = ctx->model->lin;
        // Pending pairs accumulate over calls: with 4 waiting, a call with 3 fills slots 4 to 6.
        // Pairs are not compared with those already there or with the stored terms.
        const int64_t total = lin->conDelNnz + nnz;
        um_resize_latched(ctx, &lin->conDelIndexCons, total);
        um_resize_latched(ctx, &lin->conDelIndexVars, total);
        for (int64_t k = 0; k < nnz; ++k) {
          lin->conDelIndexCons[lin->conDelNnz + k] = indexCons[k];
          lin->conDelIndexVars[lin->conDelNnz + k] = indexVars[k];
        }
        lin->conDelNnz = total;
        markChanged(ctx);
        return 0;
      });
}

// Only the count is checked before the list is built; the forwarded delete checks the rest.
int UM_del_con_linear_struct_one(UM_context* ctx, int64_t nnz, int indexCon, const int* indexVars) {
  const UmCall call = umForwardLatched("UM_del_con_linear_struct_one", kNeedVarsCons, UmState::solved);
  return um_call(
      ctx, call, [&] { return um_check_count(ctx, call, nnz, "nonzero elements"); },
      [&] {
        return um_with_repeated_index(ctx, nnz, indexCon, [&](const int32_t* cons) {
          return UM_del_con_linear_struct(ctx, nnz, cons, indexVars);
        });
      });
}

int UM_del_con_linear_term(UM_context* ctx, int indexCon, int indexVar) {
  return UM_del_con_linear_struct(ctx, 1, &indexCon, &indexVar);
}

// Changing pair (2, 5) to 3.0 records (2, 5) as a pending deletion and then appends a new term of
// 3.0. Changing it to 0.0 records just the deletion, because the add drops zeros.
int UM_chg_con_linear_struct(UM_context* ctx, int64_t nnz, const int* indexCons, const int* indexVars,
                             const double* coefs) {
  const UmCall call = umForwardLatched("UM_chg_con_linear_struct", kNeedVarsCons, UmState::solved);
  return um_call(
      ctx, call,
      [&] {
        return um_check_terms(ctx, call, nnz, {{indexCons, "indexCons"}, {indexVars, "indexVars"}, {coefs, "coefs"}});
      },
      [&] {
        // A deferred deletion of the old terms plus the new ones at once.
        const int rc = UM_del_con_linear_struct(ctx, nnz, indexCons, indexVars);
        // Stops before the add, so new terms are never appended when the old ones could not be
        // marked for deletion.
        if (rc != 0) return rc;
        return UM_add_con_linear_struct(ctx, nnz, indexCons, indexVars, coefs);
      });
}

// One constraint index is expanded for all nnz variables, and the list version then does both the
// deletion and the add.
int UM_chg_con_linear_struct_one(UM_context* ctx, int64_t nnz, int indexCon, const int* indexVars,
                                 const double* coefs) {
  const UmCall call = umForwardLatched("UM_chg_con_linear_struct_one", kNeedVarsCons, UmState::solved);
  return um_call(
      ctx, call, [&] { return um_check_count(ctx, call, nnz, "nonzero elements"); },
      [&] {
        return um_with_repeated_index(ctx, nnz, indexCon, [&](const int32_t* cons) {
          return UM_chg_con_linear_struct(ctx, nnz, cons, indexVars, coefs);
        });
      });
}

int UM_chg_con_linear_term(UM_context* ctx, int indexCon, int indexVar, double coef) {
  return UM_chg_con_linear_struct(ctx, 1, &indexCon, &indexVar, &coef);
}

// --- objective terms ---------------------------------------------------------------

int UM_add_obj_linear_struct(UM_context* ctx, int nnz, const int* indexVars, const double* coefs) {
  // Needs variables but no constraints, hence the narrower requirement than in the constraint
  // calls.
  const UmCall call = umSetter("UM_add_obj_linear_struct", UM_NEED_VARS);
  return um_call(
      ctx, call,
      [&] {
        return um_check_terms(ctx, call, nnz, {{indexVars, "indexVars"}, {coefs, "coefs"}});
      },
      [&] { return um_lin_add_obj_terms(ctx, call, nnz, indexVars, coefs); });
}

int UM_add_obj_linear_term(UM_context* ctx, int indexVar, double coef) {
  return UM_add_obj_linear_struct(ctx, 1, &indexVar, &coef);
}

// The deferred counterpart for the objective: variable indices join a pending list while objNnz
// and the stored coefficients stay as they are.
int UM_del_obj_linear_struct(UM_context* ctx, int nnz, const int* indexVars) {
  const UmCall call = umSetter("UM_del_obj_linear_struct", UM_NEED_VARS, UmState::solved);
  return um_call(
      ctx, call,
      [&] {
        return um_check_terms(ctx, call, nnz, {{indexVars, "indexVars"}});
      },
      [&]() -> int {
        for (int32_t k = 0; k < nnz; ++k)
          if (!variableOk(ctx, indexVars[k])) return um_fail(ctx, call, UM_RC_BAD_VAR_INDEX);
        UMLIN* lin = ctx->model->lin;
        const int64_t total = lin->objDelNnz + nnz;
        um_resize_latched(ctx, &lin->objDelIndexVars, total);
        for (int32_t k = 0; k < nnz; ++k) lin->objDelIndexVars[lin->objDelNnz + k] = indexVars[k];
        // Updated after the copy, which still needs the old count as its offset.
        lin->objDelNnz = total;
        markChanged(ctx);
        return 0;
      });
}

int UM_del_obj_linear_term(UM_context* ctx, int indexVar) { return UM_del_obj_linear_struct(ctx, 1, &indexVar); }

// Deletes first and adds second, as for constraints, but a new coefficient of 0.0 is stored here,
// so the variable keeps an explicit zero entry.
int UM_chg_obj_linear_struct(UM_context* ctx, int nnz, const int* indexVars, const double* coefs) {
  const UmCall call = umForwardLatched("UM_chg_obj_linear_struct", UM_NEED_VARS, UmState::solved);
  return um_call(
      ctx, call,
      [&] {
        return um_check_terms(ctx, call, nnz, {{indexVars, "indexVars"}, {coefs, "coefs"}});
      },
      [&] {
        const int rc = UM_del_obj_linear_struct(ctx, nnz, indexVars);
        if (rc != 0) return rc;
        return UM_add_obj_linear_struct(ctx, nnz, indexVars, coefs);
      });
}

int UM_chg_obj_linear_term(UM_context* ctx, int indexVar, double coef) {
  return UM_chg_obj_linear_struct(ctx, 1, &indexVar, &coef);
}

// --- residual terms -----------------------------------------------------------------

int UM_add_rsd_linear_struct(UM_context* ctx, int64_t nnz, const int* indexRsds, const int* indexVars,
                             const double* coefs) {
  // Follows the constraint add with two differences: zero coefficients are stored, and solveState
  // is not touched, the call being declared for UmState::unsolved.
  const UmCall call = umSetter("UM_add_rsd_linear_struct", UM_NEED_VARS | UM_NEED_RSDS, UmState::unsolved);
  return um_call(
      ctx, call,
      [&] {
        return um_check_terms(ctx, call, nnz, {{indexRsds, "indexRsds"}, {indexVars, "indexVars"}, {coefs, "coefs"}});
      },
      [&]() -> int {
        // Checks every entry first, so an error in a later one leaves no partial set of residual
        // terms.
        for (int64_t k = 0; k < nnz; ++k) {
          if (!variableOk(ctx, indexVars[k])) return um_fail(ctx, call, UM_RC_BAD_VAR_INDEX);
          if (!um_index_ok(ctx, indexRsds[k], ctx->nR, "Residual")) return um_fail(ctx, call, UM_RC_BAD_RSD_INDEX);
          if (!um_finite(coefs[k])) {
            ulm_printf(ctx, "ERROR: Coefficient %lld corresponding to residual %d and variable %d.\n",
                       static_cast<long long>(k), indexRsds[k], indexVars[k]);
            ulm_printf(ctx, "       is undefined.\n");
            return um_fail(ctx, call, UM_RC_BAD_RSD);
          }
        }
        UMMOD* mod = ctx->model;
        // With 10 terms stored and nnz of 4, slots 10 to 13 are filled and the count becomes 14.
        // No separate cursor is needed since nothing is skipped.
        const int64_t base = mod->rsdJacTermCount;
        um_grow_rsd_jac_terms(ctx, mod, base + nnz);
        for (int64_t k = 0; k < nnz; ++k) {
          mod->rsdJacTermRsds[base + k] = indexRsds[k];
          mod->rsdJacTermVars[base + k] = indexVars[k];
          mod->rsdJacTermValues[base + k] = coefs[k];
          mod->rsdJacTermKinds[base + k] = 1;
          if (ctx->rsdTypes[indexRsds[k]] == -1) ctx->rsdTypes[indexRsds[k]] = 1;
        }
        // The overall term count and the linear count rise by the same nnz; changing one without
        // the other would make them disagree.
        mod->rsdJacTermCount = base + nnz;
        mod->lin->rsdNnz += nnz;
        return 0;
      });
}

// Expands indexRsd over nnz entries; the forwarded call checks indices, pointers and coefficients.
int UM_add_rsd_linear_struct_one(UM_context* ctx, int64_t nnz, int indexRsd, const int* indexVars,
                                 const double* coefs) {
  const UmCall call = umForwardLatched("UM_add_rsd_linear_struct_one", UM_NEED_VARS | UM_NEED_RSDS, UmState::unsolved);
  return um_call(
      ctx, call, [&] { return um_check_count(ctx, call, nnz, "nonzero elements"); },
      [&] {
        return um_with_repeated_index(ctx, nnz, indexRsd, [&](const int32_t* rsds) {
          return UM_add_rsd_linear_struct(ctx, nnz, rsds, indexVars, coefs);
        });
      });
}

int UM_add_rsd_linear_term(UM_context* ctx, int indexRsd, int indexVar, double coef) {
  return UM_add_rsd_linear_struct(ctx, 1, &indexRsd, &indexVar, &coef);
}
