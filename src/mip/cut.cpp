#include "mip/cut.h"

#include <cfloat>
#include <stdexcept>

#include "ulmora.h"

namespace ulmora {

std::string to_string(CutType type) {
  switch (type) {
    case Knapsack: return "Knapsack";
    case Clique: return "Clique";
    case MixedIntegerRounding: return "Mixed-integer rounding";
    case ZeroHalf: return "Zero-half";
    case Gomory: return "Gomory";
    case LiftAndProject: return "Lift-and-project";
    case FlowCover: return "Flow-cover";
    case Probing: return "Probing";
    case LazyConstraint: return "Lazy constraint";
    case User: return "User";
  }
  return "";
}

Cut::Cut(CutType type, double lower_bound, double upper_bound, const std::vector<int>& variable_indices,
         const std::vector<double>& values)
    : type(type), lower_bound(lower_bound), upper_bound(upper_bound), variable_indices(variable_indices),
      values(values) {
  if (variable_indices.size() != values.size()) {
    throw std::invalid_argument("In Cut constructor, vector 'variable_indices' is of size " +
                                std::to_string(variable_indices.size()) + " and vector 'values' is of size " +
                                std::to_string(values.size()) + " while they should be of the same size.");
  }
  if (variable_indices.empty()) throw std::invalid_argument("Try to construct an empty cut.");
}

namespace {

void check_row_call(int rc, const char* name) {
  if (rc != 0) {
    throw std::runtime_error(std::string("Failed in 'Cut::Cut(UM_context*, ConstraintId, CutType)' (") + name +
                             "); ulmora_return_code: '" + std::to_string(rc) + "'.'");
  }
}

}  // namespace

Cut::Cut(UM_context* context, ConstraintId constraint_id, CutType type)
    : type(type), lower_bound(-DBL_MAX), upper_bound(DBL_MAX) {
  if (constraint_id < 0 || constraint_id >= context->m) {
    throw std::invalid_argument("Failed in 'Cut::Cut(UM_context*, ConstraintId, CutType)'; constraint_id: " +
                                std::to_string(constraint_id) +
                                "; number_of_constraints(uc): " + std::to_string(context->m) + ".");
  }
  const int row = static_cast<int>(constraint_id);
  check_row_call(UM_get_con_lobnd(context, row, &lower_bound), "UM_get_con_lobnd");
  check_row_call(UM_get_con_upbnd(context, row, &upper_bound), "UM_get_con_upbnd");
  int64_t n = 0;
  check_row_call(UM_get_jacobian_nnz_one(context, row, &n), "UM_get_jacobian_nnz_one");
  variable_indices.assign(static_cast<size_t>(n), -1);
  values.assign(static_cast<size_t>(n), 0.0);
  if (n > 0) {
    check_row_call(UM_get_jacobian_values_one(context, row, variable_indices.data(), values.data()),
                   "UM_get_jacobian_values_one");
  }
}

double Cut::compute_absolute_violation(const double* x) const {
  double activity = 0.0;
  for (size_t k = 0; k < values.size(); ++k) activity += values[k] * x[variable_indices[k]];
  if (activity > upper_bound) return activity - upper_bound;
  if (activity < lower_bound) return lower_bound - activity;
  return 0.0;
}

namespace {

void check_apply_call(int rc, const char* name) {
  if (rc != 0) {
    throw std::runtime_error(std::string("Failed to apply cut; ") + name + "; return code: " + std::to_string(rc) +
                             ".");
  }
}

}  // namespace

void Cut::apply(UM_context* context) const {
  int index = -1;
  check_apply_call(UM_add_con(context, &index), "UM_add_con");
  check_apply_call(UM_add_con_linear_struct_one(context, static_cast<int64_t>(values.size()), index,
                                                variable_indices.data(), values.data()),
                   "UM_add_con_linear_struct_one");
  if (lower_bound > -DBL_MAX) check_apply_call(UM_set_con_lobnd(context, index, lower_bound), "UM_set_con_lobnd");
  if (upper_bound < DBL_MAX) check_apply_call(UM_set_con_upbnd(context, index, upper_bound), "UM_set_con_upbnd");
}

}  // namespace ulmora
