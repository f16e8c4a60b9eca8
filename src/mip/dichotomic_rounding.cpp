/*
 * Looks for a feasible point by bisecting a rounding threshold between 0 and 0.5. Before a task
 * exists, check() screens the threshold 0 point with presolve alone; run() then turns each
 * threshold into a point and lets solve() judge it on a child context. Both fix the integers
 * through fix_at, so they test the same restriction. Solutions gather in the task's results, and
 * each return from run() goes through finish() once to deliver them.
 */
#include "mip/dichotomic_rounding.h"

#include "core/option_values.h"
#include "mip/build_context.h"
#include "mip/heuristic_schedule.h"
#include "mip/rounding.h"
#include "mip/solution.h"
#include "mip/utils.h"
#include "ulmora.h"

namespace ulmora {

namespace {

constexpr int kAlgorithmId = 1003;

// Fixes the integer variables of child at rounded and relaxes the rest.
void fix_at(UM_context* child, const std::vector<double>& rounded) {
  fix_binary_and_integer_variable_bounds(child, rounded.data());
  set_variables_type_continuous(child);
}

}  // namespace

std::vector<double> round_in_direction(const UM_context* ctx, const double* x, Direction direction, double t) {
  return direction == Direction::Up ? round_point_fractional_up(ctx, x, t) : round_point_fractional_down(ctx, x, t);
}

// A direction other than Up is stored as Down, so rounding, tag and id agree.
DichotomicRoundingTask::DichotomicRoundingTask(const UlmoraTask& parent,
                                               const std::shared_ptr<treesearch::AbstractNode>& node_in,
                                               long cutting_plane_round_in, UM_context* context, Direction direction_in)
    : UlmoraTask(parent, node_in, cutting_plane_round_in),
      point(context->x, context->x + context->n),
      direction(direction_in == Direction::Up ? Direction::Up : Direction::Down) {}

bool DichotomicRoundingTask::check(UlmoraTask::DynamicData& results, UM_context* context, Direction direction) {
  UM_context* user = results.machine().get_context();
  UcPtr child = build_context(results);
  fix_at(child.get(), round_in_direction(user, context->x, direction, 0.0));
  UM_set_int_param(child.get(), kAlgorithmId, opt::algorithm::PresolveOnly);
  const int rc = UM_solve(child.get());
  free_child(child);
  rethrow_out_of_memory(rc);
  // Other codes, errors included, still let the task be created, since run() solves the same point
  // in full.
  return rc != UM_RC_INFEASIBLE && rc != UM_RC_INFEAS_CON_BOUNDS && rc != UM_RC_INFEAS_VAR_BOUNDS;
}

std::vector<double> DichotomicRoundingTask::get_priority() const {
  return {static_cast<double>(get_task_info().restart_id), -1.0};
}

std::string DichotomicRoundingTask::get_string_id() const {
  return std::to_string(get_task_info().root_id) + "_" + std::to_string(get_task_info().restart_id) + "_" +
         get_node()->get_string_id() + "_" + std::to_string(cutting_plane_round) + "_" +
         (direction == Direction::Up ? "dichotomic_up_rounding" : "dichotomic_down_rounding");
}

std::string DichotomicRoundingTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  return heuristic_extra_info(*this, data, std::string(" ") + tag());
}

bool DichotomicRoundingTask::solve(UlmoraTask::DynamicData& results, const std::vector<double>& rounded) {
  UM_context* user = get_global_data().get_context();
  UcPtr child;
  const int rc = solve_child_with_lazy_rows(user, results, child, [&](UM_context* c) { fix_at(c, rounded); });
  if (!is_feasible(rc)) {
    free_child(child);
    return false;
  }
  auto s = std::make_shared<Solution>(get_global_data(), child.get(), tag());
  // The bisection follows the return code alone: a Solution not marked feasible is left out, yet
  // true is returned.
  if (s->feasible) results.solutions.push_back(std::move(s));
  free_child(child);
  return true;
}

void DichotomicRoundingTask::finish(UlmoraTask::DynamicData& results) {
  finish_heuristic_task(*this, results, MachineGlobalData::NumberOfHeuristics);
}

void DichotomicRoundingTask::run() {
  auto& d = static_cast<DynamicData&>(machine.get_task_dynamic_data(*this));
  UM_context* user = get_global_data().get_context();
  auto round = [&](double t) { return round_in_direction(user, point.data(), direction, t); };
  // A feasible rounding at threshold lo, an infeasible one at hi.
  double lo = 0.0;
  std::vector<double> p_lo = round(lo);
  if (!solve(d, p_lo)) return finish(d);
  double hi = 0.5;
  std::vector<double> p_hi = round(hi);
  // At 0.5 the integers already sit at their nearest values, so success leaves nothing to bisect.
  if (solve(d, p_hi)) return finish(d);
  while (!integer_equal(user, p_lo, p_hi)) {
    const double mid = (lo + hi) * 0.5;
    // Once lo and hi are neighbouring doubles the midpoint equals one of them, and the loop could
    // not progress.
    if (mid == lo || mid == hi) break;
    std::vector<double> p = round(mid);
    // A point matching either end has a known verdict and needs no solve. Rounding 2.3 and 4.1 up
    // gives (3,5) at 0 and (2,4) at 0.5; 0.25 gives (3,4), which is solved. If feasible, 0.375
    // gives (2,4) again and only hi moves.
    if (integer_equal(user, p, p_lo)) {
      lo = mid;
    } else if (integer_equal(user, p, p_hi)) {
      hi = mid;
    } else if (solve(d, p)) {
      lo = mid;
      p_lo = std::move(p);
    } else {
      hi = mid;
      p_hi = std::move(p);
    }
  }
  finish(d);
}

}  // namespace ulmora
