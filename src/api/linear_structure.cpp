// Linear terms of the objective, the constraints and the residuals: the
// store, the calls that add, delete and change terms, and their evaluation.
#include "api/linear_structure.h"

#include <cstdlib>

#include "api/api_frame.h"
#include "api/eval_callbacks.h"
#include "api/model_store.h"
#include "api/quadratic_structure.h"
#include "api/structure_calls.h"
#include "api/term_lists.h"
#include "core/alloc.h"
#include "core/print.h"
#include "core/sorting.h"

namespace {

constexpr unsigned kNeedVarsCons = UM_NEED_VARS | UM_NEED_CONS;

// Marks the model changed since its last solve.
void markChanged(UM_context* ctx) {
  if (ctx->solveState == -1) ctx->solveState = 1;
}

bool variableOk(UM_context* ctx, int32_t var) { return um_index_ok(ctx, var, ctx->n, "Variable"); }

}  // namespace

// --- record ------------------------------------------------------------------

UMLIN* UMLINconstruct(UM_context* ctx, UMMOD* model) {
  auto* lin = static_cast<UMLIN*>(std::calloc(1, sizeof(UMLIN)));
  if (lin == nullptr) return nullptr;
  lin->ctx = ctx;
  lin->model = model;
  model->lin = lin;
  return lin;
}

void UMLINdestruct(UMLIN** handle) {
  UMLIN* lin = *handle;
  if (lin == nullptr) return;
  ulm_free_int(&lin->conDelIndexVars);
  ulm_free_int(&lin->conDelIndexCons);
  ulm_free_int(&lin->conHasLinear);
  ulm_free_nnzint(&lin->conRowStarts);
  ulm_free_int(&lin->objDelIndexVars);
  ulm_free_int(&lin->objIndexVars);
  ulm_free_double(&lin->objCoefs);
  std::free(lin);
  *handle = nullptr;
}

void UMLINcopy(UM_context* ctx, UMMOD* dstModel, const UMLIN* src, UMLIN* dst) {
  const int64_t m = src->model->numCons;
  dst->objNnz = src->objNnz;
  dst->objHasLinear = src->objHasLinear;
  dst->objNnzAtLoad = src->objNnzAtLoad;
  dst->conNnz = src->conNnz;
  dst->conNnzAtLoad = src->conNnzAtLoad;
  dst->rsdNnz = src->rsdNnz;
  // Pending deletions belong to the parent's next load only.
  dst->objDelNnz = 0;
  dst->conDelNnz = 0;
  um_copy_array(ctx, &dst->objCoefs, src->objCoefs, src->objNnz);
  um_copy_array(ctx, &dst->objIndexVars, src->objIndexVars, src->objNnz);
  if (src->conRowStarts != nullptr) um_copy_array(ctx, &dst->conRowStarts, src->conRowStarts, m + 1);
  um_copy_array(ctx, &dst->conHasLinear, src->conHasLinear, m);
  um_point_term_views(dstModel);
}

void UMLINupdate(UMLIN* lin, int32_t nNewCons) {
  const int64_t m = lin->ctx->m;
  um_grow(lin->ctx, &lin->conHasLinear, m, m + nNewCons, 0);
}

void UMLINupdateRem(UMLIN* lin, int32_t i) {
  const int32_t m = lin->ctx->m;
  for (int32_t k = i; k + 1 < m; ++k) lin->conHasLinear[k] = lin->conHasLinear[k + 1];
}

int64_t UMLINconTermCount(const UMLIN* lin) { return lin->conNnz; }
int64_t UMLINrsdTermCount(const UMLIN* lin) { return lin->rsdNnz; }

// --- loading -------------------------------------------------------------------

void UMLINprocessJac(UMLIN* lin) {
  UM_context* ctx = lin->ctx;
  UMMOD* mod = lin->model;
  um_point_term_views(mod);
  int32_t* cons = mod->jacTermCons;
  int32_t* vars = mod->jacTermVars;
  double* values = mod->jacTermValues;
  int32_t* kinds = mod->jacTermKinds;
  const int64_t count = mod->jacTermCount;
  const int64_t loaded = mod->jacTermsLoaded;

  if (lin->conDelNnz == 0) {
    for (int64_t k = loaded; k < count; ++k) kinds[k] = 1;
    return;
  }

  nnzint pending = lin->conDelNnz;
  {
    struct Perm {
      nnzint* p = nullptr;
      ~Perm() { ulm_free_nnzint(&p); }
    } perm;
    ulm_malloc_nnzint(ctx, &perm.p, static_cast<uint64_t>(pending));
    COOsortRowOrder(ctx, 1, ctx->m, ctx->n, &pending, lin->conDelIndexCons, lin->conDelIndexVars, nullptr, perm.p);
  }
  const int32_t* delCons = lin->conDelIndexCons;
  const int32_t* delVars = lin->conDelIndexVars;

  // Walk the entries of the last load (sorted) together with the sorted
  // pairs; a matching pair stays current, so duplicates all go.
  const int64_t oldLinear = lin->conNnzAtLoad;
  for (int32_t i = 0; i < ctx->m; ++i) lin->conHasLinear[i] = 0;
  int64_t deleted = 0;
  int64_t p = 0;
  for (int64_t k = 0; k < oldLinear; ++k) {
    while (p < pending && (delCons[p] < cons[k] || (delCons[p] == cons[k] && delVars[p] < vars[k]))) ++p;
    if (p < pending && delCons[p] == cons[k] && delVars[p] == vars[k]) {
      ++deleted;
      continue;
    }
    const int64_t to = k - deleted;
    cons[to] = cons[k];
    vars[to] = vars[k];
    values[to] = values[k];
    kinds[to] = 1;
    lin->conHasLinear[cons[k]] = 1;
  }

  // Everything behind the old linear entries moves down by the same amount:
  // the quadratic entries, the callback entries (whose blocks learn their new
  // places) and the terms added since the last load.
  auto moveDown = [&](int64_t from, int32_t kind) {
    const int64_t to = from - deleted;
    cons[to] = cons[from];
    vars[to] = vars[from];
    values[to] = values[from];
    kinds[to] = kind;
  };
  const int64_t quadEnd = oldLinear + UMQUADjacEntryCount(mod->quad);
  if (deleted > 0) {
    for (int64_t k = oldLinear; k < quadEnd; ++k) moveDown(k, 2);
    for (int32_t b = 0; b < mod->numCallbacks; ++b) {
      UMCB* cb = mod->callbacks[b];
      for (int64_t e = 0; e < cb->nnzJ; ++e) {
        moveDown(cb->jacListPos[e], 3);
        cb->jacListPos[e] -= deleted;
      }
    }
  }
  for (int64_t k = loaded; k < count; ++k) {
    moveDown(k, 1);
    lin->conHasLinear[cons[k]] = 1;
  }

  lin->conNnz -= deleted;
  mod->jacTermCount -= deleted;
  for (int32_t i = 0; i < ctx->m; ++i)
    if (ctx->cTypes[i] == 1 && lin->conHasLinear[i] == 0) ctx->cTypes[i] = -1;
  um_point_term_views(mod);
}

void UMLINinitJacRowPtrs(UM_context* ctx, UMLIN* lin) {
  const int32_t m = ctx->m;
  um_resize(ctx, &lin->conRowStarts, static_cast<int64_t>(m) + 1);
  for (int32_t i = 0; i <= m; ++i) lin->conRowStarts[i] = 0;
  for (int64_t k = 0; k < lin->conNnz; ++k) ++lin->conRowStarts[lin->conIndexCons[k] + 1];
  for (int32_t i = 0; i < m; ++i) lin->conRowStarts[i + 1] += lin->conRowStarts[i];
}

// --- evaluation ------------------------------------------------------------------

void UMLINevalFC(const UMLIN* lin, const double* x, double* obj, double* c) {
  if (obj != nullptr) {
    double sum = 0.0;
    for (int64_t k = 0; k < lin->objNnz; ++k) sum += lin->objCoefs[k] * x[lin->objIndexVars[k]];
    *obj += sum;
  }
  if (c != nullptr)
    for (int64_t k = 0; k < lin->conNnz; ++k) c[lin->conIndexCons[k]] += lin->conCoefs[k] * x[lin->conIndexVars[k]];
}

void UMLINevalGA(const UMLIN* lin, const double* /*x*/, double* objGrad, double* jac) {
  if (objGrad != nullptr)
    for (int64_t k = 0; k < lin->objNnz; ++k) objGrad[lin->objIndexVars[k]] += lin->objCoefs[k];
  if (jac != nullptr)
    for (int64_t k = 0; k < lin->conNnz; ++k) jac[lin->conNzPos[k]] += lin->conCoefs[k];
}

void UMLINevalR(const UMLIN* lin, const double* x, double* r) {
  for (int64_t k = 0; k < lin->rsdNnz; ++k) r[lin->rsdIndexRsds[k]] += lin->rsdCoefs[k] * x[lin->rsdIndexVars[k]];
}

void UMLINevalRJ(const UMLIN* lin, const double* /*x*/, double* rsdJac) {
  for (int64_t k = 0; k < lin->rsdNnz; ++k) rsdJac[lin->rsdNzPos[k]] += lin->rsdCoefs[k];
}

// --- adding ------------------------------------------------------------------------

int um_lin_add_con_terms(UM_context* ctx, const UmCall& call, int64_t nnz, const int32_t* indexCons,
                         const int32_t* indexVars, const double* coefs) {
  int64_t stored = 0;
  for (int64_t k = 0; k < nnz; ++k)
    if (coefs[k] != 0.0) ++stored;  // a NaN counts, and is refused below
  if (stored == 0) return 0;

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
  const int64_t base = mod->jacTermCount;
  um_grow_jac_terms(ctx, mod, base + stored);
  int64_t at = base;
  for (int64_t k = 0; k < nnz; ++k) {
    if (coefs[k] == 0.0) continue;
    const int32_t con = indexCons[k];
    mod->jacTermCons[at] = con;
    mod->jacTermVars[at] = indexVars[k];
    mod->jacTermValues[at] = coefs[k];
    mod->jacTermKinds[at] = 1;
    ++at;
    lin->conHasLinear[con] = 1;
    if (ctx->cTypes[con] == -1) ctx->cTypes[con] = 1;
  }
  markChanged(ctx);
  mod->jacTermCount = base + stored;
  lin->conNnz += stored;
  um_point_term_views(mod);
  return 0;
}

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
  const int64_t total = lin->objNnz + nnz;
  um_resize_latched(ctx, &lin->objCoefs, total);
  um_resize_latched(ctx, &lin->objIndexVars, total);
  // Zero coefficients are kept: the variable then belongs to the gradient pattern.
  for (int64_t k = 0; k < nnz; ++k) {
    lin->objCoefs[lin->objNnz + k] = coefs[k];
    lin->objIndexVars[lin->objNnz + k] = indexVars[k];
  }
  lin->objNnz = total;
  mod->objAdded = 1;
  if (ctx->objType == -1) ctx->objType = 1;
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

int UM_add_con_linear_term(UM_context* ctx, int indexCon, int indexVar, double coef) {
  return UM_add_con_linear_struct(ctx, 1, &indexCon, &indexVar, &coef);
}

int UM_del_con_linear_struct(UM_context* ctx, int64_t nnz, const int* indexCons, const int* indexVars) {
  const UmCall call = umSetter("UM_del_con_linear_struct", kNeedVarsCons, UmState::solved);
  return um_call(
      ctx, call,
      [&] {
        return um_check_terms(ctx, call, nnz, {{indexCons, "indexCons"}, {indexVars, "indexVars"}});
      },
      [&]() -> int {
        for (int64_t k = 0; k < nnz; ++k) {
          if (!variableOk(ctx, indexVars[k])) return um_fail(ctx, call, UM_RC_BAD_VAR_INDEX);
          if (!um_index_ok(ctx, indexCons[k], ctx->m, "Constraint")) return um_fail(ctx, call, UM_RC_BAD_CON_INDEX);
        }
        UMLIN* lin = ctx->model->lin;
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
        if (rc != 0) return rc;
        return UM_add_con_linear_struct(ctx, nnz, indexCons, indexVars, coefs);
      });
}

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
        lin->objDelNnz = total;
        markChanged(ctx);
        return 0;
      });
}

int UM_del_obj_linear_term(UM_context* ctx, int indexVar) { return UM_del_obj_linear_struct(ctx, 1, &indexVar); }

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
  const UmCall call = umSetter("UM_add_rsd_linear_struct", UM_NEED_VARS | UM_NEED_RSDS, UmState::unsolved);
  return um_call(
      ctx, call,
      [&] {
        return um_check_terms(ctx, call, nnz, {{indexRsds, "indexRsds"}, {indexVars, "indexVars"}, {coefs, "coefs"}});
      },
      [&]() -> int {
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
        const int64_t base = mod->rsdJacTermCount;
        um_grow_rsd_jac_terms(ctx, mod, base + nnz);
        for (int64_t k = 0; k < nnz; ++k) {
          mod->rsdJacTermRsds[base + k] = indexRsds[k];
          mod->rsdJacTermVars[base + k] = indexVars[k];
          mod->rsdJacTermValues[base + k] = coefs[k];
          mod->rsdJacTermKinds[base + k] = 1;
          if (ctx->rsdTypes[indexRsds[k]] == -1) ctx->rsdTypes[indexRsds[k]] = 1;
        }
        mod->rsdJacTermCount = base + nnz;
        mod->lin->rsdNnz += nnz;
        return 0;
      });
}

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
