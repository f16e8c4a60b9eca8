// Coefficient-strengthening store.
#include "presolve/presolve_streng_var_coef.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/print.h"
#include "model/linear_structure.h"
#include "model/model_store.h"
#include "ulmora.h"

// Manages the store of linear coefficients that presolve lowered and carries those changes over to
// constraint values. The capacity computed here is meant for the constructor, and
// presolveApplyCoefStrengthenings later replays the used records on a presolved point.
int64_t presolveCoefStrengtheningCapacity(const UM_context* ctx) {
  const int64_t nnz = static_cast<int64_t>(ctx->app_nnzJ);
  const UMMOD* mod = ctx->model;
  if (mod == nullptr || mod->lin == nullptr) return nnz;
  return std::min<int64_t>(mod->lin->conNnz, nnz);
}

PSVStrengthenVarCoeff* PSVstrengthenVarCoeffConstruct(UM_context* ctx, int64_t count) {
  if (count > std::numeric_limits<int32_t>::max()) {
    ulm_printf(ctx, "ERROR: Too many linear terms for the coefficient-strengthening store (%lld).\n",
               static_cast<long long>(count));
    ulm_raise_fatal(ctx, UM_RC_BAD_JACOBIAN);
  }
  void* p = nullptr;
  ulm_malloc_sized(ctx, &p, static_cast<uint64_t>(std::max<int64_t>(count, 0)), sizeof(PSVStrengthenVarCoeff));
  return static_cast<PSVStrengthenVarCoeff*>(p);
}

void PSVStrengthenVarCoeffDestruct(UMPresolve* /*presolve*/, PSVStrengthenVarCoeff** store) {
  if (store == nullptr || *store == nullptr) return;
  ulm_free_any(store);
}

void presolveApplyCoefStrengthenings(UM_context* ctx, const UMPresolve* presolve, const double* xPre, double* cPre) {
  if (presolve == nullptr || presolve->coefStrengthenings == nullptr) return;
  for (int32_t k = 0; k < presolve->nCoefStrengthenings; ++k) {
    const PSVStrengthenVarCoeff& r = presolve->coefStrengthenings[k];
    // A removed constraint, or one without a presolved row, has no slot in cPre to correct.
    if (ctx->cRemoved[r.conIndex]) continue;
    const int32_t row = ctx->cAppToPre[r.conIndex];
    if (row < 0) continue;
    const int32_t col = ctx->xAppToPre[r.varIndex];
    // A variable that left the presolved problem has no entry in xPre; its presolve lower bound
    // stands in as its value.
    const double x = col >= 0 ? xPre[col] : ctx->xLoBndsPresolve[r.varIndex];
    // Example: a coefficient lowered from 5 to 3 has coefChange 2, so at x = 4 the row value drops
    // by 8.
    cPre[row] -= r.coefChange * x;
  }
}
