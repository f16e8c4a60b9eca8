// Heuristic rounding at a node: a candidate from one rounding rule, judged
// by its own feasibility or by a solve with the integer variables fixed.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/option_values.h"
#include "eval/eval_layer.h"
#include "linalg/measures.h"
#include "mip/build_context.h"
#include "mip/call_state_guard.h"
#include "mip/node_task.h"
#include "mip/rounding.h"
#include "mip/utils.h"
#include "ulmora.h"

namespace ulmora {

namespace {

size_t count(int32_t v) { return v > 0 ? static_cast<size_t>(v) : 0; }

// Largest violation of the rows alone, sides at or beyond bndrange ignored.
double constraint_violation(const UM_context* ctx, const std::vector<double>& c) {
  double v = 0.0;
  for (size_t j = 0; j < count(ctx->m); ++j) {
    if (ctx->cUpBnds[j] < ctx->bndrange) v = std::max(v, c[j] - ctx->cUpBnds[j]);
    if (ctx->cLoBnds[j] > -ctx->bndrange) v = std::max(v, ctx->cLoBnds[j] - c[j]);
  }
  return v;
}

}  // namespace

std::shared_ptr<treesearch::AbstractSolution> NodeTask::heuristic_rounding(NodeTaskDynamicData& results,
                                                                           UM_context* node_context,
                                                                           RoundingRule rule) {
  UM_context* k = node_context;
  // The node context goes on to its cuts and branching after the rounding;
  // covers the coefficient rule's evaluations and the candidate's.
  CallStateGuard call_state(k);
  const double* x = k->x;
  // The line-search rules continue the move from the root's relaxation
  // point, kept by the root's task before its own rounding.
  const UM_context* root = get_root_node()->saved_context;
  const double* y = root != nullptr ? root->x : nullptr;
  std::vector<double> candidate;
  switch (rule) {
    case RoundingRule::TrivialZero:
      candidate = trivial_point_0(k);
      break;
    case RoundingRule::TrivialOne:
      candidate = trivial_point_1(k);
      break;
    case RoundingRule::TrivialLowerBound:
      candidate = trivial_point_lower_bound(k);
      break;
    case RoundingRule::TrivialUpperBound:
      candidate = trivial_point_upper_bound(k);
      break;
    case RoundingRule::Down:
      candidate = round_point_down(k, x);
      break;
    case RoundingRule::Up:
      candidate = round_point_up(k, x);
      break;
    case RoundingRule::Fractional:
      candidate = round_point_fractional(k, x);
      break;
    case RoundingRule::Coefficient:
      candidate = round_point_coefficient(k, x);
      break;
    case RoundingRule::LineSearch:
      if (y != nullptr) candidate = round_point_line_search(k, x, y);
      break;
    case RoundingRule::Random:
      candidate = round_point_random(k, x);
      break;
    case RoundingRule::FractionalCoefficient:
      candidate = round_point_fractional_coefficient(k, x);
      break;
    case RoundingRule::FractionalRandom:
      candidate = round_point_fractional_random(k, x);
      break;
    case RoundingRule::LineSearchFractionalCoefficient:
      if (y != nullptr) candidate = round_point_line_search_fractional_coefficient(k, x, y);
      break;
    default:
      break;
  }
  if (candidate.empty()) return nullptr;
  const std::string tag = rounding_rule_tag(rule);

  const size_t n = count(k->n);
  std::vector<double> c(std::max(count(k->m), count(k->nR)), 0.0);
  std::vector<double> gradient(n, 0.0);
  std::vector<double> jac(static_cast<size_t>(std::max<nnzint>(k->app_nnzJ, 0)), 0.0);
  double objective = 0.0;
  const int rc = callbackForFC(k, 1, candidate.data(), nullptr, &objective, c.data(), gradient.data(), jac.data(),
                               nullptr, nullptr, k->parentUserData);
  // Values of a failed evaluation mean nothing: no candidate.
  if (rc < 0) return nullptr;

  MachineGlobalData& global = get_global_data();
  const int mode = k->mip_rounding;
  if (mode == opt::mip_rounding::HeurOnly) {
    ++results.rounding_calls;
    double variable_error = 0.0;
    double constraint_error = 0.0;
    const double error = getFeaserr(k, k->n, k->m, candidate.data(), k->xLoBnds, k->xUpBnds, c.data(), k->cLoBnds,
                                    k->cUpBnds, &variable_error, &constraint_error);
    if (!(error <= 1e-8)) return nullptr;
    // Accepted without a solve: the lazy-constraint callback must see it.
    if (!accept_point_with_lazy_constraints(results, candidate)) return nullptr;
    auto solution = std::make_shared<Solution>(global, candidate.data(), c.data(), objective, error, 0.0, tag);
    if (!solution->feasible) return nullptr;
    results.solutions.push_back(solution);
    return solution;
  }

  const double violation = constraint_violation(k, c);
  if (mode == opt::mip_rounding::NlpSometimes && !is_root() && violation > 1e-4) return nullptr;

  UM_context* user = global.get_context();
  UcPtr child;
  int solve_rc = 0;
  bool solve_again = true;
  while (solve_again) {
    child = build_context(results);
    fix_binary_and_integer_variable_bounds(child.get(), candidate.data());
    set_variables_type_continuous(child.get());
    solve_rc = rethrow_out_of_memory(UM_solve(child.get()));
    results.update_from(child.get());
    // Rows added by the lazy-constraint callback become cuts of the next child.
    solve_again = !check_lazy_constraints(user, child.get(), solve_rc, results);
  }
  ++results.rounding_calls;
  if (!is_feasible(solve_rc)) return nullptr;
  auto solution = std::make_shared<Solution>(global, child.get(), tag);
  if (!solution->feasible) return nullptr;
  results.solutions.push_back(solution);
  return solution;
}

}  // namespace ulmora
