// A linear cut over the variables of the user's problem, tagged with the
// family that produced it. Immutable once built; shared between tasks as
// std::shared_ptr<const Cut>.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"

class OsiRowCut;

namespace ulmora {

// Cut families; the values index the per-family statistics.
enum CutType : int32_t {
  Knapsack = 0,
  Clique = 1,
  MixedIntegerRounding = 2,
  ZeroHalf = 3,
  Gomory = 4,
  LiftAndProject = 5,
  FlowCover = 6,
  Probing = 7,
  LazyConstraint = 8,
  User = 9,
};
constexpr int kNumberOfCutTypes = 10;

// Display name of a family; empty for a value outside the enumeration.
std::string to_string(CutType type);

using ConstraintId = int64_t;

class Cut {
 public:
  // From parts; throws std::invalid_argument for sizes that differ or an
  // empty cut.
  Cut(CutType type, double lower_bound, double upper_bound, const std::vector<int>& variable_indices,
      const std::vector<double>& values);
  // Linear constraint constraint_id of a context whose Jacobian is loaded,
  // its constant term moved into the finite bounds; throws
  // std::invalid_argument for a bad index or a row without entries,
  // std::runtime_error when a getter fails.
  Cut(UM_context* context, ConstraintId constraint_id, CutType type);
  // A generator's row cut on the linear relaxation of context, mapped back
  // to the user's variables. Zero entries on a column beyond the presolved
  // variables (the epigraph column) are dropped; throws std::invalid_argument
  // for a nonzero one there or a row left without entries (see
  // row_cut_is_usable), std::runtime_error for a free row or crossed bounds.
  Cut(UM_context* context, const OsiRowCut& osi_cut, CutType type);
  // The same with the column map of presolved_column_map(context), for a
  // caller that turns many row cuts of one relaxation.
  Cut(const std::vector<int>& column_map, const OsiRowCut& osi_cut, CutType type);

  // Violation at x (user numbering) in the row's own units; 0 inside.
  double compute_absolute_violation(const double* x) const;
  // Absolute violation over the Euclidean norm of the coefficients.
  double compute_violation(const double* x) const;
  // Cosine between the coefficient vectors, matching entries by one merge
  // walk over both index lists in their stored order.
  double compute_angle(const Cut& other) const;
  // The same cosine from the Euclidean norms of both coefficient vectors,
  // for callers that compare one cut with many.
  double compute_angle(const Cut& other, double norm, double other_norm) const;
  // Euclidean norm of the coefficients.
  double compute_norm() const;
  // Adds the cut to context as a new linear constraint; throws
  // std::runtime_error when a model call fails.
  void apply(UM_context* context) const;

  CutType type;                   // family
  double lower_bound;             // -DBL_MAX: none
  double upper_bound;             // DBL_MAX: none
  std::vector<int> variable_indices;  // user variable of each entry, as delivered
  std::vector<double> values;         // coefficient of each entry
};

// Adds the cuts to context as new linear constraints, in their order, the
// same rows as Cut::apply on each in turn; throws std::runtime_error when a
// model call fails.
void apply_cuts(const std::vector<std::shared_ptr<const Cut>>& cuts, UM_context* context);

// Type, bounds, indices and values, one line each.
std::ostream& operator<<(std::ostream& out, const Cut& cut);

// Whether a row cut of the linear relaxation of context can become a Cut:
// it has an entry on a presolved variable and none beyond them but zeros.
bool row_cut_is_usable(UM_context* context, const OsiRowCut& osi_cut);
bool row_cut_is_usable(const std::vector<int>& column_map, const OsiRowCut& osi_cut);

// The user's variable of each column of the linear relaxation of context:
// column j stands for the j-th variable kept by presolve.
std::vector<int> presolved_column_map(const UM_context* context);

// Whether linear constraint i of a context (Jacobian loaded) has no entry;
// such a row never becomes a cut.
bool context_row_is_empty(UM_context* context, ConstraintId i);

}  // namespace ulmora
