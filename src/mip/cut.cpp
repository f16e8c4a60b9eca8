/*
 * Holds linear cuts of the form lo <= a'x <= up: builds them, measures them against points and
 * each other, and adds them to a context as rows. A cut comes from explicit coefficient lists,
 * from an existing row of a context or from an Osi row cut, whose columns are first mapped from
 * presolved numbering back to the user's variables. Each constructor throws rather than leave a
 * cut without entries. An absent side is stored as -DBL_MAX or DBL_MAX, and both ways of adding
 * rows rely on exactly these values to skip the bound.
 */
#include "mip/cut.h"

#include <OsiRowCut.hpp>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <stdexcept>

#include "mip/utils.h"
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
  // Reached only by a value that matches none of the cases above.
  return "";
}

Cut::Cut(CutType type_in, double lower_bound_in, double upper_bound_in, const std::vector<int>& variable_indices_in,
         const std::vector<double>& values_in)
    : type(type_in),
      lower_bound(lower_bound_in),
      upper_bound(upper_bound_in),
      variable_indices(variable_indices_in),
      values(values_in) {
  // The two vectors are parallel: entry k of one belongs to entry k of the other, and later loops
  // index both by a single counter.
  if (variable_indices_in.size() != values_in.size()) {
    throw std::invalid_argument("In Cut constructor, vector 'variable_indices' is of size " +
                                std::to_string(variable_indices_in.size()) + " and vector 'values' is of size " +
                                std::to_string(values_in.size()) + " while they should be of the same size.");
  }
  if (variable_indices_in.empty()) throw std::invalid_argument("Try to construct an empty cut.");
}

namespace {

void check_row_call(int rc, const char* name) {
  if (rethrow_out_of_memory(rc) != 0) {
    throw std::runtime_error(std::string("Failed in 'Cut::Cut(UM_context*, ConstraintId, CutType)' (") + name +
                             "); ulmora_return_code: '" + std::to_string(rc) + "'.'");
  }
}

}  // namespace

Cut::Cut(UM_context* context, ConstraintId constraint_id, CutType type_in)
    : type(type_in), lower_bound(-DBL_MAX), upper_bound(DBL_MAX) {
  // The range is checked before the id is narrowed to int for the row calls.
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
  // The getter below writes through raw pointers, so both vectors need their full size beforehand.
  variable_indices.assign(static_cast<size_t>(n), -1);
  values.assign(static_cast<size_t>(n), 0.0);
  // A row without entries has no norm: its violation and angle would be
  // meaningless, and "1 <= 0" would cut off everything.
  if (n <= 0) throw std::invalid_argument("Try to construct an empty cut.");
  check_row_call(UM_get_jacobian_values_one(context, row, variable_indices.data(), values.data()),
                 "UM_get_jacobian_values_one");
  // The cut carries no constant: lo <= a'x + c <= up becomes lo - c <= a'x <= up - c.
  const double constant = context->cConstants != nullptr ? context->cConstants[row] : 0.0;
  // A side at or beyond bndrange counts as infinite and is not shifted. With constant 3, the row 2
  // <= a'x + 3 <= 10 becomes -1 <= a'x <= 7.
  if (lower_bound > -context->bndrange) lower_bound -= constant;
  if (upper_bound < context->bndrange) upper_bound -= constant;
}

// A failing query answers false, so true means the row was read and has no entries.
bool context_row_is_empty(UM_context* context, ConstraintId i) {
  int64_t n = 0;
  if (UM_get_jacobian_nnz_one(context, static_cast<int>(i), &n) != 0) return false;
  return n <= 0;
}

namespace {

std::string fixed6(double v) {
  // The longest finite double in this format takes 317 characters (sign, 309 digits, point, six
  // decimals), which fits.
  char buf[512];
  std::snprintf(buf, sizeof(buf), "%f", v);
  return buf;
}

}  // namespace

// Entry k is the original index of the k-th column that presolve kept: xRemoved {0, 1, 0} gives
// {0, 2}. Without an xRemoved array the map is the identity.
std::vector<int> presolved_column_map(const UM_context* context) {
  std::vector<int> map;
  map.reserve(static_cast<size_t>(context->n));
  for (int i = 0; i < context->n; ++i) {
    if (context->xRemoved == nullptr || context->xRemoved[i] == 0) map.push_back(i);
  }
  return map;
}

// Rebuilds the map over all n variables on each call; for many cuts, build it once and use the
// overload below.
bool row_cut_is_usable(UM_context* context, const OsiRowCut& osi_cut) {
  return row_cut_is_usable(presolved_column_map(context), osi_cut);
}

// Applies the same column rules as the constructor from a map, but without throwing. With a map of
// size 3, columns {0, 3} with elements {2, 0} are usable, while elements {2, 1} are not. True
// covers the columns only: the constructor can still refuse the sense or crossed bounds.
bool row_cut_is_usable(const std::vector<int>& map, const OsiRowCut& osi_cut) {
  const CoinPackedVector& row = osi_cut.row();
  bool any = false;
  for (int k = 0; k < row.getNumElements(); ++k) {
    const int j = row.getIndices()[k];
    if (j >= 0 && static_cast<size_t>(j) < map.size()) {
      any = true;
    } else if (row.getElements()[k] != 0.0) {
      return false;
    }
  }
  return any;
}

Cut::Cut(UM_context* context, const OsiRowCut& osi_cut, CutType type_in)
    : Cut(presolved_column_map(context), osi_cut, type_in) {}

Cut::Cut(const std::vector<int>& map, const OsiRowCut& osi_cut, CutType type_in)
    : type(type_in), lower_bound(-DBL_MAX), upper_bound(DBL_MAX) {
  const char sense = osi_cut.sense();
  const double rhs = osi_cut.rhs();
  // For a range row, rhs is the upper end: rhs 10 with range 4 gives [6, 10]. Any other sense,
  // such as Osi's 'N' for a row free on both sides, is refused.
  switch (sense) {
    case 'E':
      lower_bound = upper_bound = rhs;
      break;
    case 'L':
      upper_bound = rhs;
      break;
    case 'G':
      lower_bound = rhs;
      break;
    case 'R':
      lower_bound = rhs - osi_cut.range();
      upper_bound = rhs;
      break;
    default:
      throw std::runtime_error(std::string("Unknown OSI cut sense: ") + sense + ".");
  }
  // Only a range row can get here, through a negative range: rhs 1 with range -2 would give [3,
  // 1].
  if (lower_bound > upper_bound) {
    throw std::runtime_error("lower_bound " + fixed6(lower_bound) + " > upper_bound " + fixed6(upper_bound) +
                             "; osi_cut.sense(): " + sense + "; cut_type: " + to_string(type_in) + ".");
  }
  const CoinPackedVector& row = osi_cut.row();
  for (int k = 0; k < row.getNumElements(); ++k) {
    const int j = row.getIndices()[k];
    const double a = row.getElements()[k];
    if (j < 0 || static_cast<size_t>(j) >= map.size()) {
      // The epigraph column has no variable of the user's problem.
      if (a == 0.0) continue;
      throw std::invalid_argument("Row cut with coefficient " + fixed6(a) + " on column " + std::to_string(j) +
                                  " beyond the " + std::to_string(map.size()) + " presolved variables.");
    }
    // From here on the cut speaks of the user's variables, so it no longer depends on which
    // columns presolve removed.
    variable_indices.push_back(map[static_cast<size_t>(j)]);
    values.push_back(a);
  }
  // Also catches a row whose entries were all skipped as zeros beyond the map.
  if (variable_indices.empty()) throw std::invalid_argument("Try to construct an empty cut.");
}

// x is indexed by the cut's own variable indices, so it must be a full point in the user's
// numbering, not a presolved one.
double Cut::compute_absolute_violation(const double* x) const {
  double activity = 0.0;
  for (size_t k = 0; k < values.size(); ++k) activity += values[k] * x[variable_indices[k]];
  if (activity > upper_bound) return activity - upper_bound;
  if (activity < lower_bound) return lower_bound - activity;
  return 0.0;
}

double Cut::compute_norm() const {
  double norm = 0.0;
  for (double v : values) norm += v * v;
  return std::sqrt(norm);
}

// Dividing by the norm gives the Euclidean distance from x to the violated side, which makes cuts
// of different scaling comparable. For 3x + 4y <= 5 at (3, 4) the activity is 25, the excess 20
// and the norm 5, so the result is 4.
double Cut::compute_violation(const double* x) const { return compute_absolute_violation(x) / compute_norm(); }

double Cut::compute_angle(const Cut& other) const { return compute_angle(other, compute_norm(), other.compute_norm()); }

// Returns the cosine, not an angle: 1 for parallel rows, 0 for orthogonal ones, -1 for opposite
// ones. The norms are passed in so that comparing one cut with many need not recompute them. The
// merge requires both index lists in ascending order; otherwise shared variables are missed.
// Indices {0, 2} with values {1, 2} against {2, 5} with {3, 4} meet only at 2, giving 6 / (sqrt(5)
// * 5), about 0.54.
double Cut::compute_angle(const Cut& other, double norm, double other_norm) const {
  double dot = 0.0;
  size_t a = 0, b = 0;
  while (a < variable_indices.size() && b < other.variable_indices.size()) {
    if (variable_indices[a] == other.variable_indices[b]) {
      dot += values[a] * other.values[b];
      ++a;
      ++b;
    } else if (variable_indices[a] < other.variable_indices[b]) {
      ++a;
    } else {
      ++b;
    }
  }
  return dot / norm / other_norm;
}

std::ostream& operator<<(std::ostream& out, const Cut& cut) {
  out << "Type: " << to_string(cut.type) << std::endl;
  out << "Lower bound " << cut.lower_bound << " Upper bound " << cut.upper_bound << std::endl;
  out << "Indices:";
  for (int i : cut.variable_indices) out << " " << i;
  out << std::endl;
  out << "Values:";
  for (double v : cut.values) out << " " << v;
  out << std::endl;
  return out;
}

namespace {

void check_apply_call(int rc, const char* name) {
  if (rethrow_out_of_memory(rc) != 0) {
    throw std::runtime_error(std::string("Failed to apply cut; ") + name + "; return code: " + std::to_string(rc) +
                             ".");
  }
}

}  // namespace

// The row must exist before its entries and bounds can be set, since UM_add_con supplies the index
// they use. Nothing here takes the row back if a later call throws.
void Cut::apply(UM_context* context) const {
  int index = -1;
  check_apply_call(UM_add_con(context, &index), "UM_add_con");
  check_apply_call(UM_add_con_linear_struct_one(context, static_cast<int64_t>(values.size()), index,
                                                variable_indices.data(), values.data()),
                   "UM_add_con_linear_struct_one");
  // An absent side is not set, so the row keeps the bound it was created with.
  if (lower_bound > -DBL_MAX) check_apply_call(UM_set_con_lobnd(context, index, lower_bound), "UM_set_con_lobnd");
  if (upper_bound < DBL_MAX) check_apply_call(UM_set_con_upbnd(context, index, upper_bound), "UM_set_con_upbnd");
}

// Cut k becomes row first + k. build_context records row origins in the same order, so the order
// of the list must be kept.
void apply_cuts(const std::vector<std::shared_ptr<const Cut>>& cuts, UM_context* context) {
  if (cuts.empty()) return;
  // One growth of the model for all rows: row by row, every addition copies
  // the row arrays and the multipliers once more.
  const int first = context->m;
  // No indices are requested; they follow from the row count read before this call. With 10 rows
  // and three cuts, the new rows are 10, 11 and 12.
  check_apply_call(UM_add_cons(context, static_cast<int>(cuts.size()), nullptr), "UM_add_cons");
  size_t nnz = 0;
  for (const auto& cut : cuts) nnz += cut->values.size();
  // The entries are gathered as triplets: cuts of 2 and 3 entries starting at row 10 give rows
  // {10, 10, 11, 11, 11}. Bounds need separate row lists per side, because a one-sided cut appears
  // in only one of them.
  std::vector<int> rows, columns, lower_rows, upper_rows;
  std::vector<double> values, lower, upper;
  rows.reserve(nnz);
  columns.reserve(nnz);
  values.reserve(nnz);
  for (size_t k = 0; k < cuts.size(); ++k) {
    const Cut& cut = *cuts[k];
    const int row = first + static_cast<int>(k);
    rows.insert(rows.end(), cut.values.size(), row);
    columns.insert(columns.end(), cut.variable_indices.begin(), cut.variable_indices.end());
    values.insert(values.end(), cut.values.begin(), cut.values.end());
    if (cut.lower_bound > -DBL_MAX) {
      lower_rows.push_back(row);
      lower.push_back(cut.lower_bound);
    }
    if (cut.upper_bound < DBL_MAX) {
      upper_rows.push_back(row);
      upper.push_back(cut.upper_bound);
    }
  }
  if (nnz > 0)
    check_apply_call(
        UM_add_con_linear_struct(context, static_cast<int64_t>(nnz), rows.data(), columns.data(), values.data()),
        "UM_add_con_linear_struct");
  if (!lower.empty())
    check_apply_call(UM_set_con_lobnds(context, static_cast<int>(lower.size()), lower_rows.data(), lower.data()),
                     "UM_set_con_lobnds");
  if (!upper.empty())
    check_apply_call(UM_set_con_upbnds(context, static_cast<int>(upper.size()), upper_rows.data(), upper.data()),
                     "UM_set_con_upbnds");
}

}  // namespace ulmora
