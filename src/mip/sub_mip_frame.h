// What the heuristic tasks that search a neighbourhood on a child context
// share: priority, JSON description, cutoff and the end of a run.
#pragma once

#include <string>
#include <vector>

#include "core/context.h"
#include "mip/ulmora_task.h"
#include "treesearch/abstract_task.h"

namespace ulmora {

// {restart id, -1}: heuristic tasks come after the node tasks of their tree.
std::vector<double> sub_mip_priority(const UlmoraTask& task);

// {"ROOT_ID": r, "RESTART_ID": s, "SOLUTION_VALUE": "v", "TYPE": "HEURISTIC", "NAME": "name"}
std::string heuristic_extra_info(const UlmoraTask& task, const treesearch::TaskDynamicData& data,
                                 const std::string& name);

}  // namespace ulmora
