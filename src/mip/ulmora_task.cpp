/*
 * Holds what the tasks of the search have in common: their place in the tree, the results they
 * gather and the handling of user routines. A task collects statistics, solutions and lazy cuts in
 * its own DynamicData, and merge_into later moves them into a time stamp, so that a running task
 * needs no access to shared results. Errors that must end the whole search are thrown as UlmFatal,
 * other failures as std::runtime_error. check_lazy_constraints decides whether a sub-problem's
 * point may stand or the sub-problem has to be solved again.
 */
#include "mip/ulmora_task.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "core/fatal.h"
#include "core/print.h"
#include "mip/solution.h"
#include "mip/utils.h"
#include "treesearch/machine.h"
#include "ulmora.h"

namespace ulmora {

UlmoraTask::UlmoraTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node_in,
                       int64_t cutting_plane_round_in)
    : AbstractTask(parent.get_machine()), node_(std::move(node_in)), cutting_plane_round(cutting_plane_round_in) {
  // The counts are a snapshot of the node at the creation of the task. With a null node, or one of
  // another type, the cast yields null and they keep their defaults. The test uses node_ because
  // node_in has been moved from.
  if (const auto* n = dynamic_cast<const NodeNLPBB*>(node_.get())) {
    node_fixings_seen = n->number_of_reduced_cost_fixings();
    node_tightenings_seen = n->number_of_bound_tightenings();
  }
  // Must come before get_task_info() is used. A call made in a constructor does not reach an
  // override in a derived class, so the object made here is a plain TaskInfo.
  task_info = new_task_info();
  get_task_info().root_id = parent.get_task_info().root_id;
  get_task_info().restart_id = parent.get_task_info().restart_id;
}

// A task without a parent has no node, and its root and restart ids keep the defaults of TaskInfo.
UlmoraTask::UlmoraTask(MachineGlobalData& machine_in) : AbstractTask(machine_in) { task_info = new_task_info(); }

std::unique_ptr<treesearch::TaskDynamicData> UlmoraTask::new_dynamic_data() {
  return std::make_unique<DynamicData>(*this);
}

std::unique_ptr<treesearch::AbstractTask::AbstractTaskInfo> UlmoraTask::new_task_info() {
  return std::make_unique<TaskInfo>();
}

UlmoraTask::DynamicData::DynamicData(UlmoraTask& task_in)
    : task(&task_in), start_time(std::chrono::system_clock::now()) {}

// The statistics are added first, so a solve that ends in a throw is still counted in this data.
// Of the codes, out of memory comes first, then a recorded routine stop, then the child's own
// return code.
void UlmoraTask::DynamicData::update_from(UM_context* child) {
  statistics += UlmoraNlpStatistics(child);
  // A sub-problem that ran out of memory ends the whole search with -503.
  rethrow_out_of_memory(child->returnCode);
  // A user routine that failed or asked to stop inside a sub-solve ends the
  // search: its code is the solve's, never a node's verdict. A stop that the
  // machine itself asked for (its end, a SIGINT) is no user's.
  if (routine_stop() != 0) throw UlmFatal{routine_stop()};
  if (child->returnCode == UM_RC_CALLBACK_ERR) throw UlmFatal{UM_RC_CALLBACK_ERR};
  if (child->returnCode == UM_RC_USER_TERMINATION && !machine().needs_to_end() &&
      !treesearch::AbstractMachineGlobalData::terminated_by_sigint())
    throw UlmFatal{UM_RC_USER_TERMINATION};
}

// Records the code of a failing newpoint routine without throwing. A request to stop keeps its
// code, and any other negative result becomes UM_RC_CALLBACK_ERR.
void UlmoraTask::DynamicData::note_new_point_result(int rc) {
  if (rc >= 0) return;
  const int code = rc == UM_RC_USER_TERMINATION ? UM_RC_USER_TERMINATION : UM_RC_CALLBACK_ERR;
  int none = 0;
  // The exchange succeeds only while the stored code is 0. The first failure wins, and later ones,
  // from whatever thread, neither replace it nor print the message again.
  if (!routine_stop_.code.compare_exchange_strong(none, code)) return;
  if (code == UM_RC_CALLBACK_ERR) {
    UM_context* user = machine().get_context();
    ulm_printf(user, "ERROR: User routine for newptCallback returned %d.\n", rc);
    ulm_printf(user, "       User's newpoint operation failed.\n");
  }
}

void UlmoraTask::DynamicData::merge_into(MachineGlobalData::TimeStampData& data) const {
  data.statistics += statistics;
  for (const auto& solution : solutions) data.solution_pool->add(solution);
  const UM_context* ctx = machine().get_context();
  if (ctx->mipSolutionObserver != nullptr) {
    // The observer is told of each solution of the task, whether or not it beats the pool's best,
    // and only after all of them have been offered to the pool.
    for (const auto& solution : solutions) {
      ctx->mipSolutionObserver(&static_cast<const Solution&>(*solution), ctx->mipSolutionObserverData);
    }
  }
  for (const auto& cut : lazy_cuts) data.lazy_constraints.insert(cut);
  data.lazy_constraint_time += lazy_constraint_time;
}

double UlmoraTask::DynamicData::get_best_solution_value() const {
  const bool maximising = machine().get_context()->modelHdr.objGoal == 1;
  // Without solutions the result is the worst possible value, minus infinity when maximising and
  // plus infinity otherwise, so any finite objective replaces it.
  double best = maximising ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  for (const auto& s : solutions) {
    const double v = static_cast<const Solution&>(*s).objective;
    if (maximising ? v > best : v < best) best = v;
  }
  return best;
}

bool UlmoraTask::DynamicData::has_improved_best_solution() const {
  if (solutions.empty()) return false;
  // The comparison is with the pool of the stamp this task started from, not with what other tasks
  // have found since. With an empty pool any solution is an improvement.
  const std::shared_ptr<treesearch::AbstractSolution> best = start_data().solution_pool->get_best_solution();
  if (!best) return true;
  for (const auto& s : solutions) {
    if (*s < *best) return true;
  }
  return false;
}

double UlmoraTask::DynamicData::get_elapsed_time() const {
  return std::chrono::duration<double>(std::chrono::system_clock::now() - start_time).count();
}

// time_stamp_data must be set before this is called, as it is dereferenced without a test.
const MachineGlobalData::TimeStampData& UlmoraTask::DynamicData::start_data() const {
  return static_cast<const MachineGlobalData::TimeStampData&>(*time_stamp_data);
}

MachineGlobalData& UlmoraTask::DynamicData::machine() const { return task->get_global_data(); }

namespace {

// Ends the task: the machine records the code and ends the search.
[[noreturn]] void end_task(UM_context* user, const char* text) {
  ulm_printf(user, "ERROR: %s\n", text);
  throw UlmFatal{UM_RC_CALLBACK_ERR};
}

}  // namespace

// Unlike note_new_point_result, this throws at once, so it must be called where an exception may
// leave the caller.
void end_on_routine_result(UM_context* user, const char* routine, int rc) {
  if (rc >= 0) return;
  if (rc == UM_RC_USER_TERMINATION) throw UlmFatal{UM_RC_USER_TERMINATION};
  ulm_printf(user, "\nERROR: User routine for %s returned %d.\n", routine, rc);
  throw UlmFatal{UM_RC_CALLBACK_ERR};
}

// Without cTypes every row is taken as linear. Null means an empty row, which the caller has to
// skip.
std::shared_ptr<const Cut> lazy_row_cut(UM_context* user, UM_context* child, int i) {
  // A cut keeps only the linear coefficients: any other term would be lost.
  const int type = child->cTypes != nullptr ? child->cTypes[i] : 1;
  if (type != 1 && type != -1) end_task(user, "The lazy-constraint callback added a constraint that is not linear.");
  if (context_row_is_empty(child, i)) return nullptr;  // never a cut
  return std::make_shared<const Cut>(child, i, LazyConstraint);
}

// True means that the point stands, false that rows were added and the caller must solve the child
// again. At least one of those rows cuts off the point, so the next solve cannot simply repeat it.
bool check_lazy_constraints(UM_context* user, UM_context* child, int return_code, UlmoraTask::DynamicData& data) {
  if (!is_feasible(return_code) || user->lazyCallback == nullptr) return true;
  const int m0 = child->m;
  // The point the callback judges; reloading the child may change child->x.
  const std::vector<double> x(child->x, child->x + child->n);
  // The latch may be set from an earlier call; only a refusal during this callback may be blamed
  // on it.
  const bool latched_before = child->illegalCallLatch != 0;
  const auto start = std::chrono::system_clock::now();
  const UlmRoutineHold hold(child);
  const int result = user->lazyCallback(child, child->x, child->lambda, user->lazyUserData);
  // The time is booked before the result is looked at, so a failing callback is counted too.
  data.lazy_constraint_time += std::chrono::duration<double>(std::chrono::system_clock::now() - start).count();
  // A solved child takes only linear additions: a quadratic or callback
  // term is refused and latches the child. That refusal is the cause of
  // whatever the routine then returns, unless it asks to stop.
  const auto refused = [&] {
    return !latched_before && child->illegalCallLatch != 0 && child->returnCode == UM_RC_ILLEGAL_CALL;
  };
  const char* const refusedText =
      "The lazy-constraint callback made a call that its sub-problem refused; it may add only linear constraints.";
  if (result < 0 && result != UM_RC_USER_TERMINATION && refused()) end_task(user, refusedText);
  end_on_routine_result(user, "lazyconstraints_callback", result);
  // The row count is read again after this update. A routine may also ignore a refusal and return
  // success, in which case the refusal shows up in the code of the update.
  const int rc = rethrow_out_of_memory(UM_update(child));
  if (rc != 0) {
    if (rc == UM_RC_ILLEGAL_CALL && refused()) end_task(user, refusedText);
    throw std::runtime_error("check_lazy_constraints: 'UM_update'; return code: " + std::to_string(rc) + ".");
  }
  const int m1 = child->m;
  if (m1 == m0) return true;
  if (m1 < m0) end_task(user, "The lazy-constraint callback removed constraints from a sub-problem.");
  std::vector<std::shared_ptr<const Cut>> cuts;
  bool violated = false;
  // The new rows follow the old ones: going from 10 to 12 rows, rows 10 and 11 are examined.
  for (int i = m0; i < m1; ++i) {
    auto cut = lazy_row_cut(user, child, i);
    if (!cut) continue;
    // One violated row is enough, and satisfied rows added with it are kept as cuts. With a
    // tolerance of 1e-6, a violation of 1e-3 counts and one of 1e-8 does not.
    if (cut->compute_absolute_violation(x.data()) > child->feastolabs) violated = true;
    cuts.push_back(std::move(cut));
  }
  // Rows that the point satisfies would give the same point again.
  if (!violated) end_task(user, "The lazy-constraint callback added only constraints that the point satisfies.");
  // Reached only when all rows have passed, so a throw above leaves lazy_cuts unchanged.
  data.lazy_cuts.insert(data.lazy_cuts.end(), cuts.begin(), cuts.end());
  return false;
}

}  // namespace ulmora
