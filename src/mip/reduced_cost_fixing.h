// Reduced-cost fixing of a linear model's node: integer variables at a bound
// whose reduced cost proves that leaving the bound cannot beat the cutoff.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/context.h"

namespace ulmora {

// rc = objective gradient + J^T lambda at ctx's solution, one per variable
// (the library's multipliers make rc >= 0 at a lower bound when
// minimising). The gradient itself goes to *gradient when given.
std::vector<double> compute_reduced_costs(UM_context* ctx, std::vector<double>* gradient = nullptr);

// Appends to *fixings the (variable, bound) pairs that rc proves against
// cutoff, reading ctx's point, bounds, objective, goal and types. A reduced
// cost beyond max(1e-6, 1e-6 |f|) whose sign contradicts its bound, or on
// any variable off its bounds, means multipliers that are no dual solution
// of ctx's LP: nothing is appended and the contradiction's text
// ("reduced_costs- ...") is returned; otherwise "".
std::string find_reduced_cost_fixings(const UM_context* ctx, const double* gradient, const double* rc, double cutoff,
                                      std::vector<std::pair<long, double>>* fixings);

}  // namespace ulmora
