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

