/*
 * Decides which values count as integral and keeps what relaxation solves learn at a tree node:
 * cuts, reduced-cost fixings and bound tightenings. The lists only grow here and are read as
 * copies under their mutex; for fixings and tightenings, a count limits the reader to the first
 * entries. closed_node_bound climbs the father chain to combine the cutoffs behind the fixings,
 * and the pseudo-cost methods sum slopes of solved children.
 */
#include "mip/node.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "ulmora.h"

namespace ulmora {

double um_round(double x) {
  if (std::fabs(x) >= 4503599627370496.0) return x;  // 2^52: already integral
  return std::round(x);
}

bool is_binary_or_integer(const UM_context* ctx, long i) { return ctx->xTypes[i] == 1 || ctx->xTypes[i] == 2; }

double fractionality(const UM_context* ctx, long i) {
  const double x = ctx->x[i];
  return std::fabs(x - um_round(x));
}

bool is_integral(const UM_context* ctx, long i) {
  // Equal bounds leave nothing to branch on, so in an LP a fixed variable passes even if its value
  // is off an integer.
  if (ctx->pclass.isLP != 0 && ctx->xLoBnds[i] == ctx->xUpBnds[i]) return true;
  // An infinite value gives inf - inf = NaN, and the comparison then fails, so it is not integral.
  return fractionality(ctx, i) <= ctx->mip_integer_tol;
}

bool is_constraint_convex(UM_context* ctx, long i) { return ctx->convex == opt::convex::Yes || ctx->pre_cTypes[i] == 1; }

NodeNLPBB::~NodeNLPBB() {
  if (saved_context != nullptr) UM_free(&saved_context);
}

void NodeNLPBB::append_cut_round(const std::vector<std::shared_ptr<const Cut>>& list) {
  std::lock_guard<std::mutex> lock(cuts_mutex);
  // The push may move the outer vector's storage, which is why readers take copies under the same
  // lock instead of references.
  cuts.push_back(list);
}

size_t NodeNLPBB::number_of_cut_rounds() const {
  std::lock_guard<std::mutex> lock(cuts_mutex);
  return cuts.size();
}

bool NodeNLPBB::get_cut_round(size_t k, std::vector<std::shared_ptr<const Cut>>* out) const {
  std::lock_guard<std::mutex> lock(cuts_mutex);
  if (k >= cuts.size()) return false;
  *out = cuts[k];
  return true;
}

bool NodeNLPBB::get_last_cut_round(std::vector<std::shared_ptr<const Cut>>* out) const {
  std::lock_guard<std::mutex> lock(cuts_mutex);
  if (cuts.empty()) return false;
  *out = cuts.back();
  return true;
}

void NodeNLPBB::append_reduced_cost_fixings(const std::vector<std::pair<long, double>>& list, double cutoff) {
  std::lock_guard<std::mutex> lock(fixings_mutex);
  reduced_cost_fixings.insert(reduced_cost_fixings.end(), list.begin(), list.end());
  // One cutoff per fixing, added under the same lock, keeps entry k of both vectors belonging
  // together.
  fixing_cutoffs.insert(fixing_cutoffs.end(), list.size(), cutoff);
}

// Under minimisation the lowest cutoff is the weakest: with cutoffs 12, 9, 8 and count 2 the
// result is 9. The scan starts from none, so none must be the goal's worst value, as
// closed_node_bound passes it.
double NodeNLPBB::weakest_fixing_cutoff(size_t count, bool minimise, double none) const {
  std::lock_guard<std::mutex> lock(fixings_mutex);
  const size_t n = std::min(count, fixing_cutoffs.size());
  double weakest = none;
  for (size_t k = 0; k < n; ++k) {
    const double c = fixing_cutoffs[k];
    if (minimise ? c < weakest : c > weakest) weakest = c;
  }
  return weakest;
}

double closed_node_bound(const NodeNLPBB* node, size_t own_fixings_seen, bool minimise) {
  const double none = minimise ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  double bound = none;
  for (const NodeNLPBB* p = node; p != nullptr; p = static_cast<const NodeNLPBB*>(p->father.get())) {
    // The node counts only the fixings its task applied, while each ancestor counts all it holds
    // at this moment. Minimising, cutoffs 10 here and 8 at the father give 8.
    const size_t count = p == node ? own_fixings_seen : p->number_of_reduced_cost_fixings();
    const double c = p->weakest_fixing_cutoff(count, minimise, none);
    bound = minimise ? std::min(bound, c) : std::max(bound, c);
  }
  return bound;
}

size_t NodeNLPBB::number_of_reduced_cost_fixings() const {
  std::lock_guard<std::mutex> lock(fixings_mutex);
  return reduced_cost_fixings.size();
}

std::vector<std::pair<long, double>> NodeNLPBB::get_reduced_cost_fixings(size_t count) const {
  std::lock_guard<std::mutex> lock(fixings_mutex);
  const size_t n = std::min(count, reduced_cost_fixings.size());
  return {reduced_cost_fixings.begin(), reduced_cost_fixings.begin() + static_cast<std::ptrdiff_t>(n)};
}

void NodeNLPBB::append_bound_tightenings(const std::vector<BoundTightening>& list) {
  std::lock_guard<std::mutex> lock(fixings_mutex);
  bound_tightenings.insert(bound_tightenings.end(), list.begin(), list.end());
}

size_t NodeNLPBB::number_of_bound_tightenings() const {
  std::lock_guard<std::mutex> lock(fixings_mutex);
  return bound_tightenings.size();
}

std::vector<BoundTightening> NodeNLPBB::get_bound_tightenings(size_t count) const {
  std::lock_guard<std::mutex> lock(fixings_mutex);
  const size_t n = std::min(count, bound_tightenings.size());
  return {bound_tightenings.begin(), bound_tightenings.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::string NodeNLPBB::get_string_id() const {
  if (!father) return "root";
  const std::string own = decision ? decision->to_string() : std::string();
  // A root's child omits the "root" prefix, so a grandchild reads as its father's decision, "_"
  // and its own.
  if (!father->father) return own;
  return father->get_string_id() + "_" + own;
}

// value must be fractional, or the step in the divisor is zero. Branching at 2.3 with the
// objective going from 10 to 13 adds 3 / -0.3 = -10 for Down; going to 13.5 adds 3.5 / 0.7 = 5 for
// Up.
void VariablePseudoCostInformation::update(double parent_objective, double child_objective, double value,
                                           BranchingDirection direction) {
  const double change = child_objective - parent_objective;
  if (direction == Down) {
    ++down_count;
    down_sum += change / (std::floor(value) - value);
  } else if (direction == Up) {
    ++up_count;
    up_sum += change / (std::ceil(value) - value);
  }
}

double VariablePseudoCostInformation::get_number_of_updates(const VariablePseudoCostInformation& a,
                                                            const VariablePseudoCostInformation& b) {
  // The scarcer direction decides: 3 + 1 down samples and 0 + 2 up samples give 2.
  return static_cast<double>(std::min(a.down_count + b.down_count, a.up_count + b.up_count));
}

}  // namespace ulmora
