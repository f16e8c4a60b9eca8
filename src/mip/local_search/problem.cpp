/*
 * Builds the view and computes the state the moves start from. Variables are added first, each
 * with its start value, then the rows, whose coefficients are stored both in the row and in the
 * variable's column; an objective cutoff row may follow. After that set_occurence sizes the
 * counters and reset_incumbent derives activities, violated rows and counts from the current
 * values. Moves only update this state by differences, so a row added later needs a new reset.
 */
#include "mip/local_search/problem.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "mip/utils.h"
#include "model/linear_structure.h"
#include "model/model_store.h"
#include "ulmora.h"

namespace ulmora {

namespace {

constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo64 = 18446744073709551616.0;

// Gives every result equally many raw draws and rejects the rest. With a 32-bit generator and [0,
// 9], span is 10, scale 429496729 and limit 4294967290, so the six highest draws are repeated. The
// span must not exceed the generator's range: scale would be 0 and the loop would not end.
template <typename Gen>
int64_t uniform_int(Gen& gen, int64_t a, int64_t b) {
  const uint64_t range = static_cast<uint64_t>(Gen::max());
  const uint64_t span = static_cast<uint64_t>(b) - static_cast<uint64_t>(a) + 1u;
  const uint64_t scale = range / span;
  const uint64_t limit = span * scale;
  uint64_t r = 0;
  do {
    r = static_cast<uint64_t>(gen());
  } while (r >= limit);
  return a + static_cast<int64_t>(r / scale);
}

// Start value in [lb, ub] from the parameters' start point or mode.
double initial_value(const LocalSearchParameters& p, std::mt19937& gen, int64_t j, int type, double lb, double ub) {
  // A given point needs an entry for every variable; values outside the bounds are moved to the
  // nearest one.
  if (!p.initialPoint.empty()) {
    const double v = p.initialPoint[static_cast<size_t>(j)];
    return v < lb ? lb : (v > ub ? ub : v);
  }
  switch (p.initialPointMode) {
    case 0:
      // Without a lower bound the start is the value nearest to 0 from below or at it: an upper
      // bound of -3 gives -3, one of 5 gives 0. Mode 1 mirrors this.
      if (lb != -kLsInfinity) return lb;
      return ub < 0.0 ? ub : 0.0;
    case 1:
      if (ub != kLsInfinity) return ub;
      return lb > 0.0 ? lb : 0.0;
    default:
      break;
  }
  if (type != 1 && type != 2) {
    const double lo = std::max(lb, -1e7);
    const double up = std::min(ub, 1e7);
    return lo + (up - lo) * ls_uniform_real(gen);
  }
  // The caps of 1e7 replace infinite bounds and keep the casts within 32 bits.
  const int32_t a = static_cast<int32_t>(std::max(lb, -1e7));
  const int32_t b = static_cast<int32_t>(std::min(ub, 1e7));
  // Bounds without an integer between them (an infeasible model): no draw.
  if (b < a) return std::max(lb, -1e7);
  return static_cast<double>(uniform_int(gen, a, b));
}

}  // namespace

double ls_uniform_real(std::mt19937& gen) {
  // Separate statements fix the order of the draws, which a single expression would leave to the
  // compiler. The second draw is the high half: 0 followed by 2147483648 gives 0.5.
  const double r1 = static_cast<double>(gen());
  const double r2 = static_cast<double>(gen());
  return (r1 + r2 * kTwo32) / kTwo64;
}

double ls_uniform_real(std::mt19937_64& gen) { return static_cast<double>(gen()) / kTwo64; }

int64_t ls_uniform_int(std::mt19937& gen, int64_t a, int64_t b) { return uniform_int(gen, a, b); }
int64_t ls_uniform_int(std::mt19937_64& gen, int64_t a, int64_t b) { return uniform_int(gen, a, b); }

// With random starts the order of these calls decides which variable receives which draw.
int64_t Problem::add_variable(int type, double lb, double ub, double objective_in) {
  const int64_t j = static_cast<int64_t>(variables.size());
  const double value = initial_value(parameters_, generator, j, type, lb, ub);
  variables.push_back(Variable{type, lb, ub, objective_in, {}});
  values.push_back(value);
  return j;
}

// Opens a row without entries, to be filled by add_variable_to_constraint; while it stays empty it
// counts as satisfied.
int64_t Problem::add_constraint(RowType type, double rhs) {
  Constraint c;
  c.type = type;
  c.rhs = rhs;
  constraints.push_back(std::move(c));
  return static_cast<int64_t>(constraints.size()) - 1;
}

int64_t Problem::add_constraint(RowType type, double rhs, const std::vector<int64_t>& vars,
                                const std::vector<double>& coefs) {
  if (vars.size() != coefs.size()) {
    throw std::invalid_argument(
        "add_contraint in the local search: the number of variable and coefficient do not match in constraint");
  }
  if (vars.empty()) return -1;
  const bool relax = parameters_.relaxContinuous;
  auto continuous = [&](int64_t k) {
    const int32_t t = variables[static_cast<size_t>(k)].type;
    return t != 1 && t != 2;
  };
  // A continuous variable has no single most favourable bound in an equality, so each side is
  // relaxed as its own row. No one index can stand for both.
  if (relax && type == kRowEqual && std::any_of(vars.begin(), vars.end(), continuous)) {
    add_constraint(kRowLower, rhs, vars, coefs);
    add_constraint(kRowUpper, rhs, vars, coefs);
    return 2147483647;
  }
  std::vector<ConstraintLinearStruct> row;
  for (size_t e = 0; e < vars.size(); ++e) {
    const int64_t k = vars[e];
    const double a = coefs[e];
    // Replaces the variable by the bound that helps the row most and moves it to the right-hand
    // side. With y in [1, 4], x + 2y <= 10 becomes x <= 8.
    if (relax && continuous(k)) {
      const Variable& v = variables[static_cast<size_t>(k)];
      if (type == kRowUpper) {
        rhs -= a >= 0.0 ? a * v.lb : a * v.ub;
      } else if (type == kRowLower) {
        rhs -= a >= 0.0 ? a * v.ub : a * v.lb;
      } else {
        return -2147483648LL;
      }
      continue;
    }
    row.push_back(ConstraintLinearStruct{k, a});
  }
  // Every term was relaxed away, leaving 0 to be compared with rhs; an equality was split earlier
  // and cannot get here.
  if (row.empty()) {
    const double eps = parameters_.epsilon;
    const bool satisfied = type == kRowUpper ? rhs + eps >= 0.0 : rhs <= eps;
    return satisfied ? 2147483647 : -2147483648LL;
  }
  const int64_t m = static_cast<int64_t>(constraints.size());
  for (const ConstraintLinearStruct& t : row) {
    variables[static_cast<size_t>(t.variable)].column.push_back(ConstraintCoeffId{m, t.coefficient});
  }
  nnz += static_cast<int64_t>(row.size());
  Constraint c;
  c.type = type;
  c.rhs = rhs;
  c.row = std::move(row);
  constraints.push_back(std::move(c));
  return m;
}

// Both indices are checked before anything is written, so a throw leaves the view unchanged. A
// repeated pair is not merged but becomes a second entry, so callers add up coefficients first.
void Problem::add_variable_to_constraint(long variable, double coefficient, long constraint) {
  if (constraint < 0 || static_cast<size_t>(constraint) >= constraints.size()) {
    throw std::invalid_argument("Wrong constraint id when adding a single variable inside the constraint");
  }
  if (variable < 0 || static_cast<size_t>(variable) >= variables.size()) {
    throw std::invalid_argument("Wrong variable id when adding a single variable inside the constraint");
  }
  constraints[static_cast<size_t>(constraint)].row.push_back(ConstraintLinearStruct{variable, coefficient});
  variables[static_cast<size_t>(variable)].column.push_back(ConstraintCoeffId{constraint, coefficient});
  ++nnz;
}

void Problem::copy_problem_from_uc(UM_context* ctx) {
  int n = 0;
  UM_get_number_vars(ctx, &n);
  std::vector<int> types(static_cast<size_t>(n));
  if (n > 0) rethrow_out_of_memory(UM_get_var_types_all(ctx, types.data()));
  for (int j = 0; j < n; ++j) add_variable(types[static_cast<size_t>(j)], ctx->xLoBnds[j], ctx->xUpBnds[j], 0.0);
  const UMLIN* lin = ctx->model != nullptr ? ctx->model->lin : nullptr;
  if (lin != nullptr) {
    for (int64_t k = 0; k < lin->objNnz; ++k) variables[static_cast<size_t>(lin->objIndexVars[k])].objective += lin->objCoefs[k];
  }
  // Variables are appended, so this also rejects a view that was not empty.
  if (static_cast<int64_t>(variables.size()) != n) {
    throw std::invalid_argument(
        "Feasibility Jump: : Number of variable copied does not match the number of variable in the ulmora context.");
  }
  int m = 0;
  UM_get_number_cons(ctx, &m);
  (void)m;
  std::vector<double> acc(static_cast<size_t>(n), 0.0);
  rowScratch = optimizationtools::IndexedSet(n);
  bool twoRows = false;
  bool freeCon = false;
  int64_t seen = 0, freeCount = 0, splitEq = 0, splitRange = 0;
  // Writes the finished group into the last row, and into the one before it when the constraint
  // became two rows. Repeated terms were summed in acc: 2x + 3x is entered as 5x, and x - x not at
  // all. Only the touched slots are reset, so the work follows the row length and not n.
  auto flush = [&]() {
    const long last = static_cast<long>(constraints.size()) - 1;
    for (const int64_t k : rowScratch) {
      double& a = acc[static_cast<size_t>(k)];
      if (a != 0.0) {
        add_variable_to_constraint(static_cast<long>(k), a, last);
        if (twoRows) add_variable_to_constraint(static_cast<long>(k), a, last - 1);
      }
      a = 0.0;
    }
    rowScratch.clear();
  };
  // Walk the terms grouped by constraint, in store order within one.
  const int64_t terms = lin != nullptr ? lin->conNnz : 0;
  std::vector<int64_t> order(static_cast<size_t>(terms));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int64_t a, int64_t b) { return lin->conIndexCons[a] < lin->conIndexCons[b]; });
  int64_t previous = -1;
  for (const int64_t t : order) {
    const int64_t i = lin->conIndexCons[t];
    if (i != previous) {
      // Must run before new rows are added and twoRows is cleared, since flush finds its target by
      // position from the end.
      flush();
      ++seen;
      twoRows = false;
      previous = i;
      const double lo = ctx->cLoBnds[i];
      const double up = ctx->cUpBnds[i];
      freeCon = lo == -kLsInfinity && up == kLsInfinity;
      if (freeCon) {
        ++freeCount;
        continue;
      }
      // A range such as 2 <= row <= 5 becomes a lower row with 2 and an upper row with 5;
      // equalities do the same when they are to be split.
      if (lo == up && !parameters_.splitEqualities) {
        add_constraint(kRowEqual, lo);
      } else if (lo != -kLsInfinity) {
        add_constraint(kRowLower, lo);
        if (up != kLsInfinity) {
          add_constraint(kRowUpper, up);
          twoRows = true;
          if (lo == up) {
            ++splitEq;
          } else {
            ++splitRange;
          }
        }
      } else {
        add_constraint(kRowUpper, up);
      }
    }
    // The flag outlasts the group's first term, so all terms of a free constraint are dropped.
    if (freeCon) continue;
    const int64_t k = lin->conIndexVars[t];
    rowScratch.add(static_cast<long>(k));
    acc[static_cast<size_t>(k)] += lin->conCoefs[t];
  }
  flush();
  // A constraint with terms yields one row, none if free and two if split: 4 seen, 1 free and 1
  // range make 4. Constraints without linear terms are not walked and get no row.
  if (static_cast<int64_t>(constraints.size()) != seen - freeCount + splitEq + splitRange) {
    throw std::invalid_argument(
        "Feasibility Jump: Number of constraints doesnot match when copying the problem from the ulmora context.");
  }
}

void Problem::add_objective_cutoff(int objGoal, double incumbent, double objectiveConstant) {
  // The row holds only the linear terms, so the constant comes off the
  // incumbent; the gap is taken on its magnitude so that the row is always
  // tighter than the incumbent, whatever its sign.
  const double t = incumbent - objectiveConstant;
  // With a gap of 0.02, minimising from an incumbent of 110 with constant 10 gives t = 100 and a
  // limit of 98; t = -100 gives -102.
  const double gap = parameters_.objectiveGap * std::abs(t);
  long row = -1;
  if (objGoal == 0 && incumbent < kLsInfinity) {
    row = static_cast<long>(add_constraint(kRowUpper, t - gap));
  } else if (objGoal == 1 && incumbent > -kLsInfinity) {
    row = static_cast<long>(add_constraint(kRowLower, t + gap));
  }
  if (row < 0) return;
  for (size_t j = 0; j < variables.size(); ++j) {
    if (variables[j].objective != 0.0) add_variable_to_constraint(static_cast<long>(j), variables[j].objective, row);
  }
}

// Must precede reset_incumbent, which adds to these counts without clearing them; calling it again
// sets them all back to zero.
void Problem::set_occurence(long n) {
  occurrences = optimizationtools::IndexedMap<long>(n, 0);
  pendingJumpValues = optimizationtools::IndexedSet(n);
}

void Problem::update_current_objective() {
  objective = 0.0;
  for (size_t j = 0; j < variables.size(); ++j) objective += variables[j].objective * values[j];
}

void Problem::reset_incumbent() {
  update_current_objective();
  violated.clear();
  for (size_t i = 0; i < constraints.size(); ++i) {
    Constraint& c = constraints[i];
    if (c.row.empty()) {
      // An empty row cannot be changed by a move, so it is made to count as satisfied.
      c.lhs = c.rhs;
    } else {
      c.lhs = 0.0;
      for (const ConstraintLinearStruct& t : c.row) c.lhs += t.coefficient * values[static_cast<size_t>(t.variable)];
    }
    if (is_violated(c, c.lhs)) {
      c.violatedPosition = static_cast<int64_t>(violated.size());
      violated.push_back(static_cast<int64_t>(i));
      for (const ConstraintLinearStruct& t : c.row) {
        const long k = static_cast<long>(t.variable);
        pendingJumpValues.add(k);
        occurrences.set(k, occurrences.get(k) + 1);
      }
    } else {
      c.violatedPosition = -1;
    }
  }
}

// Sums the whole row instead of adding a difference to the stored activity, so it carries no
// rounding from earlier moves, and it changes nothing in the view.
double Problem::get_modified_left_hand_side(long i, long j, double v) const {
  const Constraint& c = constraints[static_cast<size_t>(i)];
  double lhs = 0.0;
  for (const ConstraintLinearStruct& t : c.row) {
    lhs += t.coefficient * (t.variable == j ? v : values[static_cast<size_t>(t.variable)]);
  }
  return lhs;
}

}  // namespace ulmora
