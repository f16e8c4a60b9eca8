// Search-tree node of the nonlinear branch and bound, pseudo-cost records
// and the integrality utilities of node processing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "treesearch/abstract_node.h"
#include "mip/branching.h"
#include "mip/cut.h"
#include "mip/node_basis.h"

namespace ulmora {

// Nearest integer, halves away from zero; magnitudes of 2^52 and more are
// returned unchanged.
double um_round(double x);
// Whether variable i of ctx is integer (1) or binary (2).
bool is_binary_or_integer(const UM_context* ctx, long i);
// Distance of x[i] of ctx to its nearest integer.
double fractionality(const UM_context* ctx, long i);
// Variable i of ctx is integral: fixed in an LP-classified context, else
// within mip_integer_tol of an integer (NaN never is).
bool is_integral(const UM_context* ctx, long i);
// Row i of the presolved problem may enter a linear relaxation.
bool is_constraint_convex(UM_context* ctx, long i);

// New bounds of one variable; an unchanged side keeps its old value.
struct BoundTightening {
  long variable;
  double lower;
  double upper;
};

class NodeNLPBB : public treesearch::AbstractNode {
 public:
  NodeNLPBB() = default;
  NodeNLPBB(const NodeNLPBB&) = delete;
  NodeNLPBB& operator=(const NodeNLPBB&) = delete;
  // Frees the saved root context.
  ~NodeNLPBB() override;

  double get_priority() const override { return 0.0; }
  // "root" at a root, the decision's form below it, chains joined by "_".
  std::string get_string_id() const override;

  // A later round's task appends to cuts while tasks of earlier rounds (and
  // children) read it: every access goes through these, under cuts_mutex.
  void append_cut_round(const std::vector<std::shared_ptr<const Cut>>& list);
  size_t number_of_cut_rounds() const;
  // Copy of entry k of cuts; false when there is none.
  bool get_cut_round(size_t k, std::vector<std::shared_ptr<const Cut>>* out) const;
  // Copy of the last entry; false when cuts is empty.
  bool get_last_cut_round(std::vector<std::shared_ptr<const Cut>>* out) const;
  // A later round's task appends fixings while tasks made by earlier rounds
  // read the list: these go through fixings_mutex, and a reader takes only
  // the entries there were when its task was made.
  // cutoff is the objective value the fixings were proved against.
  void append_reduced_cost_fixings(const std::vector<std::pair<long, double>>& list, double cutoff);
  size_t number_of_reduced_cost_fixings() const;
  // The weakest cutoff of the first count fixings (all when there are
  // fewer): no point they cut away is better; none when there are none.
  double weakest_fixing_cutoff(size_t count, bool minimise, double none) const;
  // Copy of the first count entries (all when there are fewer).
  std::vector<std::pair<long, double>> get_reduced_cost_fixings(size_t count) const;
  // Integer bounds a relaxation solve of this node proved from its rows and
  // bounds; they hold in the node's later rounds and below it. The same
  // rules as for the fixings, under fixings_mutex.
  void append_bound_tightenings(const std::vector<BoundTightening>& list);
  size_t number_of_bound_tightenings() const;
  std::vector<BoundTightening> get_bound_tightenings(size_t count) const;

  std::unique_ptr<AbstractBranchingDecision> decision;  // makes the father's problem this one's; empty at a root
  double bound = 0.0;                                   // objective bound of the node
  double value = 0.0;                                   // objective of the latest relaxation solve
  std::vector<double> children_bounds;                  // initial bound of each child, in creation order
  std::vector<std::vector<std::shared_ptr<const Cut>>> cuts;  // cuts of each cutting-plane round; under cuts_mutex
  mutable std::mutex cuts_mutex;                        // guards cuts
  int64_t reached_cut_rounds = 0;  // entries of cuts whose tasks' results the clock has reached
  std::vector<std::pair<long, double>> reduced_cost_fixings;  // (variable, value) fixed below; under fixings_mutex
  std::vector<double> fixing_cutoffs;                         // the cutoff of each fixing; under fixings_mutex
  std::vector<BoundTightening> bound_tightenings;             // under fixings_mutex
  mutable std::mutex fixings_mutex;                           // guards reduced_cost_fixings and bound_tightenings
  UM_context* saved_context = nullptr;                  // solved root relaxation, owned; null elsewhere
  RowOrigins saved_rows;                                // origins of the rows of saved_context
  // Final basis of the node's last LP, written by its tasks for the node's
  // next round and handed to its children when it branches.
  std::shared_ptr<const NodeBasis> basis;
  // The father's final basis, for this node's first LP; dropped once used.
  std::shared_ptr<const NodeBasis> start_basis;
  // Relaxations ending in an evaluation error in a row along the chain of
  // fathers, this node's last one included; written by the node's task
  // before it makes children.
  int64_t evaluation_failures = 0;
  // Relaxations ending without a bound in a row along the chain of fathers,
  // this node's included, with an integer far out or a range open on one
  // side; written as evaluation_failures.
  int64_t outward_splits = 0;
};

// The bound of a node whose relaxation proved it infeasible: none (the worst
// value of the goal) unless reduced-cost fixings on its path took part, which
// cut away only points no better than their cutoff, so the node holds no point
// better than the weakest of them. own_fixings_seen: the fixings of the node
// itself that its task applied.
double closed_node_bound(const NodeNLPBB* node, size_t own_fixings_seen, bool minimise);

enum BranchingDirection : int { Down = 0, Up = 1 };

// Pseudo-cost samples of one variable: signed slopes of the objective change
// per signed step towards the child's rounded value.
struct VariablePseudoCostInformation {
  int32_t down_count = 0;  // down samples
  int32_t up_count = 0;    // up samples
  double down_sum = 0.0;   // sum of the down slopes
  double up_sum = 0.0;     // sum of the up slopes

  // One sample of a child solved after branching at value (fractional).
  void update(double parent_objective, double child_objective, double value, BranchingDirection direction);
  // min(down counts, up counts) of a and b together.
  static double get_number_of_updates(const VariablePseudoCostInformation& a, const VariablePseudoCostInformation& b);
};

}  // namespace ulmora
