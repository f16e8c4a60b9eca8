// The Feasibility Jump heuristic: weighted local search that moves one
// variable at a time to its jump value and raises the weights of the
// violated rows at local minima, until every row is satisfied or an effort,
// iteration or stop limit ends the run.
#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "mip/local_search/indexed_set.h"
#include "mip/local_search/jump_move.h"
#include "mip/local_search/problem.h"

namespace ulmora {

class MachineGlobalData;

// Adjusts the score of variable mod.variable, whose move is `move`, to the
// changed left-hand side of one of its rows.
void modify_move(const Problem& problem, Move& move, const LhsModification& mod);

class FeasibilitySolver {
 public:
  explicit FeasibilitySolver(Problem& problem);

  // One run; start is the machine's elapsed time when the run began.
  int solve(MachineGlobalData& machine, double start);
  // The run without a machine, with its own fixed effort limit.
  int solve_test();
  // The preparation steps of a run.
  int initialize();

  long select_variable_dynamic();
  long select_variable();
  void update_weights();
  double update_good_moves(long j);
  std::pair<double, double> get_best_move(long j) const;

  const std::vector<double>& best_solution() const { return bestSolution_; }
  const std::vector<bool>& initialised() const { return initialised_; }
  const JumpMove& jump_moves() const { return jumpMoves_; }
  const optimizationtools::IndexedSet& good_moves() const { return goodMoves_; }
  int32_t stop_step() const { return stopStep_; }
  int64_t total_effort() const { return totalEffort_; }
  double weight_increment() const { return weightIncrement_; }
  double objective_weight() const { return objectiveWeight_; }

 private:
  template <typename StopRequested>
  void search(StopRequested&& stopRequested);
  void prepare();
  void reset_moves(long j);
  void refresh(long j);
  void do_variable_move(long j);
  double score_of(long j) const;
  long local_minimum_choice();

  int32_t verbosity_;                       // print level
  Problem& problem_;                        // the view it changes, not owned
  JumpMove jumpMoves_;                      // jump value and score of every variable
  std::vector<bool> initialised_;           // jump value computed at least once
  std::vector<double> bestSolution_;        // first feasible point found
  optimizationtools::IndexedSet goodMoves_;  // variables with a positive score
  std::mt19937_64 generator_;               // every random choice of the search
  double bestObjective_ = kLsInfinity;      // objective of the best solution
  double objectiveWeight_ = 0.0;            // weight of the objective in the scores
  int64_t bestViolatedCount_ = 2147483647;  // fewest violated rows seen
  int64_t effortAtLastCheck_ = 0;           // total effort at the last stagnation check
  int64_t effortAtLastImprovement_ = 0;     // total effort at the last improvement
  int64_t totalEffort_ = 0;                 // row and column entries touched
  int32_t stopStep_ = -1;                   // step at which the run stopped
  int32_t objectiveStep_ = -1;              // step at which the test variant found its point
  double weightIncrement_ = 1.0;            // added to a weight at the next update
};

}  // namespace ulmora
