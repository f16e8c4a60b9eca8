// Node records, pseudo-cost samples and the integrality utilities of node
// processing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "hs71_fixture.h"
#include "mip/node.h"
#include "ulmora.h"

// Checks the small building blocks that branch and bound rests on. The integrality helpers read a
// variable's value, type and bounds by index from a fixture's context, which the tests overwrite
// directly. Node records are chained from child to father through shared pointers, and that chain
// yields both a node's string id and its lifetime. Pseudo-cost samples turn a parent and child
// objective into a signed slope per branching direction.
TEST(NodeUtilities, RoundingAndFractionality) {
  struct Case {
    double x, rounded;
  };
  // Halves round away from zero. 4503599627370497 is 2^52 + 1, where adding 0.5 is not exact, so a
  // floor(x + 0.5) would return the next even number. The -0.0 case also accepts +0.0, since the
  // two compare equal.
  const std::vector<Case> cases = {{2.5, 3.0}, {-2.5, -3.0}, {3.5, 4.0}, {2.4999, 2.0}, {-0.2, -0.0},
                                   {4503599627370497.0, 4503599627370497.0}, {1e300, 1e300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x));
    EXPECT_EQ(ulmora::um_round(c.x), c.rounded);
  }
  Hs71Fixture f;
  f.ctx->x[0] = 2.5;
  EXPECT_EQ(ulmora::fractionality(f.ctx, 0L), 0.5);
}

TEST(NodeUtilities, Integrality) {
  Hs71Fixture f;
  UM_context* ctx = f.ctx;
  ctx->mip_integer_tol = 1e-8;
  const int32_t types[4] = {1, 2, 0, 1};
  for (int i = 0; i < 4; ++i) ctx->xTypes[i] = types[i];
  EXPECT_TRUE(ulmora::is_binary_or_integer(ctx, 0L));
  EXPECT_TRUE(ulmora::is_binary_or_integer(ctx, 1L));
  EXPECT_FALSE(ulmora::is_binary_or_integer(ctx, 2L));

  struct Case {
    const char* name;
    double x, lo, up;
    int32_t is_lp;
    bool integral;
  };
  // With the tolerance at 1e-8, 3.000000005 is 5e-9 off and passes, while 3.00000002 is 2e-8 off
  // and fails. Equal bounds make 2.5 count as integral only when isLP is set.
  const std::vector<Case> cases = {
      {"within tolerance", 3.000000005, 1, 5, 0, true},
      {"beyond tolerance", 3.00000002, 1, 5, 0, false},
      {"fixed in an LP", 2.5, 2, 2, 1, true},
      {"fixed, nonlinear", 2.5, 2, 2, 0, false},
      {"NaN", std::nan(""), 1, 5, 0, false},
  };
  const int32_t saved_lp = ctx->pclass.isLP;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->x[0] = c.x;
    ctx->xLoBnds[0] = c.lo;
    ctx->xUpBnds[0] = c.up;
    ctx->pclass.isLP = c.is_lp;
    EXPECT_EQ(ulmora::is_integral(ctx, 0L), c.integral);
  }
  ctx->pclass.isLP = saved_lp;
  ctx->xLoBnds[0] = 1.0;
  ctx->xUpBnds[0] = 5.0;
}

namespace {

std::shared_ptr<ulmora::NodeNLPBB> child_of(const std::shared_ptr<ulmora::NodeNLPBB>& father, long i, double lo,
                                            double up) {
  auto node = std::make_shared<ulmora::NodeNLPBB>();
  node->father = father;
  node->depth = father->depth + 1;
  node->decision = std::make_unique<ulmora::BranchingDecisionVariable>(i, 0.5, lo, up);
  return node;
}

}  // namespace

TEST(NodeRecord, StringIdsAndOwnership) {
  auto root = std::make_shared<ulmora::NodeNLPBB>();
  EXPECT_EQ(root->get_string_id(), "root");
  EXPECT_EQ(root->saved_context, nullptr);
  EXPECT_EQ(root->bound, 0.0);
  EXPECT_TRUE(root->cuts.empty());
  ASSERT_EQ(UM_new(&root->saved_context), 0);

  auto child = child_of(root, 3, 0, 0);
  auto grandchild = child_of(child, 7, 1, 1);
  // An id joins the decisions from the root down with underscores, and the root adds no part of
  // its own once there is a decision.
  EXPECT_EQ(child->get_string_id(), "(3,0,0)");
  EXPECT_EQ(grandchild->get_string_id(), "(3,0,0)_(7,1,1)");

  // The deepest node keeps its whole chain alive; releasing it frees the
  // chain and the root's saved context once (a second free would be caught
  // by the sanitizer builds).
  std::weak_ptr<ulmora::NodeNLPBB> weak_root = root;
  // Weak pointers do not extend a node's life, so expired() shows whether the grandchild's father
  // links alone hold the chain.
  std::weak_ptr<ulmora::NodeNLPBB> weak_child = child;
  root.reset();
  child.reset();
  EXPECT_FALSE(weak_root.expired());
  grandchild.reset();
  EXPECT_TRUE(weak_root.expired());
  EXPECT_TRUE(weak_child.expired());
}

TEST(PseudoCosts, SignedSlopes) {
  ulmora::VariablePseudoCostInformation a;
  // Parent objective 10 at value 2.25: down child 11 (step -0.25), up child 13 (step 0.75).
  a.update(10.0, 11.0, 2.25, ulmora::Down);
  // The slopes are (11 - 10) / -0.25 = -4 and (13 - 10) / 0.75 = 4, so a rising objective gives a
  // negative down slope.
  a.update(10.0, 13.0, 2.25, ulmora::Up);
  // A direction that is neither Down nor Up must leave counts and sums unchanged.
  a.update(10.0, 13.0, 2.25, static_cast<ulmora::BranchingDirection>(2));
  EXPECT_EQ(a.down_count, 1);
  EXPECT_EQ(a.up_count, 1);
  EXPECT_DOUBLE_EQ(a.down_sum, -4.0);
  EXPECT_DOUBLE_EQ(a.up_sum, 4.0);
  ulmora::VariablePseudoCostInformation b;
  // Samples in one direction only add nothing: a's smaller count 1 plus b's 0 gives 1. With 5 down
  // and 3 up it becomes 1 + 3 = 4.
  b.up_count = 3;
  EXPECT_EQ(ulmora::VariablePseudoCostInformation::get_number_of_updates(a, b), 1.0);
  b.down_count = 5;
  EXPECT_EQ(ulmora::VariablePseudoCostInformation::get_number_of_updates(a, b), 4.0);
}
