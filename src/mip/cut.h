// A linear row lower_bound <= sum values[k] * x[variable_indices[k]] <=
// upper_bound over the user's variables, tagged with its family. Immutable
// once built; shared as std::shared_ptr<const Cut>.
#pragma once

#include <cstdint>
#include <vector>

namespace ulmora {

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

// "Knapsack", "Clique", "Mixed-integer rounding", "Zero-half", "Gomory",
// "Lift-and-project", "Flow-cover", "Probing", "Lazy constraint", "User";
// empty for any other value.
const char* to_string(CutType type);

class Cut {
 public:
  CutType type = CutType::User;
  double lower_bound = -1.7976931348623157e308;  // most negative double: none
  double upper_bound = 1.7976931348623157e308;   // largest double: none
  std::vector<int> variable_indices;             // user's numbering, as delivered
  std::vector<double> values;                    // one per index
};

}  // namespace ulmora
