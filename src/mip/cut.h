// A linear cut over the variables of the user's problem, tagged with the
// family that produced it. Immutable once built; shared between tasks as
// std::shared_ptr<const Cut>.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"

namespace ulmora {

// Cut families; the values index the per-family statistics.
enum CutType : int32_t {
  Knapsack = 0,
  Clique = 1,
  MixedIntegerRounding = 2,
  ZeroHalf = 3,
  Gomory = 4,
  LiftAndProject = 5,
  FlowCover = 6,
  Probing = 7,
  LazyConstraint = 8,
  User = 9,
};
constexpr int kNumberOfCutTypes = 10;

// Display name of a family; empty for a value outside the enumeration.
std::string to_string(CutType type);

using ConstraintId = int64_t;

class Cut {
 public:
  // From parts; throws std::invalid_argument for sizes that differ or an
  // empty cut.
  Cut(CutType type, double lower_bound, double upper_bound, const std::vector<int>& variable_indices,
      const std::vector<double>& values);
  // Linear constraint constraint_id of a context whose Jacobian is loaded;
  // throws std::invalid_argument for a bad index, std::runtime_error when a
  // getter fails.
  Cut(UM_context* context, ConstraintId constraint_id, CutType type);

  // Violation at x (user numbering) in the row's own units; 0 inside.
  double compute_absolute_violation(const double* x) const;
  // Adds the cut to context as a new linear constraint; throws
  // std::runtime_error when a model call fails.
  void apply(UM_context* context) const;

  CutType type;                   // family
  double lower_bound;             // -DBL_MAX: none
  double upper_bound;             // DBL_MAX: none
  std::vector<int> variable_indices;  // user variable of each entry, as delivered
  std::vector<double> values;         // coefficient of each entry
};

}  // namespace ulmora
