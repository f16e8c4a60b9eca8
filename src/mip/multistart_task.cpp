/*
 * Spreads a multistart solve over tasks: one evaluation per start point solves the continuous
 * relaxation, and a single follow-up task, which has all of them as predecessors, opens a tree for
 * each distinct usable result. Each evaluation writes only the slot of its own start index in the
 * follow-up's results vector, which gets its full size on construction, so references to slots
 * stay valid. The follow-up then filters the slots, adds the root tasks and appends one record per
 * tree to the next stamp.
 */
#include "mip/multistart_task.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "core/print.h"
#include "core/timers.h"
#include "driver/multistart.h"
#include "mip/build_context.h"
#include "mip/heuristic_schedule.h"
#include "mip/node_task.h"
#include "mip/utils.h"
#include "ulmora.h"

namespace ulmora {

namespace {

std::string solution_value_text(const treesearch::TaskDynamicData& data) {
  char value[64];
  std::snprintf(value, sizeof(value), "%f",
                static_cast<const UlmoraTask::DynamicData&>(data).get_best_solution_value());
  return value;
}

// The tolerance is absolute and applies to the objective and to each coordinate alone. With tol
// 0.01 and equal objectives, (1, 2) and (1.005, 2) are duplicates, (1, 2) and (1.02, 2) are not.
// Both points must have the same length, as only that of a is checked.
bool is_duplicate(const MultiStartEvaluationResult& a, const MultiStartEvaluationResult& b, double tol) {
  if (std::fabs(a.objective - b.objective) > tol) return false;
  for (size_t i = 0; i < a.point.size(); ++i) {
    if (std::fabs(a.point[i] - b.point[i]) > tol) return false;
  }
  return true;
}

}  // namespace

// A negative count becomes 0; cast directly to size_t it would ask for an enormous vector.
MultiStartTask::MultiStartTask(const UlmoraTask& parent, long count)
    : UlmoraTask(parent, nullptr, -1), results(static_cast<size_t>(std::max(count, 0L))) {}

std::string MultiStartTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  return "{\"SOLUTION_VALUE\": \"" + solution_value_text(data) + "\", \"TYPE\": \"MULTI_START\"}";
}

std::vector<MultiStartEvaluationResult> select_multistart_results(
    const UM_context* user, const std::vector<MultiStartEvaluationResult>& results) {
  std::vector<MultiStartEvaluationResult> selected;
  for (const auto& p : results) {
    if (!is_valid(p.return_code) || !is_feasible(p.return_code)) continue;
    // Compares with the results kept so far, so the earliest start of a group of duplicates
    // survives and the outcome depends on the order of the starts.
    const bool duplicate = std::any_of(selected.begin(), selected.end(), [&](const MultiStartEvaluationResult& s) {
      return is_duplicate(s, p, user->ms_savetol);
    });
    if (!duplicate) selected.push_back(p);
  }
  // A limit of 0 or less keeps every distinct result.
  const size_t m = static_cast<size_t>(std::max(user->ms_num_to_save, 0));
  // Sorting happens only when something must be dropped. With a limit of 3, ten results are cut to
  // the best three by objective, while two keep the order of their starts.
  if (m != 0 && selected.size() > m) {
    const bool minimising = user->modelHdr.objGoal == 0;
    std::sort(selected.begin(), selected.end(),
              [&](const MultiStartEvaluationResult& a, const MultiStartEvaluationResult& b) {
                const bool va = is_valid(a.return_code), vb = is_valid(b.return_code);
                if (va != vb) return va;
                const bool fa = is_feasible(a.return_code), fb = is_feasible(b.return_code);
                if (fa != fb) return fa;
                return minimising ? a.objective < b.objective : a.objective > b.objective;
              });
    selected.resize(m);
  }
  return selected;
}

// A single start that ended feasible, or without a valid result, makes this false, and the search
// then goes ahead from the plain root.
bool all_multistart_results_infeasible(const std::vector<MultiStartEvaluationResult>& results) {
  return std::all_of(results.begin(), results.end(), [](const MultiStartEvaluationResult& r) {
    return is_valid(r.return_code) && !is_feasible(r.return_code);
  });
}

void MultiStartTask::run() {
  MachineGlobalData& global = get_global_data();
  UM_context* user = global.get_context();
  auto& d = static_cast<DynamicData&>(machine.get_task_dynamic_data(*this));
  const std::vector<MultiStartEvaluationResult> selected = select_multistart_results(user, results);
  ulm_printf(user, "\n# of points selected:  %u\n", static_cast<unsigned>(selected.size()));

  const bool restart = user->mip_restart == 1;
  auto add_root = [&](long root, long restart_id, const double* warm_start) {
    std::shared_ptr<treesearch::AbstractNode> root_node = global.create_root(root, restart_id);
    auto task = std::make_unique<NodeTask>(*this, root_node, -1, warm_start);
    // The ids are set before add_task, which takes over the task and leaves the local pointer
    // empty.
    task->get_task_info().root_id = root;
    task->get_task_info().restart_id = restart_id;
    add_task(std::move(task));
  };
  // Without a usable start the search still runs from the plain root, as
  // without multistart: starts that stopped at a limit prove nothing. Only
  // when every start proved its relaxation infeasible is nothing searched.
  long roots = static_cast<long>(selected.size());
  bool closed_root = false;
  if (selected.empty()) {
    roots = 1;
    if (all_multistart_results_infeasible(results)) {
      // Root 0 is closed as infeasible, so that the search's bound says so.
      auto closed = std::static_pointer_cast<NodeNLPBB>(global.create_root(0, 1));
      // The worst possible bound for the sense of the objective: plus infinity when minimising,
      // minus infinity when maximising.
      closed->bound = user->modelHdr.objGoal == 1 ? -std::numeric_limits<double>::infinity()
                                                  : std::numeric_limits<double>::infinity();
      closed_root = true;
    } else {
      if (restart) add_root(0, 0, nullptr);
      add_root(0, 1, nullptr);
    }
  }
  for (long k = 0; k < static_cast<long>(selected.size()); ++k) {
    const double* point = selected[static_cast<size_t>(k)].point.data();
    // With restarts on, each root gets two tasks from the same point, one for restart id 0 and one
    // for 1.
    if (restart) add_root(k, 0, point);
    add_root(k, 1, point);
  }

  machine.update_next_targeted_time_stamp_data(*this, [&](treesearch::AbstractTimeStampData& stamp) {
    auto& w = static_cast<MachineGlobalData::TimeStampData&>(stamp);
    d.merge_into(w);
    // The records are appended in the order of the root ids. A closed root has no open node; any
    // other starts with one, the root itself.
    for (long k = 0; k < roots; ++k) {
      MachineGlobalData::BranchAndBoundInfo info;
      info.processed_nodes = 0;
      info.open_nodes = closed_root ? 0 : 1;
      info.max_depth = 0;
      info.restart_stage = restart && !closed_root ? 0 : 1;
      w.branch_and_bound_infos.push_back(info);
    }
  });
}

// The point is copied because the caller draws every start into the same buffer.
MultiStartEvaluationTask::MultiStartEvaluationTask(const UlmoraTask& parent, long start_index_in, const double* point,
                                                   MultiStartTask& multistart_task_in)
    : UlmoraTask(parent, nullptr, -1),
      start_point(ulmora::copy(parent.get_global_data().get_context(), point)),
      start_index(start_index_in),
      multistart_task(multistart_task_in) {}

std::string MultiStartEvaluationTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  return "{\"SOLUTION_VALUE\": \"" + solution_value_text(data) + "\", \"TYPE\": \"MULTI_START_EVALUATION\", " +
         "\"START_ID\": " + std::to_string(start_index) + "}";
}

void MultiStartEvaluationTask::run() {
  MachineGlobalData& global = get_global_data();
  UM_context* user = global.get_context();
  auto& d = static_cast<DynamicData&>(machine.get_task_dynamic_data(*this));
  // Refers into the follow-up task, which must therefore stay alive while this one runs.
  MultiStartEvaluationResult& slot = multistart_task.results[static_cast<size_t>(start_index)];
  UcPtr child;
  int rc = 0;
  double obj = 0.0, feas = 0.0, opt = 0.0;  // of the last solve, for the progress row
  bool done = false;
  // Repeats until check_lazy_constraints is satisfied, with a fresh child built from the task's
  // data each round. The slot is overwritten every time, so it ends up holding the last solve.
  while (!done) {
    UcPtr next = build_context(d);
    free_child(child);
    child = std::move(next);
    UM_context* c = child.get();
    ulm_set_kind_flag(c, 1);
    // Dropping integrality makes this a relaxation, so an infeasible result here rules out the
    // mixed-integer model from this start too.
    set_variables_type_continuous(c);
    rethrow_out_of_memory(UM_set_var_primal_init_values_all(c, start_point.get()));
    rc = rethrow_out_of_memory(UM_solve(c));
    d.update_from(c);
    // Read before the lazy-constraint check, whose reload of the child
    // clears its results.
    slot.return_code = rc;
    UM_get_obj_value(c, &slot.objective);
    // The vector needs its n entries before the call below, which writes through the bare pointer.
    slot.point.assign(static_cast<size_t>(user->n), 0.0);
    rethrow_out_of_memory(UM_get_var_primal_values_all(c, slot.point.data()));
    obj = c->obj;
    feas = c->absFeasError;
    opt = c->run.absOptError;
    done = check_lazy_constraints(user, c, rc, d);
  }

  machine.update_next_targeted_time_stamp_data(*this, [&](treesearch::AbstractTimeStampData& stamp) {
    d.merge_into(static_cast<MachineGlobalData::TimeStampData&>(stamp));
    const int level = user->mip_outlevel;
    // Leaves only the lambda, after the merge, so the task's data reach the stamp at every output
    // level.
    if (level < 1 || level > 3) return;
    char obj_text[100], feas_text[100], opt_text[100];
    get_buffer(obj, &obj_text);
    get_buffer(feas, &feas_text);
    get_buffer(opt, &opt_text);
    // The start index is 64-bit; the row prints it as unsigned.
    ulm_printf(user, "%5u   %12s     %12s      %12s", static_cast<unsigned>(start_index), obj_text, feas_text,
               opt_text);
    if (level >= 2) {
      const double t = user->timers != nullptr ? static_cast<double>(getElapsedTime(user->timers, ULM_WT_MIP)) : 0.0;
      ulm_printf(user, "  %10.3f", t);
    }
    ulm_printf(user, "\n");
  });
  free_child(child);
}

void add_multistart_tasks(UlmoraTask& parent) {
  MachineGlobalData& global = parent.get_global_data();
  UM_context* user = global.get_context();
  const int n = user->n;
  const long count = user->ms_maxsolves;
  // The draws advance a copy of the seed: the user's context is not
  // written, and a second solve draws the same points.
  int state = std::max(user->ms_seed, 0);
  auto multistart = std::make_unique<MultiStartTask>(parent, count);
  std::vector<std::unique_ptr<MultiStartEvaluationTask>> evaluations;
  {
    // Held for the whole drawing phase, in which the generator works on the user's context.
    std::lock_guard<std::mutex> lock(global.get_evaluation_mutex());
    MultiStartMemory* memory = nullptr;
    initMultiStartMemory(user, &memory);
    // Frees the generator's memory on every way out, exceptions included. It is declared after the
    // lock and so destroyed before it, which keeps the release under the mutex.
    struct Release {
      UM_context* user;
      MultiStartMemory** memory;
      ~Release() { freeMultiStartMemory(user, memory); }
    } release{user, &memory};
    std::vector<double> point(static_cast<size_t>(n), 0.0);
    for (long i = 0; i < count; ++i) {
      // state carries over from one draw to the next, so the points depend on drawing them one
      // after another in this order.
      generateNewStartPoint(user, memory, 0, &state, point.data());
      evaluations.push_back(std::make_unique<MultiStartEvaluationTask>(parent, i, point.data(), *multistart));
    }
  }
  for (auto& e : evaluations) {
    // The dependency has to be registered first: the move on the next line leaves e empty. The
    // follow-up is itself added only once all its predecessors are known.
    multistart->add_predecessor(*e);
    parent.add_task(std::move(e));
  }
  parent.add_task(std::move(multistart));
}

}  // namespace ulmora
