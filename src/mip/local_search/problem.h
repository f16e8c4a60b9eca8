// The linear view of a model on which the Feasibility Jump local search
// works: variables, rows with one sense each, the current point with its row
// activities and the violated rows, kept consistent move by move.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/numeric_constants.h"
#include "mip/local_search/indexed_set.h"

namespace ulmora {

// The view's infinite value; bounds are compared with exactly this value.
constexpr double kLsInfinity = std::numeric_limits<double>::max();

// Draws computed by hand so that a seed gives the same numbers with every
// standard library. A uniform real in [0, 1) from 53 bits.
double ls_uniform_real(std::mt19937& gen);
double ls_uniform_real(std::mt19937_64& gen);
// A uniform integer in [a, b] by downscaling with rejection; needs a <= b.
int64_t ls_uniform_int(std::mt19937& gen, int64_t a, int64_t b);
int64_t ls_uniform_int(std::mt19937_64& gen, int64_t a, int64_t b);

enum RowType : int32_t { kRowEqual = 0, kRowUpper = 1, kRowLower = 2 };

struct ConstraintCoeffId {
  int64_t constraint;  // row index
  double coefficient;
};

struct ConstraintLinearStruct {
  int64_t variable;  // variable index
  double coefficient;
};

struct Variable {
  int32_t type;                          // 0 continuous, 1 integer, 2 binary
  double lb;                             // lower bound
  double ub;                             // upper bound
  double objective;                      // objective coefficient
  std::vector<ConstraintCoeffId> column;  // one entry per row entry of the variable
};

struct Constraint {
  RowType type;                             // sense of the row
  double rhs;                               // right-hand side
  std::vector<ConstraintLinearStruct> row;  // entries in the order added
  double weight = 1.0;                      // raised by the solver's weight updates
  int64_t violatedPosition = -1;            // slot in the violated list, -1 when not listed
  double lhs = 0.0;                         // current left-hand side

  // 0 when satisfied, minus the violation otherwise.
  double score(const double& value) const {
    switch (type) {
      case kRowEqual:
        return -std::abs(value - rhs);
      case kRowUpper:
        return -std::max(value - rhs, 0.0);
      default:
        return -std::max(rhs - value, 0.0);
    }
  }
};

// A changed left-hand side as seen by one other variable k of the row.
struct LhsModification {
  int64_t variable;    // k
  int64_t constraint;  // row index
  double coefficient;  // k's coefficient in the row
  double oldLhs;       // left-hand side before the change
  double newLhs;       // left-hand side after the change
};

struct LocalSearchParameters {
  std::string name;                                // name of the set, part of the task's id
  double feasibilityTolerance = 1e-05;             // a row is violated beyond this violation
  double epsilon = 2.0 * kMachineEpsilon;          // rounding and comparison tolerance
  bool splitEqualities = false;                    // equalities as a lower and an upper row
  bool relaxContinuous = false;                    // list form of add_constraint only
  int32_t maxIterations = 2147483647;              // most moves of one run
  std::vector<double> initialPoint;                // start point; overrides initialPointMode when given
  int32_t seed = 0;                                // seed of the solver's generator
  int32_t initialPointSeed = 53;                   // seed of the view's generator for random starts
  int32_t verbosity = 0;                           // print level of the solver
  double weightUpdateDecay = 1.0;                  // the weight increment is divided by it
  double objectiveGap = 0.02;                      // relative gap of the objective cutoff row
  int32_t initialPointMode = 0;                    // 0 lower bound, 1 upper bound, 2 random
  int64_t effortCheckInterval = 500000;            // effort between stagnation checks
  int64_t maxEffortWithoutImprovement = 9223372036854775807LL;  // stagnation limit
  int32_t totalEffortFactor = 100;                 // effort limit in multiples of the nonzeros
  double randomGoodMoveProbability = 0.001;        // chance of a random good move
  double randomVariableProbability = 0.01;         // chance of a random variable at a local minimum
  int64_t goodMoveSampleSize = 25;                 // good moves examined per selection
};

class Problem {
 public:
  explicit Problem(const LocalSearchParameters& parameters) : parameters_(parameters) {}

  int64_t add_variable(int type, double lb, double ub, double objective);
  int64_t add_constraint(RowType type, double rhs);
  // Returns the new row, -1 for empty lists, 2147483647 for a row decided as
  // satisfied (or added as two rows) and -2147483648 for one decided as violated.
  int64_t add_constraint(RowType type, double rhs, const std::vector<int64_t>& variables,
                         const std::vector<double>& coefficients);
  void add_variable_to_constraint(long variable, double coefficient, long constraint);

  // Builds the view from the linear part of a loaded context.
  void copy_problem_from_uc(UM_context* ctx);
  // Row that excludes points not better than an incumbent of objective value
  // `incumbent` (objective constant included) by the relative gap.
  void add_objective_cutoff(int objGoal, double incumbent, double objectiveConstant);

  void set_occurence(long n);
  void reset_incumbent();
  void update_current_objective();
  double get_modified_left_hand_side(long i, long j, double v) const;

  // Moves variable j to v; calls onChange(const LhsModification&) for every
  // entry of a touched row that belongs to another initialised variable.
  // Returns the effort: the lengths of the rows touched.
  template <typename OnChange>
  uint64_t set_value(long j, double v, const std::vector<bool>& initialised, OnChange&& onChange);

  const LocalSearchParameters& parameters() const { return parameters_; }
  std::vector<Variable> variables;
  std::vector<Constraint> constraints;
  std::vector<int64_t> violated;  // violated rows
  int64_t nnz = 0;                // row entries
  std::vector<double> values;     // current point
  double objective = 0.0;         // objective at the current point
  std::mt19937 generator{5489u};  // start points of mode 2
  optimizationtools::IndexedMap<long> occurrences;   // violated rows containing each variable
  optimizationtools::IndexedSet pendingJumpValues;   // variables whose jump value is due
  optimizationtools::IndexedSet rowScratch;          // merging the terms of one row

 private:
  bool is_violated(const Constraint& c, double lhs) const {
    return c.score(lhs) < -parameters_.feasibilityTolerance;
  }
  const LocalSearchParameters& parameters_;  // not owned; outlives the view
};

template <typename OnChange>
uint64_t Problem::set_value(long j, double v, const std::vector<bool>& initialised, OnChange&& onChange) {
  Variable& var = variables[static_cast<size_t>(j)];
  const double d = v - values[static_cast<size_t>(j)];
  values[static_cast<size_t>(j)] = v;
  objective += var.objective * d;
  uint64_t effort = 0;
  for (const ConstraintCoeffId& entry : var.column) {
    Constraint& c = constraints[static_cast<size_t>(entry.constraint)];
    const double oldLhs = c.lhs;
    c.lhs = oldLhs + entry.coefficient * d;
    const bool nowViolated = is_violated(c, c.lhs);
    const bool listed = c.violatedPosition >= 0;
    const bool becameViolated = nowViolated && !listed;
    const bool becameSatisfied = !nowViolated && listed;
    if (becameViolated) {
      c.violatedPosition = static_cast<int64_t>(violated.size());
      violated.push_back(entry.constraint);
    } else if (becameSatisfied) {
      const int64_t last = violated.back();
      violated[static_cast<size_t>(c.violatedPosition)] = last;
      constraints[static_cast<size_t>(last)].violatedPosition = c.violatedPosition;
      violated.pop_back();
      c.violatedPosition = -1;
    }
    effort += c.row.size();
    for (const ConstraintLinearStruct& term : c.row) {
      const long k = static_cast<long>(term.variable);
      if (becameSatisfied) {
        const long count = occurrences.get(k);
        if (count > 0) occurrences.set(k, count - 1);
      } else if (becameViolated) {
        occurrences.set(k, occurrences.get(k) + 1);
        if (!initialised[static_cast<size_t>(k)]) pendingJumpValues.add(k);
      }
      const long count = occurrences.get(k);
      if (count > static_cast<long>(variables[static_cast<size_t>(k)].column.size())) {
        throw std::runtime_error("Occurence of a variable is greater than the number of constraints of the variables");
      }
      if (count > static_cast<long>(violated.size())) {
        throw std::runtime_error("Occurence of a variable is greater than the number of violated constraints.");
      }
      if (k != j && initialised[static_cast<size_t>(k)]) {
        onChange(LhsModification{k, entry.constraint, term.coefficient, oldLhs, c.lhs});
      }
    }
  }
  return effort;
}

}  // namespace ulmora
