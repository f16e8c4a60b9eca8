// Readers of the presolve record for the model API.
#include "api/presolve_access.h"

#include <algorithm>

#include "presolve/presolve_record.h"

int presolveReductionCounts(const void* rec, int64_t counts[UM_PRESOLVE_NUM_COUNTERS]) {
  if (rec == nullptr) return UM_RC_NULL_POINTER;
  const auto* p = static_cast<const UMPresolve*>(rec);
  const UM_context* ctx = p->stack != nullptr ? p->stack->ctx : nullptr;
  // The pass loop leaves its index one past the last pass when it runs them
  // all, and on the last pass when it stops early.
  int64_t passes = p->passIndex + 1;
  if (ctx != nullptr) passes = std::min<int64_t>(passes, std::max(ctx->presolve_passes, 0));
  counts[0] = passes;
  counts[1] = p->nFixedVars;
  counts[2] = p->nSingCons;
  counts[3] = p->nForcingCons;
  counts[4] = p->nDoubletons;
  counts[5] = p->nSingVars;
  counts[6] = p->nVarBndStrengthenings;
  counts[7] = p->nCoefStrengthenings;
  counts[8] = p->nRedundantCons;
  counts[9] = p->nImpliedComps;
  counts[10] = p->nSimpleSubsts;
  return 0;
}

int presolveRecordedError(const void* rec, int* component, int* index, int* error, double* viol) {
  if (rec == nullptr) return UM_RC_NULL_POINTER;
  const auto* p = static_cast<const UMPresolve*>(rec);
  *component = p->deducedKind;
  *index = p->deducedIndex;
  *error = p->deducedCode;
  *viol = p->deducedViolation;
  return 0;
}
