/*
 * Creates up to two improvement tasks around a solution, each switched by its own bit of the
 * user's option, and leaves their registration to the caller.
 */
#include "mip/improvement_heuristics.h"

#include "mip/local_branching.h"
#include "mip/mutation.h"
#include "mip/solution.h"
#include "ulmora.h"

namespace ulmora {

std::vector<std::unique_ptr<UlmoraTask>> create_improvement_heuristic_tasks(
    const UlmoraTask& parent, const std::shared_ptr<treesearch::AbstractSolution>& solution) {
  std::vector<std::unique_ptr<UlmoraTask>> tasks;
  const UM_context* user = parent.get_global_data().get_context();
  if ((user->mip_heuristic_lns & 4) != 0) {
    // The cast is unchecked, so solution must be non-null and really be a Solution.
    const auto& s = static_cast<const Solution&>(*solution);
    tasks.push_back(std::make_unique<LocalBranchingTask>(parent, nullptr, 0, s.x));
  }
  if ((user->mip_heuristic_lns & 8) != 0) tasks.push_back(std::make_unique<MutationTask>(parent, solution));
  return tasks;
}

}  // namespace ulmora
