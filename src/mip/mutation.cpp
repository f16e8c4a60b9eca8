#include "mip/mutation.h"

#include "mip/improvement_heuristics.h"

namespace ulmora {

MutationTask::MutationTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractSolution> solution)
    : UlmoraTask(parent, nullptr, -2), solution(std::move(solution)) {}

void MutationTask::run() { end_unavailable_task(*this, "The mutation heuristic"); }

}  // namespace ulmora
