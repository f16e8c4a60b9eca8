// GUB branching: splits the free variables of one "exactly one of these
// binaries" row into two halves, one child fixing each half at zero.
#pragma once

#include "core/context.h"
#include "minlp/minlp_gub.h"
#include "mip/branching.h"

namespace ulmora {

// Two BranchingDecisionGub decisions on the best eligible equality row of
// gub at ctx's relaxation point (at least 2 fractional and 4 free
// variables), or none; a null gub has no rows.
BranchingDecisions branching_gub(UM_context* ctx, MinlpGubType* gub);

}  // namespace ulmora
