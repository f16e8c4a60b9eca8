// The singleton-variable record and the complementarity slack reset.
#include "presolve/presolve_sing_var.h"

#include <algorithm>
#include <cfloat>

#include "core/alloc.h"
#include "core/option_values.h"
#include "presolve/presolve_shared.h"

PSVSingVar* PSVSingVarConstruct(UM_context* ctx, int32_t count) {
  void* p = nullptr;
  ulm_malloc_sized(ctx, &p, static_cast<uint64_t>(std::max(count, 1)), sizeof(PSVSingVar));
  return static_cast<PSVSingVar*>(p);
}

void PSVSingVarDestruct(UMPresolve* rec, PSVSingVar** store) {
  if (store == nullptr || *store == nullptr) return;
  const int32_t used = rec != nullptr ? rec->nSingVars : 0;
  for (int32_t r = 0; r < used; ++r) ulm_free_nnzint(&(*store)[r].jacPos);
  ulm_free_any(store);
}

int presolveResetMPECSingletonVar(UM_context* ctx, UMPresolve* rec, int apply, int shift, double margin, double* x) {
  const bool active = ctx->presolve != opt::presolve::No || (ctx->numCompCons > 0 && ctx->numLinearCons > 0);
  if (!active || rec == nullptr || rec->singVars == nullptr || apply != 1) return 0;
  if (ctx->mpecSlackVars == nullptr || ctx->xRemoved == nullptr || ctx->xRemovedKind == nullptr) return 0;
  const double range = ctx->bndrange;
  int count = 0;
  for (int32_t r = rec->nSingVars - 1; r >= 0; --r) {
    const PSVSingVar& s = rec->singVars[r];
    const int32_t v = s.varIndex;
    const int32_t k = s.conIndex;
    if (ctx->xRemoved[v] || ctx->xRemovedKind[v] != XREM_COMP_SINGLETON || ctx->mpecSlackVars[v] != 1) continue;
    if (s.jacCoef == 0.0) continue;
    // The other variable of these rows has coefficient 1; weighting each
    // term by its coefficient gives the same and stays right otherwise.
    double others = 0.0;
    for (nnzint p = ctx->appJacRowStarts[k]; p < ctx->appJacRowStarts[k + 1]; ++p) {
      const int32_t w = ctx->appJacRowVars[p];
      if (w != v) others += ctx->appJacRowVals[p] * x[w];
    }
    const double constant = ctx->cConstants != nullptr ? ctx->cConstants[k] : 0.0;
    double value = (ctx->cLoBnds[k] - constant - others) / s.jacCoef;
    if (value == x[v]) continue;
    if (shift == 1) {
      const double lo = ctx->xLoBnds[v];
      const double up = ctx->xUpBnds[v];
      const bool hasLo = lo > -range;
      const bool hasUp = up < range;
      if (hasLo && hasUp && up - lo <= margin) {
        value = 0.5 * (lo + up);
      } else {
        if (hasLo) value = std::max(value, lo + margin);
        if (hasUp) value = std::min(value, up - margin);
      }
    }
    x[v] = value;
    ++count;
  }
  return count;
}
