/*
 * Turns one run of the solver into a solution of the tree search. The task builds its own child
 * context, copies the linear part into a view, lets the solver look for a point there, and then
 * has that point judged again as a full solution. Whatever survives is stored in the task's data
 * and merged into the next targeted time stamp together with the run's statistics, which are
 * recorded even when nothing was found.
 */
#include "mip/local_search/local_search_task.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "mip/build_context.h"
#include "mip/local_search/feasibility_solver.h"
#include "mip/machine_global_data.h"
#include "mip/node_task.h"
#include "mip/utils.h"
#include "model/model_store.h"
#include "ulmora.h"

namespace ulmora {

namespace {

// The objective's constant term of a loaded context.
double objective_constant(const UM_context* ctx) {
  const UMMOD* mod = ctx->model;
  if (mod == nullptr || mod->objConstant == nullptr) return 0.0;
  // The deleted flag drops the loaded constant but not the delta: 5 loaded and a delta of 2 give
  // 7, or 2 when the flag is set.
  const double loaded =
      mod->objConstantDeleted != nullptr && mod->objConstantDeleted[0] != 0 ? 0.0 : mod->objConstant[0];
  return loaded + (mod->objConstantDelta != nullptr ? mod->objConstantDelta[0] : 0.0);
}

}  // namespace

void copy_view(Problem& problem, UM_context* ctx) {
  const LocalSearchParameters& parameters = problem.parameters();
  // Has to precede the copy, because start values are drawn while the variables are added.
  if (parameters.initialPointMode == 2) problem.generator.seed(static_cast<uint32_t>(parameters.initialPointSeed));
  problem.copy_problem_from_uc(ctx);
}

std::shared_ptr<Solution> local_search(UlmoraTask::DynamicData& data, UM_context* ctx,
                                       LocalSearchParameters parameters) {
  MachineGlobalData& machine = data.machine();
  const double start = machine.get_elapsed_time();
  // The view keeps a reference to the parameters; the by-value argument of this function outlives
  // it.
  Problem problem(parameters);
  copy_view(problem, ctx);
  // Only points better than the start stamp's best by the gap are sought,
  // when the search's problem is linear.
  const auto best = data.start_data().solution_pool->get_best_solution();
  if (best && machine.get_context()->pclass.isLP == 1) {
    // Needs the copied variables, whose objective coefficients form the cutoff row.
    problem.add_objective_cutoff(ctx->modelHdr.objGoal, static_cast<const Solution&>(*best).objective,
                                 objective_constant(ctx));
  }
  FeasibilitySolver solver(problem);
  if (parameters.verbosity > 0) std::printf("Starting solve: %f\n", machine.get_elapsed_time());
  solver.solve(machine, start);
  const std::vector<double>& point = solver.best_solution();
  if (point.empty()) return nullptr;
  auto solution = std::make_shared<Solution>(machine, point.data(), "LS");
  // The solver only knows the linear view and its own tolerance, so the solution's own verdict
  // decides.
  if (!solution->feasible) return nullptr;
  // Built from a bare point: the lazy-constraint callback must see it.
  if (!accept_point_with_lazy_constraints(data, solution->x)) return nullptr;
  return solution;
}

// The id is built before the parameters are moved from, because string_id_ is declared ahead of
// parameters_; swapping the two members would read a moved-from name.
LocalSearchTask::LocalSearchTask(const UlmoraTask& parent, LocalSearchParameters parameters)
    : UlmoraTask(parent, nullptr, -1),
      string_id_(parent.get_string_id() + "_local_search_" + parameters.name),
      parameters_(std::move(parameters)) {}

std::vector<double> LocalSearchTask::get_priority() const {
  return {static_cast<double>(get_task_info().restart_id), -1.0};
}

std::string LocalSearchTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  char value[64];
  // Printed into a quoted string, so that inf or nan still leaves parsable JSON.
  std::snprintf(value, sizeof(value), "%f", static_cast<const DynamicData&>(data).get_best_solution_value());
  return "{\"ROOT_ID\": " + std::to_string(static_cast<long>(get_task_info().root_id)) +
         ", \"RESTART_ID\": " + std::to_string(static_cast<long>(get_task_info().restart_id)) +
         ", \"SOLUTION_VALUE\": \"" + value + "\", \"TYPE\": \"HEURISTIC\", \"NAME\": \"LOCAL_SEARCH\"}";
}

void LocalSearchTask::run() {
  MachineGlobalData& global = get_global_data();
  auto& data = static_cast<DynamicData&>(global.get_task_dynamic_data(*this));
  UcPtr ctx = build_context(data, BuildContextOptionalParameters{});
  rethrow_out_of_memory(UM_update(ctx.get()));
  ctx->pclass.isLP = global.get_context()->pclass.isLP;
  std::shared_ptr<Solution> solution = local_search(data, ctx.get(), parameters_);
  if (solution) {
    // An infeasible point already came back as null, so this throw signals a broken invariant and
    // not a failed run.
    if (!solution->feasible) throw std::runtime_error("Local search solution should be feasible.");
    data.solutions.push_back(solution);
  }
  global.update_next_targeted_time_stamp_data(*this, [&data](treesearch::AbstractTimeStampData& stamp) {
    auto& w = static_cast<MachineGlobalData::TimeStampData&>(stamp);
    data.merge_into(w);
    auto& statistics = w.heuristic_statistics[MachineGlobalData::LocalSearch];
    statistics.calls += 1;
    statistics.time += data.get_elapsed_time();
    if (data.has_improved_best_solution()) statistics.successes += 1;
  });
  // Released first so that ctx does not free the context a second time; until here it covers the
  // exits by exception.
  UM_context* raw = ctx.release();
  if (UM_free(&raw) != 0) throw std::runtime_error("Failed in UM_free");
}

}  // namespace ulmora
