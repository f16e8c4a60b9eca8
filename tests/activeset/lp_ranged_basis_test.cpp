// Basis statuses of ranged rows, which the LP holds as two one-sided rows:
// a solve reports each ranged row at its lower bound (0), at its upper
// bound (1) or between (3), and a copy asked to warm start takes them back,
// so an unchanged LP needs no pivot and changed copies still reach their
// own optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/context.h"
#include "api/child_context.h"
#include "support/solution_check.h"
#include "support/warm_child.h"
#include "ulmora.h"

namespace {

using warmchild::Child;
using warmchild::copyOf;

// min 2 x0 + 4 x1 s.t. 1 <= x0 + x1 <= 4, -2 <= x0 - x1 <= 2,
// -5 <= x0 + 2 x1 <= 20, -10 <= x <= 10: optimum 1 at (1.5, -0.5), the
// first row at its lower bound and the second at its upper (multipliers 3
// and -1 solve (2, 4) = 3 (1, 1) - 1 (1, -1)), the third between.
const std::vector<check::Entry> kRows = {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, -1}, {2, 0, 1}, {2, 1, 2}};
const std::vector<double> kRowLo = {1, -2, -5};
const std::vector<double> kRowUp = {4, 2, 20};
const std::vector<double> kCost = {2, 4};

void build(UM_context* ctx) {
  UM_set_int_param_by_name(ctx, "outlev", 0);
  int idx[2];
  ASSERT_EQ(UM_add_vars(ctx, 2, idx), 0);
  for (int j = 0; j < 2; ++j) {
    UM_set_var_lobnd(ctx, j, -10.0);
    UM_set_var_upbnd(ctx, j, 10.0);
    UM_add_obj_linear_term(ctx, j, kCost[static_cast<size_t>(j)]);
  }
  for (int r = 0; r < 3; ++r) {
    int row = -1;
    ASSERT_EQ(UM_add_con(ctx, &row), 0);
    UM_set_con_lobnd(ctx, row, kRowLo[static_cast<size_t>(r)]);
    UM_set_con_upbnd(ctx, row, kRowUp[static_cast<size_t>(r)]);
  }
  for (const check::Entry& e : kRows) UM_add_con_linear_term(ctx, e.row, e.var, e.val);
  UM_set_int_param_by_name(ctx, "algorithm", 3);
}

check::Problem problem(std::vector<double> xlo, std::vector<double> xup) {
  return check::fromTerms(2, std::move(xlo), std::move(xup), kRowLo, kRowUp, 0.0, kCost, {}, kRows, {});
}

struct Parent {
  UM_context* ctx = nullptr;
  Parent() {
    UM_new(&ctx);
    build(ctx);
  }
  ~Parent() { UM_free(&ctx); }
};

}  // namespace

TEST(LpRangedBasis, SolveReportsTheSideOfEachRangedRow) {
  Parent parent;
  ASSERT_EQ(UM_solve(parent.ctx), 0);
  ASSERT_TRUE(check::answerIsOptimal(problem({-10, -10}, {10, 10}), check::readAnswer(parent.ctx, 2, 3), 1.0, 1e-9));
  ASSERT_NE(parent.ctx->cStatus, nullptr);
  EXPECT_EQ(parent.ctx->cStatus[0], 0);
  EXPECT_EQ(parent.ctx->cStatus[1], 1);
  EXPECT_EQ(parent.ctx->cStatus[2], 3);
}

TEST(LpRangedBasis, UnchangedCopyNeedsNoPivot) {
  Parent parent;
  ASSERT_EQ(UM_solve(parent.ctx), 0);
  ASSERT_GT(parent.ctx->stats.numLPIters, 0);
  for (bool warm : {false, true}) {
    SCOPED_TRACE(warm ? "warm" : "cold");
    Child child;
    copyOf(parent.ctx, child, warm);
    ASSERT_EQ(UM_solve(child.ctx), 0);
    EXPECT_TRUE(check::answerIsOptimal(problem({-10, -10}, {10, 10}), check::readAnswer(child.ctx, 2, 3), 1.0, 1e-9));
    if (warm)
      EXPECT_EQ(child.ctx->stats.numLPIters, 0);
    else
      EXPECT_GT(child.ctx->stats.numLPIters, 0);
  }
}

TEST(LpRangedBasis, ChangedCopiesReachTheirOwnOptimum) {
  Parent parent;
  ASSERT_EQ(UM_solve(parent.ctx), 0);
  struct Case {
    std::string name;
    int var;
    double lo, up;
    double optimum;
  };
  // Optima by hand: x1 >= 0 moves the point along the first row's lower
  // side to (1, 0), objective 2, the second row between; x0 <= 0 along it
  // to (0, 1), 4; x0 >= 3 along the second row's upper side to (3, 1), 10,
  // where the first row has crossed its range to its upper side.
  const std::vector<Case> cases = {
      {"x1 raised to 0", 1, 0.0, 10.0, 2.0},
      {"x0 lowered to 0", 0, -10.0, 0.0, 4.0},
      {"x0 raised to 3", 0, 3.0, 10.0, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool warm : {false, true}) {
      SCOPED_TRACE(warm ? "warm" : "cold");
      Child child;
      copyOf(parent.ctx, child, warm);
      UM_set_var_lobnd(child.ctx, c.var, c.lo);
      UM_set_var_upbnd(child.ctx, c.var, c.up);
      ASSERT_EQ(UM_solve(child.ctx), 0);
      std::vector<double> lo = {-10, -10}, up = {10, 10};
      lo[static_cast<size_t>(c.var)] = c.lo;
      up[static_cast<size_t>(c.var)] = c.up;
      EXPECT_TRUE(check::answerIsOptimal(problem(lo, up), check::readAnswer(child.ctx, 2, 3), c.optimum, 1e-8));
    }
  }
}
