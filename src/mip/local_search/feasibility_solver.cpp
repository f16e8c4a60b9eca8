/*
 * Looks for a point that satisfies the rows by changing one variable at a time. Each variable has
 * one candidate move, a target value with a score, and goodMoves_ collects variables whose score
 * is positive. A step selects a variable, applies its move, patches the scores that its row
 * changes affect, then rebuilds the moved variable's own move. When no move gains, the weights of
 * violated rows go up, which changes the scores and lets the search go on. prepare() has to run
 * before the steps; values, left-hand sides and violated rows live in problem_.
 */
#include "mip/local_search/feasibility_solver.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "mip/machine_global_data.h"

// The local search writes its diagnostics straight to standard output.

namespace ulmora {

namespace {

// As a score this marks a move that must not be taken; get_best_move and do_variable_move then
// stay at the current value.
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

double nan_as_minus_inf(double s) { return std::isnan(s) ? kMinusInf : s; }

}  // namespace

FeasibilitySolver::FeasibilitySolver(Problem& problem)
    : verbosity_(problem.parameters().verbosity),
      problem_(problem),
      jumpMoves_(problem),
      goodMoves_(static_cast<long>(problem.variables.size())),
      generator_(static_cast<uint64_t>(static_cast<int64_t>(problem.parameters().seed))) {
  problem_.set_occurence(static_cast<long>(problem.variables.size()));
}

double FeasibilitySolver::score_of(long j) const { return jumpMoves_.moves[static_cast<size_t>(j)].score; }

std::pair<double, double> FeasibilitySolver::get_best_move(long j) const {
  const Move& m = jumpMoves_.moves[static_cast<size_t>(j)];
  if (m.score > kMinusInf) return {m.value, m.score};
  return {problem_.values[static_cast<size_t>(j)], kMinusInf};
}

// Brings goodMoves_ in line with the score of j, so it has to follow a score change. A score of 0
// or NaN takes j out.
double FeasibilitySolver::update_good_moves(long j) {
  const double s = nan_as_minus_inf(score_of(j));
  if (s > 0) {
    goodMoves_.add(j);
  } else {
    goodMoves_.remove(j);
  }
  return s;
}

// Scores the move from scratch at the current values: the objective term plus, per row, weight
// times the change in the row's score when lhs shifts by coefficient * delta. A binary has just
// one other value, so it flips; other types get their target from update_value, which is charged
// to totalEffort_.
void FeasibilitySolver::reset_moves(long j) {
  const Variable& var = problem_.variables[static_cast<size_t>(j)];
  const double x = problem_.values[static_cast<size_t>(j)];
  Move& move = jumpMoves_.moves[static_cast<size_t>(j)];
  if (var.type == 2) {
    move.value = 1.0 - x;
  } else {
    jumpMoves_.update_value(j);
    totalEffort_ += static_cast<int64_t>(var.column.size());
  }
  const double delta = move.value - x;
  double score = objectiveWeight_ * var.objective * delta;
  for (const ConstraintCoeffId& e : var.column) {
    const Constraint& c = problem_.constraints[static_cast<size_t>(e.constraint)];
    score += c.weight * (c.score(c.lhs + e.coefficient * delta) - c.score(c.lhs));
  }
  move.score = score;
}

// A fresh move, its good-move membership and its initialised bit.
void FeasibilitySolver::refresh(long j) {
  reset_moves(j);
  update_good_moves(j);
  initialised_[static_cast<size_t>(j)] = true;
}

// Updates one row's share of a score after another variable changed that row's lhs, without
// visiting other rows. The move's own shift d is the same before and after, so the score changes
// by weight times the difference of the two gains: a gain going from 0 to 3 at weight 2 adds 6.
// This holds only while the value and target of mod.variable stay as they were.
void modify_move(const Problem& problem, Move& move, const LhsModification& mod) {
  const double x = problem.values[static_cast<size_t>(mod.variable)];
  if (std::isnan(move.value)) std::printf("Move value is nan\n");
  const Constraint& c = problem.constraints[static_cast<size_t>(mod.constraint)];
  const double d = mod.coefficient * (move.value - x);
  move.score += c.weight * ((c.score(mod.newLhs + d) - c.score(mod.newLhs)) - (c.score(mod.oldLhs + d) - c.score(mod.oldLhs)));
  if (std::isnan(move.score)) {
    std::printf("Modifying move for var %ld \n", static_cast<long>(mod.variable));
    std::printf(" old lhs %f, new lhs%f\n", mod.oldLhs, mod.newLhs);
    std::printf(" old mod lhs %f, new mod lhs%f\n", mod.oldLhs + d, mod.newLhs + d);
    std::printf(" current value %f, move value%f\n", x, move.value);
    throw std::invalid_argument("Feasibility Jump: In modifyMove move.score is nan");
  }
}

// Needs a move already computed for j. y is copied out first because the callback edits the moves
// array while set_value runs. Afterwards the stored move of j is stale, since its own value
// changed, so solve and solve_test follow with refresh(j).
void FeasibilitySolver::do_variable_move(long j) {
  const Move& move = jumpMoves_.moves[static_cast<size_t>(j)];
  const double y = move.score > kMinusInf ? move.value : problem_.values[static_cast<size_t>(j)];
  totalEffort_ += static_cast<int64_t>(
      problem_.set_value(j, y, initialised_, [this](const LhsModification& mod) {
        modify_move(problem_, jumpMoves_.moves[static_cast<size_t>(mod.variable)], mod);
        update_good_moves(static_cast<long>(mod.variable));
      }));
}

void FeasibilitySolver::prepare() {
  problem_.reset_incumbent();
  if (problem_.variables.empty()) throw std::invalid_argument("Feasibility Jump: No variable in the problem");
  totalEffort_ += problem_.nnz;
  goodMoves_.clear();
  initialised_.insert(initialised_.end(), problem_.variables.size(), false);
}

int FeasibilitySolver::initialize() {
  prepare();
  return 0;
}

// Raises the objective weight when no row is violated, otherwise the weight of each violated row,
// and adds the effect to the cached scores so that they normally need no full rebuild.
void FeasibilitySolver::update_weights() {
  if (verbosity_ > 2) std::printf("Reached a local minimum.\n");
  const LocalSearchParameters& params = problem_.parameters();
  double inc = weightIncrement_;
  int64_t count = 0;
  const bool anyViolated = !problem_.violated.empty();
  // A weight that would pass the largest double rescales everything first,
  // so that no weight or increment ever becomes infinite; the state reached
  // is the one of raising and then multiplying by 1e-20.
  bool rescale = inc / params.weightUpdateDecay > kLsInfinity;
  if (!anyViolated) {
    rescale = rescale || objectiveWeight_ + inc > kLsInfinity;
  } else {
    for (const int64_t i : problem_.violated) {
      if (problem_.constraints[static_cast<size_t>(i)].weight + inc > kLsInfinity) rescale = true;
    }
  }
  if (rescale) {
    inc *= 1e-20;
    objectiveWeight_ *= 1e-20;
    for (Constraint& c : problem_.constraints) c.weight *= 1e-20;
  }
  if (!anyViolated) {
    objectiveWeight_ += inc;
    for (size_t j = 0; j < problem_.variables.size(); ++j) {
      Move& m = jumpMoves_.moves[j];
      m.score += problem_.variables[j].objective * inc * (m.value - problem_.values[j]);
    }
    count = static_cast<int64_t>(problem_.variables.size());
  } else {
    for (const int64_t i : problem_.violated) {
      Constraint& c = problem_.constraints[static_cast<size_t>(i)];
      c.weight += inc;
      count += 2 * static_cast<int64_t>(c.row.size());
      for (const ConstraintLinearStruct& t : c.row) {
        const size_t k = static_cast<size_t>(t.variable);
        Move& m = jumpMoves_.moves[k];
        // The score is linear in the weight, so raising it by inc adds inc times the row's gain.
        // With inc = 1 and a gain of 2, a score of -1.5 becomes 0.5 and the variable enters
        // goodMoves_.
        m.score += inc * (c.score(c.lhs + t.coefficient * (m.value - problem_.values[k])) - c.score(c.lhs));
        update_good_moves(static_cast<long>(k));
      }
    }
  }
  // Increments grow when the decay is below 1: with 0.5 they run 1, 2, 4, so later raises outweigh
  // older ones.
  weightIncrement_ = inc / params.weightUpdateDecay;
  // The cached scores still carry the old scale, so each one is rebuilt from the reduced weights.
  if (rescale) {
    count += static_cast<int64_t>(problem_.constraints.size());
    for (size_t j = 0; j < problem_.variables.size(); ++j) refresh(static_cast<long>(j));
  }
  totalEffort_ += count;
}

// The choice at a local minimum, after the weights are raised; -1 when no
// row is violated (the run then ends without a move).
long FeasibilitySolver::local_minimum_choice() {
  if (problem_.violated.empty()) return -1;
  update_weights();
  const std::vector<int64_t>& violated = problem_.violated;
  const int64_t c = violated[static_cast<size_t>(ls_uniform_int(generator_, 0, static_cast<int64_t>(violated.size()) - 1))];
  const double u = ls_uniform_real(generator_);
  const Constraint& row = problem_.constraints[static_cast<size_t>(c)];
  // With probability randomVariableProbability a variable of the row is taken whatever its score,
  // which helps break cycles. An empty row has none to draw and goes on to the error below.
  if (problem_.parameters().randomVariableProbability > u && !row.row.empty()) {
    const long v = static_cast<long>(
        row.row[static_cast<size_t>(ls_uniform_int(generator_, 0, static_cast<int64_t>(row.row.size()) - 1))].variable);
    // Once its flag is set, v has to leave pendingJumpValues, whose members must be uninitialised;
    // select_variable_dynamic throws otherwise.
    if (!initialised_[static_cast<size_t>(v)]) {
      refresh(v);
      problem_.pendingJumpValues.remove(v);
    }
    return v;
  }
  // Starting this low lets a negative score win, so the search can take a worsening move to leave
  // the local minimum. Ties go to the earlier entry.
  double best = -kLsInfinity;
  long chosen = -1;
  for (const ConstraintLinearStruct& t : row.row) {
    const long v = static_cast<long>(t.variable);
    refresh(v);
    const double s = nan_as_minus_inf(score_of(v));
    if (s > best) {
      best = s;
      chosen = v;
    }
  }
  if (chosen == -1) {
    std::printf("%lld\n%zu\n%f\n%f\n", static_cast<long long>(c), row.row.size(), row.rhs, row.lhs);
    throw std::runtime_error(
        "Feasibility Jump: variable selection : violated constraint set is not empty but random constraint chosen give a "
        "wrong variable id");
  }
  return chosen;
}

// Compares a sample of good moves with the pending variables, whose moves are computed here, and
// falls back to local_minimum_choice when the best score is not positive. Returns -1 when that
// fallback finds no violated row.
long FeasibilitySolver::select_variable_dynamic() {
  const LocalSearchParameters& params = problem_.parameters();
  double best = -kLsInfinity;
  long chosen = -1;
  const long g = goodMoves_.size();
  if (g > 0) {
    const double u = ls_uniform_real(generator_);
    if (params.randomGoodMoveProbability > u) return goodMoves_[static_cast<long>(ls_uniform_int(generator_, 0, g - 1))];
    const long k = static_cast<long>(std::min<int64_t>(params.goodMoveSampleSize, g));
    if (k < g) {
      // Partial shuffle that puts k distinct random members in front: for g = 5 and k = 2,
      // position 0 swaps with one of 0 to 4, then position 1 with one of 1 to 4. When k equals g
      // the whole set is scanned anyway.
      for (long h = 0; h < k; ++h) goodMoves_.swap_positions(h, ls_uniform_int(generator_, h, g - 1));
    }
    totalEffort_ += k;
    for (long h = 0; h < k; ++h) {
      const long v = goodMoves_[h];
      const double s = nan_as_minus_inf(score_of(v));
      if (s > best) {
        best = s;
        chosen = v;
      }
    }
  }
  optimizationtools::IndexedSet& pending = problem_.pendingJumpValues;
  for (long h = 0; h < pending.size(); ++h) {
    const long v = pending[h];
    if (initialised_[static_cast<size_t>(v)]) throw std::runtime_error("Variable jump value should not be initialized ");
    refresh(v);
    const double s = nan_as_minus_inf(score_of(v));
    if (s > best) {
      best = s;
      chosen = v;
    }
  }
  pending.clear();
  if (best > 0) {
    if (chosen == -1) throw std::runtime_error(" Wrong variable_id ");
    return chosen;
  }
  return local_minimum_choice();
}

// Works from goodMoves_ without computing pending moves. With no good move and no violated row it
// raises the objective weight and returns a random variable, where select_variable_dynamic would
// return -1.
long FeasibilitySolver::select_variable() {
  const LocalSearchParameters& params = problem_.parameters();
  const long g = goodMoves_.size();
  if (g > 0) {
    const double u = ls_uniform_real(generator_);
    if (params.randomGoodMoveProbability > u) return goodMoves_[static_cast<long>(ls_uniform_int(generator_, 0, g - 1))];
    const long k = static_cast<long>(std::min<int64_t>(params.goodMoveSampleSize, g));
    if (k < g) {
      for (long h = 0; h < k; ++h) goodMoves_.swap_positions(h, ls_uniform_int(generator_, h, g - 1));
    }
    totalEffort_ += k;
    double best = -kLsInfinity;
    long chosen = -1;
    for (long h = 0; h < k; ++h) {
      const long v = goodMoves_[h];
      const double s = nan_as_minus_inf(score_of(v));
      if (s > best) {
        best = s;
        chosen = v;
      }
    }
    if (chosen == -1) {
      throw std::runtime_error("Feasibility Jump: variable selection: good variable set not empty but best variable id is -1");
    }
    return chosen;
  }
  if (problem_.violated.empty()) {
    update_weights();
    return static_cast<long>(ls_uniform_int(generator_, 0, static_cast<int64_t>(problem_.variables.size()) - 1));
  }
  return local_minimum_choice();
}

int FeasibilitySolver::solve(MachineGlobalData& machine, double start) {
  const LocalSearchParameters& params = problem_.parameters();
  if (verbosity_ > 0) {
    std::printf("Feasibility Jump: starting solve. weightUpdateDecay = %g, relaxContinuous = %d, number of iterations = %d  \n",
                params.weightUpdateDecay, params.relaxContinuous ? 1 : 0, params.maxIterations);
    std::printf("\n");
    std::printf("starting jump value computation at time = %f \n", machine.get_elapsed_time() - start);
  }
  prepare();
  if (verbosity_ > 0) std::printf("starting search computation at time = %f  \n", machine.get_elapsed_time() - start);
  const int64_t effortLimit = problem_.nnz * params.totalEffortFactor;
  for (int32_t step = 0; step < params.maxIterations; ++step) {
    if (totalEffort_ > effortLimit) {
      if (verbosity_ > 0) {
        std::printf("Feasibility Jump: quitting because total effort %lld > 100 * nnz at step %ld \n",
                    static_cast<long long>(totalEffort_), static_cast<long>(step));
      }
      stopStep_ = step;
      break;
    }
    // The stall test runs only after effortCheckInterval more units of effort, so a stall may be
    // noticed a little late. Its effort is counted from the last improvement, such as a new low in
    // the violated count.
    if (totalEffort_ - effortAtLastCheck_ > params.effortCheckInterval) {
      effortAtLastCheck_ = totalEffort_;
      if (totalEffort_ - effortAtLastImprovement_ > params.maxEffortWithoutImprovement) {
        if (verbosity_ > 0) {
          std::printf("Feasibility Jump: quitting because effort %ld > %ld at step %li \n",
                      static_cast<long>(totalEffort_ - effortAtLastImprovement_),
                      static_cast<long>(params.maxEffortWithoutImprovement), static_cast<long>(step));
        }
        stopStep_ = step;
        break;
      }
    }
    if (machine.needs_to_end()) {
      if (verbosity_ > 0) {
        std::printf("Feasibility Jump: Time limit exceeded at step %li over %i iterations \n", static_cast<long>(step),
                    params.maxIterations);
      }
      stopStep_ = step;
      break;
    }
    const int64_t v = static_cast<int64_t>(problem_.violated.size());
    if (v < bestViolatedCount_) {
      effortAtLastImprovement_ = totalEffort_;
      bestViolatedCount_ = v;
    }
    // The first feasible point that beats bestObjective_ ends the run. One that does not beat it
    // lets the search continue.
    if (v == 0 && problem_.objective < bestObjective_) {
      effortAtLastImprovement_ = effortAtLastCheck_ = totalEffort_;
      bestObjective_ = problem_.objective;
      stopStep_ = step;
      if (verbosity_ > 0) std::printf("Found solution of objetive %f at step %li \n", problem_.objective, static_cast<long>(step));
      bestSolution_ = problem_.values;
      break;
    }
    if (verbosity_ > 2) {
      std::printf("Selection of Variable at step %li \n", static_cast<long>(step));
      std::printf("Number of violated constraints = %li \n", static_cast<long>(v));
      std::printf("current objective  = %f \n", problem_.objective);
      std::printf("\n");
    }
    const long j = select_variable_dynamic();
    if (j < 0) {
      stopStep_ = step;
      break;
    }
    do_variable_move(j);
    // The applied move now points at the current value, so j needs a new one: a binary that went
    // from 0 to 1 had target 1 and now gets target 0. This also sets its flag, so j must leave
    // pendingJumpValues next.
    refresh(j);
    problem_.pendingJumpValues.remove(j);
    // Stands only if no later pass breaks out, since the exits above store their own step; a full
    // run of 100 iterations reports 100.
    stopStep_ = params.maxIterations;
  }
  if (verbosity_ > 1) {
    std::printf("best step for score = %i \n", stopStep_);
    std::printf("bestscore = %li \n", static_cast<long>(bestViolatedCount_));
    std::printf("best step for objective = %i \n", objectiveStep_);
    std::printf("best objective= %f\n", bestObjective_);
  }
  return 0;
}

// Same step cycle as solve, but with a fixed effort cap and no time check or stall test. stopStep_
// here records the last drop in the violated count, not where the loop ended.
int FeasibilitySolver::solve_test() {
  const LocalSearchParameters& params = problem_.parameters();
  if (verbosity_ > 0) {
    std::printf("Feasibility Jump: starting solve. weightUpdateDecay = %g, relaxContinuous = %d, number of iterations = %d  \n",
                params.weightUpdateDecay, params.relaxContinuous ? 1 : 0, params.maxIterations);
    std::printf("\n");
  }
  prepare();
  constexpr int kCallbackEffort = 100000000;
  for (int32_t step = 0; step < params.maxIterations; ++step) {
    // The feasible branch below leaves the loop itself, so this fires at step 0, when a solution
    // was already stored on entry.
    if (!bestSolution_.empty()) {
      std::printf("Feasibility Jump: Quitting because found one feasible solution  at step %li.\n", static_cast<long>(step));
      break;
    }
    if (totalEffort_ > kCallbackEffort) {
      std::printf("Feasibility Jump: TotalEffort %ld exceeded callback_effort %d at step %li. \n", static_cast<long>(totalEffort_),
                  kCallbackEffort, static_cast<long>(step));
      break;
    }
    const int64_t v = static_cast<int64_t>(problem_.violated.size());
    if (v < bestViolatedCount_) {
      bestViolatedCount_ = v;
      stopStep_ = step;
    }
    if (v == 0 && problem_.objective < bestObjective_) {
      objectiveStep_ = step;
      bestSolution_ = problem_.values;
      problem_.update_current_objective();
      bestObjective_ = problem_.objective;
      break;
    }
    if (verbosity_ > 1) {
      std::printf("Selection of Variable at step %li \n", static_cast<long>(step));
      std::printf("Number of violated constraints = %li \n", static_cast<long>(v));
      std::printf("current objective  = %f \n", problem_.objective);
      std::printf("\n");
    }
    const long j = select_variable_dynamic();
    if (j < 0) break;
    do_variable_move(j);
    refresh(j);
    problem_.pendingJumpValues.remove(j);
  }
  if (verbosity_ > 0) {
    std::printf("best step for score = %i \n", stopStep_);
    std::printf("bestscore = %li \n", static_cast<long>(bestViolatedCount_));
    std::printf("best step for objective = %i \n", objectiveStep_);
    std::printf("best objective= %f\n", bestObjective_);
  }
  return 0;
}

}  // namespace ulmora
