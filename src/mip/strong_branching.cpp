#include "mip/strong_branching.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/objective_sense.h"
#include "mip/build_context.h"
#include "mip/node.h"
#include "mip/node_basis.h"
#include "mip/solution.h"
#include "mip/utils.h"
#include "ulmora.h"

namespace ulmora {

namespace {

void free_child(UcPtr& child) {
  UM_context* raw = child.release();
  if (raw != nullptr && UM_free(&raw) != 0) throw std::runtime_error("Failed in UM_free");
}

struct ChildResult {
  bool solved = false;      // the solve ran to a verdict (its code is not a limit or an error)
  bool infeasible = false;  // solved, and no feasible point
  double objective = 0.0;
  bool has_solution = false;  // the point is integral and feasible
  double solution_objective = 0.0;
};

// One child of the candidate: its bound changed by set_bound, solved from
// point until the user's lazy constraints accept the result.
ChildResult solve_child(UlmoraTask::DynamicData& data, const double* point, long variable, const NodeBasis* basis,
                        int (*set_bound)(UM_context*, int, double), double bound, const char* failure) {
  UM_context* user = data.machine().get_context();
  UcPtr child;
  int rc = 0;
  bool repeat = true;
  while (repeat) {
    // The rebuilt child carries the lazy cuts found so far.
    RowOrigins rows;
    BuildContextOptionalParameters parameters;
    if (basis != nullptr) parameters.row_origins = &rows;
    UcPtr next = build_context(data, parameters);
    free_child(child);
    child = std::move(next);
    set_variables_type_continuous(child.get());
    // The node's own basis is one bound change away; the saved root's
    // basis, which the copy carries, is many pivots away deep in the tree.
    if (basis != nullptr && user->pclass.isLP != 0 && child->warmStart == 2) apply_basis(*basis, rows, child.get());
    if (set_bound(child.get(), static_cast<int>(variable), bound) != 0) throw std::runtime_error(failure);
    child->xInitIsDefault = 0;
    if (rethrow_out_of_memory(UM_set_var_primal_init_values_all(child.get(), point)) != 0) {
      throw std::runtime_error("Failed in strong branching (UM_set_var_primal_init_values_all)");
    }
    rc = rethrow_out_of_memory(UM_solve(child.get()));
    data.update_from(child.get());
    repeat = !check_lazy_constraints(user, child.get(), rc, data);
  }
  ChildResult result;
  // As for a node's relaxation, only a solve that ran to its end proves a
  // child infeasible; limits and errors leave the question open.
  const bool feasible = is_feasible(rc);
  result.solved = is_proved(child.get(), rc);
  result.infeasible = result.solved && !feasible;
  if (feasible) {
    result.objective = child->obj;
    set_variables_type_orig(child.get());
    bool integral = true;
    for (long i = 0; i < child->n && integral; ++i) {
      if (is_binary_or_integer(user, i) && !is_integral(child.get(), i)) integral = false;
    }
    if (integral) {
      // The child's verdict is no verdict on the user's model: only a point
      // the user's model accepts may reach the pool.
      auto solution = std::make_shared<Solution>(data.machine(), child.get(), "SB");
      if (solution->feasible) {
        if (std::isfinite(solution->objective)) {
          result.has_solution = true;
          result.solution_objective = solution->objective;
        }
        data.solutions.push_back(std::move(solution));
      }
    }
  }
  free_child(child);
  return result;
}

}  // namespace

StrongBranchingEvaluationResult strong_branching(UlmoraTask::DynamicData& data, const double* point, long variable,
                                                 const NodeBasis* basis) {
  const double node_objective = data.task->get_node()->value;
  const double v = point[variable];
  StrongBranchingEvaluationResult r;
  const ChildResult down = solve_child(data, point, variable, basis, UM_set_var_upbnd, std::floor(v),
                                       "Failed in strong branching (UM_set_var_upbnd)");
  const ChildResult up = solve_child(data, point, variable, basis, UM_set_var_lobnd, std::ceil(v),
                                     "Failed in strong branching (UM_set_var_lobnd)");
  const bool maximise = maximising(data.machine().get_context());
  for (const ChildResult* c : {&down, &up}) {
    if (!c->has_solution) continue;
    const double value = c->solution_objective;
    if (!r.has_solution || (maximise ? value > r.solution_objective : value < r.solution_objective)) {
      r.solution_objective = value;
    }
    r.has_solution = true;
  }
  // A side that was not solved to the end gives no evidence: no fixing, no
  // closing and no pseudo-cost sample, so the whole result counts as an
  // estimate with no change on that side.
  r.evaluated = down.solved && up.solved;
  r.down_infeasible = r.evaluated && down.infeasible;
  r.up_infeasible = r.evaluated && up.infeasible;
  if (down.solved && !down.infeasible) {
    r.down_objective = down.objective;
    r.down_gain = down.objective - node_objective;
  }
  if (up.solved && !up.infeasible) {
    r.up_objective = up.objective;
    r.up_gain = up.objective - node_objective;
  }
  return r;
}

double compute_score(MachineGlobalData& machine, double down_gain, double up_gain) {
  const double lo = std::min(down_gain, up_gain);
  const double hi = std::max(down_gain, up_gain);
  if (maximising(machine.get_context())) return 0.9 * hi + 0.1 * lo;
  return 0.9 * lo + 0.1 * hi;
}

BranchingDecisions on_demand_strong_branching(UlmoraTask::DynamicData& data, const double* lower, const double* upper,
                                              const double* point, const std::vector<long>& candidates,
                                              StrongBranchingEvaluationResult* results) {
  if (candidates.empty()) throw std::logic_error("No candidates given to reliability branching.");
  BranchingDecisions out;
  for (long k : candidates) {
    const StrongBranchingEvaluationResult& r = results[k];
    if (r.evaluated && r.down_infeasible && r.up_infeasible) return out;
  }

  auto fixings = std::make_unique<BranchingDecisionVariables>();
  for (long k : candidates) {
    const StrongBranchingEvaluationResult& r = results[k];
    if (!r.evaluated) continue;
    if (r.down_infeasible) fixings->decisions.emplace_back(k, point[k], std::ceil(point[k]), upper[k]);
    if (r.up_infeasible) fixings->decisions.emplace_back(k, point[k], lower[k], std::floor(point[k]));
  }
  if (!fixings->decisions.empty()) {
    out.push_back(std::move(fixings));
    return out;
  }

  if (candidates.size() == 1) {
    const long k = candidates.front();
    const double v = point[k];
    // A value outside the bounds (every candidate was) splits off the
    // nearest bound; [ceil(v), upper] would repeat the node's own domain.
    if (v < lower[k] || v > upper[k]) return branch_variable_domain(k, lower[k], upper[k], v);
    if (std::floor(v) >= lower[k]) {
      out.push_back(std::make_unique<BranchingDecisionVariable>(k, v, lower[k], std::floor(v)));
    }
    if (std::ceil(v) <= upper[k]) {
      out.push_back(std::make_unique<BranchingDecisionVariable>(k, v, std::ceil(v), upper[k]));
    }
    return out;
  }

  MachineGlobalData& machine = data.machine();
  const bool maximise = maximising(machine.get_context());
  long best = -1;
  double best_score = 0.0;
  for (long k : candidates) {
    const double score = compute_score(machine, results[k].down_gain, results[k].up_gain);
    if (best < 0 || (maximise ? score < best_score : score > best_score)) {
      best = k;
      best_score = score;
    }
  }
  if (best < 0) throw std::logic_error("No variable found to branch on in reliability branching.");
  return branch_variable_domain(best, lower[best], upper[best], point[best]);
}

}  // namespace ulmora
