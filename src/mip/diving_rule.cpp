/*
 * Turns the solved relaxation of a node into branching decisions for a dive.
 * branching_diving_by_rule builds the diver that belongs to a rule number and passes it to
 * branching_diving, which gathers the fractional integer variables, gets a value and a score for
 * them, sorts them, and returns either one child that fixes several or a split on the best. The
 * divers read x, the gradient or the Jacobian from the context they point to, so it must stay
 * alive and hold the node's solution throughout the call.
 */
#include "mip/diving_rule.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "mip/utils.h"

namespace ulmora {

namespace {

// Distance to the nearest integer up to which a candidate counts as near. Its leading score is
// then 1.0 instead of 0.0, which sorts it behind the candidates that are further from an integer.
constexpr double kNearIntegral = 0.01;
constexpr int64_t kManyUnfixed = 64;
constexpr int64_t kLowestTarget = -32;

}  // namespace

// A tie goes to the ceiling because the comparison is strict. With x itself as guide this is
// nearest rounding: 2.3 gives 2, and 2.5 gives 3.
double GuidedDiver::value(long i) const {
  const double x = context->x[i];
  const double f = std::floor(x), c = std::ceil(x), g = guide[i];
  return std::fabs(f - g) < std::fabs(c - g) ? f : c;
}

double GuidedDiver::score(long i, double v) const { return std::fabs(guide[i] - v); }

// The clamp at 0 keeps a negative n from becoming a huge vector size. Entries whose variable index
// lies outside 0 to n - 1 are not counted.
VectorlengthDiver::VectorlengthDiver(UM_context* ctx)
    : context(ctx), jacobian_counts(static_cast<size_t>(std::max(ctx->n, 0)), 0) {
  for (nnzint k = 0; k < ctx->app_nnzJ; ++k) {
    const int32_t j = ctx->jacIndexVars[k];
    if (j >= 0 && j < ctx->n) ++jacobian_counts[static_cast<size_t>(j)];
  }
}

// A zero or absent gradient rounds up under either goal, since only a strictly signed entry
// selects the floor.
double VectorlengthDiver::value(long i) const {
  const double x = context->x[i];
  const double f = std::floor(x), c = std::ceil(x);
  const double d = context->objGrad != nullptr ? context->objGrad[i] : 0.0;
  if (context->modelHdr.objGoal == 0) return d > 0 ? f : c;
  if (context->modelHdr.objGoal == 1) return d < 0 ? f : c;
  return c;
}

// The 1 added to the count avoids a division by zero for a variable in no row. The 1e-5 keeps the
// count effective when the gradient is zero: the score is then 1e-5 / (count + 1), so variables
// with more entries come first.
double VectorlengthDiver::score(long i, double v) const {
  const double d = context->objGrad != nullptr ? context->objGrad[i] : 0.0;
  return ((v - context->x[i]) * d + 1e-5) / static_cast<double>(jacobian_counts[static_cast<size_t>(i)] + 1);
}

// The first pass builds the Euclidean norm of each row, and the second adds |a| / norm to the side
// on which a move pushes the row towards a bound it has. For 3x - 4y >= 1 the norm is 5: x gets a
// down lock of 0.6 and y an up lock of 0.8. A row bounded on both sides adds to both locks.
CoefficientDiver::CoefficientDiver(UM_context* ctx)
    : context(ctx),
      up_locks(static_cast<size_t>(std::max(ctx->n, 0)), 0.0),
      down_locks(static_cast<size_t>(std::max(ctx->n, 0)), 0.0) {
  std::vector<double> norm(static_cast<size_t>(std::max(ctx->m, 0)), 0.0);
  for (nnzint k = 0; k < ctx->app_nnzJ; ++k) norm[ctx->jacIndexCons[k]] += ctx->jac[k] * ctx->jac[k];
  for (double& r : norm) r = std::sqrt(r);
  const double range = ctx->bndrange;
  for (nnzint k = 0; k < ctx->app_nnzJ; ++k) {
    const int32_t r = ctx->jacIndexCons[k];
    const size_t j = static_cast<size_t>(ctx->jacIndexVars[k]);
    const double a = ctx->jac[k];
    // A row norm of zero would give 0/0, and a NaN in the locks would spoil the comparisons and
    // the sort.
    const double w = norm[static_cast<size_t>(r)] > 0 ? a / norm[static_cast<size_t>(r)] : a;
    if (ctx->cLoBnds[r] > -range) {
      if (a < 0)
        up_locks[j] += -w;
      else
        down_locks[j] += w;
    }
    if (ctx->cUpBnds[r] < range) {
      if (a > 0)
        up_locks[j] += w;
      else
        down_locks[j] += -w;
    }
  }
}

double CoefficientDiver::value(long i) const {
  const double x = context->x[i];
  return down_locks[static_cast<size_t>(i)] > up_locks[static_cast<size_t>(i)] ? std::ceil(x) : std::floor(x);
}

// Ignores the proposed value: the score is the lighter of the two locks, and 0 means that one
// direction has no weight against it.
double CoefficientDiver::score(long i, double) const {
  return std::min(down_locks[static_cast<size_t>(i)], up_locks[static_cast<size_t>(i)]);
}

double LineSearchDiver::value(long i) const {
  const double x = context->x[i], g = guide[i];
  if (g > x) return std::floor(x);
  if (g < x) return std::ceil(x);
  return um_round(x);
}

// With guide 3, x = 2.4 and value 2 the score is 0.4 / 0.6, about 0.67. A variable that has not
// moved from the guide has no direction, so infinity places it last and avoids dividing by zero.
double LineSearchDiver::score(long i, double v) const {
  const double x = context->x[i], g = guide[i];
  if (g == x) return std::numeric_limits<double>::infinity();
  return std::fabs(v - x) / std::fabs(g - x);
}

BranchingDecisions branching_diving(const NodeNLPBB& node, UM_context* ctx, const AbstractDiver& diver) {
  const double tol = ctx->mip_integer_tol;
  std::vector<DivingVariable> candidates;
  int64_t unfixed = 0, near = 0, far = 0;
  for (long j = 0; j < ctx->n; ++j) {
    if (is_fixed(ctx, j)) continue;
    ++unfixed;
    if (!is_binary_or_integer(ctx, j)) continue;
    const double x = ctx->x[j];
    const double frac = std::fabs(x - um_round(x));
    if (frac <= tol) continue;
    const bool is_near = frac <= kNearIntegral;
    ++(is_near ? near : far);
    const double lo = ctx->xLoBnds[j], up = ctx->xUpBnds[j];
    const double f = std::floor(x), c = std::ceil(x);
    double v;
    // When the floor or the ceiling lies outside the bounds, the violated bound is the value and
    // the diver is not asked.
    if (lo > f)
      v = lo;
    else if (c > up)
      v = up;
    else if (is_near)
      v = um_round(x) == f ? c : f;  // the neighbour that is not the nearest one
    else
      v = diver.value(j);
    if (lo > v) {
      throw std::logic_error("Branching value '" + std::to_string(v) + "' for variable '" + std::to_string(j) +
                             "' is strictly lesser than its lower bound '" + std::to_string(lo) + "'.");
    }
    if (v > up) {
      throw std::logic_error("Branching value '" + std::to_string(v) + "' for variable '" + std::to_string(j) +
                             "' is strictly greater than its upper bound '" + std::to_string(up) + "'.");
    }
    candidates.push_back({j, v, {is_near ? 1.0 : 0.0, diver.score(j, v)}});
  }
  if (candidates.empty()) throw std::logic_error("No variable found to branch on in guided branching.");
  std::sort(candidates.begin(), candidates.end(),
            [](const DivingVariable& a, const DivingVariable& b) { return a.scores < b.scores; });

  int64_t k = 1;
  if (unfixed >= kManyUnfixed) {
    const NodeNLPBB* root = &node;
    while (root->father) root = static_cast<const NodeNLPBB*>(root->father.get());
    // The root's saved relaxation; without one, this node's context.
    const UM_context* base = root->saved_context != nullptr ? root->saved_context : ctx;
    int64_t target = 0;
    for (long i = 0; i < ctx->n && i < base->n; ++i) {
      if (!is_fixed(base, i)) ++target;
    }
    // Halves the target depth + 1 times: 100 unfixed variables at the root give 50 at depth 0 and
    // 12 at depth 2. From 0 on, halving no longer lowers it, so it drops by one a level and serves
    // as a counter; at -33 the dive gets no children.
    for (int64_t step = 0; step <= node.depth; ++step) {
      const int64_t half = static_cast<int64_t>(static_cast<double>(target) * 0.5);
      target = half < target ? half : target - 1;
      if (target < kLowestTarget) return {};
    }
    target = std::max<int64_t>(target, 0);
    k = unfixed - target;
    // Far candidates sort first, so capping k at their number keeps near ones out of the fixing
    // unless there are no others.
    k = far > 0 ? std::min(k, far) : std::min(k, near);
  }

  BranchingDecisions out;
  // Also reached in a large dive when the cap leaves one candidate. With x = 2.4, v = 3 and bounds
  // 0 to 10 the children are [0, 2] with priority 1, [4, 10] with priority 2 and [3, 3] with
  // priority 0. The two range tests drop sides that would be empty.
  if (k == 1) {
    const DivingVariable& best = candidates.front();
    const long i = best.index;
    const double v = best.value, x = ctx->x[i], lo = ctx->xLoBnds[i], up = ctx->xUpBnds[i];
    const double f = std::floor(x), c = std::ceil(x);
    if (v - 1 >= lo) out.push_back(std::make_unique<BranchingDecisionVariable>(i, x, lo, v - 1, x - f <= 0.5 ? 1.0 : 2.0));
    if (up >= v + 1) out.push_back(std::make_unique<BranchingDecisionVariable>(i, x, v + 1, up, c - x <= 0.5 ? 1.0 : 2.0));
    out.push_back(std::make_unique<BranchingDecisionVariable>(i, x, v, v, 0.0));
    return out;
  }
  auto fixings = std::make_unique<BranchingDecisionVariables>();
  fixings->priority = 0.0;
  for (int64_t t = 0; t < k && t < static_cast<int64_t>(candidates.size()); ++t) {
    const DivingVariable& d = candidates[static_cast<size_t>(t)];
    fixings->decisions.emplace_back(d.index, ctx->x[d.index], d.value, d.value, 0.0);
  }
  out.push_back(std::move(fixings));
  return out;
}

BranchingDecisions branching_diving_by_rule(const NodeNLPBB& node, UM_context* ctx, int rule) {
  switch (rule) {
    case kFractionalDivingRule:
      return branching_diving(node, ctx, GuidedDiver(ctx, ctx->x));
    case kVectorlengthDivingRule:
      return branching_diving(node, ctx, VectorlengthDiver(ctx));
    case kCoefficientDivingRule:
      return branching_diving(node, ctx, CoefficientDiver(ctx));
    case kGuidedDivingRule:
    case kLineSearchDivingRule: {
      if (ctx->numDivingGuides < 1 || ctx->divingGuides == nullptr || ctx->divingGuides[0] == nullptr) {
        throw std::logic_error("mip_branchrule " + std::to_string(rule) + " needs a guide point.");
      }
      const double* guide = ctx->divingGuides[0];
      if (rule == kGuidedDivingRule) return branching_diving(node, ctx, GuidedDiver(ctx, guide));
      return branching_diving(node, ctx, LineSearchDiver(ctx, guide));
    }
    default:
      throw std::logic_error("mip_branchrule " + std::to_string(rule) + " is no diving rule.");
  }
}

// One decision alone does not settle it: a split yields a lone single-variable fixing when neither
// side of the value has room. Only the dynamic type tells the two apart.
bool leaves_domain_unsearched(const BranchingDecisions& decisions) {
  if (decisions.size() != 1) return false;
  const auto* many = dynamic_cast<const BranchingDecisionVariables*>(decisions.front().get());
  return many != nullptr && !many->decisions.empty();
}

}  // namespace ulmora
