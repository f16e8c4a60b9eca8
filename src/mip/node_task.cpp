#include "mip/node_task.h"

#include <OsiSolverInterface.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "core/fatal.h"
#include "core/numeric_constants.h"
#include "core/print.h"
#include "core/timers.h"
#include "minlp/minlp_bb.h"
#include "mip/build_context.h"
#include "mip/cutting_plane_round.h"
#include "mip/diving_rule.h"
#include "mip/gub_branching.h"
#include "mip/improvement_heuristics.h"
#include "mip/linear_relaxation.h"
#include "mip/most_fractional.h"
#include "mip/reliability.h"
#include "mip/utils.h"
#include "ulmora.h"

namespace ulmora {

namespace {

constexpr int kAlgorithmId = 1003;
// Relaxations in a row along a chain of nodes that may end in an evaluation
// error before the search gives up: a node whose functions cannot be
// evaluated is split once or twice in case its children avoid the bad
// region, never until the whole lattice is enumerated.
constexpr int64_t kRepeatedEvaluationFailures = 3;
constexpr double kInf = std::numeric_limits<double>::infinity();

bool maximising(const UM_context* user) { return user->modelHdr.objGoal == 1; }

// An infeasibility claim of a relaxation solve, not one presolve proved.
bool in_infeasible_claim(int rc) { return rc <= -200 && rc >= -203; }

// Whether an integer variable the node leaves open has a range open on one side.
bool open_integer_without_midpoint(const UM_context* user, const UM_context* k) {
  for (long i = 0; i < k->n; ++i) {
    if (!is_binary_or_integer(user, i)) continue;
    const double lo = k->xLoBnds[i], up = k->xUpBnds[i];
    if (lo < up && (lo <= -k->bndrange || up >= k->bndrange)) return true;
  }
  return false;
}

// Whether an integer variable is far out at x: its range is then too wide
// for splits to narrow it down.
bool integer_far_out(const UM_context* user, const UM_context* k) {
  for (long i = 0; i < k->n; ++i)
    if (is_binary_or_integer(user, i) && !(std::fabs(k->x[i]) < kFarOutEntry)) return true;
  return false;
}

// Whether an integer variable the node leaves open can still be split.
bool has_open_integer(const UM_context* user, const UM_context* k) {
  for (long i = 0; i < k->n; ++i)
    if (is_binary_or_integer(user, i) && k->xLoBnds[i] < k->xUpBnds[i]) return true;
  return false;
}
// Whether an open integer can be split into two children that differ: its
// range ends near, or its value is near enough that its neighbours are not
// lost to rounding (at 2e21, value + 0.5 is the value again).
bool open_integer_splits(const UM_context* user, const UM_context* k, long i) {
  if (!is_binary_or_integer(user, i) || !(k->xLoBnds[i] < k->xUpBnds[i])) return false;
  const double lo = k->xLoBnds[i], up = k->xUpBnds[i];
  if (std::isfinite(lo) && std::isfinite(up) && up < kFarOutEntry && lo > -kFarOutEntry) return true;
  return std::fabs(k->x[i]) < kFarOutEntry;
}
bool has_splittable_open_integer(const UM_context* user, const UM_context* k) {
  for (long i = 0; i < k->n; ++i)
    if (open_integer_splits(user, k, i)) return true;
  return false;
}
// The children of a node whose point is integral but whose integers are not
// all fixed: the widest open integer that splits is halved (split next to
// its value when its range is unbounded), so that each child fixes more of
// the lattice.
BranchingDecisions split_open_integer(const UM_context* user, const UM_context* k) {
  long best = -1;
  double width = -1.0;
  for (long i = 0; i < k->n; ++i) {
    if (!open_integer_splits(user, k, i)) continue;
    const double w = k->xUpBnds[i] - k->xLoBnds[i];
    if (w > width) {
      width = w;
      best = i;
    }
  }
  const double lo = k->xLoBnds[best], up = k->xUpBnds[best];
  double at = 0.0;
  if (std::isfinite(lo) && std::isfinite(up) && up < kFarOutEntry && lo > -kFarOutEntry) {
    at = std::floor(0.5 * (lo + up)) + 0.5;
  } else {
    const double v = std::min(up, std::max(lo, std::round(k->x[best])));
    at = v < up ? v + 0.5 : v - 0.5;
  }
  return branch_variable_domain(best, lo, up, at);
}
// +inf for a node: the worst bound of the goal.
double worst_bound(const UM_context* user) { return maximising(user) ? -kInf : kInf; }
// Whether a is at least as bad as the cutoff c.
bool reaches(const UM_context* user, double a, double c) { return maximising(user) ? a <= c : a >= c; }

double seconds_since(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::system_clock::now() - t).count();
}

std::string f_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%f", v);
  return buf;
}

// A bound written into the JSON description: finite values as "%f", others
// as a JSON string.
std::string json_bound(double v) {
  if (std::isfinite(v)) return f_text(v);
  if (std::isnan(v)) return "\"nan\"";
  return v > 0 ? "\"inf\"" : "\"-inf\"";
}

void print_progress_row(UM_context* user, UM_context* local) {
  char obj[100], feas[100], opt[100];
  get_buffer(local->obj, &obj);
  get_buffer(local->absFeasError, &feas);
  get_buffer(local->run.absOptError, &opt);
  ulm_printf(user, "%5u   %12s     %12s      %12s", static_cast<unsigned>(local->stats.numIters), obj, feas, opt);
  if (user->mip_outlevel >= 2) {
    const double t = user->timers != nullptr ? getElapsedTime(user->timers, ULM_WT_MIP) : 0.0;
    ulm_printf(user, "  %10.3f", t);
  }
  ulm_printf(user, "\n");
}

}  // namespace

int ms_process_callback(UM_context* local, const double* x, const double*, void* user_params) {
  auto& p = *static_cast<MsProcessCallbackUserParams*>(user_params);
  MachineGlobalData& global = p.global_data;
  // Runs on the multistart's threads: nothing may leave it.
  try {
    const std::vector<double> point(x, x + global.get_context()->n);
    auto solution = std::make_shared<Solution>(global, point.data(), "MS");
    if (solution->feasible) {
      // The lazy check writes into the shared record: one local solve at a time.
      std::lock_guard<std::mutex> lock(p.mutex);
      if (accept_point_with_lazy_constraints(p.data, point)) p.data.solutions.push_back(std::move(solution));
    }
    if (global.needs_to_end() || treesearch::AbstractMachineGlobalData::terminated_by_sigint()) {
      return UM_RC_USER_TERMINATION;
    }
    UM_context* user = global.get_context();
    if (p.print && user->mip_outlevel >= 1 && user->mip_outlevel <= 3) print_progress_row(user, local);
    return 0;
  } catch (...) {
    int code = UM_RC_INTERNAL_ERROR;
    std::string message;
    try {
      throw;
    } catch (const UlmFatal& fatal) {
      code = fatal.code;
    } catch (const std::bad_alloc&) {
      code = UM_RC_OUT_OF_MEMORY;
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "unknown exception";
    }
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.failure_code == 0) {
      p.failure_code = code;
      p.failure_message = message;
    }
    return UM_RC_USER_TERMINATION;
  }
}

bool restart_is_triggered(int64_t restart_id, int64_t open_nodes, int64_t processed_nodes, int64_t fractional) {
  return restart_id == 0 && open_nodes > 100 && 4 * fractional < processed_nodes;
}

bool accept_point_with_lazy_constraints(UlmoraTask::DynamicData& data, const std::vector<double>& x) {
  UM_context* user = data.machine().get_context();
  if (user->lazyCallback == nullptr) return true;
  // A bare task context of the user's model: no node, no cuts of the task.
  UlmoraTask::DynamicData scratch(*data.task);
  scratch.time_stamp_data = data.time_stamp_data;
  UcPtr child = build_context(scratch);
  rethrow_out_of_memory(UM_set_var_primal_init_values_all(child.get(), x.data()));
  const int m0 = child->m;
  std::vector<double> lambda(static_cast<size_t>(child->m + child->n), 0.0);
  const auto start = std::chrono::system_clock::now();
  const UlmRoutineHold hold(child.get());
  const int result = user->lazyCallback(child.get(), x.data(), lambda.data(), user->lazyUserData);
  data.lazy_constraint_time += seconds_since(start);
  end_on_routine_result(user, "lazyconstraints_callback", result);
  const int rc = rethrow_out_of_memory(UM_update(child.get()));
  if (rc != 0) {
    throw std::runtime_error("check_lazy_constraints: 'UM_update'; return code: " + std::to_string(rc) + ".");
  }
  for (int i = m0; i < child->m; ++i) {
    const auto cut = lazy_row_cut(user, child.get(), i);
    if (cut && cut->compute_absolute_violation(x.data()) > child->feastolabs) return false;
  }
  return true;
}

NodeTask::NodeTask(const UlmoraTask& parent, const std::shared_ptr<treesearch::AbstractNode>& node_in,
                   long cutting_plane_round_in, const double* warm_start_point)
    : UlmoraTask(parent, node_in, cutting_plane_round_in) {
  if (warm_start_point != nullptr) {
    const int n = get_global_data().get_context()->n;
    warm_start.assign(warm_start_point, warm_start_point + n);
  }
}

std::unique_ptr<treesearch::TaskDynamicData> NodeTask::new_dynamic_data() {
  return std::make_unique<NodeTaskDynamicData>(*this);
}

std::vector<double> NodeTask::get_priority() const {
  const NodeNLPBB* n = get_node();
  const double r = static_cast<double>(get_task_info().restart_id);
  if (!n->father) return {r, -3.0};
  const UM_context* user = get_global_data().get_context();
  const double v = maximising(user) ? -n->bound : n->bound;
  const double d = static_cast<double>(n->depth);
  const double p = n->decision ? n->decision->priority : 0.0;
  if (user->mip_selectrule == 1) return {r, 0.0, -d, v, p};
  return {r, 0.0, v, -d, p};
}

int64_t NodeTask::get_targeted_time_stamp() const {
  const int64_t d = get_node()->depth;
  if (d >= 16) return 4;
  const int64_t threads = get_global_data().get_parameters().number_of_threads;
  const int64_t p = int64_t{1} << d;
  if (p <= threads) return 1;
  if (p <= 4 * threads) return 2;
  if (p <= 8 * threads) return 3;
  return 4;
}

std::string NodeTask::get_string_id() const {
  return std::to_string(get_task_info().root_id) + "_" + std::to_string(get_task_info().restart_id) + "_" +
         get_node()->get_string_id() + "_" + std::to_string(cutting_plane_round + 1);
}

std::string NodeTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  const auto& d = static_cast<const DynamicData&>(data);
  const NodeNLPBB* n = get_node();
  // At the task's end the node still has its old bound: the task's own one
  // waits in its results for the targeted stamp.
  const auto* own = dynamic_cast<const NodeTaskDynamicData*>(&data);
  const double bound = own != nullptr ? get_node_bound(*own) : n->bound;
  return "{\"ROOT_ID\": " + std::to_string(get_task_info().root_id) +
         ", \"RESTART_ID\": " + std::to_string(get_task_info().restart_id) + ", \"SOLUTION_VALUE\": \"" +
         f_text(d.get_best_solution_value()) + "\", \"TYPE\": \"NODE\", \"BOUND\": " + json_bound(bound) +
         ", \"BRANCHING_DECISION\": \"" + (n->decision ? n->decision->to_string() : std::string("NONE")) +
         "\", \"DEPTH\": " + std::to_string(n->depth) +
         ", \"CUTTING_PLANE_ROUND\": " + std::to_string(cutting_plane_round + 1) + "}";
}

const NodeNLPBB* NodeTask::get_root_node() const {
  const treesearch::AbstractNode* n = get_node();
  while (n->father) n = n->father.get();
  return static_cast<const NodeNLPBB*>(n);
}

double NodeTask::compute_cutoff(UM_context* user, const Solution* incumbent) const {
  double cutoff = worst_bound(user);
  if (incumbent != nullptr && incumbent->feasible) cutoff = incumbent->objective;
  if (user->objrange > user->mip_cutoff) {
    cutoff = maximising(user) ? std::max(user->mip_cutoff, cutoff) : std::min(user->mip_cutoff, cutoff);
  }
  return cutoff;
}

void NodeTask::check_feasible_solution_bounds(UM_context* k) const {
  const UM_context* user = get_global_data().get_context();
  const double tol = user->mip_integer_tol;
  const double clamp_tol = k->feastolabs;
  for (long i = 0; i < k->n; ++i) {
    if (!is_binary_or_integer(user, i)) continue;
    double& x = k->x[i];
    if (std::fabs(x - um_round(x)) <= tol) continue;
    const double lo = k->xLoBnds[i];
    const double up = k->xUpBnds[i];
    // Interior-point solutions sit just outside their bounds: pull them in.
    if (lo > x && lo - x <= clamp_tol) {
      x = lo;
      continue;
    }
    if (x > up && x - up <= clamp_tol) {
      x = up;
      continue;
    }
    auto bound_text = [](const double* a, long j) { return a != nullptr ? f_text(a[j]) : std::string("none"); };
    const std::string head = "variable_id: " + std::to_string(i) +
                             "; ulmora_context_orig->app_xLoBnds[variable_id]: " + f_text(user->xLoBnds[i]) +
                             "; ulmora_context_orig->app_xUpBnds[variable_id]: " + f_text(user->xUpBnds[i]);
    if (lo > x) {
      std::printf("%.15g\n", x);
      throw std::logic_error(head + "; ulmora_context->app_xLoPresolve[variable_id]: " +
                             bound_text(k->xLoBndsPresolve, i) + "; ulmora_context->app_xLoTight[variable_id]: " +
                             bound_text(k->xLoBndsTight, i) + "; ulmora_context->app_x[variable_id] = " + f_text(x) +
                             " < ulmora_context->app_xLoBnds[variable_id] = " + f_text(lo) + ".");
    }
    if (x > up) {
      std::printf("%.15g\n", x);
      throw std::logic_error(head + "; ulmora_context->app_xUpPresolve[variable_id]: " +
                             bound_text(k->xUpBndsPresolve, i) + "; ulmora_context->app_xUpTight[variable_id]: " +
                             bound_text(k->xUpBndsTight, i) + "; ulmora_context->app_x[variable_id] = " + f_text(x) +
                             " > ulmora_context->app_xUpBnds[variable_id] = " + f_text(up) + ".");
    }
  }
}

bool NodeTask::is_relaxation_solution_integral(UM_context* k) const {
  const UM_context* user = get_global_data().get_context();
  for (long i = 0; i < k->n; ++i) {
    if (is_binary_or_integer(user, i) && !is_integral(k, i)) return false;
  }
  return true;
}

BranchingDecisions NodeTask::compute_branching_decisions(NodeTaskDynamicData& data, UM_context* k) {
  if (get_task_info().restart_id == 0) {
    return branching_variable(k, branching_most_fractional_strictly_better);
  }
  const int rule = k->mip_branchrule;
  if (is_diving_rule(rule)) {
    BranchingDecisions decisions = branching_diving_by_rule(*get_node(), k, rule);
    data.domain_partly_unsearched = leaves_domain_unsearched(decisions);
    return decisions;
  }
  if (k->mip_gub_branch == opt::mip_gub_branch::Yes) {
    BranchingDecisions decisions =
        branching_gub(k, static_cast<MinlpGubType*>(get_global_data().get_context()->gubRecord));
    if (!decisions.empty()) return decisions;
  }
  if (rule == 1) return branching_variable(k, branching_most_fractional_strictly_better);
  if (rule == opt::mip_branchrule::Pseudocost || rule == opt::mip_branchrule::Strong) {
    // The strong rule is reliability branching that trusts no pseudo-cost.
    BranchingReliabilityOutput out = branching_reliability(data, k, rule == opt::mip_branchrule::Strong);
    for (auto& task : out.tasks) add_task(std::move(task));
    return std::move(out.decisions);
  }
  return {};
}

void NodeTask::create_children(NodeTaskDynamicData& data, BranchingDecisions& decisions) {
  NodeNLPBB* n = get_node();
  const int64_t count = static_cast<int64_t>(decisions.size());
  for (int64_t k = 0; k < count; ++k) {
    auto child = std::make_shared<NodeNLPBB>();
    child->father = get_abstract_node();
    child->depth = n->depth + 1;
    child->child_index = k;
    child->number_of_siblings = count - 1 - k;
    child->bound = get_node_bound(data);
    {
      std::lock_guard<std::mutex> lock(get_global_data().get_mutex());
      n->children_bounds.push_back(child->bound);
    }
    child->decision = std::move(decisions[static_cast<size_t>(k)]);
    child->start_basis = n->basis;
    add_task(std::make_unique<NodeTask>(*this, child, -1, nullptr));
    ++data.number_of_children;
  }
  // What no child covers stays open at the node's own bound, so the search
  // can never claim to have closed it.
  if (data.domain_partly_unsearched) {
    std::lock_guard<std::mutex> lock(get_global_data().get_mutex());
    n->children_bounds.push_back(get_node_bound(data));
  }
}

void NodeTask::finish(const NodeTaskDynamicData& data) {
  NodeTaskDynamicData copy(data);
  copy.cut_rounds = static_cast<int64_t>(get_node()->number_of_cut_rounds());
  machine.update_next_targeted_time_stamp_data(
      *this, [this, &copy](treesearch::AbstractTimeStampData& stamp) { update_targeted_time_stamp_data(copy, stamp); });
}

void NodeTask::update_targeted_time_stamp_data(const NodeTaskDynamicData& d,
                                               treesearch::AbstractTimeStampData& stamp) const {
  auto& w = static_cast<MachineGlobalData::TimeStampData&>(stamp);
  const UM_context* user = get_global_data().get_context();
  w.out_of_memory = w.out_of_memory || d.out_of_memory;
  w.evaluation_failed = w.evaluation_failed || d.evaluation_failed;
  for (const auto& s : d.solutions) w.solution_pool->add(s);
  const int64_t root_id = get_task_info().root_id;
  while (static_cast<int64_t>(w.branch_and_bound_infos.size()) <= root_id) {
    w.branch_and_bound_infos.push_back(MachineGlobalData::BranchAndBoundInfo{});
  }
  MachineGlobalData::BranchAndBoundInfo& e = w.branch_and_bound_infos[static_cast<size_t>(root_id)];
  e.open_nodes += d.number_of_children;
  if (d.node_processed) {
    e.processed_nodes += 1;
    e.open_nodes -= 1;
  }
  if (d.restart_triggered) e.restart_stage = std::max<int64_t>(e.restart_stage, 1);
  e.max_depth = std::max(e.max_depth, get_node()->depth);
  w.maximum_statistic = std::max(w.maximum_statistic, get_node()->depth);  // the highest depth reached
  w.finished_nodes.push_back(get_abstract_node());
  if (d.node_bound_set) w.node_bounds.emplace_back(get_abstract_node(), d.node_bound);
  w.node_cut_rounds.emplace_back(get_abstract_node(), d.cut_rounds);
  const size_t n = std::min(w.pseudo_costs.size(), d.pseudo_costs.size());
  for (size_t i = 0; i < n; ++i) {
    if (!is_binary_or_integer(user, static_cast<long>(i))) continue;
    w.pseudo_costs[i].down_count += d.pseudo_costs[i].down_count;
    w.pseudo_costs[i].up_count += d.pseudo_costs[i].up_count;
    w.pseudo_costs[i].down_sum += d.pseudo_costs[i].down_sum;
    w.pseudo_costs[i].up_sum += d.pseudo_costs[i].up_sum;
  }
  w.node_maximum = std::max(w.node_maximum, d.root_relaxation_work);
  for (const auto& cut : d.root_cuts) w.root_cuts.insert(cut);
  for (const auto& cut : d.global_cuts) w.global_cuts.insert(cut);
  w.lazy_constraint_time += d.lazy_callback_time;
  w.has_last_node_value = true;
  d.merge_into(w);
  w.root_cut_rounds += d.root_cut_rounds;
  w.root_cut_lp_solves += d.root_cut_countings;
  w.tree_cut_lp_solves += d.cut_countings;
  for (size_t t = 0; t < w.cut_infos.size(); ++t) w.cut_infos[t] += d.cut_infos[t];
  w.node_time += d.relaxation_time;
  w.child_setup_time += d.child_setup_time;
  w.cut_round_time += d.cut_round_time;
  auto& rounding = w.heuristic_statistics[MachineGlobalData::Rounding];
  rounding.time += d.rounding_time;
  rounding.calls += d.rounding_calls;
  rounding.successes += d.rounding_successes;
}

void NodeTask::set_node_bound(NodeTaskDynamicData& data, double bound) const {
  data.node_bound_set = true;
  data.node_bound = bound;
}

double NodeTask::get_node_bound(const NodeTaskDynamicData& data) const {
  return data.node_bound_set ? data.node_bound : get_node()->bound;
}

namespace {

// One run of a node task, one member per stage: the restart trigger and the
// drops before any solve, the relaxation solve (again after rows of the
// lazy-constraint callback) and the verdict on its end, then the node's
// bound, rounding, cuts, heuristics and branching. A stage that returns
// true has ended the task's processing of the node.
// Variable i's bounds [lo, up] when they tighten [oldLo, oldUp].
void note_tightening(std::vector<BoundTightening>& out, long i, double lo, double up, double oldLo, double oldUp) {
  if (lo > oldLo || up < oldUp) out.push_back({i, std::max(lo, oldLo), std::min(up, oldUp)});
}

class NodeRun {
 public:
  explicit NodeRun(NodeTask& t)
      : task(t),
        global(t.get_global_data()),
        user(global.get_context()),
        d(static_cast<NodeTaskDynamicData&>(t.get_machine().get_task_dynamic_data(t))),
        start(d.start_data()),
        n(t.get_node()),
        root_id(t.get_task_info().root_id),
        restart_id(t.get_task_info().restart_id),
        r(t.get_cutting_plane_round() + 1),
        incumbent(std::static_pointer_cast<Solution>(start.solution_pool->get_best_solution())) {}

  void run() {
    d.pseudo_costs.assign(static_cast<size_t>(user->n), VariablePseudoCostInformation{});
    if (root_id >= 0 && root_id < static_cast<int64_t>(start.branch_and_bound_infos.size())) {
      info = start.branch_and_bound_infos[static_cast<size_t>(root_id)];
    }
    note_restart_trigger();
    // The basis this node's LP starts from: its own last round's, or at
    // its first round its father's final one. Only this task reads it now.
    if (user->pclass.isLP != 0) carried = r > 0 ? std::move(n->basis) : std::move(n->start_basis);
    if (dropped()) return;
    choose_cuts();
    bool lazy_rows_after_solve = true;
    while (lazy_rows_after_solve) {
      lazy_rows_after_solve = false;
      if (saved_here) {
        // Bounds deduced without the new lazy rows must not reach the node's
        // descendants: the root keeps the relaxation solved with them.
        UM_free(&n->saved_context);
        saved_here = false;
      }
      solve_relaxation();
      set_variables_type_orig(k.get());
      UM_get_obj_value(k.get(), &n->value);
      if (tighten_bounds()) return;
      if (ended_by_code()) return;
      note_evaluation_failure();
      if (settle_relaxation()) return;
      // The lazy-constraint callback sees the point once more, now with the
      // variable types restored; rows it adds send the node back to its solve.
      if (!check_lazy_constraints(user, k.get(), rc, d)) lazy_rows_after_solve = true;
    }
    update_bound_and_pseudo_costs();
    if (pruned_or_leaf()) return;
    try_rounding();
    if (cut_round()) {
      end();
      return;
    }
    branch();
  }

 private:
  void improve(const std::shared_ptr<Solution>& s) {
    if (!incumbent || *s < *incumbent) incumbent = s;
  }
  // A solution is recorded only when its own verdict is feasible.
  void record(const std::shared_ptr<Solution>& s) {
    if (!s->feasible) return;
    d.solutions.push_back(s);
    improve(s);
  }
  bool end() {
    release_relaxation();
    task.finish(d);
    return true;
  }
  // Frees the node's relaxation before the task's figures are merged, so
  // that the teardown counts with the set-up.
  void release_relaxation() {
    const auto teardown = std::chrono::system_clock::now();
    relaxation = OsiSolver{};
    k.reset();
    d.child_setup_time += seconds_since(teardown);
  }
  // The bound of the node once its relaxation is proved infeasible.
  double closed_bound() const { return closed_node_bound(n, task.get_node_fixings_seen(), !maximising(user)); }

  // Restart trigger.
  void note_restart_trigger() {
    if (restart_id == 0 && info.open_nodes > 100) {
      const NodeNLPBB* root = task.get_root_node();
      if (root->saved_context != nullptr) {
        int64_t fractional = 0;
        for (long i = 0; i < user->n; ++i) {
          if (is_binary_or_integer(user, i) && !is_integral(root->saved_context, i)) ++fractional;
        }
        if (restart_is_triggered(restart_id, info.open_nodes, info.processed_nodes, fractional))
          d.restart_triggered = true;
      }
    }
  }

  // Drops.
  bool dropped() {
    if (user->mip_terminate == 2 && info.max_depth > n->depth) return end();
    if (restart_id != info.restart_stage) return end();
    if (reaches(user, n->bound, task.compute_cutoff(user, incumbent.get()))) return end();
    return false;
  }

  // Whether this round separates cuts, and whether the solve prints its iterations.
  void choose_cuts() {
    prev = n->value;
    d.is_root = !n->father;
    d.ignore_work_budget = d.is_root;
    const bool first_root = (restart_id == 0 && user->mip_restart == 1) || (restart_id == 1 && user->mip_restart == 0);
    if (user->mip_multistart == 0 && d.is_root && r == 0 && first_root) d.print_iterations = true;

    cut_flag = r != 99 && (n->depth == 0 || (n->depth & (n->depth - 1)) == 0);
    if (r == 1) {
      if (user->mip_cutting_plane == 0) cut_flag = false;
      if (user->mip_cutting_plane == 1 && !d.is_root) cut_flag = false;
    }
    if (user->pclass.isLP != 0 && (user->act_lpsolver == 2 || user->act_lpsolver == 3)) cut_flag = false;
  }

  // The node's relaxation with continuous types, solved again while the
  // lazy-constraint callback adds rows.
  void solve_relaxation() {
    bool repeat = true;
    while (repeat) {
      const auto setup = std::chrono::system_clock::now();
      applied.clear();
      BuildContextOptionalParameters parameters;
      parameters.applied_cuts = &applied;
      if (user->pclass.isLP != 0) parameters.row_origins = &rows;
      k = build_context(d, parameters);
      set_variables_type_continuous(k.get());
      if (r > 0 || pass > 0) {
        if (user->pclass.isLP != 0) {
          UM_set_int_param(k.get(), kAlgorithmId, user->mip_lpalg);
          k->warmStart = 2;
        } else {
          UM_set_int_param(k.get(), kAlgorithmId, user->mip_nodealg);
        }
      }
      // A bound change away from the last LP solved on this branch: its
      // basis stays dual feasible, so the dual simplex needs few pivots;
      // the root's basis would be many pivots away deep in the tree.
      if (user->pclass.isLP != 0 && k->warmStart == 2 && carried) apply_basis(*carried, rows, k.get());
      if (!task.warm_start.empty())
        rethrow_out_of_memory(UM_set_var_primal_init_values_all(k.get(), task.warm_start.data()));
      d.child_setup_time += seconds_since(setup);
      if (cut_flag) {
        k->useLiftProjectCuts = user->mip_liftproject != 0 && d.is_root && r == 0 ? 1 : 0;
        if (user->mip_gomory == 2 || (user->mip_gomory == 1 && d.is_root)) k->useGomoryCuts = 1;
      }
      std::unique_ptr<MsProcessCallbackUserParams> ms;
      if (user->ms_enable == 1) {
        ms = std::make_unique<MsProcessCallbackUserParams>(global, d);
        ms->print = d.print_iterations;
        UM_set_ms_process_callback(k.get(), ms_process_callback, ms.get());
      }
      rc = rethrow_out_of_memory(UM_solve(k.get()));
      if (ms && ms->failure_code != 0) {
        if (!ms->failure_message.empty()) ulm_printf(user, "ERROR: %s\n", ms->failure_message.c_str());
        throw UlmFatal{ms->failure_code};
      }
      d.update_from(k.get());
      d.relaxation_time += UlmoraNlpStatistics(k.get()).real_time;
      if (r == 0 && start.node_maximum == -1.0 && d.root_relaxation_work == -1.0 &&
          !(user->pclass.isLP == 1 && k->eff.algorithm == opt::algorithm::Active)) {
        d.root_relaxation_work = d.work;
      }
      d.print_iterations = false;
      repeat = !check_lazy_constraints(user, k.get(), rc, d);
      ++pass;
    }
  }

  // Bounds tightened by the solve. The relaxation ran with continuous
  // types, so presolve may leave a fractional bound on an integer variable:
  // round it inward; crossing bounds prove the node infeasible.
  bool tighten_bounds() {
    if (k->xLoBndsTight != nullptr && k->xUpBndsTight != nullptr && k->xLoBndsPresolve != nullptr &&
        k->xUpBndsPresolve != nullptr) {
      const double tol = user->mip_integer_tol;
      bool crossed = false;
      std::vector<BoundTightening> proved;
      for (long i = 0; i < k->n; ++i) {
        const double x = k->x[i];
        const double tlo = k->xLoBndsTight[i], tup = k->xUpBndsTight[i];
        const double plo = k->xLoBndsPresolve[i], pup = k->xUpBndsPresolve[i];
        if (is_binary_or_integer(user, i)) {
          double lo = x >= tlo ? tlo : (x >= plo ? plo : k->xLoBnds[i]);
          double up = tup >= x ? tup : (pup >= x ? pup : k->xUpBnds[i]);
          if (std::isfinite(lo)) lo = std::ceil(lo - tol);
          if (std::isfinite(up)) up = std::floor(up + tol);
          note_tightening(proved, i, lo, up, k->xLoBnds[i], k->xUpBnds[i]);
          k->xLoBnds[i] = std::max(lo, k->xLoBnds[i]);
          k->xUpBnds[i] = std::min(up, k->xUpBnds[i]);
          if (k->xLoBnds[i] > k->xUpBnds[i]) crossed = true;
        } else {
          const double lo = x >= tlo ? tlo : plo;
          const double up = tup >= x ? tup : pup;
          k->xLoBnds[i] = std::max(lo, k->xLoBnds[i]);
          k->xUpBnds[i] = std::min(up, k->xUpBnds[i]);
        }
      }
      if (crossed) {
        task.set_node_bound(d, closed_bound());
        return end();
      }
      keep_proved_bounds(proved);
    }
    return false;
  }

  // The cuts that implied these bounds may lose their multipliers to them
  // and leave the list: the later rounds and the subtree keep the bounds
  // instead. Rows of the lazy-constraint callback arrive late, so what was
  // proved without them stays with this solve.
  void keep_proved_bounds(const std::vector<BoundTightening>& proved) {
    if (!proved.empty() && user->lazyCallback == nullptr) n->append_bound_tightenings(proved);
  }

  // Codes that end the task: memory, a stop, and an unbounded relaxation,
  // which makes the whole problem unbounded (or the relaxation wrong): the
  // search ends with that code.
  bool ended_by_code() {
    if (rc == UM_RC_OUT_OF_MEMORY) {
      d.out_of_memory = true;
      return end();
    }
    if (rc == UM_RC_USER_TERMINATION || rc == -411 || rc == -401) return end();
    if (rc == -300 || rc == -301) {
      task.finish(d);
      throw UlmFatal{rc};
    }
    return false;
  }

  // A node whose functions cannot be evaluated is no infeasible node: it
  // is split, unless its fathers failed in the same way.
  void note_evaluation_failure() {
    const auto* father = static_cast<const NodeNLPBB*>(n->father.get());
    n->evaluation_failures = 0;
    if (rc == UM_RC_EVAL_ERR) {
      d.evaluation_failed = true;
      n->evaluation_failures = (father != nullptr ? father->evaluation_failures : 0) + 1;
      if (n->evaluation_failures >= kRepeatedEvaluationFailures) {
        ulm_printf(user, "ERROR: The functions could not be evaluated in %d node relaxations in a row.\n",
                   static_cast<int>(n->evaluation_failures));
        throw UlmFatal{UM_RC_EVAL_ERR};
      }
    }
  }

  // The verdict on the relaxation's end: an infeasible node, or one whose
  // bound cannot be trusted, leaves here; the root keeps its relaxation.
  bool settle_relaxation() {
    // A stop without progress far from an optimum counts as a limit.
    // Infeasibility claimed far out along a ray is no proof while branching
    // can still split the node; a node with every integer fixed, or one
    // presolve showed infeasible, has only this verdict.
    const bool far_out_integer = integer_far_out(user, k.get());
    const bool distrusted_infeasible = in_infeasible_claim(rc) && BBfarOut(k.get(), k->x) &&
                                       has_open_integer(user, k.get());
    const bool valid = is_proved(k.get(), rc) && !distrusted_infeasible;
    const bool feasible = is_feasible(rc);
    if (valid && !feasible) {
      task.set_node_bound(d, closed_bound());
      return end();
    }
    if (!valid && !feasible) {
      // Onto the bounds themselves: a value left a tolerance outside reads as
      // fractional, and a fixed variable would be split again.
      for (long i = 0; i < k->n; ++i) {
        if (is_binary_or_integer(user, i)) k->x[i] = std::min(k->xUpBnds[i], std::max(k->xLoBnds[i], k->x[i]));
      }
    }
    if (feasible && user->pclass.isLP == 0) task.check_feasible_solution_bounds(k.get());

    const bool integral = task.is_relaxation_solution_integral(k.get());
    if (!n->father && n->saved_context == nullptr) save_root_relaxation();

    n->outward_splits = 0;
    if (!valid) {
      // A limit or an error with a point: its bound cannot be trusted, so
      // the node keeps the one it inherited.
      // Without a point at an integral value, an integer still open is all
      // that can decide the node: ending it here would leave its inherited
      // bound open for good.
      const bool split_open = integral && !feasible && has_splittable_open_integer(user, k.get());
      if (integral && !split_open) {
        if (feasible) record(std::make_shared<Solution>(global, k.get(), "LEAF"));
        return end();
      }
      // Split by split such a node hands its open side to a child that runs
      // as far out again: the chain is cut and its last node stays open.
      if (far_out_integer || open_integer_without_midpoint(user, k.get())) {
        const auto* father = static_cast<const NodeNLPBB*>(n->father.get());
        n->outward_splits = (father != nullptr ? father->outward_splits : 0) + 1;
        if (n->outward_splits >= kBBrepeatedOutwardSplits) return end();
      }
      n->append_cut_round(applied);
      keep_basis_for_children();
      BranchingDecisions decisions = split_open ? split_open_integer(user, k.get())
                                                : task.compute_branching_decisions(d, k.get());
      hand_basis_to_children(decisions);
      return end();
    }
    return false;
  }

  // The root keeps its solved relaxation for the restart trigger.
  void save_root_relaxation() {
    std::lock_guard<std::mutex> lock(global.get_evaluation_mutex());
    UM_context* saved = user->layerCalls.newPutsSubproblem(user, mipPuts, nullptr, nullptr, 1);
    if (saved == nullptr) throw std::bad_alloc();
    n->saved_context = saved;
    n->saved_rows = rows;
    saved_here = true;
    const int copy_rc = rethrow_out_of_memory(user->layerCalls.copyProblem(k.get(), saved, 1, 0));
    if (copy_rc != 0) throw std::runtime_error("Failed to keep the root relaxation (" + std::to_string(copy_rc) + ")");
  }

  // The node's bound from its relaxation, and the pseudo-cost of the branch
  // that made it.
  void update_bound_and_pseudo_costs() {
    task.count_cuts(d, k.get(), applied);
    const double bound = task.get_node_bound(d);
    task.set_node_bound(d, maximising(user) ? std::min(bound, n->value) : std::max(bound, n->value));
    if (r == 0 && n->father && n->decision) {
      const auto* v = dynamic_cast<const BranchingDecisionVariable*>(n->decision.get());
      if (v != nullptr && v->variable_index >= 0 && v->variable_index < user->n) {
        const auto* father = static_cast<const NodeNLPBB*>(n->father.get());
        d.pseudo_costs[static_cast<size_t>(v->variable_index)].update(father->value, k->obj, v->value,
                                                                      v->upper_bound >= v->value ? Up : Down);
      }
    }
  }

  // A node cut off by the incumbent, or an integral one (a leaf).
  bool pruned_or_leaf() {
    if (reaches(user, n->value, task.compute_cutoff(user, incumbent.get()))) return end();
    if (task.is_relaxation_solution_integral(k.get())) {
      record(std::make_shared<Solution>(global, k.get(), "LEAF"));
      return end();
    }
    return false;
  }

  // Rounding of the relaxation point by the rule of mip_rounding.
  void try_rounding() {
    if (user->mip_rounding != opt::mip_rounding::None) {
      const auto rounding_start = std::chrono::system_clock::now();
      for (RoundingRule rule : {RoundingRule::FractionalCoefficient}) {
        auto s = std::static_pointer_cast<Solution>(task.heuristic_rounding(d, k.get(), rule));
        if (s && (!incumbent || *s < *incumbent)) {
          incumbent = s;
          ++d.rounding_successes;
        }
      }
      d.rounding_time += seconds_since(rounding_start);
    }
  }

  // Reduced-cost fixing of a linear node, and a cutting-plane round while
  // the last one gained enough.
  bool cut_round() {
    const auto round_start = std::chrono::system_clock::now();
    const bool ended = cut_round_work();
    d.cut_round_time += seconds_since(round_start);
    return ended;
  }
  bool cut_round_work() {
    relaxation = build_osi_solver(k.get(), user);
    if (user->pclass.isLP != 0 && rc == 0)
      task.reduced_costs_fixing_lp(k.get(), task.compute_cutoff(user, incumbent.get()));
    if (cut_flag && k->xScaleFactors == nullptr && k->xScaleCenters == nullptr && relaxation.solver->getNumCols() > 0) {
      bool gained = true;
      if (r >= 1) {
        const double change = maximising(user) ? prev - n->value : n->value - prev;
        gained = change / std::max(std::fabs(prev), 1e-6) >= 1e-4;
      }
      if (gained) {
        // The next round's LP starts from this one's basis.
        if (user->pclass.isLP != 0) n->basis = capture_basis(k.get(), rows);
        task.remove_inactive_cuts(k.get(), applied);
        Solution* best = incumbent.get();
        if (task.run_cutting_planes(d, k.get(), relaxation.solver.get(), relaxation.reuses_node_lp, applied, best)) {
          return true;
        }
      }
    }
    return false;
  }

  // The heuristics and the children of the node.
  void branch() {
    if (r >= 1 && d.is_root) {
      std::vector<std::shared_ptr<const Cut>> last;
      if (n->get_last_cut_round(&last)) {
        for (const auto& cut : last) ++d.cut_infos[static_cast<size_t>(cut->type)].root_active_end;
      }
    }
    n->append_cut_round(applied);
    {
      Solution* best = incumbent.get();
      task.run_heuristics(d, k.get(), best, true);
    }
    keep_basis_for_children();
    BranchingDecisions decisions = task.compute_branching_decisions(d, k.get());
    hand_basis_to_children(decisions);
    release_relaxation();
    task.finish(d);
  }

  // The children start from this node's final basis, and so do the LPs of
  // strong branching, whose task takes it when the branching rule makes one.
  void keep_basis_for_children() {
    if (user->pclass.isLP != 0) n->basis = capture_basis(k.get(), rows);
  }
  void hand_basis_to_children(BranchingDecisions& decisions) {
    task.create_children(d, decisions);
    n->basis.reset();
  }

  NodeTask& task;
  MachineGlobalData& global;
  UM_context* const user;
  NodeTaskDynamicData& d;
  const MachineGlobalData::TimeStampData& start;
  NodeNLPBB* const n;
  const int64_t root_id;
  const int64_t restart_id;
  const int64_t r;                      // the cutting-plane round this task runs
  std::shared_ptr<Solution> incumbent;  // the task's best solution
  MachineGlobalData::BranchAndBoundInfo info;
  double prev = 0.0;      // the node's value before this round
  bool cut_flag = false;  // this round separates cuts
  std::vector<std::shared_ptr<const Cut>> applied;
  RowOrigins rows;                           // origins of k's rows (linear models)
  std::shared_ptr<const NodeBasis> carried;  // basis k's LP starts from, may be null
  UcPtr k;  // the node's relaxation
  int rc = 0;
  int pass = 0;
  bool saved_here = false;  // this run made the root's saved context
  OsiSolver relaxation;     // the linear relaxation of k, for the cuts
};

}  // namespace

void NodeTask::run() {
  NodeRun run(*this);
  run.run();
}

}  // namespace ulmora
