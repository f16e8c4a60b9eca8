// Branching decisions: what turns a parent node's problem into a child's.
// A branching rule returns one owned decision per child, in creation order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/context.h"

namespace ulmora {

class AbstractBranchingDecision {
 public:
  virtual ~AbstractBranchingDecision() = default;
  // Changes the bounds of ctx; every failure throws.
  virtual void apply(UM_context* ctx) = 0;
  // Text form, part of the node's string id.
  virtual std::string to_string() = 0;

  double priority = 0.0;  // preference among the siblings; smaller first
};

using BranchingDecisions = std::vector<std::unique_ptr<AbstractBranchingDecision>>;

// New domain [lower_bound, upper_bound] of one variable.
class BranchingDecisionVariable : public AbstractBranchingDecision {
 public:
  BranchingDecisionVariable() = default;
  BranchingDecisionVariable(long variable_index, double value, double lower_bound, double upper_bound,
                            double priority = 0.0);
  // Refuses a non-integral bound, a loosening or a decision that changes
  // nothing (std::logic_error), a bad index (std::out_of_range) or a failing
  // setter (std::runtime_error); then sets both bounds.
  void apply(UM_context* ctx) override;
  // "(index,lower,upper)".
  std::string to_string() override;

  long variable_index = 0;  // variable of the problem as given
  double value = 0.0;       // its value in the parent's relaxation
  double lower_bound = 0.0;  // child's lower bound
  double upper_bound = 0.0;  // child's upper bound
};

// Several single-variable decisions applied as one child.
class BranchingDecisionVariables : public AbstractBranchingDecision {
 public:
  // Applies the elements in order; the first failure stops and propagates.
  void apply(UM_context* ctx) override;
  // "(" the elements' forms ")".
  std::string to_string() override;

  std::vector<BranchingDecisionVariable> decisions;  // held by value
};

// Fixes at zero the binaries of one side of a GUB row.
class BranchingDecisionGub : public AbstractBranchingDecision {
 public:
  void apply(UM_context* ctx) override;
  // Always "()".
  std::string to_string() override;

  std::vector<long> variables;  // indices whose upper bounds become 0
};

// The two children of branching on variable i at value: the up branch first
// in the ordinary case; a value outside [lower, upper] splits off the
// nearest bound.
BranchingDecisions branch_variable_domain(long variable_index, double lower, double upper, double value);
// The same with the bounds and the value read from ctx.
BranchingDecisions branch_variable_domain(UM_context* ctx, long variable_index);

}  // namespace ulmora
