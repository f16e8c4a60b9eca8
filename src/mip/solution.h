// A point of the user's problem found by the mixed-integer search, with its
// values, errors and feasibility verdict.
#pragma once

#include <string>
#include <vector>

#include "core/context.h"
#include "mip/machine_global_data.h"
#include "treesearch/solution_pool.h"

namespace ulmora {

class Solution : public treesearch::AbstractSolution {
 public:
  // From given values: n values of x, m of c.
  Solution(MachineGlobalData& data, const double* x, const double* c, double objective, double feasibility_error,
           double optimality_error, const std::string& name);
  // The point of the last solve of ctx (a child of the user's context),
  // evaluated on the user's model; a point the model cannot be evaluated at
  // is not feasible. Throws std::runtime_error when a result getter fails.
  Solution(MachineGlobalData& data, UM_context* ctx, const std::string& name);
  // From a bare point, evaluated on the user's context.
  Solution(MachineGlobalData& data, const double* x, const std::string& name);
  ~Solution() override = default;

  // Better first: objective by the goal, then the point lexicographically. A
  // solution whose objective is not finite comes after every finite one, and
  // NaN entries of the point after every number, so that pools keep a
  // strict weak order.
  bool operator<(const treesearch::AbstractSolution& other) const override;
  // Writes the incumbent into ctx; with as_final also the final results.
  void store(UM_context* ctx, bool as_final) const;
  void compute_feasibility();
  // Objective, row values and feasibility error of the user's model at x
  // (its first n values); the evaluation's return code.
  int evaluate();

  MachineGlobalData& global_data;  // the search; its context is the user's
  std::vector<double> x;           // the point, n values
  std::vector<double> c;           // constraint values, m values
  double objective = 0.0;
  double feasibility_error = 0.0;  // absolute
  double optimality_error = 0.0;   // absolute; 0 for a bare point
  bool feasible = false;
  std::string name;  // origin, e.g. "INIT"
};

}  // namespace ulmora
