#include "mip/local_branching.h"

#include "mip/improvement_heuristics.h"

namespace ulmora {

LocalBranchingTask::LocalBranchingTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node,
                                       int64_t cutting_plane_round, std::vector<double> point)
    : UlmoraTask(parent, std::move(node), cutting_plane_round), point(std::move(point)) {}

void LocalBranchingTask::run() { end_unavailable_task(*this, "The local branching heuristic"); }

}  // namespace ulmora
