/*
 * Chooses the variables a solved node may branch on and scores them, either from pseudo-costs at
 * once or through strong-branching tasks. branching_reliability gets a filtered, sorted candidate
 * list with one mark per entry from select_reliability_candidates. If an entry is marked, the
 * output holds tasks and no decisions; otherwise the estimates go straight to
 * on_demand_strong_branching. Estimates add two records per variable: the start stamp's and the
 * task's own.
 */
#include "mip/reliability.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "mip/node_task.h"
#include "mip/strong_branching_task.h"

namespace ulmora {

namespace {

// At most 0.5, and 0 for an integer: 2.3 gives min(0.3, 0.7) = 0.3.
double distance_to_integer(double x) { return std::min(x - std::floor(x), std::ceil(x) - x); }

// An index past the end of either vector reads as a default-constructed record, so short or empty
// vectors are accepted here. One update, as get_number_of_updates counts it over both records, is
// enough.
bool reliable(const std::vector<VariablePseudoCostInformation>& global,
              const std::vector<VariablePseudoCostInformation>& own, long k) {
  const size_t i = static_cast<size_t>(k);
  const VariablePseudoCostInformation none;
  const VariablePseudoCostInformation& g = i < global.size() ? global[i] : none;
  const VariablePseudoCostInformation& o = i < own.size() ? own[i] : none;
  return VariablePseudoCostInformation::get_number_of_updates(g, o) >= 1;
}

// Keeps the candidates that pass keep when at least one does; otherwise
// keeps all.
template <class Keep>
void filter(std::vector<long>& candidates, Keep keep, const char* empty_message) {
  std::vector<long> passing;
  for (long k : candidates) {
    if (keep(k)) passing.push_back(k);
  }
  // The list is replaced only when something passed, so the throw below can fire only if the list
  // was already empty on entry.
  if (!passing.empty()) candidates = std::move(passing);
  if (candidates.empty()) throw std::logic_error(empty_message);
}

}  // namespace

ReliabilityCandidates select_reliability_candidates(const UM_context* user, const UM_context* ctx,
                                                    const std::vector<VariablePseudoCostInformation>& global,
                                                    const std::vector<VariablePseudoCostInformation>& own,
                                                    bool every_candidate_unreliable) {
  const double* x = ctx->x;
  std::vector<long> candidates;
  for (long k = 0; k < ctx->n; ++k) {
    if (is_binary_or_integer(ctx, k) && !is_integral(ctx, k)) candidates.push_back(k);
  }
  if (candidates.empty()) throw std::logic_error("No candidates found to reliability branching.");

  // The highest priority is taken among the fractional candidates alone, so an integral variable
  // with a higher one does not push them out. Priorities 5, 5 and 3 keep the first two. The values
  // come from user when it has them, but ctx decides whether the step runs.
  if (ctx->xPriorities != nullptr) {
    const int32_t* priorities = user->xPriorities != nullptr ? user->xPriorities : ctx->xPriorities;
    double top = -std::numeric_limits<double>::infinity();
    for (long k : candidates) top = std::max(top, static_cast<double>(priorities[k]));
    std::vector<long> kept;
    for (long k : candidates) {
      if (static_cast<double>(priorities[k]) == top) kept.push_back(k);
    }
    candidates = std::move(kept);
    if (candidates.empty()) throw std::logic_error("No candidates after removing low priority candidates.");
  }

  // Both comparisons are strict: a candidate sitting on a bound is dropped as long as another lies
  // strictly between its own.
  filter(
      candidates, [&](long k) { return ctx->xLoBnds[k] < x[k] && x[k] < ctx->xUpBnds[k]; },
      "No candidates after removing outside bounds candidates.");

  // Kept only when the most fractional candidate passes: else all stay.
  filter(
      candidates, [&](long k) { return distance_to_integer(x[k]) > 0.001; },
      "No candidates after removing low fractionality candidates.");

  // One fractional binary is enough to drop the general integers.
  filter(
      candidates, [&](long k) { return ctx->xTypes[k] == 2; }, "No candidates after removing integer candidates.");

  // The order matters twice below: the limit is spent from the front, and front() is the fallback
  // when nothing is kept.
  std::sort(candidates.begin(), candidates.end(),
            [&](long a, long b) { return distance_to_integer(x[a]) > distance_to_integer(x[b]); });

  ReliabilityCandidates out;
  const int64_t limit = user->mip_strong_candlim;
  // The limit is compared with the number kept so far, reliable entries included, and reliable
  // ones are kept even beyond it. With limit 2 and the order unreliable A, reliable B, unreliable
  // C, reliable D, the result is A (marked), B and D.
  for (long k : candidates) {
    if (!every_candidate_unreliable && reliable(global, own, k)) {
      out.kept.push_back(k);
      out.marked.push_back(false);
    } else if (static_cast<int64_t>(out.kept.size()) < limit) {
      out.kept.push_back(k);
      out.marked.push_back(true);
    }
  }
  // A limit of 0 with no pseudo-cost yet leaves nothing to rank by: the most
  // fractional candidate is branched on without strong branching, since a
  // node that cannot branch would end a solvable search.
  if (out.kept.empty()) {
    out.kept.push_back(candidates.front());
    out.marked.push_back(false);
  }
  return out;
}

StrongBranchingEvaluationResult estimate_from_pseudo_costs(const VariablePseudoCostInformation& global,
                                                           const VariablePseudoCostInformation& own, double value) {
  StrongBranchingEvaluationResult r;
  // A side without samples has no slope (an unreliable candidate kept only
  // because nothing else was left).
  const double down_count = static_cast<double>(global.down_count + own.down_count);
  const double up_count = static_cast<double>(global.up_count + own.up_count);
  const double down_slope = down_count > 0.0 ? (global.down_sum + own.down_sum) / down_count : 0.0;
  const double up_slope = up_count > 0.0 ? (global.up_sum + own.up_sum) / up_count : 0.0;
  // The down factor is zero or negative, so a positive down gain needs a negative down slope. At
  // value 2.3, a down slope of -4 gives -4 * -0.3 = 1.2 and an up slope of 5 gives 5 * 0.7 = 3.5.
  r.down_gain = down_slope * (std::floor(value) - value);
  r.up_gain = up_slope * (std::ceil(value) - value);
  return r;
}

BranchingReliabilityOutput branching_reliability(NodeTaskDynamicData& data, UM_context* ctx,
                                                 bool every_candidate_unreliable) {
  auto& task = static_cast<NodeTask&>(*data.task);
  MachineGlobalData& machine = data.machine();
  UM_context* user = machine.get_context();
  const std::vector<VariablePseudoCostInformation>& global = data.start_data().pseudo_costs;
  const std::vector<VariablePseudoCostInformation>& own = data.pseudo_costs;
  const ReliabilityCandidates c = select_reliability_candidates(user, ctx, global, own, every_candidate_unreliable);
  // Indexes both records directly, unlike reliable(), so each must have an entry for the variable
  // asked about.
  auto estimate = [&](long k) {
    return estimate_from_pseudo_costs(global[static_cast<size_t>(k)], own[static_cast<size_t>(k)], ctx->x[k]);
  };

  BranchingReliabilityOutput out;
  const bool any_marked = std::find(c.marked.begin(), c.marked.end(), true) != c.marked.end();
  if (any_marked) {
    // Built before the evaluations because each of them takes a reference to it. Moving the
    // unique_ptr into out.tasks later leaves the object at the same address, so those references
    // stay good.
    auto strong = std::make_unique<StrongBranchingTask>(task, task.get_abstract_node(), task.get_cutting_plane_round(),
                                                        ctx, c.kept);
    for (size_t j = 0; j < c.kept.size(); ++j) {
      const long k = c.kept[j];
      if (!c.marked[j]) {
        *strong->get_strong_branching_evaluation_result(k) = estimate(k);
        continue;
      }
      auto evaluation = std::make_unique<StrongBranchingEvaluationTask>(task, task.get_abstract_node(),
                                                                        task.get_cutting_plane_round(), k, *strong);
      // Must be registered before the evaluation is moved into out.tasks, as the local pointer is
      // null afterwards.
      strong->add_predecessor(*evaluation);
      out.tasks.push_back(std::move(evaluation));
    }
    out.tasks.push_back(std::move(strong));
    return out;
  }

  // Indexed by variable, not by position in kept; variables that are not candidates keep a default
  // result.
  std::vector<StrongBranchingEvaluationResult> results(static_cast<size_t>(user->n));
  for (long k : c.kept) results[static_cast<size_t>(k)] = estimate(k);
  const std::vector<double> x(ctx->x, ctx->x + user->n);
  out.decisions = on_demand_strong_branching(data, ctx->xLoBnds, ctx->xUpBnds, x.data(), c.kept, results.data());
  // Without a decision there are no children, so the node gets the worst bound for its goal: minus
  // infinity when objGoal is 1, plus infinity otherwise.
  if (out.decisions.empty()) {
    task.set_node_bound(data, user->modelHdr.objGoal == 1 ? -std::numeric_limits<double>::infinity()
                                                          : std::numeric_limits<double>::infinity());
  }
  return out;
}

}  // namespace ulmora
