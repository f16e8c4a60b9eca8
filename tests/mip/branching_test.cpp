// Branching decisions: checks of a variable decision in their order, text
// forms and the split of a variable's domain.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hs71_fixture.h"
#include "mip/branching.h"
#include "ulmora.h"

namespace {

// HS71's variables all lie in [1, 5].
struct BranchingFixture : Hs71Fixture {
  // The tolerance of 1e-8 decides which bounds count as integral in the tests below: 2 + 1e-10
  // passes, 2.5 does not.
  BranchingFixture() {
    ctx->mip_integer_tol = 1e-8;
    for (int i = 0; i < 4; ++i) {
      ctx->xLoBnds[i] = 1.0;
      ctx->xUpBnds[i] = 5.0;
    }
  }
  // With present false, both tight arrays are parked in saved_lo and saved_up and the context
  // holds null, so lo and up are ignored. Do this once per fixture at most, since a second call
  // would save the nulls over the real pointers. With present true, just variable 0's entries
  // change.
  void set_tight(bool present, double lo = 1.0, double up = 5.0) {
    if (!present) {
      saved_lo = ctx->xLoBndsTight;
      saved_up = ctx->xUpBndsTight;
      ctx->xLoBndsTight = nullptr;
      ctx->xUpBndsTight = nullptr;
      return;
    }
    ASSERT_NE(ctx->xLoBndsTight, nullptr);
    ctx->xLoBndsTight[0] = lo;
    ctx->xUpBndsTight[0] = up;
  }
  // Runs before the base fixture's destructor, so the context has its own arrays back by the time
  // the base tears down.
  ~BranchingFixture() {
    if (saved_lo != nullptr) {
      ctx->xLoBndsTight = saved_lo;
      ctx->xUpBndsTight = saved_up;
    }
  }
  double* saved_lo = nullptr;
  double* saved_up = nullptr;
};

// An empty string means the decision was applied. std::out_of_range is a logic_error too and would
// come back as text, while a runtime_error passes through to the caller.
std::string apply_error(UM_context* ctx, ulmora::AbstractBranchingDecision& d) {
  try {
    d.apply(ctx);
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(BranchingDecision, ChecksInOrder) {
  struct Case {
    const char* name;
    bool tight;
    double tight_lo, tight_up;
    double lo, up;
    std::string message;  // empty: applied
  };
  // Rows violate as little as possible before the check they aim at. With both bounds 2.5 the
  // message names the lower one, so that is tested first; in "lower below tight", 1 equals the
  // plain bound 1 and fails only against the tight 2.
  const std::vector<Case> cases = {
      {"lower not integral", true, 1, 5, 2.5, 2.5, "New lower bound '2.500000' of variable '0' is not an integer."},
      {"upper not integral", true, 1, 5, 2, 2.5, "New upper bound '2.500000' of variable '0' is not an integer."},
      {"lower loosened", true, 1, 5, 0, 3,
       "New lower bound '0.000000' of variable '0' is strictly lesser than current xLoBnd 1.000000."},
      {"lower below tight", true, 2, 5, 1, 3,
       "New lower bound '1.000000' of variable '0' is strictly lesser than current xLoTight 2.000000."},
      {"upper loosened", true, 1, 5, 2, 6,
       "New upper bound '6.000000' of variable '0' is strictly greater than current xUpBnd 5.000000."},
      {"upper above tight", true, 1, 4, 2, 5,
       "New upper bound '5.000000' of variable '0' is strictly greater than current xUpTight 4.000000."},
      {"useless with tight", true, 1, 5, 1, 5,
       "Useless branching decision on variable '0'. Bnds '[1.000000, 5.000000]'. Tight '[1.000000, 5.000000]'. New "
       "bounds '[1.000000, 5.000000]'."},
      {"useless without tight", false, 0, 0, 1, 5,
       "Useless branching decision on variable '0'. Bnds '[1.000000, 5.000000]'. New bounds '[1.000000, 5.000000]'."},
      {"upper only", true, 1, 5, 1, 3, ""},
      {"lower within tolerance", false, 0, 0, 2 + 1e-10, 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row, because a decision that succeeds writes its bounds into the
    // context.
    BranchingFixture f;
    f.set_tight(c.tight, c.tight_lo, c.tight_up);
    ulmora::BranchingDecisionVariable d(0, 2.5, c.lo, c.up);
    EXPECT_EQ(apply_error(f.ctx, d), c.message);
    if (c.message.empty()) {
      EXPECT_EQ(f.ctx->xLoBnds[0], c.lo);  // set as given, not rounded
      EXPECT_EQ(f.ctx->xUpBnds[0], c.up);
    }
  }
  BranchingFixture f;
  // The model has variables 0 to 3, so 4 is the first index past the end.
  ulmora::BranchingDecisionVariable out_of_range(4, 2.5, 2, 5);
  EXPECT_THROW(out_of_range.apply(f.ctx), std::out_of_range);
  ulmora::BranchingDecisionVariable negative(-1, 2.5, 2, 5);
  EXPECT_THROW(negative.apply(f.ctx), std::out_of_range);
}

TEST(BranchingDecision, SeveralVariablesStopAtTheFirstFailure) {
  BranchingFixture f;
  f.set_tight(false);
  ulmora::BranchingDecisionVariables d;
  d.decisions.emplace_back(1, 2.5, 3, 5);
  d.decisions.emplace_back(2, 2.5, 1, 5);  // useless
  d.decisions.emplace_back(3, 2.5, 1, 2);
  EXPECT_THROW(d.apply(f.ctx), std::logic_error);
  // The decision ahead of the failing one stays in force: nothing is rolled back.
  EXPECT_EQ(f.ctx->xLoBnds[1], 3.0);
  // Still 5, not 2: the third decision was not reached.
  EXPECT_EQ(f.ctx->xUpBnds[3], 5.0);

  ulmora::BranchingDecisionGub gub;
  gub.variables = {0, 2};
  // Upper bounds drop to 0 although the lower bounds were set to 1, so this kind of decision does
  // not refuse crossed bounds. Variable 1 is not listed and keeps its 5.
  gub.apply(f.ctx);
  EXPECT_EQ(f.ctx->xUpBnds[0], 0.0);
  EXPECT_EQ(f.ctx->xUpBnds[2], 0.0);
  EXPECT_EQ(f.ctx->xUpBnds[1], 5.0);
  gub.variables = {7};
  try {
    gub.apply(f.ctx);
    // Without this line the test would pass silently if nothing were thrown.
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to apply GUB branching decision (UM_set_var_upbnd)");
  }
}

TEST(BranchingDecision, TextForms) {
  ulmora::BranchingDecisionVariable a(3, 0.5, 0, 0);
  // Large bounds print in short exponent form; the second argument, the branching value, does not
  // appear in the text.
  ulmora::BranchingDecisionVariable big(12, 0.5, 1e20, 1e20);
  ulmora::BranchingDecisionVariable half(4, 0.5, 2.5, 3);
  EXPECT_EQ(a.to_string(), "(3,0,0)");
  EXPECT_EQ(big.to_string(), "(12,1e+20,1e+20)");
  EXPECT_EQ(half.to_string(), "(4,2.5,3)");
  ulmora::BranchingDecisionVariables both;
  EXPECT_EQ(both.to_string(), "()");
  both.decisions.push_back(a);
  both.decisions.emplace_back(7, 0.5, 1, 1);
  EXPECT_EQ(both.to_string(), "((3,0,0)(7,1,1))");
  ulmora::BranchingDecisionGub gub;
  gub.variables = {1, 2};
  // The text stays empty even with two variables listed.
  EXPECT_EQ(gub.to_string(), "()");
  // A copy keeps the preference.
  a.priority = 7.0;
  const ulmora::BranchingDecisionVariable copy = a;
  EXPECT_EQ(copy.priority, 7.0);
}

TEST(BranchingDecision, DomainSplit) {
  struct Case {
    double value;
    double lo1, up1, p1, lo2, up2, p2;
  };
  // Domain [0, 10]. 3.4 splits into [4, 10] and [0, 3]; an integral 3.0 leaves 3 in both children.
  // A value outside the domain cuts off the nearest end as a single point, [0, 0] for -0.5 and
  // [10, 10] for 10.5, and priority 1 goes to the wider child.
  const std::vector<Case> cases = {
      {3.4, 4, 10, 0, 0, 3, 1},
      {3.0, 3, 10, 0, 0, 3, 1},
      {-0.5, 0, 0, 0, 1, 10, 1},
      {10.5, 0, 9, 1, 10, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const ulmora::BranchingDecisions d = ulmora::branch_variable_domain(5, 0.0, 10.0, c.value);
    ASSERT_EQ(d.size(), 2u);
    const auto* first = dynamic_cast<const ulmora::BranchingDecisionVariable*>(d[0].get());
    const auto* second = dynamic_cast<const ulmora::BranchingDecisionVariable*>(d[1].get());
    // The casts give null for another decision type, so these must stop the test before the
    // pointers are used.
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->variable_index, 5);
    EXPECT_EQ(first->value, c.value);
    EXPECT_EQ(second->value, c.value);
    EXPECT_EQ(first->lower_bound, c.lo1);
    EXPECT_EQ(first->upper_bound, c.up1);
    EXPECT_EQ(first->priority, c.p1);
    EXPECT_EQ(second->lower_bound, c.lo2);
    EXPECT_EQ(second->upper_bound, c.up2);
    EXPECT_EQ(second->priority, c.p2);
  }
  BranchingFixture f;
  f.ctx->x[2] = 3.4;
  // This overload takes the value and bounds from the context: 3.4 in [1, 5] gives [4, 5] first,
  // then [1, 3].
  const ulmora::BranchingDecisions d = ulmora::branch_variable_domain(f.ctx, 2);
  const auto* up = dynamic_cast<const ulmora::BranchingDecisionVariable*>(d[0].get());
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->lower_bound, 4.0);
  EXPECT_EQ(up->upper_bound, 5.0);
  EXPECT_EQ(d[1]->to_string(), "(2,1,3)");
}
