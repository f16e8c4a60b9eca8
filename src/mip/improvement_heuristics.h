// Improvement heuristics started around a new solution.
#pragma once

#include <memory>
#include <vector>

#include "mip/ulmora_task.h"
#include "treesearch/solution_pool.h"

namespace ulmora {

// The local-branching task (bit 4 of mip_heuristic_lns) and the mutation
// task (bit 8) around solution (a Solution), in that order; the caller
// registers them as its children.
std::vector<std::unique_ptr<UlmoraTask>> create_improvement_heuristic_tasks(
    const UlmoraTask& parent, const std::shared_ptr<treesearch::AbstractSolution>& solution);

}  // namespace ulmora
