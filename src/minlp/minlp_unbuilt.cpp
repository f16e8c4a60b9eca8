// Loud stand-ins for the classic search's parts that are not built yet.
// Destructors and getters that only ever see null records accept them.
#include "minlp/minlp_unbuilt.h"

#include "core/fatal.h"
#include "minlp/minlp_record.h"

namespace {
[[noreturn]] void notBuilt(UM_context* ctx, const char* what) { ulm_unavailable(ctx, what); }
}  // namespace


int NODEdivingHeuristic(MinlpType* rec, MinlpNodeType*, double*, double*, double*, double*, double*, double*,
                        double*, double*, void*) {
  notBuilt(rec->context, "The diving heuristic");
}

MinlpHeuristicType* HEURconstruct(UM_context* ctx, int, FILE*, int, int, int, int, int, int, int, int) {
  notBuilt(ctx, "The root heuristics");
}
MinlpNodeType* HEURgetNode(MinlpHeuristicType*) { return nullptr; }
int HEURgetIterCount(const MinlpHeuristicType*) { return 0; }
int HEURnext(MinlpHeuristicType*, MinlpNodeType*, MinlpLinConsType*, double*, double*, double*, double*, double*,
             double*, double*, double*, void*, double*, double*, double*, double*) {
  return -2;
}
void HEURdestruct(MinlpHeuristicType*) {}

MinlpHQGType* HQGconstruct(UM_context* ctx, int, FILE*, MinlpType*, MinlpTreeType*, MinlpPseudoCostsType*,
                           MinlpLinConsType*, double*, double*) {
  notBuilt(ctx, "The hybrid Quesada-Grossman method (mip_method=2)");
}
int HQGsolve(MinlpHQGType*, double*, double*, int, double*, double*, double*, double*, double*, double*, void*) {
  return UM_RC_INTERNAL_ERROR;
}
void HQGdestruct(MinlpHQGType*) {}
