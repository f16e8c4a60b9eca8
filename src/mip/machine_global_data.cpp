/*
 * Keeps the state of a parallel branch-and-bound search and hands out its tasks, with progress
 * measured in time stamps. Tasks report into a stamp's record; when the clock advances,
 * merge_time_stamp_datas first applies the next stamp's node reports to the tree, then folds the
 * current record into the next, so totals, cuts and pseudo costs accumulate. The task manager
 * draws from two heuristic slots and a best-first queue, and reads the current stamp's per-root
 * counters to decide whether a restarted tree may begin. If that leaves the machine without work,
 * draw_when_stalled lifts this gate for one round of drawing.
 */
#include "mip/machine_global_data.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "core/debug_options.h"
#include "core/option_values.h"
#include "core/print.h"
#include "mip/solution.h"
#include "mip/ulmora_task.h"

namespace ulmora {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// into takes every cut of from it lacks; a cut into holds already stays the
// object it is. Carried under the machine's lock at every stamp, so the large
// set is copied whole (linear, no comparisons) and the few cuts reported to
// the next stamp are searched in it, rather than each carried cut in turn.
// With take set no task reads from any more: its nodes are moved, not copied.
void carry_cuts(CutSet& from, CutSet& into, bool take) {
  if (from.empty()) return;
  if (into.empty()) {
    // Swapping with the empty set leaves from empty, so a caller passing take must not read from
    // afterwards.
    if (take)
      into.swap(from);
    else
      into = from;
    return;
  }
  // A range insert skips cuts that compare equal, so the objects already in into survive without
  // further work.
  if (into.size() >= from.size()) {
    into.insert(from.begin(), from.end());
    return;
  }
  CutSet merged;
  if (take)
    merged.swap(from);
  else
    merged = from;
  // With 1000 carried cuts and 3 new ones this makes 3 searches instead of 1000.
  for (const auto& cut : into) {
    auto [at, inserted] = merged.insert(cut);
    // On a collision the carried object is swapped for the one from into, which keeps the promise
    // that into's objects stay. erase returns the position after the gap, a hint that lets the
    // insert go in without another search.
    if (!inserted) merged.insert(merged.erase(at), cut);
  }
  into.swap(merged);
}

bool minimising(const UM_context* ctx) { return ctx->modelHdr.objGoal == 0; }

// A negative n would turn into a huge size_t, so it counts as zero variables.
size_t number_of_variables(const UM_context* ctx) { return ctx->n > 0 ? static_cast<size_t>(ctx->n) : 0; }

// A user setting of 1 or more wins; otherwise larger models get a smaller interval. For example, n
// = 500 gives 100 and n = 20000 gives 1.
int64_t default_line_interval(const UM_context* ctx) {
  if (ctx->mip_outinterval >= 1) return ctx->mip_outinterval;
  const int32_t n = ctx->n;
  if (n <= 100) return 1000;
  if (n <= 1000) return 100;
  if (n <= 10000) return 10;
  return 1;
}

// 0 when equal; a NaN is never equal, and never first.
int compare_doubles(double a, double b) {
  if (a == b) return 0;
  return a < b ? -1 : 1;
}

}  // namespace

// Plain addition of every field, so records can be merged in either order with the same counts.
CutInfo& CutInfo::operator+=(const CutInfo& other) {
  root_generated += other.root_generated;
  root_added += other.root_added;
  root_in += other.root_in;
  root_active += other.root_active;
  root_active_end += other.root_active_end;
  tree_generated += other.tree_generated;
  tree_added += other.tree_added;
  tree_in += other.tree_in;
  tree_active += other.tree_active;
  total += other.total;
  return *this;
}

// root_in, tree_in and total are summed but not written. cJSON stores numbers as doubles, hence
// the casts; counts stay exact up to 2^53.
void CutInfo::to_json(cJSON* object) const {
  cJSON_AddNumberToObject(object, "RootGenerated", static_cast<double>(root_generated));
  cJSON_AddNumberToObject(object, "RootAdded", static_cast<double>(root_added));
  cJSON_AddNumberToObject(object, "RootActive", static_cast<double>(root_active));
  cJSON_AddNumberToObject(object, "RootActiveEnd", static_cast<double>(root_active_end));
  cJSON_AddNumberToObject(object, "TreeGenerated", static_cast<double>(tree_generated));
  cJSON_AddNumberToObject(object, "TreeAdded", static_cast<double>(tree_added));
  cJSON_AddNumberToObject(object, "TreeActive", static_cast<double>(tree_active));
}

// Two cuts are duplicates for a CutSet when neither orders before the other. Entries are compared
// in stored order, so the same row listed as variables 1, 2 and as 2, 1 counts as two cuts.
bool CutCompare::operator()(const std::shared_ptr<const Cut>& a, const std::shared_ptr<const Cut>& b) const {
  if (a->variable_indices.size() != b->variable_indices.size()) {
    return a->variable_indices.size() > b->variable_indices.size();
  }
  if (int c = compare_doubles(a->lower_bound, b->lower_bound)) return c < 0;
  if (int c = compare_doubles(a->upper_bound, b->upper_bound)) return c < 0;
  // The sizes are equal here, so k is valid for both index lists; values must hold one coefficient
  // per index.
  for (size_t k = 0; k < a->variable_indices.size(); ++k) {
    if (a->variable_indices[k] != b->variable_indices[k]) return a->variable_indices[k] < b->variable_indices[k];
    if (int c = compare_doubles(a->values[k], b->values[k])) return c < 0;
  }
  return false;
}

// ---- task manager

MachineTaskManager::MachineTaskManager(MachineGlobalData& machine_in) : machine(machine_in), queue(machine_in) {}

MachineTaskManager::~MachineTaskManager() = default;

// Includes tasks the restart gate holds back, so a positive count does not promise that
// pop_best_task returns one.
int64_t MachineTaskManager::get_number_of_tasks() {
  return queue.get_number_of_tasks() + (rens_task ? 1 : 0) + (rins_task ? 1 : 0);
}

// The cast yields null for a task whose info is of another type, and such a task goes to the
// ordinary queue. Heuristic tasks bypass the queue, so at most one of each kind is pending.
void MachineTaskManager::add_task(std::unique_ptr<treesearch::AbstractTask> task) {
  const auto* info = dynamic_cast<const UlmoraTask::TaskInfo*>(task->get_task_info());
  if (info != nullptr && info->is_rens_task) {
    fill_slot(rens_task, rens_stamp, std::move(task));
  } else if (info != nullptr && info->is_rins_task) {
    fill_slot(rins_task, rins_stamp, std::move(task));
  } else {
    queue.add_task(std::move(task));
  }
}

void MachineTaskManager::fill_slot(std::unique_ptr<treesearch::AbstractTask>& slot, int64_t& slot_stamp,
                                   std::unique_ptr<treesearch::AbstractTask> task) {
  const int64_t stamp = machine.get_current_time_stamp();
  // The comparator returns true when its first argument ranks behind the second. The losing task
  // is owned by the parameter and destroyed on return. An emptied slot, or one filled at another
  // stamp, is overwritten without comparing.
  if (slot && slot_stamp == stamp && treesearch::PriorityTaskComparator()(task, slot)) return;
  slot = std::move(task);
  slot_stamp = stamp;
}

std::unique_ptr<treesearch::AbstractTask> MachineTaskManager::pop_best_task() {
  // Counts calls, including those that return nothing, so the spacing of the heuristic draws is in
  // calls rather than in tasks delivered.
  ++pop_count;
  const bool queue_empty = queue.get_number_of_tasks() == 0;
  // The starting value -99999 lets the first pending task out at once. After a draw at call 10 the
  // next waits until call 523, as 10 + 512 < 523, unless the queue runs empty sooner. Moving the
  // pointer out leaves the slot null and free for a new task.
  if (rens_task && (last_rens_pop + 512 < pop_count || queue_empty)) {
    last_rens_pop = pop_count;
    return std::move(rens_task);
  }
  // Reached only if no RENS task was drawn, so RENS goes first when both are due.
  if (rins_task && (last_rins_pop + 512 < pop_count || queue_empty)) {
    last_rins_pop = pop_count;
    return std::move(rins_task);
  }
  if (queue_empty) return nullptr;
  const auto* info = dynamic_cast<const UlmoraTask::TaskInfo*>(queue.get_best_task()->get_task_info());
  // A root_id of -1 must be excluded before the cast to size_t below, and such a task is never
  // gated.
  if (info != nullptr && info->root_id != -1) {
    const auto& infos = machine.get_current_time_stamp_data().branch_and_bound_infos;
    const size_t r = static_cast<size_t>(info->root_id);
    // A restarted tree waits for the earlier one.
    if (!gate_open && r < infos.size() && infos[r].open_nodes != 0 && infos[r].restart_stage < info->restart_id) {
      return nullptr;
    }
  }
  return queue.pop_best_task();
}

// ---- time-stamp data

MachineGlobalData::TimeStampData::TimeStampData(MachineGlobalData& machine, size_t number_of_variables)
    : AbstractTimeStampData(machine), pseudo_costs(number_of_variables) {}

MachineGlobalData::TimeStampData::~TimeStampData() = default;

// ---- global data

MachineGlobalData::MachineGlobalData(UM_context* ctx, const Parameters& parameters_in)
    : AbstractMachineGlobalData(parameters_in), parameters(parameters_in), ctx_(ctx) {
  line_interval = default_line_interval(ctx);
  debug = ctx->mip_debug;
  if (ctx->mip_debug == opt::mip_debug::All) {
    const std::string path = std::string(ctx->outdir != nullptr ? ctx->outdir : "") + "udbg_mip.log";
    debug_log.open(path, std::ios::out | std::ios::trunc);
    if (!debug_log) {
      ulm_printf(ctx, "*** Could not open 'udbg_mip.log' for output.\n");
      // A log that cannot be opened only switches debugging off; construction goes on.
      debug = 0;
    }
  }
  // Starts at the weakest possible bound, so any finite bound counts as progress in either
  // direction of optimisation.
  last_bound = minimising(ctx) ? -kInfinity : kInfinity;

  const std::string miplib = getDebugOptionStringValue2(ctx, "MIP", "SolutionPathMiplib", "");
  if (!miplib.empty()) {
    ulm_printf(ctx, "\nRead MIPLIB solution file...\n");
    reference_solution = read_miplib_solution(miplib);
    ulm_printf(ctx, "Objective value: %e.\n", reference_solution->objective);
    ulm_printf(ctx, "Feasibility error: %e.\n", reference_solution->feasibility_error);
  }
  const std::string own = getDebugOptionStringValue2(ctx, "MIP", "SolutionPathUlmora", "");
  if (!own.empty()) {
    ulm_printf(ctx, "\nRead Ulmora solution file...\n");
    // Read second, so it replaces a MIPLIB solution when both paths are given.
    reference_solution = read_ulmora_solution(own);
    ulm_printf(ctx, "Objective value: %e.\n", reference_solution->objective);
    ulm_printf(ctx, "Feasibility error: %e.\n", reference_solution->feasibility_error);
  }

  // The factory receives this object, so the fields set above must be ready before it runs.
  if (parameters.initial_task) add_task(nullptr, parameters.initial_task(*this));
}

MachineGlobalData::~MachineGlobalData() {
  best_solution.reset();
  if (debug_log.is_open()) debug_log.close();
  roots.clear();
  reference_solution.reset();
}

std::unique_ptr<treesearch::AbstractMachineTaskManager> MachineGlobalData::create_task_manager() {
  return std::make_unique<MachineTaskManager>(*this);
}

std::unique_ptr<treesearch::AbstractTimeStampData> MachineGlobalData::new_time_stamp_data() {
  return std::make_unique<TimeStampData>(*this, number_of_variables(ctx_));
}

// The downcast is unchecked and relies on new_time_stamp_data creating TimeStampData for every
// stamp.
MachineGlobalData::TimeStampData& MachineGlobalData::get_current_time_stamp_data() {
  return static_cast<TimeStampData&>(AbstractMachineGlobalData::get_current_time_stamp_data());
}

MachineGlobalData::TimeStampData& MachineGlobalData::get_time_stamp_data(int64_t time_stamp) {
  return static_cast<TimeStampData&>(AbstractMachineGlobalData::get_time_stamp_data(time_stamp));
}

// c is the stamp being left and n the one being entered, which may already hold reports. Node
// bounds must be applied before finished_nodes is walked, because that walk passes node->bound
// upwards.
void MachineGlobalData::merge_time_stamp_datas() {
  TimeStampData& c = get_time_stamp_data(current_time_stamp_);
  TimeStampData& n = get_time_stamp_data(current_time_stamp_ + 1);
  const bool minimise = minimising(ctx_);

  n.out_of_memory = n.out_of_memory || c.out_of_memory;
  n.evaluation_failed = n.evaluation_failed || c.evaluation_failed;

  // Bounds of nodes whose tasks reported here. Two reports on one node keep
  // the better-proved bound, whichever came first.
  std::set<const treesearch::AbstractNode*> bounded;
  for (const auto& [abstract, bound] : n.node_bounds) {
    auto* node = dynamic_cast<NodeNLPBB*>(abstract.get());
    if (node == nullptr) continue;
    // The first report overwrites the node's old bound; later ones can only tighten it. When
    // minimising, reports of 3 and 5 give 5 in either order.
    if (bounded.insert(node).second) {
      node->bound = bound;
    } else {
      node->bound = minimise ? std::max(node->bound, bound) : std::min(node->bound, bound);
    }
  }
  for (const auto& [abstract, rounds] : n.node_cut_rounds) {
    auto* node = dynamic_cast<NodeNLPBB*>(abstract.get());
    if (node != nullptr) node->reached_cut_rounds = std::max(node->reached_cut_rounds, rounds);
  }
  for (const auto& finished : n.finished_nodes) {
    auto* node = dynamic_cast<NodeNLPBB*>(finished.get());
    // Stores the child's bound in its father and recomputes the father as the weakest of its
    // children, climbing until a father stays unchanged. When minimising, children at 4 and 9 give
    // 4; if the first rises to 6 the father becomes 6 and the climb goes on, but if the second
    // rises to 10 it stays 4 and the climb stops.
    while (node != nullptr && node->father) {
      auto* parent = dynamic_cast<NodeNLPBB*>(node->father.get());
      if (parent == nullptr) break;
      parent->children_bounds.at(static_cast<size_t>(node->child_index)) = node->bound;
      double b = minimise ? kInfinity : -kInfinity;
      for (double child : parent->children_bounds) b = minimise ? std::min(b, child) : std::max(b, child);
      if (b == parent->bound) break;
      parent->bound = b;
      node = parent;
    }
  }

  for (size_t i = 0; i < number_of_variables(ctx_) && i < c.pseudo_costs.size() && i < n.pseudo_costs.size(); ++i) {
    const int32_t type = ctx_->xTypes[i];
    if (type != 1 && type != 2) continue;
    // Counts and sums are carried separately, so stamps add field by field: 2 reports summing to
    // 3.0 and 1 of 6.0 become 3 and 9.0.
    n.pseudo_costs[i].down_count += c.pseudo_costs[i].down_count;
    n.pseudo_costs[i].up_count += c.pseudo_costs[i].up_count;
    n.pseudo_costs[i].down_sum += c.pseudo_costs[i].down_sum;
    n.pseudo_costs[i].up_sum += c.pseudo_costs[i].up_sum;
  }

  // Once every task started at this stamp has finished, nothing reads its
  // data again (the stamp is dropped after the advance).
  const bool unread = c.number_of_running_started_tasks == 0;
  // When unread is set these calls may empty c's sets, so nothing below may use them.
  carry_cuts(c.root_cuts, n.root_cuts, unread);
  carry_cuts(c.global_cuts, n.global_cuts, unread);
  carry_cuts(c.lazy_constraints, n.lazy_constraints, unread);

  n.lazy_constraint_time += c.lazy_constraint_time;
  n.node_maximum = std::max(n.node_maximum, c.node_maximum);
  // The older value survives only if no node task reported to the new stamp. The flag itself is
  // not carried, so it speaks for one stamp alone.
  if (!n.has_last_node_value) n.last_node_value = c.last_node_value;

  n.statistics += c.statistics;

  n.root_cut_lp_solves += c.root_cut_lp_solves;
  n.root_cut_rounds += c.root_cut_rounds;
  n.tree_cut_lp_solves += c.tree_cut_lp_solves;
  n.strong_branching_evaluations += c.strong_branching_evaluations;
  n.strong_branching_time += c.strong_branching_time;
  n.node_time += c.node_time;
  n.child_setup_time += c.child_setup_time;
  n.cut_round_time += c.cut_round_time;

  // Grows n only; entries for roots known just to n are left as they are. Added entries start at
  // restart_stage -1, which the maximum below replaces.
  if (n.branch_and_bound_infos.size() < c.branch_and_bound_infos.size()) {
    n.branch_and_bound_infos.resize(c.branch_and_bound_infos.size());
  }
  for (size_t i = 0; i < c.branch_and_bound_infos.size(); ++i) {
    BranchAndBoundInfo& to = n.branch_and_bound_infos[i];
    const BranchAndBoundInfo& from = c.branch_and_bound_infos[i];
    to.processed_nodes += from.processed_nodes;
    // Before this addition n holds only what was reported to it; afterwards it is the running
    // total that the restart gate reads.
    to.open_nodes += from.open_nodes;
    to.restart_stage = std::max(to.restart_stage, from.restart_stage);
    to.max_depth = std::max(to.max_depth, from.max_depth);
  }

  for (int k = 0; k < kNumberOfCutTypes; ++k) n.cut_infos[k] += c.cut_infos[k];
  for (int k = 0; k < NumberOfHeuristics; ++k) {
    n.heuristic_statistics[k].time += c.heuristic_statistics[k].time;
    n.heuristic_statistics[k].calls += c.heuristic_statistics[k].calls;
    n.heuristic_statistics[k].successes += c.heuristic_statistics[k].successes;
  }
}

bool MachineGlobalData::draw_when_stalled() {
  auto& manager = static_cast<MachineTaskManager&>(*task_manager_);
  // A quota of at least 1 lets a stalled machine draw something even when the stamp's task limit
  // is 0.
  const int64_t quota = std::max<int64_t>(get_current_time_stamp_data().maximum_number_of_tasks, 1);
  manager.set_gate_open(true);
  while (static_cast<int64_t>(current_time_stamp_tasks_.size()) < quota && manager.get_number_of_tasks() > 0) {
    std::unique_ptr<treesearch::AbstractTask> task = manager.pop_best_task();
    if (!task) break;
    current_time_stamp_tasks_.push_back(std::move(task));
  }
  // Closed again so that ordinary draws respect the restart order.
  manager.set_gate_open(false);
  // Puts the first task drawn at the back: draws A, B, C into an empty list end up as C, B, A.
  std::reverse(current_time_stamp_tasks_.begin(), current_time_stamp_tasks_.end());
  return !current_time_stamp_tasks_.empty();
}

// Locks mutex_ itself, so the caller must not hold it. Indices must not be negative, and a node
// already in the slot is replaced. Creating root 2 at restart 1 first leaves rows 0 and 1 empty
// and slot 0 of row 2 null.
std::shared_ptr<treesearch::AbstractNode> MachineGlobalData::create_root(long root_index, long restart_index) {
  auto node = std::make_shared<NodeNLPBB>();
  const double start = minimising(ctx_) ? -kInfinity : kInfinity;
  node->bound = start;
  node->value = start;
  std::lock_guard<std::mutex> lock(mutex_);
  if (roots.size() <= static_cast<size_t>(root_index)) roots.resize(static_cast<size_t>(root_index) + 1);
  auto& row = roots[static_cast<size_t>(root_index)];
  if (row.size() <= static_cast<size_t>(restart_index)) row.resize(static_cast<size_t>(restart_index) + 1);
  row[static_cast<size_t>(restart_index)] = node;
  return node;
}

// The indices are not checked, so the slot must exist; one skipped by create_root yields null. The
// lock matters because create_root may reallocate these vectors.
std::shared_ptr<treesearch::AbstractNode> MachineGlobalData::get_root(long root_index, long restart_index) const {
  return roots[static_cast<size_t>(root_index)][static_cast<size_t>(restart_index)];
}

std::unique_ptr<treesearch::DfsLocalNodeManager> MachineGlobalData::create_node_manager(
    const std::shared_ptr<treesearch::AbstractNode>& node) const {
  // Works on a copy, so the depth limit of 0 does not reach the shared parameters_dfs.
  treesearch::DfsLocalNodeManager::Parameters p = treesearch::parameters_dfs;
  p.maximum_relative_depth = 0;
  auto manager = std::make_unique<treesearch::DfsLocalNodeManager>(node, p);
  manager->add_node(node);
  return manager;
}

void MachineGlobalData::add_debug(const std::stringstream& text) {
  // Text is dropped silently when the log is off or failed to open.
  if (debug_log.is_open()) debug_log << text.str();
}

}  // namespace ulmora
