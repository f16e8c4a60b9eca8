// Strong branching: the two child relaxations of one candidate solved, and
// the choice of a node's branching decisions from measured or estimated
// objective changes of its candidates.
#pragma once

#include <vector>

#include "mip/branching.h"
#include "mip/machine_global_data.h"
#include "mip/node_basis.h"
#include "mip/ulmora_task.h"

namespace ulmora {

// Objective changes of the two children of one variable; the objectives and
// gains of an infeasible child are never read.
struct StrongBranchingEvaluationResult {
  bool evaluated = false;        // both children solved; false: gains are pseudo-cost estimates
  double down_objective = 0.0;   // objective of the solved down child
  double down_gain = 0.0;        // down objective minus the node's objective, or its estimate
  bool down_infeasible = false;  // the down child has no feasible point
  double up_objective = 0.0;
  double up_gain = 0.0;
  bool up_infeasible = false;
  bool has_solution = false;      // a child's point was integral and feasible
  double solution_objective = 0.0;  // the better objective of such children
};

// Solves the down child (upper bound floor(point[variable])) and the up child
// (lower bound ceil(point[variable])) of data's node, starting from point.
// Integral child points become "SB" solutions of data; the sub-solves'
// statistics go into data. A child stopped by a limit, an error or the end
// of the search proves nothing: the result is then not evaluated, with no
// infeasible side and a gain of 0 for each side not solved to the end.
// An LP child starts from basis, the node's final one, when given.
// Failing calls throw std::runtime_error.
StrongBranchingEvaluationResult strong_branching(UlmoraTask::DynamicData& data, const double* point, long variable,
                                                 const NodeBasis* basis = nullptr);

// 0.9 min + 0.1 max of the gains when minimising (larger is better), 0.9 max
// + 0.1 min when maximising (smaller is better).
double compute_score(MachineGlobalData& machine, double down_gain, double up_gain);

// The node's decisions: none when a candidate is infeasible both ways; one
// child holding every fixing implied by one-sided infeasibility; the down
// then up child of a single candidate; else the best-scored candidate's two
// children, up first. candidates come most fractional first; results,
// lower, upper and point are indexed by variable.
BranchingDecisions on_demand_strong_branching(UlmoraTask::DynamicData& data, const double* lower, const double* upper,
                                              const double* point, const std::vector<long>& candidates,
                                              StrongBranchingEvaluationResult* results);

}  // namespace ulmora
