// Exported calls that add quadratic terms of the objective and the constraints.
#include "model/quadratic_structure.h"

#include <vector>

#include "api/api_frame.h"
#include "api/structure_calls.h"
#include "core/alloc.h"
#include "core/print.h"
#include "model/linear_structure.h"
#include "model/model_store.h"
#include "model/term_lists.h"

namespace {

// The work of both add list forms (cons null: the objective). Every term is
// checked before anything is stored; the linear terms among them (a negative
// second variable) go to the linear store first, so a failure there leaves
// no quadratic term of the call behind.
int addQuadraticTerms(UM_context* ctx, const UmCall& call, const UmCall& linearCall, int64_t nnz, const int32_t* cons,
                      const int32_t* vars1, const int32_t* vars2, const double* coefs) {
  // The absence of a constraint list selects the objective form, so cons may only be read where
  // objective is false.
  const bool objective = cons == nullptr;
  const int32_t n = ctx->n;
  const int32_t m = ctx->m;
  // This pass only reads, so a bad entry at any position ends the call with nothing added. With
  // nnz 0 both loops are skipped and the function returns 0.
  for (int64_t k = 0; k < nnz; ++k) {
    const long long pos = static_cast<long long>(k);
    if (!objective && (cons[k] < 0 || cons[k] >= m)) {
      ulm_printf(ctx, "ERROR: Constraint index %d in indexCons[%lld] outside of range.\n", cons[k], pos);
      ulm_printf(ctx, "       The index should be less than %d and non-negative.\n", m);
      return um_fail(ctx, call, UM_RC_BAD_CON_INDEX);
    }
    // The first variable must be a real index. Only the second one may be negative, which is why
    // the test on vars2 below has an upper bound alone.
    if (vars1[k] < 0 || vars1[k] >= n) {
      ulm_printf(ctx, "ERROR: Variable index %d in indexVars1[%lld] outside of range.\n", vars1[k], pos);
      ulm_printf(ctx, "       The index should be less than %d and non-negative.\n", n);
      return um_fail(ctx, call, UM_RC_BAD_VAR_INDEX);
    }
    if (vars2[k] >= n) {
      ulm_printf(ctx, "ERROR: Variable index %d in indexVars2[i] outside of range.\n", vars2[k]);
      ulm_printf(ctx, "       The index should be less than %d.\n", n);
      return um_fail(ctx, call, UM_RC_BAD_VAR_INDEX);
    }
    // Finiteness is tested for linear terms too, since they are still mixed in with the quadratic
    // ones at this point.
    if (!um_finite(coefs[k])) {
      if (objective) {
        ulm_printf(ctx, "ERROR: Objective quadratic coefficient %lld corresponding to\n", pos);
        ulm_printf(ctx, "       variable1 index=%d, variable2 index=%d is undefined.\n", vars1[k], vars2[k]);
        return um_fail(ctx, call, UM_RC_BAD_OBJECTIVE);
      }
      ulm_printf(ctx, "ERROR: Constraint quadratic coefficient %lld corresponding to\n", pos);
      ulm_printf(ctx, "       constraint index=%d, variable1 index=%d, variable2 index=%d is undefined.\n", cons[k],
                 vars1[k], vars2[k]);
      return um_fail(ctx, call, UM_RC_BAD_CONSTRAINT);
    }
  }

  // Zero constraint coefficients are dropped; objective terms are all kept.
  std::vector<int32_t> linCons, linVars;
  // For the objective linCons stays empty, while linVars and linCoefs run in step. For constraint
  // terms all three have the same length.
  std::vector<double> linCoefs;
  int64_t quadCount = 0;
  // For constraint terms with vars2 {4, -1, 2} and coefs {1, 5, 0}, the first is counted as
  // quadratic, the second goes to the linear lists and the third is dropped, so quadCount is 1.
  for (int64_t k = 0; k < nnz; ++k) {
    if (!objective && coefs[k] == 0.0) continue;
    if (vars2[k] < 0) {
      if (!objective) linCons.push_back(cons[k]);
      linVars.push_back(vars1[k]);
      linCoefs.push_back(coefs[k]);
    } else {
      ++quadCount;
    }
  }
  if (!linVars.empty()) {
    const int64_t count = static_cast<int64_t>(linVars.size());
    const int rc = objective
                       ? um_lin_add_obj_terms(ctx, linearCall, count, linVars.data(), linCoefs.data())
                       : um_lin_add_con_terms(ctx, linearCall, count, linCons.data(), linVars.data(), linCoefs.data());
    if (rc != 0) return rc;
  }
  // A call of linear or dropped terms ends here, so it does not mark a constraint or the objective
  // as quadratic.
  if (quadCount == 0) return 0;

  UMMOD* mod = ctx->model;
  UMQUAD* quad = mod->quad;
  // New terms are appended behind the existing ones. Repeated variable pairs are not merged here;
  // each keeps its own slot.
  const int64_t base = mod->hessTermCount;
  // Room is made before the first write, and the loop reaches the arrays through mod each time, so
  // it uses them as they stand after the growth.
  um_grow_hess_terms(ctx, mod, base + quadCount);
  int64_t at = base;
  for (int64_t k = 0; k < nnz; ++k) {
    // The skip test must match the one used for counting. Otherwise at would not end at base +
    // quadCount, and the loop would write too many slots or leave some unfilled.
    if ((!objective && coefs[k] == 0.0) || vars2[k] < 0) continue;
    // The pair is stored with the smaller index first, so (5, 2) and (2, 5) both become (2, 5), in
    // the upper triangle.
    const int32_t i = vars1[k] <= vars2[k] ? vars1[k] : vars2[k];
    const int32_t j = vars1[k] <= vars2[k] ? vars2[k] : vars1[k];
    // Constraint -1 marks a term of the objective.
    const int32_t con = objective ? -1 : cons[k];
    mod->hessTermCons[at] = con;
    mod->hessTermVars1[at] = i;
    mod->hessTermVars2[at] = j;
    // Values are second derivatives: 3*x0*x0 is stored as 6, whereas 3*x0*x1 is stored once as 3
    // for the pair (0, 1).
    mod->hessTermValues[at] = i == j ? 2.0 * coefs[k] : coefs[k];
    mod->hessTermKinds[at] = 2;
    ++at;
    if (!objective) {
      quad->conHasQuad[con] = 1;
      // Only types -1 and 1 are raised to 2; a constraint that already has another type keeps it.
      if (ctx->cTypes[con] == -1 || ctx->cTypes[con] == 1) ctx->cTypes[con] = 2;
    }
  }
  // The count moves only after every slot is filled, so it never covers unwritten terms. termNnz
  // grows by the same amount as the objective or constraint total below.
  mod->hessTermCount = base + quadCount;
  quad->termNnz += quadCount;
  if (objective) {
    quad->objTermNnz += quadCount;
    mod->objAdded = 1;
    if (ctx->modelHdr.objType == -1 || ctx->modelHdr.objType == 1) ctx->modelHdr.objType = 2;
  } else {
    quad->conTermNnz += quadCount;
  }
  return 0;
}


}  // namespace

// --- exported calls ------------------------------------------------------------------------

int UM_add_obj_quadratic_struct(UM_context* ctx, int64_t nnz, const int* indexVars1, const int* indexVars2,
                                const double* coefs) {
  const UmCall call = umSetter("UM_add_obj_quadratic_struct", UM_NEED_VARS, UmState::unsolved);
  // Linear terms found among the quadratic ones are passed on under the name of the linear call,
  // with its own call description.
  const UmCall linearCall = umSetter("UM_add_obj_linear_struct", UM_NEED_VARS);
  return um_call(
      ctx, call,
      [&] {
        return um_check_terms(ctx, call, nnz,
                              {{indexVars1, "indexVars1"}, {indexVars2, "indexVars2"}, {coefs, "coefs"}});
      },
      [&] { return addQuadraticTerms(ctx, call, linearCall, nnz, nullptr, indexVars1, indexVars2, coefs); });
}

// The scalar arguments serve as arrays of length one, so a single term gets the same checks and a
// negative indexVar2 again means a linear term.
int UM_add_obj_quadratic_term(UM_context* ctx, int indexVar1, int indexVar2, double coef) {
  return UM_add_obj_quadratic_struct(ctx, 1, &indexVar1, &indexVar2, &coef);
}

int UM_add_con_quadratic_struct(UM_context* ctx, int64_t nnz, const int* indexCons, const int* indexVars1,
                                const int* indexVars2, const double* coefs) {
  const UmCall call = umSetter("UM_add_con_quadratic_struct", UM_NEED_VARS | UM_NEED_CONS, UmState::unsolved);
  const UmCall linearCall = umSetter("UM_add_con_linear_struct", UM_NEED_VARS | UM_NEED_CONS);
  return um_call(
      ctx, call,
      [&] {
        return um_check_terms(
            ctx, call, nnz,
            {{indexCons, "indexCons"}, {indexVars1, "indexVars1"}, {indexVars2, "indexVars2"}, {coefs, "coefs"}});
      },
      [&] { return addQuadraticTerms(ctx, call, linearCall, nnz, indexCons, indexVars1, indexVars2, coefs); });
}

// The one constraint index is repeated nnz times to fit the list form. The count is checked first
// because the length of that repeated list depends on it; the other arrays are left to the list
// call.
int UM_add_con_quadratic_struct_one(UM_context* ctx, int64_t nnz, int indexCon, const int* indexVars1,
                                    const int* indexVars2, const double* coefs) {
  const UmCall call =
      umForwardLatched("UM_add_con_quadratic_struct_one", UM_NEED_VARS | UM_NEED_CONS, UmState::unsolved);
  return um_call(
      ctx, call, [&] { return um_check_count(ctx, call, nnz, "nonzero elements"); },
      [&] {
        return um_with_repeated_index(ctx, nnz, indexCon, [&](const int32_t* cons) {
          return UM_add_con_quadratic_struct(ctx, nnz, cons, indexVars1, indexVars2, coefs);
        });
      });
}

int UM_add_con_quadratic_term(UM_context* ctx, int indexCon, int indexVar1, int indexVar2, double coef) {
  return UM_add_con_quadratic_struct(ctx, 1, &indexCon, &indexVar1, &indexVar2, &coef);
}
