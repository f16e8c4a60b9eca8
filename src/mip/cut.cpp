#include "mip/cut.h"

namespace ulmora {

const char* to_string(CutType type) {
  switch (type) {
    case Knapsack: return "Knapsack";
    case Clique: return "Clique";
    case MixedIntegerRounding: return "Mixed-integer rounding";
    case ZeroHalf: return "Zero-half";
    case Gomory: return "Gomory";
    case LiftAndProject: return "Lift-and-project";
    case FlowCover: return "Flow-cover";
    case Probing: return "Probing";
    case LazyConstraint: return "Lazy constraint";
    case User: return "User";
  }
  return "";
}

}  // namespace ulmora
