// The diving rule and its divers: the divers' values and scores, the
// candidates and the number of variables fixed at once, and whole searches
// under the diving rules.
#include "mip/diving_rule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "branching_solve.h"
#include "core/alloc.h"
#include "models/branching_fixtures.h"
#include "support/tolerance.h"

using branching_solve::LoadedContext;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Only the single-variable decisions' bounds, in order.
std::vector<std::vector<double>> bounds_of(const ulmora::BranchingDecisions& decisions) {
  // Each row is {index, lower, upper, priority}. Decisions of another kind are dropped silently,
  // so a caller that wants to know whether there were others has to compare the sizes.
  std::vector<std::vector<double>> out;
  for (const auto& d : decisions) {
    const auto* v = dynamic_cast<const ulmora::BranchingDecisionVariable*>(d.get());
    if (v != nullptr) out.push_back({static_cast<double>(v->variable_index), v->lower_bound, v->upper_bound, v->priority});
  }
  return out;
}

}  // namespace

// With x = 2.3 the floor is 0.3 away and the ceiling 0.7. The guided score is the distance from
// the guide to the chosen value: guide 4 gives 3 and score 1. Vector length multiplies the move by
// the gradient and adds 1e-5: going down with gradient 1 gives -0.3 + 1e-5. Line search divides
// the distance to the chosen value by the distance from the root: root 1 gives 3 and 0.7 / 1.3.
TEST(DivingRule, DiversValuesAndScores) {
  LoadedContext lc(3);
  UM_context* c = lc.ctx;
  c->x[0] = 2.3;
  std::vector<double> guide = {0, 0, 0};
  struct Case {
    const char* name;
    char diver;  // G guided, V vector length, L line search
    int goal;
    double guide, gradient;
    double value, score;
  };
  // This context has no rows, so the vector length scores are divided by 1.
  const std::vector<Case> cases = {
      {"guided towards the floor", 'G', 0, 2.0, 0, 2.0, 0.0},
      {"guided tie goes to the ceiling", 'G', 0, 2.5, 0, 3.0, 0.5},
      {"guided towards the ceiling", 'G', 0, 4.0, 0, 3.0, 1.0},
      {"vector length, min, growing objective: floor", 'V', 0, 0, 1.0, 2.0, (-0.3 * 1.0 + 1e-5) / 1.0},
      {"vector length, min, falling objective: ceiling", 'V', 0, 0, -1.0, 3.0, (0.7 * -1.0 + 1e-5) / 1.0},
      {"vector length, min, flat: ceiling", 'V', 0, 0, 0.0, 3.0, 1e-5},
      {"vector length, max, falling objective: floor", 'V', 1, 0, -2.0, 2.0, (-0.3 * -2.0 + 1e-5) / 1.0},
      {"vector length, max, growing objective: ceiling", 'V', 1, 0, 2.0, 3.0, (0.7 * 2.0 + 1e-5) / 1.0},
      {"vector length, other goal: ceiling", 'V', 2, 0, -2.0, 3.0, (0.7 * -2.0 + 1e-5) / 1.0},
      {"line search, root above: floor", 'L', 0, 3.0, 0, 2.0, 0.3 / 0.7},
      {"line search, root below: ceiling", 'L', 0, 1.0, 0, 3.0, 0.7 / 1.3},
      {"line search at the root value: nearest, +inf", 'L', 0, 2.3, 0, 2.0, kInf},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Goal, gradient and guide are set before the divers are built, so each diver sees the values
    // of its own case from construction on.
    c->modelHdr.objGoal = k.goal;
    c->objGrad[0] = k.gradient;
    guide[0] = k.guide;
    const ulmora::AbstractDiver* d = nullptr;
    ulmora::GuidedDiver guided(c, guide.data());
    ulmora::VectorlengthDiver vector(c);
    ulmora::LineSearchDiver line(c, guide.data());
    d = k.diver == 'G' ? static_cast<const ulmora::AbstractDiver*>(&guided)
        : k.diver == 'V' ? static_cast<const ulmora::AbstractDiver*>(&vector)
                         : static_cast<const ulmora::AbstractDiver*>(&line);
    // The score is asked for the value the diver itself chose, the pairing in which the two calls
    // belong together.
    const double v = d->value(0);
    EXPECT_EQ(v, k.value);
    EXPECT_PRED_FORMAT4(isNear, d->score(0, v), k.score, 1e-12, 1e-12);
  }
  c->modelHdr.objGoal = 0;
}

// A row adds the coefficient's size divided by the row's norm to the lock of the direction that
// moves towards its limit. For x0, going up is held by row 1 with 3/5 and by the ranged row with
// 2/2, in total 1.6; going down is held by row 2 with 1/sqrt 2 and by the ranged row with 1, in
// total about 1.707.
TEST(DivingRule, VectorlengthCountsAndCoefficientLocks) {
  // Rows: 3x0 + 4x1 <= 10 (norm 5), x0 - x1 >= 0 (norm sqrt 2), 1 <= 2x0 <= 3
  // (norm 2, ranged: both sides), and x2 in no row.
  LoadedContext lc(3, {{3, 4, 0}, {1, -1, 0}, {2, 0, 0}}, {{-1e30, 10}, {0, 1e30}, {1, 3}});
  // A limit of 1e30 in size leaves that side of the row open, so such a row locks one direction
  // per variable.
  UM_context* c = lc.ctx;
  const double r2 = 1.0 / std::sqrt(2.0);
  ulmora::CoefficientDiver coefficient(c);
  expectAllNear(coefficient.up_locks, {0.6 + 1.0, 0.8 + r2, 0.0}, 1e-12, 1e-12);
  expectAllNear(coefficient.down_locks, {r2 + 1.0, 0.0, 0.0}, 1e-12, 1e-12);
  c->x[0] = 0.4;
  c->x[1] = 0.4;
  c->x[2] = 0.4;
  // More down locks: up; otherwise down, ties included.
  EXPECT_EQ(coefficient.value(0), 1.0);
  // x1 has up locks of about 1.507 and no down locks, so it goes down. x2 has none at all, which
  // is the tie.
  EXPECT_EQ(coefficient.value(1), 0.0);
  EXPECT_EQ(coefficient.value(2), 0.0);
  // The score is the lock of the direction taken: 1.6 is the up lock of x0, and the 0 for x1 is
  // its down lock.
  EXPECT_PRED_FORMAT4(isNear, coefficient.score(0, 1.0), 1.6, 1e-12, 1e-12);
  EXPECT_PRED_FORMAT4(isNear, coefficient.score(1, 0.0), 0.0, 1e-12, 1e-12);

  ulmora::VectorlengthDiver vector(c);
  // Counts rows, not sides: the ranged row counts once for x0, although it adds to both of its
  // locks.
  EXPECT_EQ(vector.jacobian_counts, (std::vector<int64_t>{3, 2, 0}));
  c->modelHdr.objGoal = 0;
  c->objGrad[2] = 2.0;
  // A variable in no row divides by 1.
  EXPECT_PRED_FORMAT4(isNear, vector.score(2, 0.0), -0.8 + 1e-5, 1e-12, 1e-12);
  // The divisor is the row count plus one: x0 stands in three rows, so -0.4 * 2 + 1e-5 is divided
  // by 4. For x2 above, the same sum is divided by 1.
  c->objGrad[0] = 2.0;
  EXPECT_PRED_FORMAT4(isNear, vector.score(0, 0.0), (-0.8 + 1e-5) / 4.0, 1e-12, 1e-12);
}

// The split takes one value v out of the range: a child below it, a child above it and a child
// fixed at v. For 2.3 in [0, 5] these are [0, 1], [3, 5] and [2, 2]. A side with no room left gets
// no child. The fixing child has priority 0, the smallest, although it comes last in the list.
TEST(DivingRule, CandidatesAndTheSingleVariableStep) {
  struct Var {
    int type;
    double x, lo, up;
  };
  struct Case {
    const char* name;
    std::vector<Var> vars;                     // four variables
    std::vector<std::vector<double>> decisions;  // (index, lower, upper, priority); empty: throws
    const char* error;
  };
  const Var cont{0, 2.5, 0, 5};
  const Var whole{1, 3.0, 0, 5};
  // In the first three cases the side child with priority 1 lies on the side x rounds to: below
  // for 2.3 and 2.005, above for 2.995. The two near-integral values are fixed at the farther
  // integer, not at the one they almost have.
  const std::vector<Case> cases = {
      {"three-way split, fixing child last in the list",
       {{1, 2.3, 0, 5}, cont, whole, whole},
       {{0, 0, 1, 1.0}, {0, 3, 5, 2.0}, {0, 2, 2, 0.0}},
       ""},
      {"near-integral 2.005 goes to 3", {{1, 2.005, 0, 5}, cont, whole, whole}, {{0, 0, 2, 1.0}, {0, 4, 5, 2.0}, {0, 3, 3, 0.0}}, ""},
      {"near-integral 2.995 goes to 2", {{1, 2.995, 0, 5}, cont, whole, whole}, {{0, 0, 1, 2.0}, {0, 3, 5, 1.0}, {0, 2, 2, 0.0}}, ""},
      {"far candidate before a near-integral one",
       {{1, 2.005, 0, 5}, {1, 1.4, 0, 5}, cont, whole},
       {{1, 0, 0, 1.0}, {1, 2, 5, 2.0}, {1, 1, 1, 0.0}},
       ""},
      {"bounds [v, v + 1]: no down child", {{1, 2.3, 2, 3}, cont, whole, whole}, {{0, 3, 3, 2.0}, {0, 2, 2, 0.0}}, ""},
      {"value below its bounds is the lower bound", {{1, 0.5, 1, 4}, cont, whole, whole}, {{0, 2, 4, 1.0}, {0, 1, 1, 0.0}}, ""},
      {"within the integer tolerance: no candidate",
       {{1, 2.0000001, 0, 5}, cont, whole, whole},
       {},
       "No variable found to branch on in guided branching."},
      {"fixed integers are no candidates", {{1, 2.5, 2, 2}, cont, whole, whole}, {}, "No variable found to branch on in guided branching."},
  };
  // One context serves the whole table, so each case has to set type, value and bounds of the four
  // variables anew.
  LoadedContext lc(4);
  UM_context* c = lc.ctx;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (long i = 0; i < 4; ++i) lc.set(i, k.vars[i].type, k.vars[i].x, k.vars[i].lo, k.vars[i].up);
    ulmora::NodeNLPBB node;
    // The guide is the context's own x, so the diver picks the nearest integer, as in 2.3 to 2,
    // and scores by the distance to it.
    ulmora::GuidedDiver diver(c, c->x);  // fractional diving
    // An empty decision list marks a case in which the rule must throw; without the ADD_FAILURE a
    // call that returns normally would pass unnoticed.
    if (k.decisions.empty()) {
      try {
        ulmora::branching_diving(node, c, diver);
        ADD_FAILURE() << "no exception";
      } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()), k.error);
      }
      continue;
    }
    EXPECT_EQ(bounds_of(ulmora::branching_diving(node, c, diver)), k.decisions);
  }
}

// A diver may return a number the variable cannot take. The rule has to throw then, because a
// child fixed at 1 or at 4 would lie outside [2, 3].
TEST(DivingRule, DiverValueOutsideTheBoundsIsRefused) {
  LoadedContext lc(2);
  UM_context* c = lc.ctx;
  lc.set(0, 1, 2.5, 2, 3);
  lc.set(1, 0, 1.0, 0, 5);
  ulmora::NodeNLPBB node;
  const std::vector<double> low = {0.0, 0.0};  // a root below x: line search rounds up to 3
  // Returns a chosen value for whatever variable it is asked about. The constant score does no
  // harm, since variable 0 is the one integer variable here.
  struct Outside : ulmora::AbstractDiver {
    double v;
    explicit Outside(double v) : v(v) {}
    double value(long) const override { return v; }
    double score(long, double) const override { return 0.0; }
  };
  try {
    ulmora::branching_diving(node, c, Outside(1.0));
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Branching value '1.000000' for variable '0' is strictly lesser than its lower bound '2.000000'.");
  }
  try {
    ulmora::branching_diving(node, c, Outside(4.0));
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Branching value '4.000000' for variable '0' is strictly greater than its upper bound '3.000000'.");
  }
  // The root value 0 lies below 2.5, so line search rounds up to 3. That equals the upper bound
  // and is allowed; there is no room above it, so the split has the child [2, 2] and the fixing
  // child [3, 3].
  ulmora::LineSearchDiver line(c, low.data());
  EXPECT_EQ(bounds_of(ulmora::branching_diving(node, c, line)),
            (std::vector<std::vector<double>>{{0, 2, 2, 1.0}, {0, 3, 3, 0.0}}));
}

// K, the number of variables to fix, is the node's unfixed count minus a target. With 64 unfixed
// and target 17 that is 47. K is then cut to the number of far candidates, or of near ones if
// there is no far one. Below 64 unfixed variables, or when K is 1, the rule falls back to the
// single-variable step.
TEST(DivingRule, NumberOfVariablesFixedAtOnce) {
  struct Case {
    const char* name;
    int n;          // variables of the node's context
    int fixed;      // of them, fixed (the last ones)
    int far;        // far candidates (the first ones, 0.3 away)
    int near;       // then near-integral ones (0.005 away); the rest integral
    int root_n;     // unfixed variables at the root's saved relaxation (0: no saved context)
    int depth;
    long expected;  // -1: single-variable step; -2: no decision; else fixings in the one decision
  };
  // In the case with K <= 0 the root has 130 unfixed variables, so the target at depth 0 is 130 -
  // 32 = 98. The node has 64, which gives -34 and hence a decision without fixings. That is not
  // the same as depth 39, where no decision comes back at all.
  const std::vector<Case> cases = {
      {"63 unfixed: single-variable step", 63, 0, 40, 0, 0, 0, -1},
      {"64 unfixed at depth 0: K = 64 - 32", 64, 0, 40, 0, 0, 0, 32},
      {"K limited by the far candidates", 64, 0, 10, 20, 0, 0, 10},
      {"no far candidate: limited by the near ones", 64, 0, 0, 20, 0, 0, 20},
      {"K works out to 1", 64, 0, 1, 0, 0, 0, -1},
      {"root with 70 unfixed at depth 1: target 17", 70, 6, 64, 0, 70, 1, 47},
      {"root counted below the node's variable count", 70, 6, 64, 0, 140, 1, 47},
      {"K <= 0: one decision fixing nothing", 130, 66, 30, 0, 130, 0, 0},
      {"depth 38: target -32, clipped to 0", 64, 0, 50, 0, 64, 38, 50},
      {"depth 39: target below -32, no decision", 64, 0, 50, 0, 64, 39, -2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LoadedContext lc(k.n);
    UM_context* c = lc.ctx;
    for (int i = 0; i < k.n; ++i) {
      const double x = i < k.far ? 2.3 : i < k.far + k.near ? 2.005 : 2.0;
      // The last variables get equal bounds and so do not count as unfixed: 70 variables with 6
      // fixed leave 64.
      if (i >= k.n - k.fixed)
        lc.set(i, 1, 2.0, 2, 2);
      else
        lc.set(i, 1, x, 0, 5);
    }
    // The node k.depth levels below a root.
    auto root = std::make_shared<ulmora::NodeNLPBB>();
    // The saved context gives the rule the root's count of unfixed variables. Cases with root_n 0
    // leave it unset.
    if (k.root_n > 0) {
      LoadedContext saved(k.root_n);
      for (int i = 0; i < k.root_n; ++i) saved.set(i, 1, 2.5, 0, 5);
      root->saved_context = saved.ctx;  // now owned by the root
      // Clears the local pointer so that the LoadedContext does not free the context which the
      // root now holds.
      saved.ctx = nullptr;
    }
    std::shared_ptr<ulmora::NodeNLPBB> node = root;
    for (int d = 1; d <= k.depth; ++d) {
      auto child = std::make_shared<ulmora::NodeNLPBB>();
      // Link and depth are set together, so that walking up the fathers agrees with the depth
      // stored in the node.
      child->father = node;
      child->depth = d;
      node = child;
    }
    ulmora::GuidedDiver diver(c, c->x);
    const ulmora::BranchingDecisions decisions = ulmora::branching_diving(*node, c, diver);
    // Makes the saved variables continuous only after the rule has run, so that the rule sees them
    // as integers.
    if (root->saved_context != nullptr) {
      for (int i = 0; i < k.root_n; ++i) root->saved_context->xTypes[i] = 0;
    }
    if (k.expected == -2) {
      EXPECT_TRUE(decisions.empty());
      continue;
    }
    if (k.expected == -1) {
      // bounds_of skips other kinds of decision, so equal sizes show that each one concerns a
      // single variable.
      EXPECT_EQ(bounds_of(decisions).size(), decisions.size());
      EXPECT_GE(decisions.size(), 2u);
      // The children of the single-variable step together cover each integer value of the
      // variable, so nothing is given up.
      EXPECT_FALSE(ulmora::leaves_domain_unsearched(decisions));
      continue;
    }
    ASSERT_EQ(decisions.size(), 1u);
    const auto* many = dynamic_cast<const ulmora::BranchingDecisionVariables*>(decisions.front().get());
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(static_cast<long>(many->decisions.size()), k.expected);
    // Fixing K variables in a single child drops the other values of those variables without a
    // search. With no fixings the child keeps the whole domain.
    EXPECT_EQ(ulmora::leaves_domain_unsearched(decisions), k.expected > 0);
    // Far candidates first, each fixed at its guided value.
    for (const auto& d : many->decisions) {
      EXPECT_EQ(d.lower_bound, d.upper_bound);
      // Far candidates have the first indices. If there are some, K is cut to their number and no
      // near-integral variable may be taken.
      if (k.far > 0) {
        EXPECT_LT(d.variable_index, k.far);
      }
    }
  }
}

namespace {

// Every fixture of the table, the 20-item knapsack and two set-partitioning
// models: all below 64 variables, where the diving rules split three ways.
std::vector<models::MipFixture> small_fixtures() {
  // The size matters: from 64 unfixed variables on, the rule may fix many at once, and the search
  // could then no longer promise the optimum that the next test asks for.
  std::vector<models::MipFixture> f = models::mip_fixtures();
  f.push_back(models::two_row_knapsack(20, 7));
  f.push_back(models::set_partitioning(2, 6, 11));
  f.push_back(models::set_partitioning(3, 8, 5));
  return f;
}

}  // namespace

// The rules choose different variables and values, but the three-way split loses no part of the
// domain, so each rule has to end at the same optimum with one thread and with four.
TEST(DivingRule, WholeSearchesUnderEveryRuleAgree) {
  for (const models::MipFixture& f : small_fixtures()) {
    for (int rule : {1, 2, 3, 4, 5, 6}) {
      for (int threads : {1, 4}) {
        SCOPED_TRACE(std::string(f.name) + " rule " + std::to_string(rule) + " threads " + std::to_string(threads));
        branching_solve::expect_optimum(f, branching_solve::solve(f, rule, threads));
      }
    }
  }
}

TEST(DivingRule, GuidedRulesFollowAGivenGuidePoint) {
  // A guide point placed on the user's context (as a dive does on its own)
  // reaches every node context; (a) and (f) from their optima and from 0.
  const std::vector<models::MipFixture> fixtures = models::mip_fixtures();
  for (int k : {0, 4}) {
    const models::MipFixture& f = fixtures[k];
    for (bool at_optimum : {true, false}) {
      for (int rule : {7, 8}) {
        SCOPED_TRACE(std::string(f.name) + " rule " + std::to_string(rule) + (at_optimum ? " optimum" : " zero"));
        // The guide steers the order of the dive and must not decide the result. The zero point is
        // therefore used as it is, without a check that it is feasible.
        const std::vector<double> point = at_optimum ? f.point : std::vector<double>(f.point.size(), 0.0);
        branching_solve::expect_optimum(f, branching_solve::solve(f, rule, 1, [&point](UM_context* c) {
          void* list = nullptr;
          // Room for one pointer, since a single guide is given. The list goes through a void
          // pointer because that is what the allocator fills in.
          ulm_malloc(c, &list, sizeof(double*));
          c->divingGuides = static_cast<double**>(list);
          ulm_malloc_double(c, &c->divingGuides[0], point.size());
          // The values are copied into memory from the context's allocator, so the context does
          // not refer to the test's own vector.
          for (size_t i = 0; i < point.size(); ++i) c->divingGuides[0][i] = point[i];
          c->numDivingGuides = 1;
        }));
      }
    }
  }
}

// Rules 7 and 8 need a guide and none is placed here. The solve must return the parameter error,
// name the rule in its output and leave no incumbent, instead of searching with some other rule.
TEST(DivingRule, GuidedRulesWithoutGuidePointAreRefused) {
  const models::MipFixture f = models::mip_fixtures()[1];  // (b)
  for (int rule : {7, 8}) {
    SCOPED_TRACE(rule);
    const branching_solve::Result run = branching_solve::solve(f, rule, 1);
    EXPECT_EQ(run.rc, UM_RC_BAD_PARAMINPUT) << run.out;
    EXPECT_NE(run.out.find("ERROR: mip_branchrule=" + std::to_string(rule)), std::string::npos) << run.out;
    EXPECT_FALSE(run.incumbent);
  }
}

TEST(DivingRule, LargeModelNeverClaimsWhatItDidNotSearch) {
  // 71 binaries: the rule fixes many variables in one child, so the
  // search cannot prove optimality (35) or infeasibility.
  const models::MipFixture f = models::odd_cycle(71);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const branching_solve::Result run = branching_solve::solve(f, 4, threads);
    EXPECT_NE(run.rc, 0) << run.out;
    EXPECT_NE(run.rc, UM_RC_INFEASIBLE) << run.out;
    // Finding a solution is not required. If there is one it has to be feasible, and its objective
    // may exceed 35 by no more than the tolerance.
    if (run.incumbent) {
      EXPECT_TRUE(mip_test::incumbent_is_feasible(f, run));
      EXPECT_LE(run.objective, 35.0 + 1e-6);
    }
  }
}
