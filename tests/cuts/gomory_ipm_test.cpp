// Gomory cuts after an interior-point node solve, from the basis of the
// constraints active at the solution; every cut is checked against the
// feasible integer points of the fixture.
#include "cuts/gomory_ipm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "cuts/cut_test_context.h"
#include "cuts/cut_validity.h"
#include "support/model_fixture.h"

namespace {

// max x + 2y s.t. x^2 + y^2 <= 5.5 (and x - y = 0 when square), x, y in
// [0, 3] integer, as a node context solved by the interior point.
struct CircleNode {
  ModelFixture m{2, 0};
  explicit CircleNode(bool withDiagonal, bool withTangent = false) {
    const int idx[2] = {0, 1};
    const double lo[2] = {0, 0}, up[2] = {3, 3}, obj[2] = {1, 2};
    EXPECT_EQ(UM_set_var_lobnds(m.ctx, 2, idx, lo), 0);
    EXPECT_EQ(UM_set_var_upbnds(m.ctx, 2, idx, up), 0);
    const int circle = m.addCon(-1e20, 5.5);
    EXPECT_EQ(UM_add_con_quadratic_term(m.ctx, circle, 0, 0, 1.0), 0);
    EXPECT_EQ(UM_add_con_quadratic_term(m.ctx, circle, 1, 1, 1.0), 0);
    if (withDiagonal) {
      const int diag = m.addCon(0.0, 0.0);
      const double coefs[2] = {1, -1};
      EXPECT_EQ(UM_add_con_linear_struct_one(m.ctx, 2, diag, idx, coefs), 0);
    }
    if (withTangent) {
      // x + y <= 2 sqrt(2.75), the tangent at the optimum: a third active row.
      const int tangent = m.addCon(-1e20, 2 * std::sqrt(2.75));
      const double coefs[2] = {1, 1};
      EXPECT_EQ(UM_add_con_linear_struct_one(m.ctx, 2, tangent, idx, coefs), 0);
    }
    EXPECT_EQ(UM_add_obj_linear_struct(m.ctx, 2, idx, obj), 0);
    EXPECT_EQ(UM_set_obj_goal(m.ctx, 1), 0);
    EXPECT_EQ(UM_set_int_param_by_name(m.ctx, "algorithm", 1), 0);
    EXPECT_EQ(UM_set_int_param_by_name(m.ctx, "outlev", 0), 0);
    ulm_malloc_int(m.ctx, &m.ctx->xTypesOrig, 2);
    m.ctx->xTypesOrig[0] = m.ctx->xTypesOrig[1] = 1;
    EXPECT_EQ(UM_solve(m.ctx), 0);  // loads the problem, as a node child arrives
    m.ctx->isMipNodeSubproblem = 1;
    m.ctx->useGomoryCuts = 1;
  }
};

cutcheck::IntegerFixture circleFixture(bool withDiagonal) {
  cutcheck::IntegerFixture fx;
  fx.lo = {0, 0};
  fx.up = {3, 3};
  fx.nonlinear = {[](const std::vector<double>& x) { return x[0] * x[0] + x[1] * x[1] - 5.5; }};
  if (withDiagonal) fx.rows = {{{1, -1}, 0, 0}};
  return fx;
}

}  // namespace

TEST(GomoryInteriorPoint, SquareBasisCutsOffTheRelaxationOptimum) {
  CircleNode node(true);
  UM_context* ctx = node.m.ctx;
  ASSERT_EQ(UM_solve(ctx), 0);
  const double r = std::sqrt(2.75);
  ASSERT_NEAR(ctx->x[0], r, 1e-6);
  ASSERT_NEAR(ctx->x[1], r, 1e-6);
  ASSERT_EQ(ctx->run.gomoryCutsTaken, 0);
  ASSERT_GE(ctx->gomoryCutCount, 1);
  const std::vector<double> optimum = {r, r};
  EXPECT_TRUE(cutcheck::cutsAreValid(circleFixture(true), preparedGomoryCuts(ctx), &optimum));
}

TEST(GomoryInteriorPoint, MoreActiveRowsThanBasicVariables) {
  // Circle, diagonal and tangent active at (r, r): three rows over two
  // basic variables; the least-squares row keeps a unit on its variable.
  CircleNode node(true, true);
  UM_context* ctx = node.m.ctx;
  ASSERT_EQ(UM_solve(ctx), 0);
  const double r = std::sqrt(2.75);
  ASSERT_NEAR(ctx->x[0], r, 1e-6);
  ASSERT_EQ(ctx->run.gomoryCutsTaken, 0);
  ASSERT_GE(ctx->gomoryCutCount, 1);
  const std::vector<double> optimum = {r, r};
  cutcheck::IntegerFixture fx = circleFixture(true);
  fx.rows.push_back({{1, 1}, -HUGE_VAL, 2 * r});
  EXPECT_TRUE(cutcheck::cutsAreValid(fx, preparedGomoryCuts(ctx), &optimum));
}

TEST(GomoryInteriorPoint, FewerActiveRowsThanBasicVariables) {
  // One active row (the circle) over two basic variables: the row of the
  // minimum-norm inverse, uncorrected, is a combination of the active rows,
  // so its cuts hold, though they need not cut off the point.
  CircleNode node(false);
  UM_context* ctx = node.m.ctx;
  ASSERT_EQ(UM_solve(ctx), 0);
  // Optimum sqrt(5.5) (1, 2) / sqrt(5).
  const double s = std::sqrt(5.5 / 5.0);
  ASSERT_NEAR(ctx->x[0], s, 1e-6);
  ASSERT_NEAR(ctx->x[1], 2 * s, 1e-6);
  ASSERT_EQ(ctx->run.gomoryCutsTaken, 0);
  ASSERT_GE(ctx->gomoryCutCount, 1);
  EXPECT_TRUE(cutcheck::cutsAreValid(circleFixture(false), preparedGomoryCuts(ctx)));
}

TEST(GomoryInteriorPoint, RefusalsAndNothingToCut) {
  CircleNode node(true);
  UM_context* ctx = node.m.ctx;
  ctx->useGomoryCuts = 0;
  ASSERT_EQ(UM_solve(ctx), 0);
  ctx->run.numCones = 1;
  EXPECT_EQ(barrierPostprocess_GGMI(ctx), -2);
  ctx->run.numCones = 0;
  ctx->x[0] = ctx->x[1] = 1.0;  // integral: no candidate
  EXPECT_EQ(barrierPostprocess_GGMI(ctx), -1);
}
