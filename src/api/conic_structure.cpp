// L2-norm terms of constraints: the records, the call that adds one and the
// evaluation of the norms.
#include "api/conic_structure.h"

#include <cmath>

#include "api/api_frame.h"
#include "api/model_store.h"
#include "api/structure_calls.h"
#include "api/term_lists.h"
#include "core/alloc.h"
#include "core/print.h"

// --- record ------------------------------------------------------------------

UMCONIC* UMCONICconstruct(UM_context* ctx, UMMOD* model, int32_t nCoords, int64_t nnz) {
  void* block = nullptr;
  ulm_malloc_sized(ctx, &block, 1, sizeof(UMCONIC));
  auto* cone = static_cast<UMCONIC*>(block);
  cone->ctx = ctx;
  cone->model = model;
  cone->indexCon = -1;  // incomplete until every entry is in
  try {
    um_resize(ctx, &cone->indexCoords, nnz);
    um_resize(ctx, &cone->indexVars, nnz);
    um_resize(ctx, &cone->coefs, nnz);
    um_resize(ctx, &cone->constants, nCoords);
  } catch (...) {
    UMCONICdestruct(&cone);
    throw;
  }
  return cone;
}

void UMCONICdestruct(UMCONIC** handle) {
  UMCONIC* cone = *handle;
  if (cone == nullptr) return;
  ulm_free_double(&cone->constants);
  ulm_free_double(&cone->coefs);
  ulm_free_int(&cone->indexVars);
  ulm_free_int(&cone->indexCoords);
  ulm_free_any(handle);
}

void UMCONICcopy(UM_context* ctx, const UMCONIC* src, UMCONIC* dst) {
  um_copy_array(ctx, &dst->indexCoords, src->indexCoords, src->nnz);
  um_copy_array(ctx, &dst->indexVars, src->indexVars, src->nnz);
  um_copy_array(ctx, &dst->coefs, src->coefs, src->nnz);
  um_copy_array(ctx, &dst->constants, src->constants, src->nCoords);
  dst->nCoords = src->nCoords;
  dst->nnz = src->nnz;
  dst->indexCon = src->indexCon;
}

// --- evaluation ------------------------------------------------------------------

void UMCONICevalFC(UM_context* ctx, const double* x, double* /*obj*/, double* c) {
  const UMMOD* mod = ctx->model;
  if (mod == nullptr || mod->numCones == 0) return;
  int32_t longest = 0;
  for (int32_t r = 0; r < mod->numCones; ++r)
    if (mod->cones[r]->nCoords > longest) longest = mod->cones[r]->nCoords;
  struct Work {
    double* p = nullptr;
    ~Work() { ulm_free_double(&p); }
  } work;
  ulm_malloc_double(ctx, &work.p, static_cast<uint64_t>(longest));
  for (int32_t r = 0; r < mod->numCones; ++r) {
    const UMCONIC* cone = mod->cones[r];
    if (cone->indexCon < 0) continue;
    for (int32_t i = 0; i < cone->nCoords; ++i) work.p[i] = cone->constants[i];
    for (int64_t k = 0; k < cone->nnz; ++k) work.p[cone->indexCoords[k]] += cone->coefs[k] * x[cone->indexVars[k]];
    double sum = 0.0;
    for (int32_t i = 0; i < cone->nCoords; ++i) sum += work.p[i] * work.p[i];
    c[cone->indexCon] += std::sqrt(sum);
  }
}

// --- exported call ----------------------------------------------------------------

int UM_add_con_L2norm(UM_context* ctx, int indexCon, int nCoords, int64_t nnz, const int* indexCoords,
                      const int* indexVars, const double* coefs, const double* constants) {
  const UmCall call = umSetter("UM_add_con_L2norm", UM_NEED_VARS | UM_NEED_CONS, UmState::unsolved);
  auto undefinedConstant = [&](int32_t i) {
    ulm_printf(ctx, "ERROR: L2 norm value constants[%d] is undefined.\n", i);
    return um_fail(ctx, call, UM_RC_BAD_CONSTRAINT);
  };
  return um_call(
      ctx, call,
      [&]() -> int {
        if (nnz == 0) {
          // An empty matrix leaves the constant norm ||b||.
          if (nCoords < 1 || constants == nullptr) return 0;
          ulm_printf(ctx, "WARNING: The matrix passed to %s() is empty.  Adding constant structure.\n", call.name);
          double sum = 0.0;
          for (int32_t i = 0; i < nCoords; ++i) {
            if (!um_finite(constants[i])) return undefinedConstant(i);
            sum += constants[i] * constants[i];
          }
          return UM_add_con_constant(ctx, indexCon, std::sqrt(sum));
        }
        int rc = um_check_count(ctx, call, nnz, "nonzero elements");
        if (rc != UM_GO) return rc;
        if (nCoords < 1) {
          ulm_printf(ctx, "ERROR: The number of coordinates nCoords passed to %s() must be positive.\n", call.name);
          return um_fail(ctx, call, UM_RC_BAD_SIZE);
        }
        if (indexCon < 0 || indexCon >= ctx->m) {
          ulm_printf(ctx, "ERROR: Constraint index %d passed to %s() outside of range.\n", indexCon, call.name);
          ulm_printf(ctx, "       The index should be less than %d and non-negative.\n", ctx->m);
          return um_fail(ctx, call, UM_RC_BAD_CON_INDEX);
        }
        for (const auto& array : {std::pair<const void*, const char*>{indexCoords, "indexCoords"},
                                  {indexVars, "indexVars"},
                                  {coefs, "coefs"}}) {
          rc = um_check_null(ctx, call, array.first, array.second);
          if (rc != UM_GO) return rc;
        }
        // Further norms may join a constraint that already has one.
        const int32_t type = ctx->cTypes[indexCon];
        if (type != -1 && type != 1 && type != 3) {
          ulm_printf(ctx, "ERROR: Currently L2 norm structure may only be added to constraints\n");
          ulm_printf(ctx, "       with linear or constant structure.\n");
          return um_fail(ctx, call, UM_RC_BAD_CONSTRAINT);
        }
        return UM_GO;
      },
      [&]() -> int {
        // Everything is checked before the record exists, so a refused call
        // leaves no half-filled record behind.
        if (constants != nullptr)
          for (int32_t i = 0; i < nCoords; ++i)
            if (!um_finite(constants[i])) return undefinedConstant(i);
        for (int64_t k = 0; k < nnz; ++k) {
          const long long pos = static_cast<long long>(k);
          if (indexCoords[k] < 0 || indexCoords[k] >= nCoords) {
            ulm_printf(ctx, "ERROR: L2 norm matrix row/coordinate index %d in indexCoords[%lld] outside of range.\n",
                       indexCoords[k], pos);
            ulm_printf(ctx, "       The index should be less than %d and non-negative.\n", nCoords);
            return um_fail(ctx, call, UM_RC_BAD_CON_INDEX);
          }
          if (indexVars[k] < 0 || indexVars[k] >= ctx->n) {
            ulm_printf(ctx, "ERROR: L2 norm matrix column/variable index %d in indexVars[%lld] outside of range.\n",
                       indexVars[k], pos);
            ulm_printf(ctx, "       The index should be less than %d and non-negative.\n", ctx->n);
            return um_fail(ctx, call, UM_RC_BAD_VAR_INDEX);
          }
          if (!um_finite(coefs[k])) {
            ulm_printf(ctx, "ERROR: L2 norm matrix coefficient %lld corresponding to\n", pos);
            ulm_printf(ctx, "       coordinate index=%d, variable index=%d, is undefined.\n", indexCoords[k],
                       indexVars[k]);
            return um_fail(ctx, call, UM_RC_BAD_CONSTRAINT);
          }
        }
        UMMOD* mod = ctx->model;
        um_resize_latched(ctx, &mod->cones, static_cast<int64_t>(mod->numCones) + 1);
        UMCONIC* cone = UMCONICconstruct(ctx, mod, nCoords, nnz);
        mod->cones[mod->numCones++] = cone;
        if (constants != nullptr)
          for (int32_t i = 0; i < nCoords; ++i) cone->constants[i] = constants[i];
        for (int64_t k = 0; k < nnz; ++k) {
          cone->indexCoords[k] = indexCoords[k];
          cone->indexVars[k] = indexVars[k];
          cone->coefs[k] = coefs[k];
        }
        cone->nCoords = nCoords;
        cone->nnz = nnz;
        cone->indexCon = indexCon;
        ctx->cTypes[indexCon] = 3;
        return 0;
      });
}
