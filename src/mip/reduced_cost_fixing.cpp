#include "mip/reduced_cost_fixing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>

#include "mip/node.h"
#include "mip/node_task.h"
#include "mip/utils.h"
#include "ulmora.h"

namespace ulmora {

namespace {

std::string f_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%f", v);
  return buf;
}

// obj_part is empty for a variable at its upper bound.
std::string contradiction(const UM_context* ctx, long i, const std::string& obj_part, double rc, double f, double tol,
                          double cutoff) {
  return "reduced_costs- variable_id: " + std::to_string(i) + "; lb: " + f_text(ctx->xLoBnds[i]) +
         "; x: " + f_text(ctx->x[i]) + "; ub: " + f_text(ctx->xUpBnds[i]) + obj_part + "; rc: " + f_text(rc) +
         "; relobj: " + f_text(f) + "; tol: " + f_text(tol) + "; cutoff: " + f_text(cutoff) + ".";
}

}  // namespace

std::vector<double> compute_reduced_costs(UM_context* ctx, std::vector<double>* gradient) {
  const size_t n = static_cast<size_t>(ctx->n);
  std::vector<double> rc(n, 0.0);
  rethrow_out_of_memory(UM_get_objgrad_values_all(ctx, rc.data()));
  if (gradient != nullptr) *gradient = rc;
  int64_t nnz = 0;
  UM_get_jacobian_nnz(ctx, &nnz);
  std::vector<int> cons(static_cast<size_t>(std::max<int64_t>(nnz, 0)), -1);
  std::vector<int> vars(cons.size(), -1);
  std::vector<double> values(cons.size(), 0.0);
  std::vector<double> lambda(static_cast<size_t>(std::max(ctx->m, 0)), 0.0);
  if (nnz > 0) rethrow_out_of_memory(UM_get_jacobian_values(ctx, cons.data(), vars.data(), values.data()));
  if (ctx->m > 0) rethrow_out_of_memory(UM_get_con_dual_values_all(ctx, lambda.data()));
  for (size_t k = 0; k < cons.size(); ++k) {
    // Entries left at -1 by a failed call add nothing.
    if (cons[k] < 0 || vars[k] < 0 || cons[k] >= ctx->m || vars[k] >= ctx->n) continue;
    rc[static_cast<size_t>(vars[k])] += lambda[static_cast<size_t>(cons[k])] * values[k];
  }
  return rc;
}

std::string find_reduced_cost_fixings(const UM_context* ctx, const double* gradient, const double* rc, double cutoff,
                                      std::vector<std::pair<long, double>>* fixings) {
  const double f = ctx->obj;
  const double tol = std::max(1e-6, 1e-6 * std::fabs(f));
  const double d = ctx->mip_integer_tol;
  const bool minimise = ctx->modelHdr.objGoal == 0;
  const bool maximise = ctx->modelHdr.objGoal == 1;
  if (!minimise && !maximise) return "";
  std::vector<std::pair<long, double>> found;
  for (long i = 0; i < ctx->n; ++i) {
    if (is_fixed(ctx, i)) continue;
    const double x = ctx->x[i], lb = ctx->xLoBnds[i], ub = ctx->xUpBnds[i], r = rc[i];
    // The bound f + |rc| holds only for multipliers that are dual feasible
    // for this LP, over every variable: one off its bounds has no reduced
    // cost. Those of a presolved solve may miss what a removed row carried.
    const bool atLower = std::fabs(x - lb) <= d, atUpper = std::fabs(x - ub) <= d;
    const bool integer = is_binary_or_integer(ctx, i);
    if (!atLower && !atUpper && std::fabs(r) > tol) {
      return contradiction(ctx, i, "; obj: " + f_text(gradient[i]), r, f, tol, cutoff);
    }
    if (atLower) {
      if (minimise ? r < -tol : r > tol) {
        return contradiction(ctx, i, "; obj: " + f_text(gradient[i]), r, f, tol, cutoff);
      }
      if (integer && (minimise ? f + r > cutoff : f + r < cutoff)) found.emplace_back(i, lb);
    }
    if (atUpper) {
      if (minimise ? r > tol : r < -tol) return contradiction(ctx, i, "", r, f, tol, cutoff);
      if (integer && (minimise ? f - r > cutoff : f - r < cutoff)) found.emplace_back(i, ub);
    }
  }
  fixings->insert(fixings->end(), found.begin(), found.end());
  return "";
}

void NodeTask::reduced_costs_fixing_lp(UM_context* context, double cutoff) {
  std::vector<double> gradient;
  const std::vector<double> rc = compute_reduced_costs(context, &gradient);
  // Interior-point multipliers can be too noisy to prove anything: such a
  // node simply gets no fixing.
  std::vector<std::pair<long, double>> found;
  find_reduced_cost_fixings(context, gradient.data(), rc.data(), cutoff, &found);
  get_node()->append_reduced_cost_fixings(found, cutoff);
}

}  // namespace ulmora
