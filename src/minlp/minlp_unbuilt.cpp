// Loud stand-ins for the classic search's parts that are not built yet.
// Destructors and getters that only ever see null records accept them.
#include "minlp/minlp_unbuilt.h"

#include "core/fatal.h"
#include "minlp/minlp_record.h"

namespace {
[[noreturn]] void notBuilt(UM_context* ctx, const char* what) { ulm_unavailable(ctx, what); }
}  // namespace

MinlpGubType* GUBconstruct(UM_context* ctx) { notBuilt(ctx, "GUB detection"); }
int GUBgetNumberGubs(const MinlpGubType*) { return 0; }
void GUBdump(FILE*, const MinlpGubType*, const char*) {}
void GUBdestruct(MinlpGubType*) {}

void initExtraArraysLiftedCuts(UM_context* ctx) { notBuilt(ctx, "Lifted cuts"); }
void minlpRootCutsIntoPool(UM_context* ctx, MinlpLinConsType*, MinlpCutPoolType*) {
  notBuilt(ctx, "The root node's cut pool");
}

MinlpTreeType* TREEconstruct(UM_context* ctx, int, int, FILE*, int, int, int, int, int) {
  notBuilt(ctx, "The branch-and-bound node store");
}
MinlpNodeType* TREEgetRootNode(const MinlpTreeType*) { return nullptr; }
void TREEstoreNodeUC(MinlpTreeType*, MinlpNodeType*) {}
void TREEaddToActiveList(MinlpTreeType*, MinlpNodeType*) {}
void TREEdump(FILE*, const MinlpTreeType*, const char*) {}
void TREEdestruct(MinlpTreeType*, int) {}

MinlpCutPoolType* NODEgetGenCutPool(const MinlpNodeType*) { return nullptr; }
UM_context* NODEgetUConly(const MinlpNodeType*) { return nullptr; }
int NODEinitAppFixedInt(UM_context* ctx, MinlpLinConsType*, const double*, const double*, MinlpNodeType*,
                        const int32_t*, int) {
  notBuilt(ctx, "The fixed-integer node subproblem");
}
int NODEinitAppRelaxation(UM_context* ctx, MinlpLinConsType*, const double*, const double*, MinlpNodeType*, int) {
  notBuilt(ctx, "The node relaxation");
}
int NODEsolveRelaxation(UM_context* ctx, MinlpNodeType*, double*, double*, int, double*, double*, double*, double*,
                        double*, double*, void*, int*, float*) {
  notBuilt(ctx, "The node solve");
}
void NODEfreeUC(MinlpNodeType*) {}
void NODEsetRelaxationSol(const double*, MinlpNodeType*, double) {}
int NODEgetRelaxationSol(const MinlpNodeType*, double*) { return 0; }
void NODEsetRelaxationBound(MinlpNodeType*, double) {}
double NODEgetRelaxationBound(const MinlpNodeType*) { return 0.0; }
void NODEsetWarmStarted(MinlpNodeType*, int) {}
void NODEsetNumCheckAppCuts(MinlpNodeType*, int) {}
void NODEsetNumGenCuts(MinlpNodeType*, int) {}
void NODEsetNumLocalCuts(MinlpNodeType*, int) {}
void NODEprintUlmoraResults(FILE*, const MinlpNodeType*) {}
int NODEcallback(UM_context* ctx, MinlpNodeType*) { notBuilt(ctx, "The MIP node callback"); }
int NODEdivingHeuristic(MinlpType* rec, MinlpNodeType*, double*, double*, double*, double*, double*, double*,
                        double*, double*, void*) {
  notBuilt(rec->context, "The diving heuristic");
}

MinlpPseudoCostsType* PseudoCostsConstruct(UM_context* ctx) { notBuilt(ctx, "Pseudo-costs"); }
void PseudoCostsInit(MinlpPseudoCostsType*, UM_context* ctx, const double*) { notBuilt(ctx, "Pseudo-costs"); }
void PseudoCostsDestruct(MinlpPseudoCostsType*) {}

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

MinlpBBType* BBconstruct(UM_context* ctx, int, FILE*, MinlpType*, MinlpTreeType*, MinlpPseudoCostsType*,
                         MinlpLinConsType*, double*, double*) {
  notBuilt(ctx, "The classic branch and bound (mip_method=4)");
}
int BBsolve(MinlpBBType*, double*, double*, int, double*, double*, double*, double*, double*, double*, void*) {
  return UM_RC_INTERNAL_ERROR;
}
void BBdestruct(MinlpBBType*) {}
MinlpHQGType* HQGconstruct(UM_context* ctx, int, FILE*, MinlpType*, MinlpTreeType*, MinlpPseudoCostsType*,
                           MinlpLinConsType*, double*, double*) {
  notBuilt(ctx, "The hybrid Quesada-Grossman method (mip_method=2)");
}
int HQGsolve(MinlpHQGType*, double*, double*, int, double*, double*, double*, double*, double*, double*, void*) {
  return UM_RC_INTERNAL_ERROR;
}
void HQGdestruct(MinlpHQGType*) {}
