/*
 * Starts the search: it tests the user's start points, queues the first heuristics and creates the
 * root node tasks or hands that to the multistart. Accepted points are collected in the task's own
 * dynamic data and reach the shared time-stamp data only in the merge at the end of run. The tasks
 * are added before that merge, and the branch-and-bound record written there must agree with the
 * roots added.
 */
#include "mip/initial_task.h"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "core/print.h"
#include "mip/improvement_heuristics.h"
#include "mip/local_search/local_search_task.h"
#include "mip/local_search/parameter_sets.h"
#include "mip/misqp_task.h"
#include "mip/multistart_task.h"
#include "mip/node_task.h"
#include "mip/repair_task.h"
#include "mip/solution.h"
#include "ulmora.h"

namespace ulmora {

std::string InitialTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  char value[64];
  std::snprintf(value, sizeof(value), "%f", static_cast<const DynamicData&>(data).get_best_solution_value());
  return std::string("{\"SOLUTION_VALUE\": \"") + value + "\", \"TYPE\": \"INITIAL\"}";
}

void InitialTask::run() {
  MachineGlobalData& global = get_global_data();
  UM_context* user = global.get_context();
  auto& d = static_cast<DynamicData&>(machine.get_task_dynamic_data(*this));
  const int n = user->n;

  ulm_printf(user, "\nInitial points\n--------------\n");
  // A start point counts only when it is feasible and the lazy-constraint
  // callback, when one is set, cuts nothing off it.
  auto acceptable = [&](const std::shared_ptr<Solution>& s) {
    // The feasibility test stands first, so the lazy-constraint check is reached only by points
    // that already satisfy the model.
    return s->feasible && accept_point_with_lazy_constraints(d, s->x);
  };
  // A point the user did not set is never tested as a solution.
  if (user->xInitIsDefault != 0) {
    ulm_printf(user, "No initial point provided for the root node relaxation.\n");
  } else {
    const std::vector<double> x(user->x, user->x + n);
    auto s = std::make_shared<Solution>(global, x.data(), "INIT");
    if (acceptable(s)) {
      ulm_printf(user,
                 "The initial point provided for the root node relaxation is feasible for the MIP and has obective "
                 "value %e.\n",
                 s->objective);
      d.solutions.push_back(s);
    } else {
      ulm_printf(user, "The initial point provided for the root node relaxation is not feasible for the MIP.\n");
    }
  }
  if (user->xMipInitVals != nullptr) {
    const std::vector<double> x(user->xMipInitVals, user->xMipInitVals + n);
    auto s = std::make_shared<Solution>(global, x.data(), "INIT");
    if (acceptable(s)) {
      ulm_printf(user, "The primal point provided for the MIP is feasible for the MIP and has obective value %e.\n",
                 s->objective);
      d.solutions.push_back(s);
    } else {
      ulm_printf(user, "The primal point provided for the MIP is not feasible.\nUlmora will try to repair it.");
      // Only a rejected MIP start is repaired; a rejected relaxation start above just gets its
      // message.
      add_task(std::make_unique<RepairTask>(*this, x.data()));
    }
  } else {
    ulm_printf(user, "No primal point provided for the MIP.\n");
  }
  // Each parameter set becomes a task of its own, and the sets are moved out of the returned list.
  if (user->mip_heuristic_localsearch == opt::mip_heuristic_localsearch::On && user->pclass.isLP == 1) {
    for (LocalSearchParameters& set : get_local_search_parameters_all(user)) {
      add_task(std::make_unique<LocalSearchTask>(*this, std::move(set)));
    }
  }
  if (user->mip_heuristic_misqp == 1) add_task(std::make_unique<MisqpTask>(*this, nullptr, 0, nullptr));
  // Asking for multistart with at most one solve counts as no multistart, so the ordinary roots
  // are created below.
  const bool multistart = user->mip_multistart == 1 && user->ms_maxsolves > 1;
  if (multistart) add_multistart_tasks(*this);

  auto add_root = [&](long restart) {
    std::shared_ptr<treesearch::AbstractNode> root = global.create_root(0, restart);
    auto task = std::make_unique<NodeTask>(*this, root, -1, nullptr);
    // The ids are written before add_task takes ownership. The restart id matters later: in a
    // restart-0 tree only the root launches heuristics.
    task->get_task_info().root_id = 0;
    task->get_task_info().restart_id = restart;
    add_task(std::move(task));
  };
  if (!multistart) {
    // With restarts on, two trees start, restart 0 first and restart 1 second; otherwise only
    // restart 1 exists.
    if (user->mip_restart == 1) add_root(0);
    add_root(1);
  }

  const bool restart = user->mip_restart == 1;
  machine.update_next_targeted_time_stamp_data(*this, [&](treesearch::AbstractTimeStampData& stamp) {
    auto& w = static_cast<MachineGlobalData::TimeStampData&>(stamp);
    d.merge_into(w);
    // This return must follow the merge, or the accepted start points would be lost under
    // multistart.
    if (multistart) return;  // the multistart task records its roots
    MachineGlobalData::BranchAndBoundInfo info;
    info.processed_nodes = 0;
    info.open_nodes = 1;
    info.max_depth = 0;
    // The stage is the restart id of the first root added: 0 with restarts on, 1 without. One
    // record is written in either case.
    info.restart_stage = restart ? 0 : 1;
    w.branch_and_bound_infos.push_back(info);
  });
}

std::unique_ptr<treesearch::AbstractTask> make_initial_task(MachineGlobalData& global_data) {
  return std::make_unique<InitialTask>(global_data);
}

}  // namespace ulmora
