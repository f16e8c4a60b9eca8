// Reliability branching: candidates whose pseudo-costs hold samples in both
// directions are scored from them, the others by strong branching in tasks
// of their own.
#pragma once

#include <memory>
#include <vector>

#include "core/context.h"
#include "mip/branching.h"
#include "mip/node.h"
#include "mip/strong_branching.h"
#include "treesearch/abstract_task.h"

namespace ulmora {

class NodeTaskDynamicData;

// What reliability branching hands back to the node task.
struct BranchingReliabilityOutput {
  BranchingDecisions decisions;  // the node's children; empty while strong branching runs
  std::vector<std::unique_ptr<treesearch::AbstractTask>> tasks;  // new tasks, the strong-branching task last
};

// The candidates that stay, in decreasing fractionality, and for each
// whether strong branching evaluates it.
struct ReliabilityCandidates {
  std::vector<long> kept;
  std::vector<bool> marked;  // one per kept candidate
};

// The filters and the limit of reliability branching on the solved node
// context ctx: priority, inside the bounds, fractionality, binary, then at
// most mip_strong_candlim of user (counting reliable ones that come first)
// for strong branching. global and own are the pseudo-cost records of the
// start stamp and of the task, one per variable; with
// every_candidate_unreliable they are ignored. Throws std::logic_error when
// a step leaves nothing.
ReliabilityCandidates select_reliability_candidates(const UM_context* user, const UM_context* ctx,
                                                    const std::vector<VariablePseudoCostInformation>& global,
                                                    const std::vector<VariablePseudoCostInformation>& own,
                                                    bool every_candidate_unreliable);

// Estimated gains of branching at value from the summed pseudo-costs.
StrongBranchingEvaluationResult estimate_from_pseudo_costs(const VariablePseudoCostInformation& global,
                                                           const VariablePseudoCostInformation& own, double value);

// Branching of a node task on its solved context ctx. With
// every_candidate_unreliable (the strong rule) every kept candidate is
// evaluated by strong branching.
BranchingReliabilityOutput branching_reliability(NodeTaskDynamicData& data, UM_context* ctx,
                                                 bool every_candidate_unreliable = false);

}  // namespace ulmora
