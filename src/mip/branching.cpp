/*
 * Creates the branching decisions for a variable and applies them to a context by changing
 * variable bounds. The domain split produces two decisions that carry new bounds and a priority,
 * and applying one checks it against the context's current bounds before storing it. Checks and
 * failed bound calls are reported by exceptions. A decision can also be a list of variable
 * decisions, or a set of variables whose upper bounds drop to zero.
 */
#include "mip/branching.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "mip/node.h"
#include "ulmora.h"

namespace ulmora {

BranchingDecisionVariable::BranchingDecisionVariable(long variable_index_in, double value_in, double lower_bound_in,
                                                     double upper_bound_in, double priority_in)
    : variable_index(variable_index_in), value(value_in), lower_bound(lower_bound_in), upper_bound(upper_bound_in) {
  this->priority = priority_in;
}

// Every check runs before the first bound is set, so a rejected decision leaves the context
// unchanged.
void BranchingDecisionVariable::apply(UM_context* ctx) {
  const long i = variable_index;
  if (i < 0 || i >= ctx->n) {
    throw std::out_of_range("Branching decision on variable '" + std::to_string(i) + "' outside of the " +
                            std::to_string(ctx->n) + " variables.");
  }
  const double lo = lower_bound;
  const double up = upper_bound;
  const double tol = ctx->mip_integer_tol;
  const std::string var = "' of variable '" + std::to_string(i) + "'";
  // New bounds must be integral within mip_integer_tol: with a tolerance of 1e-8, 3.000000001
  // passes and 3.5 throws.
  if (std::fabs(lo - um_round(lo)) > tol) {
    throw std::logic_error("New lower bound '" + std::to_string(lo) + var + " is not an integer.");
  }
  if (std::fabs(up - um_round(up)) > tol) {
    throw std::logic_error("New upper bound '" + std::to_string(up) + var + " is not an integer.");
  }
  const double x_lo = ctx->xLoBnds[i];
  const double x_up = ctx->xUpBnds[i];
  // The tightened bounds take part only when both arrays exist; otherwise the zeros below are
  // placeholders that the tests skip.
  const bool tight = ctx->xLoBndsTight != nullptr && ctx->xUpBndsTight != nullptr;
  const double t_lo = tight ? ctx->xLoBndsTight[i] : 0.0;
  const double t_up = tight ? ctx->xUpBndsTight[i] : 0.0;
  // A decision may only shrink the domain. Each new bound is compared with the current bound and,
  // where present, the tightened one, and widening either is an error.
  if (x_lo > lo) {
    throw std::logic_error("New lower bound '" + std::to_string(lo) + var + " is strictly lesser than current xLoBnd " +
                           std::to_string(x_lo) + ".");
  }
  if (tight && t_lo > lo) {
    throw std::logic_error("New lower bound '" + std::to_string(lo) + var +
                           " is strictly lesser than current xLoTight " + std::to_string(t_lo) + ".");
  }
  if (up > x_up) {
    throw std::logic_error("New upper bound '" + std::to_string(up) + var +
                           " is strictly greater than current xUpBnd " + std::to_string(x_up) + ".");
  }
  if (tight && up > t_up) {
    throw std::logic_error("New upper bound '" + std::to_string(up) + var +
                           " is strictly greater than current xUpTight " + std::to_string(t_up) + ".");
  }
  // Rejects a decision that changes nothing, since its child node would repeat the parent. On a
  // domain [0, 1] the bounds [0, 1] throw while [1, 1] pass.
  if (lo <= x_lo && (!tight || lo <= t_lo) && up >= x_up && (!tight || up >= t_up)) {
    std::string text = "Useless branching decision on variable '" + std::to_string(i) + "'. Bnds '[" +
                       std::to_string(x_lo) + ", " + std::to_string(x_up);
    if (tight) text += "]'. Tight '[" + std::to_string(t_lo) + ", " + std::to_string(t_up);
    text += "]'. New bounds '[" + std::to_string(lo) + ", " + std::to_string(up) + "]'.";
    throw std::logic_error(text);
  }
  if (UM_set_var_lobnd(ctx, static_cast<int>(i), lo) != 0) {
    throw std::runtime_error("Failed to apply variable branching decision (UM_set_var_lobnd)");
  }
  if (UM_set_var_upbnd(ctx, static_cast<int>(i), up) != 0) {
    throw std::runtime_error("Failed to apply variable branching decision (UM_set_var_upbnd)");
  }
}

std::string BranchingDecisionVariable::to_string() {
  std::ostringstream s;
  // Gives "(3,0,1)" for variable 3 with bounds 0 and 1; value and priority are left out.
  s << "(" << variable_index << "," << lower_bound << "," << upper_bound << ")";
  return s.str();
}

void BranchingDecisionVariables::apply(UM_context* ctx) {
  // Applied in stored order, each decision being checked against the bounds in the context at that
  // moment.
  for (BranchingDecisionVariable& d : decisions) d.apply(ctx);
}

std::string BranchingDecisionVariables::to_string() {
  std::string text = "(";
  for (BranchingDecisionVariable& d : decisions) text += d.to_string();
  return text + ")";
}

void BranchingDecisionGub::apply(UM_context* ctx) {
  for (long i : variables) {
    // With a lower bound of 0 this fixes the variable at zero.
    if (UM_set_var_upbnd(ctx, static_cast<int>(i), 0.0) != 0) {
      throw std::runtime_error("Failed to apply GUB branching decision (UM_set_var_upbnd)");
    }
  }
}

std::string BranchingDecisionGub::to_string() { return "()"; }

// Splits the domain at value, with three cases. For [2, 5], a value of 1.5 lies below and gives
// [2, 2] and [3, 5]; 6 lies above and gives [2, 4] and [5, 5]; 3.4 lies inside and gives [4, 5]
// and [2, 3].
BranchingDecisions branch_variable_domain(long variable_index, double lower, double upper, double value) {
  BranchingDecisions out;
  auto add = [&](double lo, double up, double priority) {
    out.push_back(std::make_unique<BranchingDecisionVariable>(variable_index, value, lo, up, priority));
  };
  if (value < lower) {
    add(lower, lower, 0.0);
    add(lower + 1.0, upper, 1.0);
  } else if (value > upper) {
    add(lower, upper - 1.0, 1.0);
    add(upper, upper, 0.0);
  } else {
    // The parts are disjoint only for a fractional value: 3 would give [3, 5] and [2, 3]. The
    // upper part comes first here, unlike in the cases above, so the position in the result does
    // not tell the direction.
    add(std::ceil(value), upper, 0.0);
    add(lower, std::floor(value), 1.0);
  }
  return out;
}

BranchingDecisions branch_variable_domain(UM_context* ctx, long variable_index) {
  // The index is used unchecked and must lie in 0 to n - 1; the split point is the context's
  // current x.
  return branch_variable_domain(variable_index, ctx->xLoBnds[variable_index], ctx->xUpBnds[variable_index],
                                ctx->x[variable_index]);
}

}  // namespace ulmora
