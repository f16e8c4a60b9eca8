/*
 * Turns one node's branching candidates into child nodes, in two stages. Each evaluation task
 * solves both children of one candidate, starting from the point and basis held by the
 * strong-branching task, and writes the outcome into that task's result slot for the variable. The
 * strong-branching task then picks the decisions, adds a node task for each one and hands its
 * statistics, solutions and pseudo-cost samples to the targeted time stamp. The slots are shared
 * without a lock, so every evaluation must have ended before the strong-branching task runs.
 */
#include "mip/strong_branching_task.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <utility>

#include "mip/node_task.h"
#include "mip/utils.h"
#include "ulmora.h"

namespace ulmora {

namespace {

// Six digits follow the decimal point: 2.5 becomes "2.500000". An infinite value comes out as text
// such as "inf", which is no JSON number, so json_head puts the result in quotes.
std::string f_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%f", v);
  return buf;
}

// Root id, restart id and solution value of a task's JSON description.
std::string json_head(const UlmoraTask& task, const treesearch::TaskDynamicData& data) {
  // The cast relies on the data having been made by UlmoraTask::new_dynamic_data or an override
  // that returns a derived type. A task with no solution reports an infinite value here.
  const auto& d = static_cast<const UlmoraTask::DynamicData&>(data);
  return "{\"ROOT_ID\": " + std::to_string(task.get_task_info().root_id) +
         ", \"RESTART_ID\": " + std::to_string(task.get_task_info().restart_id) + ", \"SOLUTION_VALUE\": \"" +
         f_text(d.get_best_solution_value()) + "\"";
}

// Root 0, restart 1, node id "N" and round 2 give "0_1_N_2_strong_branching". The evaluation task
// appends its variable, which keeps the ids of one node's candidates apart.
std::string id_head(const UlmoraTask& task) {
  return std::to_string(task.get_task_info().root_id) + "_" + std::to_string(task.get_task_info().restart_id) + "_" +
         task.get_node()->get_string_id() + "_" + std::to_string(task.get_cutting_plane_round()) + "_strong_branching";
}

}  // namespace

// ---- strong-branching task

StrongBranchingTask::StrongBranchingTask(const UlmoraTask& parent,
                                         const std::shared_ptr<treesearch::AbstractNode>& node_in,
                                         long cutting_plane_round_in, UM_context* ctx,
                                         const std::vector<long>& candidates_in)
    : UlmoraTask(parent, node_in, cutting_plane_round_in), candidates(candidates_in) {
  // A negative n counts as zero, as the cast to size_t would otherwise ask for a huge copy. The
  // arrays follow the size of ctx while the results follow the user's context, so a candidate's
  // index must lie below both.
  const size_t n = static_cast<size_t>(ctx->n > 0 ? ctx->n : 0);
  lower_bounds = copy(ctx, ctx->xLoBnds, n);
  upper_bounds = copy(ctx, ctx->xUpBnds, n);
  point = copy(ctx, ctx->x, n);
  basis = get_node()->basis;
  results.resize(static_cast<size_t>(get_global_data().get_context()->n));
}

std::vector<double> StrongBranchingTask::get_priority() const {
  return {static_cast<double>(get_task_info().restart_id), -3.0};
}

int64_t StrongBranchingTask::get_targeted_time_stamp() const { return 1; }

std::string StrongBranchingTask::get_string_id() const { return id_head(*this); }

std::string StrongBranchingTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  return json_head(*this, data) + ", \"TYPE\": \"STRONG_BRANCHING\"}";
}

// The index is not checked. The pointer stays valid for the evaluation tasks because results gets
// its size in the constructor and is not resized afterwards.
StrongBranchingEvaluationResult* StrongBranchingTask::get_strong_branching_evaluation_result(long variable) {
  return &results[static_cast<size_t>(variable)];
}

// The samples are indexed by variable, and variables without a usable result keep an empty record
// that adds nothing in the merge.
std::vector<VariablePseudoCostInformation> StrongBranchingTask::compute_pseudo_cost_samples() const {
  std::vector<VariablePseudoCostInformation> samples(results.size());
  const double node_objective = get_node()->value;
  for (long k : candidates) {
    const StrongBranchingEvaluationResult& r = results[static_cast<size_t>(k)];
    // Gains that are themselves pseudo-cost estimates must not be fed back as measurements, and an
    // infeasible child has no objective to measure. One infeasible side drops both directions.
    if (!r.evaluated || r.down_infeasible || r.up_infeasible) continue;
    VariablePseudoCostInformation& s = samples[static_cast<size_t>(k)];
    s.update(node_objective, r.down_objective, point[k], Down);
    s.update(node_objective, r.up_objective, point[k], Up);
  }
  return samples;
}

void StrongBranchingTask::update_targeted_time_stamp_data(const DynamicData& data, int64_t number_of_decisions,
                                                          const std::vector<VariablePseudoCostInformation>& samples,
                                                          treesearch::AbstractTimeStampData& stamp) const {
  auto& w = static_cast<MachineGlobalData::TimeStampData&>(stamp);
  const UM_context* user = get_global_data().get_context();
  data.merge_into(w);
  w.finished_nodes.push_back(get_abstract_node());
  // Without a decision the node is closed, once the clock reaches this stamp.
  if (number_of_decisions == 0) {
    w.node_bounds.emplace_back(get_abstract_node(),
                               closed_node_bound(get_node(), get_node_fixings_seen(), user->modelHdr.objGoal != 1));
  }
  const int64_t root_id = get_task_info().root_id;
  // Grows the list until root_id is a valid index: with one entry and root 3, entries 1 to 3 are
  // added. A negative root id skips both the loop and the count below.
  while (static_cast<int64_t>(w.branch_and_bound_infos.size()) <= root_id) {
    w.branch_and_bound_infos.push_back(MachineGlobalData::BranchAndBoundInfo{});
  }
  if (root_id >= 0) w.branch_and_bound_infos[static_cast<size_t>(root_id)].open_nodes += number_of_decisions;
  // The shorter length bounds the loop, so neither vector is read past its end.
  const size_t n = std::min(w.pseudo_costs.size(), samples.size());
  for (size_t i = 0; i < n; ++i) {
    if (!is_binary_or_integer(user, static_cast<long>(i))) continue;
    w.pseudo_costs[i].down_count += samples[i].down_count;
    w.pseudo_costs[i].up_count += samples[i].up_count;
    w.pseudo_costs[i].down_sum += samples[i].down_sum;
    w.pseudo_costs[i].up_sum += samples[i].up_sum;
  }
}

void StrongBranchingTask::run() {
  auto& d = static_cast<DynamicData&>(machine.get_task_dynamic_data(*this));
  BranchingDecisions decisions =
      on_demand_strong_branching(d, lower_bounds.get(), upper_bounds.get(), point.get(), candidates, results.data());
  // The call above gets the results writable, so the samples are taken only after it has returned.
  const std::vector<VariablePseudoCostInformation> samples = compute_pseudo_cost_samples();
  NodeNLPBB* n = get_node();
  const int64_t count = static_cast<int64_t>(decisions.size());
  for (int64_t k = 0; k < count; ++k) {
    auto child = std::make_shared<NodeNLPBB>();
    child->father = get_abstract_node();
    child->depth = n->depth + 1;
    child->child_index = k;
    // Counts the siblings that come after this child: of two children the first gets 1 and the
    // second 0.
    child->number_of_siblings = count - 1 - k;
    child->bound = n->bound;
    {
      // children_bounds is changed under the machine's mutex. The block releases it before
      // add_task is called.
      std::lock_guard<std::mutex> lock(get_global_data().get_mutex());
      n->children_bounds.push_back(child->bound);
    }
    child->decision = std::move(decisions[static_cast<size_t>(k)]);
    add_task(std::make_unique<NodeTask>(*this, child, -1, nullptr));
  }
  // An integral child found here never becomes a node, so its value would
  // not reach the node's bound: without it, children later closed against
  // that incumbent would leave the tree closed with no finite bound.
  if (count > 0) {
    const bool maximise = get_global_data().get_context()->modelHdr.objGoal == 1;
    bool found = false;
    double best = 0.0;
    // Only the best value is recorded: when minimising, 7 and then 4 leave 4. The found flag makes
    // the first value count whatever the initial 0.0 is.
    for (long k : candidates) {
      const StrongBranchingEvaluationResult& r = results[static_cast<size_t>(k)];
      if (!r.has_solution) continue;
      if (!found || (maximise ? r.solution_objective > best : r.solution_objective < best)) best = r.solution_objective;
      found = true;
    }
    if (found) {
      std::lock_guard<std::mutex> lock(get_global_data().get_mutex());
      n->children_bounds.push_back(best);
    }
  }
  // The merge comes last, so children_bounds is complete before the node is listed as finished.
  // The lambda refers to locals of run and must not be kept beyond this call.
  machine.update_next_targeted_time_stamp_data(*this, [&](treesearch::AbstractTimeStampData& stamp) {
    update_targeted_time_stamp_data(d, count, samples, stamp);
  });
}

// ---- evaluation task

StrongBranchingEvaluationTask::StrongBranchingEvaluationTask(const UlmoraTask& parent,
                                                             const std::shared_ptr<treesearch::AbstractNode>& node_in,
                                                             long cutting_plane_round_in, long variable_in,
                                                             StrongBranchingTask& strong_branching_task_in)
    : UlmoraTask(parent, node_in, cutting_plane_round_in),
      variable(variable_in),
      strong_branching_task(strong_branching_task_in) {}

std::vector<double> StrongBranchingEvaluationTask::get_priority() const {
  return {static_cast<double>(get_task_info().restart_id), -0.5};
}

int64_t StrongBranchingEvaluationTask::get_targeted_time_stamp() const { return get_node()->depth == 0 ? 4 : 2; }

std::string StrongBranchingEvaluationTask::get_string_id() const {
  return id_head(*this) + "_" + std::to_string(variable);
}

std::string StrongBranchingEvaluationTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  return json_head(*this, data) +
         ", \"TYPE\": \"STRONG_BRANCHING_EVALUATION\", \"VARIABLE_ID\": " + std::to_string(variable) + "}";
}

void StrongBranchingEvaluationTask::run() {
  auto& d = static_cast<DynamicData&>(machine.get_task_dynamic_data(*this));
  // Only this task writes the slot; the strong-branching task reads it after
  // this one has ended.
  *strong_branching_task.get_strong_branching_evaluation_result(variable) = strong_branching(
      d, strong_branching_task.point.get(), variable, strong_branching_task.basis.get());
  machine.update_next_targeted_time_stamp_data(*this, [&d](treesearch::AbstractTimeStampData& stamp) {
    auto& w = static_cast<MachineGlobalData::TimeStampData&>(stamp);
    d.merge_into(w);
    w.strong_branching_evaluations += 1;
    // Measured from the creation of the task's dynamic data until this merge, so it covers more
    // than the two solves.
    w.strong_branching_time += d.get_elapsed_time();
  });
}

}  // namespace ulmora
