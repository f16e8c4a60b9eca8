/*
 * Looks for an integer feasible point by alternating between two child problems. run rounds the
 * relaxation point and solves a child with the integers fixed there; if that is not feasible, a
 * second child finds a nearby point of the continuous problem, whose rounding starts the next
 * pass. Roundings seen before are changed by flip and, at the root, by random moves. A feasible
 * last child becomes a solution if the user's model accepts it, and the statistics are passed on
 * even when nothing was found.
 */
#include "mip/feasibility_pump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "mip/machine_global_data.h"
#include "mip/rounding.h"
#include "mip/solution.h"
#include "mip/utils.h"
#include "ulmora.h"

namespace ulmora {

namespace {

constexpr int kPresolve = 1059;

// Type 1 is a general integer and type 2 a binary. The distance child and flip treat the two
// differently.
bool is_integer_or_binary(const UM_context* user, int j) { return user->xTypes[j] == 1 || user->xTypes[j] == 2; }

// Frees a replaced or finished child; unlike the owner's deleter, reports a
// failure.
void release(UcPtr& child) {
  // Ownership is given up before UM_free, so the deleter cannot free the child a second time when
  // this throws.
  UM_context* c = child.release();
  if (c != nullptr && UM_free(&c) != 0) throw std::runtime_error("Failed in UM_free");
}

// An out-of-memory code leaves through rethrow_out_of_memory first; the other failures become a
// runtime_error with the text for the call.
[[noreturn]] void fail(const char* call, long j, int rc) {
  rethrow_out_of_memory(rc);
  throw std::runtime_error(feasibility_pump_failure_text(call, j, rc));
}

// Integer range [L, U] a variable may move in, from the bounds of the
// distance child (its tightened bounds when it has them).
struct MovableRange {
  double lower;
  double upper;
  bool movable() const { return upper - lower >= 0.5; }
};

// The tolerance absorbs noise in the bounds: with 1e-6, a lower bound of 1.9999999 gives 2 and not
// 1, and an upper bound of 3.0000001 gives 3 and not 4. Both ends are whole numbers, so the 0.5 in
// movable only separates a range with at least two values from one with a single value or none.
MovableRange movable_range(const UM_context* distance, int j) {
  const double tol = distance->mip_integer_tol;
  double lower = std::floor(distance->xLoBnds[j] + tol);
  double upper = std::ceil(distance->xUpBnds[j] - tol);
  if (distance->xLoBndsTight != nullptr) lower = std::max(lower, std::floor(distance->xLoBndsTight[j] + tol));
  if (distance->xUpBndsTight != nullptr) upper = std::min(upper, std::ceil(distance->xUpBndsTight[j] - tol));
  return {lower, upper};
}

// Conditions shared by the flip and the perturbation: an integer variable
// that may move one unit toward the distance child's value x.
bool may_move(const UM_context* user, const UM_context* distance, int j, double r, double x) {
  // r is the rounded value and x the distance child's. For r = 3 and x = 2.4 the move goes to 2,
  // so the lower end must be at most 2. Equal values give no direction, and toward relies on their
  // being excluded here.
  if (!is_integer_or_binary(user, j)) return false;
  const MovableRange range = movable_range(distance, j);
  if (!range.movable() || r == x) return false;
  if (r > x) return !(range.lower > r - 1.0);
  return !(r + 1.0 > range.upper);
}

double toward(double r, double x) { return r > x ? r - 1.0 : r + 1.0; }

}  // namespace

// Only the listed calls report j and rc, and the goal call reports rc alone. Other calls get the
// short text, which is why their callers can pass 0 or -1 for what they do not know.
std::string feasibility_pump_failure_text(const std::string& call, long j, int rc) {
  const char* what = nullptr;
  if (call == "UM_set_obj_goal") {
    return "Failed to set Feasibility Pump objective goal; function: 'UM_set_obj_goal'; ulmora_return_code: '" +
           std::to_string(rc) + "'.'";
  }
  if (call == "UM_add_vars") what = "extra variable";
  if (call == "UM_add_con") what = "extra constraint";
  if (call == "UM_set_con_lobnd") what = "extra constraint lower bound";
  if (call == "UM_set_con_upbnd") what = "extra constraint upper bound";
  if (call == "UM_add_con_linear_term") what = "extra constraint term";
  if (what == nullptr) return "Failed in feasibility pump (" + call + ")";
  return std::string("Failed to add Feasibility Pump ") + what + "; function: '" + call + "'; variable: '" +
         std::to_string(j) + "'; ulmora_return_code: '" + std::to_string(rc) + "'.'";
}

// A null point leaves relaxation_point empty, which run takes as the sign to skip the pump.
// Otherwise n values are copied, so the caller's array may go away.
FeasibilityPumpTask::FeasibilityPumpTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node_in,
                                         int64_t index, const double* point)
    : UlmoraTask(parent, std::move(node_in), index), string_id(parent.get_string_id() + "_feaspump") {
  if (point != nullptr) relaxation_point.assign(point, point + get_global_data().get_context()->n);
}

std::vector<double> FeasibilityPumpTask::get_priority() const {
  return {static_cast<double>(get_task_info().restart_id), -1.0};
}

std::string FeasibilityPumpTask::get_string_id() const { return string_id; }

std::string FeasibilityPumpTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  char text[512];
  std::snprintf(text, sizeof(text),
                "{\"ROOT_ID\": %ld, \"RESTART_ID\": %ld, \"SOLUTION_VALUE\": \"%f\", \"TYPE\": \"HEURISTIC\", "
                "\"NAME\": \"FEASIBILITY_PUMP\", \"NUMBER_OF_ITERATIONS\": %ld}",
                static_cast<long>(get_task_info().root_id), static_cast<long>(get_task_info().restart_id),
                static_cast<const DynamicData&>(data).get_best_solution_value(),
                static_cast<long>(number_of_iterations));
  return text;
}

// Equal bounds pin each integer and binary variable to its rounded value, and the continuous types
// turn the child into a problem in the remaining variables alone. Every pass builds a new child,
// so no bounds carry over from an earlier rounding.
UcPtr FeasibilityPumpTask::build_fixed_context(DynamicData& data, const std::vector<double>& rounded) const {
  const UM_context* user = get_global_data().get_context();
  UcPtr child = build_context(data, {});
  UM_context* c = child.get();
  set_variables_type_continuous(c);
  c->warmStart = 1;
  for (int j = 0; j < user->n; ++j) {
    if (!is_integer_or_binary(user, j)) continue;
    if (UM_set_var_lobnd(c, j, rounded[j]) != 0) fail("UM_set_var_lobnd", j, 0);
    if (UM_set_var_upbnd(c, j, rounded[j]) != 0) fail("UM_set_var_upbnd", j, 0);
  }
  // The relaxation point, not the rounded one: it satisfies the rows.
  if (rethrow_out_of_memory(UM_set_var_primal_init_values_all(c, relaxation_point.data())) != 0) {
    fail("UM_set_var_primal_init_values_all", -1, 0);
  }
  return child;
}

// The child keeps pointers to record, and record points to the buffer of rounded. Both must stay
// in place for as long as the returned child is used.
UcPtr FeasibilityPumpTask::build_continuous_context(DynamicData& data, const std::vector<double>& rounded,
                                                    EvalWrapperType& record) const {
  UM_context* user = get_global_data().get_context();
  const int n = user->n;
  int general = 0;
  for (int j = 0; j < n; ++j) general += user->xTypes[j] == 1 ? 1 : 0;

  // Each general integer j gets a_j, b_j >= 0 and the row x_j - a_j + b_j
  // fixed at its rounded value, so that a_j + b_j measures |x_j - rounded_j|;
  // the binaries are measured by the evaluation layer directly.
  std::memset(&record, 0, sizeof(record));
  record.isAppProblem = 1;
  record.isFeasProblem = 0;
  record.isFixedInt = 0;
  record.isFeasPump = 1;
  record.isMpec = 0;
  record.appN = n;
  record.appM = user->m;
  record.appNnzJ = user->app_nnzJ;
  record.appNnzH = user->app_nnzH;
  // These sizes must agree with what the loop below adds: two variables, one row and three entries
  // for each general integer. With 10 variables, 2 of them general, and 5 rows, the child has 14
  // variables, 7 rows and 6 more Jacobian entries. The new rows are linear, so the Hessian count
  // does not change.
  record.subN = n + 2 * general;
  record.subM = user->m + general;
  record.subNnzJ = user->app_nnzJ + 3 * static_cast<int64_t>(general);
  record.subNnzH = user->app_nnzH;
  record.parentUc = user;
  record.feasPumpTarget = const_cast<double*>(rounded.data());

  BuildContextOptionalParameters parameters;
  parameters.parent_user_data = &record;
  UcPtr child = build_context(data, parameters);
  UM_context* c = child.get();
  set_variables_type_continuous(c);
  c->warmStart = 1;
  c->subproblemType = 8;
  // Presolve reasons with the model's own objective, which the distance
  // replaces: it would drop the auxiliary variables, whose cost only the
  // evaluation layer knows, and return a point that is not the nearest.
  UM_set_int_param(c, kPresolve, opt::presolve::No);
  // Goal 0 minimises. It is set whatever the user's own goal is, because the distance has to
  // shrink.
  int rc = UM_set_obj_goal(c, 0);
  if (rc != 0) fail("UM_set_obj_goal", -1, rc);
  for (int j = 0; j < n; ++j) {
    if (user->xTypes[j] != 1) continue;
    const long jl = j;
    int a = -1;
    int b = -1;
    int row = -1;
    if ((rc = UM_add_vars(c, 1, &a)) != 0) fail("UM_add_vars", jl, rc);
    if ((rc = UM_add_vars(c, 1, &b)) != 0) fail("UM_add_vars", jl, rc);
    if (UM_set_var_lobnd(c, a, 0.0) != 0 || UM_set_var_lobnd(c, b, 0.0) != 0) fail("UM_set_var_lobnd", jl, 0);
    if ((rc = UM_add_con(c, &row)) != 0) fail("UM_add_con", jl, rc);
    if ((rc = UM_set_con_lobnd(c, row, rounded[j])) != 0) fail("UM_set_con_lobnd", jl, rc);
    if ((rc = UM_set_con_upbnd(c, row, rounded[j])) != 0) fail("UM_set_con_upbnd", jl, rc);
    // For x = 4.6 and a rounded value of 3 the row reads 4.6 - a + b = 3. The cheapest choice is a
    // = 1.6 and b = 0, so a + b is the distance of 1.6.
    const std::pair<int, double> terms[3] = {{j, 1.0}, {a, -1.0}, {b, 1.0}};
    for (const auto& [var, coef] : terms) {
      if ((rc = UM_add_con_linear_term(c, row, var, coef)) != 0) fail("UM_add_con_linear_term", jl, rc);
    }
  }
  for (int j = 0; j < n; ++j) {
    if (UM_set_var_primal_init_value(c, j, relaxation_point[j]) != 0) fail("UM_set_var_primal_init_value", j, 0);
  }
  return child;
}

// Moves one variable by one unit towards the distance child's value. A binary wins over a general
// integer whatever their gaps; within the same type the largest gap wins, and the lowest index on
// a tie. If no variable may move, the point stays as it was and is_cycling catches the repeat.
void FeasibilityPumpTask::flip(const UM_context* distance, std::vector<double>& point) const {
  const UM_context* user = get_global_data().get_context();
  int chosen = -1;
  bool chosen_binary = false;
  double chosen_distance = 0.0;
  for (int j = 0; j < user->n; ++j) {
    const bool binary = user->xTypes[j] == 2;
    if (chosen_binary && !binary) continue;
    const double r = point[j];
    const double x = distance->x[j];
    if (!may_move(user, distance, j, r, x)) continue;
    const double gap = std::fabs(r - x);
    if (chosen < 0 || (!chosen_binary && binary) || gap > chosen_distance) {
      chosen = j;
      chosen_binary = binary;
      chosen_distance = gap;
    }
  }
  if (chosen >= 0) point[chosen] = toward(point[chosen], distance->x[chosen]);
}

// run adds a point to visited only after this test, so the point is never compared with its own
// entry. The cost grows with the number of passes, as each visited point may have to be compared.
bool FeasibilityPumpTask::is_cycling(const std::vector<std::vector<double>>& visited,
                                     const std::vector<double>& point) const {
  UM_context* user = get_global_data().get_context();
  for (const auto& p : visited) {
    if (integer_equal(user, point, p)) return true;
  }
  return false;
}

// Moves each eligible variable by one unit with a probability that grows with its gap. The point
// is changed in place, and it can come out unchanged when no draw is large enough.
void FeasibilityPumpTask::generate_new_integral_point(const UM_context* distance, std::mt19937_64& generator,
                                                      std::vector<double>& point) const {
  const UM_context* user = get_global_data().get_context();
  for (int j = 0; j < user->n; ++j) {
    const double r = point[j];
    const double x = distance->x[j];
    if (!may_move(user, distance, j, r, x)) continue;
    // One output per variable, mapped to [0, 1] by hand: the standard
    // distributions differ between libraries.
    const double u = static_cast<double>(generator()) / 18446744073709551616.0;
    // rho lies between -0.3 and 0.7. A gap of 0.4 needs rho above 0.1, thus u above 0.4, a chance
    // of about 60 percent; a gap of 0.1 moves in about 30 percent of the draws, and one above 0.5
    // moves every time. The draw comes after the may_move test, so variables that cannot move use
    // up no random number.
    const double rho = u - 0.3;
    if (std::max(rho, 0.0) + std::fabs(r - x) > 0.5) point[j] = toward(r, x);
  }
}

void FeasibilityPumpTask::run() {
  MachineGlobalData& global = get_global_data();
  UM_context* user = global.get_context();
  auto& data = static_cast<DynamicData&>(machine.get_task_dynamic_data(*this));
  const bool has_node = get_abstract_node() != nullptr;
  auto must_end = [&]() { return machine.needs_to_end(); };

  UcPtr fixed;
  int last_rc = 0;
  // Without a point there is nothing to pump from: the task only counts.
  if (!relaxation_point.empty()) {
    // The fixed seed makes the perturbations repeat from run to run for the same sequence of
    // points.
    std::mt19937_64 generator(0);
    // The distance record points into current, which keeps its buffer.
    std::vector<double> current = round_point_fractional(user, relaxation_point.data());
    std::vector<std::vector<double>> visited{current};
    EvalWrapperType record{};
    for (int64_t i = 0; i < maximum_number_of_iterations; ++i) {
      ++number_of_iterations;
      // Solves again with a newly built child until check_lazy_constraints returns true. The new
      // child is built before the old one is released, so fixed still owns a child if building
      // throws.
      for (;;) {
        UcPtr next = build_fixed_context(data, current);
        release(fixed);
        fixed = std::move(next);
        last_rc = rethrow_out_of_memory(UM_solve(fixed.get()));
        data.update_from(fixed.get());
        if (check_lazy_constraints(user, fixed.get(), last_rc, data)) break;
      }
      // Leaves last_rc and fixed as they are, and the code after the loop decides from them
      // whether there is a solution to store.
      if (is_feasible(last_rc) || must_end() || last_rc == UM_RC_TIME_LIMIT_FEAS ||
          last_rc == UM_RC_TIME_LIMIT_INFEAS) {
        break;
      }

      UcPtr distance;
      for (;;) {
        UcPtr next = build_continuous_context(data, current, record);
        release(distance);
        distance = std::move(next);
        const int rc = rethrow_out_of_memory(UM_solve(distance.get()));
        data.update_from(distance.get());
        // Tested before the lazy constraints, so a stopped solve is not repeated. The pass still
        // finishes with the point it has, and the checks after the next fixed solve can then end
        // the loop.
        if (must_end() || rc == UM_RC_TIME_LIMIT_FEAS || rc == UM_RC_TIME_LIMIT_INFEAS) break;
        if (check_lazy_constraints(user, distance.get(), rc, data)) break;
      }
      const std::vector<double> rounded = round_point_fractional(user, distance->x);
      // Copies element by element into the existing buffer, since the distance child is still
      // alive and its record holds that address.
      std::copy(rounded.begin(), rounded.end(), current.begin());

      // The first pass takes its new rounding as it is. From the second on, a rounding equal to
      // the last one gets a flip, and the result is then compared with all visited points, because
      // a flip can lead back to an older one.
      if (i >= 1) {
        if (integer_equal(user, current, visited.back())) flip(distance.get(), current);
        if (is_cycling(visited, current)) {
          // Only the root perturbs a cycling point; elsewhere the pump gives up.
          const NodeNLPBB* current_node = get_node();
          bool escaped = false;
          if (current_node != nullptr && !current_node->father) {
            // The tries build on each other: each perturbs the point left by the one before, so
            // the search drifts further from the repeated point. After 100 failures the pump
            // stops.
            for (int k = 0; k < 100 && !escaped; ++k) {
              generate_new_integral_point(distance.get(), generator, current);
              escaped = !is_cycling(visited, current);
            }
          }
          if (!escaped) {
            // last_rc still belongs to a fixed child that was not feasible, so leaving here stores
            // no solution.
            release(distance);
            break;
          }
        }
      }
      release(distance);
      visited.push_back(current);
    }
  }

  // fixed is empty when the task had no point; last_rc then still has its initial value and says
  // nothing about a solve.
  if (fixed && is_feasible(last_rc)) {
    // The fixed child's code says feasible by its own tolerances; the pool
    // takes only what the user's model accepts.
    auto solution = std::make_shared<Solution>(global, fixed.get(), has_node ? "FP" : "RFP");
    if (solution->feasible) data.solutions.push_back(std::move(solution));
  }
  // Comes after the solution is stored, so that data is complete when it is merged. A call is
  // counted even if the task had no point, while a success needs an improved best solution.
  machine.update_next_targeted_time_stamp_data(*this, [&data](treesearch::AbstractTimeStampData& stamp) {
    auto& w = static_cast<MachineGlobalData::TimeStampData&>(stamp);
    data.merge_into(w);
    auto& line = w.heuristic_statistics[MachineGlobalData::FeasibilityPump];
    line.calls += 1;
    line.time += data.get_elapsed_time();
    if (data.has_improved_best_solution()) line.successes += 1;
  });
  // Freed explicitly so that a failure is reported. If an exception leaves run earlier, the
  // owner's deleter frees the child instead.
  release(fixed);
}

}  // namespace ulmora
