/*
 * Tries to turn the user's start point into a solution and starts further heuristics from the
 * outcome. A child problem with its integers fixed at rounded values is solved for the remaining
 * variables. A feasible result is recorded and, if it beats the pool's best, spawns improvement
 * tasks; a failed solve falls back on the feasibility pump and local branching, as far as the
 * options allow.
 */
#include "mip/repair_task.h"

#include <cstdio>
#include <memory>

#include "core/option_values.h"
#include "mip/build_context.h"
#include "mip/heuristic_schedule.h"
#include "mip/improvement_heuristics.h"
#include "mip/local_branching.h"
#include "mip/rounding.h"
#include "mip/solution.h"
#include "mip/utils.h"
#include "ulmora.h"

namespace ulmora {

// The task belongs to no node, hence the null node and the index -1.
RepairTask::RepairTask(const UlmoraTask& parent, const double* point)
    : UlmoraTask(parent, nullptr, -1),
      point_to_repair(point, point + parent.get_global_data().get_context()->n) {}

std::vector<double> RepairTask::get_priority() const {
  return {static_cast<double>(get_task_info().restart_id), -1.0};
}

std::string RepairTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  char value[64];
  std::snprintf(value, sizeof(value), "%f", static_cast<const DynamicData&>(data).get_best_solution_value());
  return std::string("{\"SOLUTION_VALUE\": \"") + value + "\", \"TYPE\": \"HEURISTIC\", \"NAME\": \"REPAIR\"}";
}

void RepairTask::run() {
  auto& d = static_cast<DynamicData&>(machine.get_task_dynamic_data(*this));
  UM_context* user = get_global_data().get_context();
  UcPtr child;
  const int rc = solve_child_with_lazy_rows(user, d, child, [&](UM_context* c) {
    // The child's bounds and types govern the rounding.
    const std::vector<double> rounded = round_point_fractional(c, point_to_repair.data());
    // The types may be made continuous only after the rounding: round_point_fractional copies
    // continuous entries unchanged, so the reverse order would round nothing.
    fix_binary_and_integer_variable_bounds(c, rounded.data());
    set_variables_type_continuous(c);
  });
  if (is_feasible(rc)) {
    auto s = std::make_shared<Solution>(get_global_data(), child.get(), "IRRD");
    // A solved child whose Solution is not feasible is dropped without a fallback, because the
    // else below depends on rc alone.
    if (s->feasible) {
      d.solutions.push_back(s);
      const std::shared_ptr<treesearch::AbstractSolution> best = d.start_data().solution_pool->get_best_solution();
      if (!best || *s < *best) {
        for (auto& task : create_improvement_heuristic_tasks(*this, s)) add_task(std::move(task));
      }
    }
  } else {
    if (user->mip_heuristic_feaspump == opt::mip_heuristic_feaspump::On) {
      add_task(make_feasibility_pump_task(*this, nullptr, 0, point_to_repair.data()));
    }
    // The option is a bit mask and 4 is the bit for local branching: 5 and 6 switch it on, 3 does
    // not.
    if ((user->mip_heuristic_lns & 4) != 0) {
      add_task(std::make_unique<LocalBranchingTask>(*this, nullptr, 0, point_to_repair));
    }
  }
  finish_heuristic_task(*this, d, MachineGlobalData::NumberOfHeuristics);
  free_child(child);
}

}  // namespace ulmora
