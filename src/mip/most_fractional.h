// Variable branching with a comparison handed in by the caller, and the
// most-fractional comparison.
#pragma once

#include "core/context.h"
#include "mip/branching.h"

namespace ulmora {

// The two children of the best non-integral integer or binary variable of
// ctx (a solved node context) under strictly_better, the up branch first;
// ties keep the lower index. Throws std::logic_error when no variable is
// fractional.
BranchingDecisions branching_variable(UM_context* ctx, bool (*strictly_better)(UM_context*, long candidate,
                                                                                 long incumbent));

// Variable i beats j: higher branching priority, then inside its bounds,
// then binary, then strictly more fractional.
bool branching_most_fractional_strictly_better(UM_context* ctx, long i, long j);

}  // namespace ulmora
