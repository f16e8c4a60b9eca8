// A branching decision: the bound changes that turn a father's problem into
// one child's problem.
#pragma once

#include "core/context.h"

namespace ulmora {

class AbstractBranchingDecision {
 public:
  virtual ~AbstractBranchingDecision() = default;
  // Applies the decision to a child context of the search.
  virtual void apply(UM_context* ctx) const = 0;
};

}  // namespace ulmora
