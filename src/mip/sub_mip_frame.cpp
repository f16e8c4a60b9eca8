#include "mip/sub_mip_frame.h"

#include <cstdio>
#include <stdexcept>

#include "mip/build_context.h"
#include "mip/utils.h"
#include "ulmora.h"

namespace ulmora {

std::vector<double> sub_mip_priority(const UlmoraTask& task) {
  return {static_cast<double>(task.get_task_info().restart_id), -1.0};
}

void apply_sub_mip_cutoff(UM_context* child, const Solution* best, const char* message,
                          int (*set_double_param)(UM_context*, int, double)) {
  if (best == nullptr) return;
  const double c = child->mip_cutoff;
  const double f = best->objective;
  const bool no_cutoff_yet = c >= child->objrange;
  const bool better = (child->modelHdr.objGoal == 0 && c > f) || (child->modelHdr.objGoal == 1 && f > c);
  if (!no_cutoff_yet && !better) return;
  if (set_double_param == nullptr) set_double_param = UM_set_double_param;
  if (set_double_param(child, kOptMipCutoff, f) != 0) throw std::runtime_error(message);
}

namespace {

std::shared_ptr<treesearch::AbstractSolution> pool_best(const UlmoraTask::DynamicData& d) {
  return d.start_data().solution_pool->get_best_solution();
}

}  // namespace

void run_sub_mip(UlmoraTask& task, const SubMipSearch& search) {
  MachineGlobalData& global = task.get_global_data();
  auto& d = static_cast<UlmoraTask::DynamicData&>(global.get_task_dynamic_data(task));
  UM_context* user = global.get_context();

  std::shared_ptr<treesearch::AbstractSolution> best;
  if (!search.best_every_pass) best = pool_best(d);
  UcPtr child;
  std::shared_ptr<Solution> found;
  bool done = false;
  while (!done) {
    UcPtr next = build_context(d);
    free_child(child);
    child = std::move(next);
    UM_context* c = child.get();
    search.neighbourhood(c);
    rethrow_out_of_memory(UM_set_var_primal_init_values_all(c, search.initial_point()));
    search.options(c);
    if (search.best_every_pass) best = pool_best(d);
    apply_sub_mip_cutoff(c, static_cast<const Solution*>(best.get()), search.cutoff_message);
    rethrow_out_of_memory(UM_solve(c));
    d.update_from(c);
    // Taken before the lazy-constraint check, whose reload of the child
    // clears its incumbent; it counts only when the check lets it stand.
    found.reset();
    if (c->mipResult.incumbentExists != 0) {
      found = std::make_shared<Solution>(global, c, search.tag);
      // Auxiliary variables of the child are no part of the user's point.
      if (found->x.size() > static_cast<size_t>(user->n)) found->x.resize(static_cast<size_t>(user->n));
    }
    done = check_lazy_constraints(user, c, 0, d);
  }
  // The sub-search's incumbent met the child's tolerances and rows; the pool
  // takes it only when the user's model accepts it as well.
  if (found && found->feasible) d.solutions.push_back(std::move(found));
  finish_heuristic_task(task, d, search.statistic);
  free_child(child);
}

}  // namespace ulmora
