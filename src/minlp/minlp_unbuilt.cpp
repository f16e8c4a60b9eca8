// Loud stand-ins for the classic search's parts that are not built yet.
// Destructors and getters that only ever see null records accept them.
#include "minlp/minlp_unbuilt.h"

#include "core/fatal.h"
#include "minlp/minlp_record.h"

namespace {
[[noreturn]] void notBuilt(UM_context* ctx, const char* what) { ulm_unavailable(ctx, what); }
}  // namespace

// The arrays serve only the lifting of knapsack covers in the tree.
void initExtraArraysLiftedCuts(UM_context* ctx) {
  if (ctx->mip_knapsack == opt::mip_knapsack::Tree) notBuilt(ctx, "Lifted knapsack covers in the tree");
}

int NODEdivingHeuristic(MinlpType* rec, MinlpNodeType*, double*, double*, double*, double*, double*, double*,
                        double*, double*, void*) {
  notBuilt(rec->context, "The diving heuristic");
}

MinlpMISQPType* MISQPconstruct(UM_context* ctx, int, FILE*, MinlpType*, double*, double*) {
  notBuilt(ctx, "The mixed-integer SQP method (mip_method=3)");
}
int MISQPsolve(MinlpMISQPType*, double*, double*, int, double*, double*, double*, double*, double*, double*, void*) {
  return UM_RC_INTERNAL_ERROR;
}
void MISQPdestruct(MinlpMISQPType*) {}

MinlpModelType* MODELconstruct(UM_context* ctx) {
  notBuilt(ctx, "The modified model of the integer-variable strategy (mip_intvar_strategy)");
}
int MODELinit(MinlpModelType*) { return UM_RC_INTERNAL_ERROR; }
int MODELsolve(MinlpModelType*, double*, double*, double*, void*) { return UM_RC_INTERNAL_ERROR; }
void MODELfree(MinlpModelType*) {}
void MODELdestruct(MinlpModelType*) {}
