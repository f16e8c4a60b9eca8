// The named parameter sets of the local-search runs started by the initial
// task: they differ only in their start points.
#pragma once

#include <vector>

#include "core/context.h"
#include "mip/local_search/problem.h"

namespace ulmora {

// "lb", "ub", "random1" and "random2", in this order; ctx is not read.
std::vector<LocalSearchParameters> get_local_search_parameters_all(UM_context* ctx);

}  // namespace ulmora
