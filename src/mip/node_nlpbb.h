// Node of the nonlinear branch and bound of the parallel search, and the
// pseudo-cost record of one variable.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/context.h"
#include "mip/branching_decision.h"
#include "treesearch/abstract_node.h"

namespace ulmora {

class Cut;

struct VariablePseudoCostInformation {
  int32_t down_count = 0;  // down samples
  int32_t up_count = 0;    // up samples
  double down_sum = 0.0;   // sum of the down samples
  double up_sum = 0.0;     // sum of the up samples
};

class NodeNLPBB : public treesearch::AbstractNode {
 public:
  NodeNLPBB() = default;
  ~NodeNLPBB() override;

  std::unique_ptr<AbstractBranchingDecision> decision;  // makes the father's problem this one; empty at a root
  double bound = 0.0;                                   // objective bound, propagated upwards
  double value = 0.0;                                   // value of the last relaxation solve
  std::vector<double> children_bounds;                  // one per child, in creation order
  std::vector<std::vector<std::shared_ptr<const Cut>>> cuts;  // one list per cutting-plane round
  std::vector<std::pair<long, double>> reduced_cost_fixings;  // (variable, value): both bounds
  UM_context* saved_context = nullptr;  // solved root relaxation, owned; null elsewhere
};

}  // namespace ulmora
