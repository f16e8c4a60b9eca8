/*
 * Copies run counters and mixed-integer results into a context, field by field, replacing those
 * the caller filled in.
 */
#include "core/run_totals.h"

namespace {

// A filled optional overwrites the field even when it holds 0, so 0 resets a counter and an empty
// optional leaves it alone. T must match on both sides, or the call does not compile.
template <class T>
void take(T& field, const std::optional<T>& value) {
  if (value) field = *value;
}

}  // namespace

void ulm_store_run_totals(UM_context* ctx, const UmRunTotals& totals) {
  UMRunStats& s = ctx->stats;
  take(s.numFCevals, totals.numFCevals);
  take(s.numGAevals, totals.numGAevals);
  take(s.numHevals, totals.numHevals);
  take(s.numHVevals, totals.numHVevals);
  take(s.numIters, totals.numIters);
  take(s.numMinorIters, totals.numMinorIters);
  take(s.numCGiters, totals.numCGiters);
  take(s.mipNumNodes, totals.mipNumNodes);
  take(s.mipNumSolves, totals.mipNumSolves);
  take(s.numLPSubproblems, totals.numLPSubproblems);
  take(s.numLPIters, totals.numLPIters);
}

void ulm_store_mip_totals(UM_context* ctx, const UmMipTotals& totals) {
  UMMipResult& r = ctx->mipResult;
  take(r.incumbentExists, totals.incumbentExists);
  take(r.absGap, totals.absGap);
  take(r.relGap, totals.relGap);
  take(r.incumbentObj, totals.incumbentObj);
  take(r.relaxationBnd, totals.relaxationBnd);
  take(r.lastNodeObj, totals.lastNodeObj);
}
