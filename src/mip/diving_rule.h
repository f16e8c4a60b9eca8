// The diving branching rule and its divers: a diver proposes, for each
// fractional integer variable of a solved node context, the integer value to
// move it to and a score; the rule fixes many candidates at once while many
// variables are free, else splits on the best one three ways, the fixing
// child first.
#pragma once

#include <memory>
#include <vector>

#include "core/context.h"
#include "mip/branching.h"
#include "mip/node.h"

namespace ulmora {

// Values of mip_branchrule that select a diver (no named values exist for
// them: only dives set them).
constexpr int kFractionalDivingRule = 4;
constexpr int kVectorlengthDivingRule = 5;
constexpr int kCoefficientDivingRule = 6;
constexpr int kGuidedDivingRule = 7;
constexpr int kLineSearchDivingRule = 8;
inline bool is_diving_rule(int rule) { return rule >= kFractionalDivingRule && rule <= kLineSearchDivingRule; }

class AbstractDiver {
 public:
  // Integer value variable index should move to.
  virtual double value(long index) const = 0;
  // Preference for moving index to value; smaller first.
  virtual double score(long index, double value) const = 0;

 protected:
  ~AbstractDiver() = default;
};

// Rounds towards a guide point (the relaxation point itself, or a dive's
// incumbent).
class GuidedDiver : public AbstractDiver {
 public:
  GuidedDiver(UM_context* context_in, const double* guide_in) : context(context_in), guide(guide_in) {}
  virtual ~GuidedDiver() = default;
  double value(long index) const override;
  double score(long index, double value) const override;

  UM_context* context;  // solved node context, not owned
  const double* guide;  // one value per variable, not owned
};

// Rounds the way the objective prefers, scoring the objective change per
// Jacobian entry of the variable.
class VectorlengthDiver : public AbstractDiver {
 public:
  // Counts the Jacobian entries of each variable of context.
  explicit VectorlengthDiver(UM_context* context);
  virtual ~VectorlengthDiver() = default;
  double value(long index) const override;
  double score(long index, double value) const override;

  UM_context* context;                 // not owned
  std::vector<int64_t> jacobian_counts;  // one per variable
};

// Rounds the way fewer rows can be violated, with row-normalised weights.
class CoefficientDiver : public AbstractDiver {
 public:
  // Builds the locks from context's Jacobian and row bounds.
  explicit CoefficientDiver(UM_context* context);
  virtual ~CoefficientDiver() = default;
  double value(long index) const override;
  double score(long index, double value) const override;

  UM_context* context;           // not owned
  std::vector<double> up_locks;    // weight of the rows rounding up may violate, one per variable
  std::vector<double> down_locks;  // the same for rounding down
};

// Rounds away from the root relaxation point, scoring how far along the line
// to it the variable's rounding lies.
class LineSearchDiver : public AbstractDiver {
 public:
  LineSearchDiver(UM_context* context_in, const double* guide_in) : context(context_in), guide(guide_in) {}
  virtual ~LineSearchDiver() = default;
  double value(long index) const override;
  double score(long index, double value) const override;

  UM_context* context;  // not owned
  const double* guide;  // root relaxation point, not owned
};

struct DivingVariable {
  long index = 0;
  double value = 0.0;          // branching value
  std::vector<double> scores;  // (near-integral, diver's score), compared lexicographically
};

// Decisions of the diving rule at node (solved context context): one to
// three single-variable decisions, one multi-variable decision, or none
// (deep in a large dive). Throws std::logic_error without a candidate or for
// a diver value outside the variable's bounds.
BranchingDecisions branching_diving(const NodeNLPBB& node, UM_context* context, const AbstractDiver& diver);

// branching_diving with the diver of mip_branchrule value rule (4 to 8)
// built from context; rules 7 and 8 guide by context's first guide point
// and throw std::logic_error when it has none.
BranchingDecisions branching_diving_by_rule(const NodeNLPBB& node, UM_context* context, int rule);

// Whether decisions made by branching_diving leave part of the node's domain
// to no child: a multi-variable decision that fixes something.
bool leaves_domain_unsearched(const BranchingDecisions& decisions);

}  // namespace ulmora
