// A child copied from a solved LP context, asked to warm start, starts its
// simplex engine from the basis statuses the copy carries: an unchanged LP
// needs no pivot, and rows added since the basis was found (cuts) or bounds
// changed since (branching) still give the optimum of the child's own LP.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/context.h"
#include "api/child_context.h"
#include "support/warm_child.h"
#include "ulmora.h"

namespace {

using warmchild::Child;
using warmchild::copyOf;

// min -x0 - 2 x1 - x2 s.t. x0 + x1 + x2 <= 4, x0 + 3 x1 <= 6, 2 x1 + x2 <= 5,
// 0 <= x <= 3: optimum -5.75 at (0.75, 1.75, 1.5), where the three rows are
// active (vertices enumerated by hand).
void build(UM_context* ctx) {
  UM_set_int_param_by_name(ctx, "outlev", 0);
  int idx[3];
  ASSERT_EQ(UM_add_vars(ctx, 3, idx), 0);
  const double cost[3] = {-1, -2, -1};
  for (int j = 0; j < 3; ++j) {
    UM_set_var_lobnd(ctx, j, 0.0);
    UM_set_var_upbnd(ctx, j, 3.0);
    UM_add_obj_linear_term(ctx, j, cost[j]);
  }
  const double a[3][3] = {{1, 1, 1}, {1, 3, 0}, {0, 2, 1}};
  const double b[3] = {4, 6, 5};
  for (int r = 0; r < 3; ++r) {
    int row = -1;
    ASSERT_EQ(UM_add_con(ctx, &row), 0);
    for (int j = 0; j < 3; ++j)
      if (a[r][j] != 0) UM_add_con_linear_term(ctx, row, j, a[r][j]);
    UM_set_con_upbnd(ctx, row, b[r]);
  }
  UM_set_int_param_by_name(ctx, "algorithm", 3);
}

double objective(UM_context* ctx) {
  double obj = NAN;
  UM_get_obj_value(ctx, &obj);
  return obj;
}

}  // namespace

TEST(LpCarriedBasis, UnchangedLpNeedsNoPivot) {
  UM_context* parent = nullptr;
  ASSERT_EQ(UM_new(&parent), 0);
  build(parent);
  ASSERT_EQ(UM_solve(parent), 0);
  ASSERT_NEAR(objective(parent), -5.75, 1e-9);
  ASSERT_GT(parent->stats.numLPIters, 0);
  for (bool warm : {false, true}) {
    SCOPED_TRACE(warm ? "warm" : "cold");
    Child child;
    copyOf(parent, child, warm);
    ASSERT_EQ(UM_solve(child.ctx), 0);
    EXPECT_NEAR(objective(child.ctx), -5.75, 1e-9);
    if (warm)
      EXPECT_EQ(child.ctx->stats.numLPIters, 0);
    else
      EXPECT_GT(child.ctx->stats.numLPIters, 0);
  }
  UM_free(&parent);
}

TEST(LpCarriedBasis, ChangedChildrenReachTheirOwnOptimum) {
  UM_context* parent = nullptr;
  ASSERT_EQ(UM_new(&parent), 0);
  build(parent);
  ASSERT_EQ(UM_solve(parent), 0);
  struct Case {
    std::string name;
    void (*change)(UM_context*);
    double optimum;
  };
  const std::vector<Case> cases = {
      // A branch on the basic x1, each way: -5 at (3, 1, 0) and at (0, 2, 1).
      {"upper bound of a basic column lowered", [](UM_context* c) { UM_set_var_upbnd(c, 1, 1.0); }, -5.0},
      {"lower bound of a basic column raised", [](UM_context* c) { UM_set_var_lobnd(c, 1, 2.0); }, -5.0},
      // x0 + x1 <= 2 cuts the optimum off: -5.5 at (0.5, 1.5, 2).
      {"violated row added", [](UM_context* c) {
         int row = -1;
         UM_add_con(c, &row);
         UM_add_con_linear_term(c, row, 0, 1.0);
         UM_add_con_linear_term(c, row, 1, 1.0);
         UM_set_con_upbnd(c, row, 2.0);
       },
       -5.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool warm : {false, true}) {
      SCOPED_TRACE(warm ? "warm" : "cold");
      Child child;
      copyOf(parent, child, warm);
      c.change(child.ctx);
      ASSERT_EQ(UM_solve(child.ctx), 0);
      EXPECT_NEAR(objective(child.ctx), c.optimum, 1e-8);
    }
  }
  UM_free(&parent);
}
