/*
 * Searches for better points near a reference point by solving a restricted sub-MIP. run() gives
 * run_sub_mip callbacks that add the distance row, supply the starting point and set the options.
 * Building the row may add helper columns to the child, and the same reference vector grows with
 * them, so the starting point covers those columns too. A model call that fails while the row is
 * built ends in an exception.
 */
#include "mip/local_branching.h"

#include <stdexcept>

#include "core/option_values.h"
#include "mip/node.h"
#include "mip/sub_mip_frame.h"
#include "mip/utils.h"
#include "ulmora.h"

namespace ulmora {

// Copies n values, n being the variable count of the parent's context, so the caller's buffer may
// go away once the task exists.
LocalBranchingTask::LocalBranchingTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node_in,
                                       int64_t index, const double* point)
    : UlmoraTask(parent, std::move(node_in), index),
      string_id(parent.get_string_id() + "_localbranching"),
      reference_point(point, point + parent.get_global_data().get_context()->n) {}

LocalBranchingTask::LocalBranchingTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node_in,
                                       int64_t index, const std::vector<double>& point)
    : LocalBranchingTask(parent, std::move(node_in), index, point.data()) {}

std::vector<double> LocalBranchingTask::get_priority() const { return sub_mip_priority(*this); }

std::string LocalBranchingTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  return heuristic_extra_info(*this, data, "LOCAL_BRANCHING");
}

// The initialiser is positional and must follow the field order of LocalBranchingCalls. The lower
// and upper bound setters share one signature, so swapping them would still compile.
LocalBranchingCalls default_local_branching_calls() {
  return {UM_add_con, UM_add_con_linear_term, UM_add_var, UM_set_var_lobnd, UM_set_var_upbnd, UM_set_con_lobnd,
          UM_set_con_upbnd};
}

namespace {

constexpr int kBinaryType = 2;  // xTypes value of a binary variable

void check(int rc, const char* message) {
  if (rethrow_out_of_memory(rc) != 0) throw std::runtime_error(message);
}

}  // namespace

int add_local_branching_constraint(const UM_context* user, UM_context* child, std::vector<double>& reference,
                                   int64_t k, bool include_integer, const LocalBranchingCalls& calls) {
  const double tol = user->mip_integer_tol;
  int row = -1;
  check(calls.add_con(child, &row), "Failed to add Local Branching constraint (UM_add_con).");
  auto add_term = [&](int var, double coef) {
    check(calls.add_con_linear_term(child, row, var, coef),
          "Failed to add Local Branching constraint term (UM_add_con_linear_term).");
  };
  // The appended 0 is the helper's value at the reference: with x = ref both helpers are 0, which
  // meets their bounds and the linking row.
  auto add_aux = [&](double upper) {
    reference.push_back(0.0);
    int var = -1;
    check(calls.add_var(child, &var), "Failed to add Local Branching extra variable (UM_add_var).");
    check(calls.set_var_lobnd(child, var, 0.0), "Failed to add Local Branching extra variable (UM_set_var_lobnd).");
    check(calls.set_var_upbnd(child, var, upper),
          "Failed to add Local Branching extra variable (UM_set_var_upbnd).");
    return var;
  };
  // Constants of the distance, moved into the row's bounds.
  double offset = 0.0;
  const int n = user->n;
  for (int i = 0; i < n; ++i) {
    const double l = child->xLoBnds[i];
    const double u = child->xUpBnds[i];
    // A variable fixed by its bounds has no distance to add (and no finite
    // weight when it is a general integer).
    if (!is_binary_or_integer(user, i) || l == u) continue;
    double w = 1.0;
    if (user->xTypes[i] != kBinaryType) {
      if (!include_integer) continue;
      // Scales a full swing of a general integer to 1, the cost of flipping a binary: with bounds
      // 0 and 4, one step costs 0.25. The l == u test above keeps the divisor from being zero.
      w = 1.0 / (u - l);
    }
    const double r = reference[static_cast<size_t>(i)];
    if (r <= l + tol) {
      add_term(i, w);  // w*(x - l)
      offset -= w * l;
    } else if (r >= u - tol) {
      add_term(i, -w);  // w*(u - x)
      offset += w * u;
    } else {
      // The linking row is x - d+ + d- = r. With l = 0, u = 10 and r = 4 the helpers are capped at
      // 6 and 4; x = 7 is reached with d+ = 3 and d- = 0, a distance of 0.3.
      const int plus = add_aux(u - r);
      const int minus = add_aux(r - l);
      add_term(plus, w);
      add_term(minus, w);
      int e = -1;
      check(calls.add_con(child, &e), "Failed to add Local Branching extra constraint (UM_add_con).");
      const char* term_message = "Failed to add Local Branching extra constraint term (UM_add_con_linear_term).";
      check(calls.add_con_linear_term(child, e, i, 1.0), term_message);
      check(calls.add_con_linear_term(child, e, plus, -1.0), term_message);
      check(calls.add_con_linear_term(child, e, minus, 1.0), term_message);
      const int rc = calls.set_con_lobnd(child, e, r);
      if (rethrow_out_of_memory(rc) != 0) {
        throw std::runtime_error(
            "Failed to add Local Branching extra constraint lower bound (UM_set_con_lobnd, ulmora_return_code: " +
            std::to_string(rc) + ").");
      }
      check(calls.set_con_upbnd(child, e, r),
            "Failed to add Local Branching extra constraint upper bound (UM_set_con_upbnd).");
    }
  }
  // The row holds only the variable part of D, so both limits shift by offset. For two binaries
  // with references 0 and 1, D = x1 + (1 - x2): the row is x1 - x2, offset is 1, and k = 10 gives
  // 0 <= x1 - x2 <= 9. The reference (0, 1) gives -1 and is cut off.
  check(calls.set_con_lobnd(child, row, 1.0 - offset),
        "Failed to add Local Branching constraint lower bound (UM_set_con_lobnd).");
  check(calls.set_con_upbnd(child, row, static_cast<double>(k) - offset),
        "Failed to add Local Branching constraint upper bound (UM_set_con_upbnd).");
  return row;
}

// Turns off restarts, cuts and extra heuristics, so the small node budget goes to branching. The
// node limit is narrowed to int and has to fit one.
void set_improvement_sub_mip_options(UM_context* child, int64_t maximum_number_of_nodes) {
  UM_set_int_param(child, kOptMipBranchrule, opt::mip_branchrule::MostFrac);
  UM_set_int_param(child, kOptMipRestart, opt::mip_restart::Off);
  UM_set_int_param(child, kOptMipClique, opt::mip_clique::None);
  UM_set_int_param(child, kOptMipKnapsack, opt::mip_knapsack::None);
  UM_set_int_param(child, kOptMipMir, opt::mip_mir::None);
  UM_set_int_param(child, kOptMipZerohalf, opt::mip_zerohalf::None);
  UM_set_int_param(child, kOptMipHeuristicFeaspump, opt::mip_heuristic_feaspump::Off);
  UM_set_int_param(child, kOptMipHeuristicMisqp, opt::mip_heuristic_misqp::Off);
  UM_set_int_param(child, kOptMipHeuristicLns, 0);
  UM_set_int_param(child, kOptMipMaxnodes, static_cast<int>(maximum_number_of_nodes));
}

void LocalBranchingTask::run() {
  const UM_context* user = get_global_data().get_context();
  SubMipSearch search;
  search.tag = "LB";
  search.cutoff_message = "Failed to set cutoff in Local Branching.";
  search.statistic = MachineGlobalData::LocalBranching;
  search.best_every_pass = true;
  search.neighbourhood = [&](UM_context* child) {
    add_local_branching_constraint(user, child, reference_point, neighbourhood_size, include_integer_variables);
  };
  // Calls data() when the point is asked for: push_back in the row builder can move the vector's
  // storage, so a pointer taken earlier could dangle.
  search.initial_point = [&]() -> const double* { return reference_point.data(); };
  search.options = [&](UM_context* child) { set_improvement_sub_mip_options(child, maximum_number_of_nodes); };
  run_sub_mip(*this, search);
}

}  // namespace ulmora
