#include "mip/solution.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/run_totals.h"
#include "linalg/measures.h"
#include "eval/eval_layer.h"
#include "mip/call_state_guard.h"
#include "mip/utils.h"
#include "ulmora.h"

namespace ulmora {

namespace {

int count(int32_t n) { return n > 0 ? n : 0; }

// NaN after every number, NaNs equivalent: a strict weak order on doubles.
bool total_less(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// The pool holds points equal as numbers as one, the first to arrive; on
// several threads two routes to one point may differ in the sign of a zero,
// and the result would follow the arrival order.
void clear_negative_zeros(std::vector<double>& v) {
  for (double& e : v) e += 0.0;
}

}  // namespace

Solution::Solution(MachineGlobalData& data, const double* x_in, const double* c_in, double objective_in,
                   double feasibility_error_in, double optimality_error_in, const std::string& name_in)
    : global_data(data),
      x(static_cast<size_t>(count(data.get_context()->n)), 0.0),
      c(static_cast<size_t>(count(data.get_context()->m)), 0.0),
      objective(objective_in),
      feasibility_error(feasibility_error_in),
      optimality_error(optimality_error_in),
      name(name_in) {
  std::copy(x_in, x_in + x.size(), x.begin());
  std::copy(c_in, c_in + c.size(), c.begin());
  clear_negative_zeros(x);
  clear_negative_zeros(c);
  objective += 0.0;
  compute_feasibility();
}

Solution::Solution(MachineGlobalData& data, UM_context* ctx, const std::string& name_in)
    : global_data(data),
      x(static_cast<size_t>(count(ctx->n)), 0.0),
      c(static_cast<size_t>(count(data.get_context()->m)), 0.0),
      name(name_in) {
  auto check = [this](int rc, const char* getter) {
    if (rethrow_out_of_memory(rc) != 0) {
      throw std::runtime_error(std::string("Failed to construct solution (") + getter + ") (" + name + ")");
    }
  };
  check(UM_get_var_primal_values_all(ctx, x.data()), "UM_get_var_primal_values_all");
  clear_negative_zeros(x);
  check(UM_get_abs_opt_error(ctx, &optimality_error), "UM_get_abs_opt_error");
  // The child's objective and row values come from its own last evaluation
  // and its own rows: what is judged and reported is the user's model at x.
  if (evaluate() != 0) {
    feasible = false;
    return;
  }
  compute_feasibility();
}

Solution::Solution(MachineGlobalData& data, const double* x_in, const std::string& name_in)
    : global_data(data),
      x(static_cast<size_t>(count(data.get_context()->n)), 0.0),
      c(static_cast<size_t>(count(data.get_context()->m)), 0.0),
      name(name_in) {
  std::copy(x_in, x_in + x.size(), x.begin());
  clear_negative_zeros(x);
  // The evaluation's own return code is not examined: what it left is
  // judged by the feasibility test.
  evaluate();
  optimality_error = 0.0;
  compute_feasibility();
}

int Solution::evaluate() {
  UM_context* user = global_data.get_context();
  int rc = 0;
  {
    std::lock_guard<std::mutex> lock(global_data.get_evaluation_mutex());
    // Made on a worker's behalf: the caller's call state stays as it was.
    CallStateGuard call_state(user);
    const size_t values = std::max(c.size(), static_cast<size_t>(count(user->nR)));
    std::vector<double> scratch_c(values, 0.0);
    std::vector<double> scratch_grad(static_cast<size_t>(count(user->n)), 0.0);
    std::vector<double> scratch_jac(static_cast<size_t>(std::max<nnzint>(user->app_nnzJ, 0)), 0.0);
    objective = 0.0;
    rc = callbackForFC(user, 1, x.data(), nullptr, &objective, scratch_c.data(), scratch_grad.data(),
                       scratch_jac.data(), nullptr, nullptr, user->parentUserData);
    std::copy(scratch_c.begin(), scratch_c.begin() + static_cast<std::ptrdiff_t>(c.size()), c.begin());
    clear_negative_zeros(c);
    objective += 0.0;
  }
  double variable_error = 0.0;
  double constraint_error = 0.0;
  feasibility_error = getFeaserr(user, user->n, user->m, x.data(), user->xLoBnds, user->xUpBnds, c.data(),
                                 user->cLoBnds, user->cUpBnds, &variable_error, &constraint_error);
  return rc;
}

bool Solution::operator<(const treesearch::AbstractSolution& other) const {
  const Solution& o = static_cast<const Solution&>(other);
  const bool finite = std::isfinite(objective);
  if (finite != std::isfinite(o.objective)) {
    return finite;
  }
  if (finite && objective != o.objective) {
    return global_data.get_context()->modelHdr.objGoal == 0 ? objective < o.objective : o.objective < objective;
  }
  return std::lexicographical_compare(x.begin(), x.end(), o.x.begin(), o.x.end(), total_less);
}

void Solution::store(UM_context* ctx, bool as_final) const {
  const size_t n = static_cast<size_t>(count(ctx->n));
  UmMipTotals mip;
  mip.incumbentExists = 1;
  mip.incumbentObj = objective;
  ulm_store_mip_totals(ctx, mip);
  std::copy(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(std::min(n, x.size())), ctx->mipIncumbentX);
  if (!as_final) {
    return;
  }
  ctx->obj = objective;
  std::copy(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(std::min(n, x.size())), ctx->x);
  if (ctx->m > 0) {
    const size_t m = std::min(static_cast<size_t>(ctx->m), c.size());
    std::copy(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(m), ctx->c);
  }
  ctx->absFeasError = feasibility_error;
  ctx->run.absOptError = optimality_error;
}

void Solution::compute_feasibility() {
  const UM_context* user = global_data.get_context();
  for (int i = 0; i < user->n; ++i) {
    if (is_integrality_tested(user, i) && !is_integral(user, x[static_cast<size_t>(i)])) {
      feasible = false;
      return;
    }
  }
  const double tol = std::min(std::max(1.0, feasibility_error) * user->feastol, user->feastolabs);
  UM_context* u = global_data.get_context();
  feasible = isFeasible(u, u->n, u->m, x.data(), u->xLoBnds, u->xUpBnds, feasibility_error, tol, c.data(),
                        u->cLoBnds, u->cUpBnds) != 0;
}

}  // namespace ulmora
