// Gomory cuts after an interior-point node solve, from the basis of the
// constraints active at the solution; every cut is checked against the
// feasible integer points of the fixture.
#include "cuts/gomory_ipm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "cuts/cut_test_context.h"
#include "cuts/cut_validity.h"
#include "linalg/solver_kit.h"
#include "linalg/symindef_solver.h"
#include "support/model_fixture.h"

namespace {

// max x + 2y s.t. x^2 + y^2 <= 5.5 (and x - y = 0 when square), x, y in
// [0, 3] integer, as a node context solved by the interior point.
struct CircleNode {
  ModelFixture m{2, 0};
  explicit CircleNode(bool withDiagonal, bool withTangent = false, int linsolver = 0) {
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
    if (linsolver != 0) {
      EXPECT_EQ(UM_set_int_param_by_name(m.ctx, "linsolver", linsolver), 0);
    }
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
  // basic variables, the circle's linearisation parallel to the tangent.
  // With a kit that reports pivots one of the two is dropped as dependent;
  // otherwise the least-squares row keeps a unit on its variable.
  for (int linsolver : {0, static_cast<int>(SOLVER_KIT_MA57)}) {
    SCOPED_TRACE(linsolver);
    CircleNode node(true, true, linsolver);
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
}

TEST(GomoryInteriorPoint, SquareAndFewerRowsWithPivotKit) {
  const double r = std::sqrt(2.75);
  const std::vector<double> optimum = {r, r};
  for (bool withDiagonal : {true, false}) {
    SCOPED_TRACE(withDiagonal);
    CircleNode node(withDiagonal, false, SOLVER_KIT_MA57);
    UM_context* ctx = node.m.ctx;
    ASSERT_EQ(UM_solve(ctx), 0);
    ASSERT_GE(ctx->gomoryCutCount, 1);
    EXPECT_TRUE(cutcheck::cutsAreValid(circleFixture(withDiagonal), preparedGomoryCuts(ctx),
                                       withDiagonal ? &optimum : nullptr));
  }
}

namespace {

struct Entry {
  int i, j;
  double v;
};

SymIndefSolver* factorKkt(UM_context* ctx, int n, const std::vector<Entry>& entries, int backend) {
  SymIndefControl control;
  solverKitControl(ctx, SOLVER_KIT_MA57, &control);
  control.scaling = 0;
  control.pivotControl = SYMINDEF_PIVOTING_ON;
  control.backend = backend;
  SymIndefSolver* s = symindefConstruct(ctx, &control);
  std::vector<int32_t> rows, cols;
  std::vector<double> vals;
  for (const Entry& e : entries) {
    rows.push_back(e.i);
    cols.push_back(e.j);
    vals.push_back(e.v);
  }
  SymIndefPattern p{};
  p.n = n;
  p.nnz = static_cast<int64_t>(entries.size());
  p.rows = rows.data();
  p.cols = cols.data();
  EXPECT_GE(symindefAnalyse(ctx, s, &p), 0);
  EXPECT_GE(symindefFactorise(ctx, s, vals.data()), 0);
  return s;
}

}  // namespace

TEST(GomoryInteriorPoint, DependentRowsFromKktPivots) {
  struct Case {
    const char* name;
    int n;
    std::vector<Entry> entries;
    std::vector<int8_t> marks;
    int wanted;
    std::vector<int> chosen;
  };
  const std::vector<Case> cases = {
      // Row 2 has no entry but its zero diagonal: a null pivot, beyond the rank.
      {"beyond rank", 3, {{0, 0, 2}, {1, 1, 3}, {0, 1, 1}, {2, 2, 0}}, {1, 1, 1}, 1, {2}},
      // The rank case comes before any threshold, even after a smaller pivot.
      {"rank first", 3, {{0, 0, 1e-12}, {1, 1, 3}, {2, 2, 0}}, {1, 1, 1}, 1, {2}},
      // The threshold grows from 2^-52: the smaller pivot is taken first,
      // wherever it stands.
      {"threshold growth", 4, {{0, 0, 2}, {1, 1, 1e-9}, {2, 2, 1e-12}, {3, 3, 3}}, {1, 1, 1, 1}, 1, {2}},
      {"two wanted", 4, {{0, 0, 2}, {1, 1, 1e-9}, {2, 2, 1e-12}, {3, 3, 3}}, {1, 1, 1, 1}, 2, {2, 1}},
      // 1e-5 stays above the last threshold 1e-6.
      {"above 1e-6", 2, {{0, 0, 2}, {1, 1, 1e-5}}, {1, 1}, 1, {}},
      // Rows not marked as candidates are never chosen.
      {"not a candidate", 3, {{0, 0, 2}, {1, 1, 0}, {2, 2, 1e-10}}, {1, 0, 1}, 1, {2}},
      // A 2x2 block [1e-10 1; 1 0] reports its inverse's diagonal (0 and
      // -1e-10), not 1 over its own diagonal: the block stays.
      {"2x2 block", 3, {{0, 0, 1e-10}, {0, 1, 1}, {2, 2, 1e-9}}, {1, 1, 1}, 1, {2}},
  };
  ModelFixture m{1, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SymIndefSolver* kkt = factorKkt(m.ctx, c.n, c.entries, SYMINDEF_BACKEND_LDLT);
    std::vector<int8_t> marks = c.marks;
    std::vector<int> chosen(static_cast<size_t>(c.wanted), -1);
    const int count = determineDependentRows_GGMI(m.ctx, kkt, marks.data(), chosen.data(), c.wanted);
    ASSERT_EQ(count, static_cast<int>(c.chosen.size()));
    for (int k = 0; k < count; ++k) {
      EXPECT_EQ(chosen[k], c.chosen[k]);
      EXPECT_EQ(marks[c.chosen[k]], 2);
    }
    for (int i = 0; i < c.n; ++i) {
      if (std::find(c.chosen.begin(), c.chosen.end(), i) == c.chosen.end()) {
        EXPECT_EQ(marks[i], c.marks[i]);
      }
    }
    symindefDestruct(&kkt);
  }
  // Factors without pivot data choose nothing.
  SymIndefSolver* kkt = factorKkt(m.ctx, 2, {{0, 0, 2}, {1, 1, 0}}, SYMINDEF_BACKEND_MUMPS);
  std::vector<int8_t> marks = {1, 1};
  int chosen = -1;
  EXPECT_EQ(determineDependentRows_GGMI(m.ctx, kkt, marks.data(), &chosen, 1), -1);
  EXPECT_EQ(marks[1], 1);
  symindefDestruct(&kkt);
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

TEST(GomoryInteriorPoint, BasisSingularInRoundingGivesNoCut) {
  // A root's second round: its earlier cut (x1 + x3) / 3 <= -1/3, with the
  // rounding its coefficients came with, is active beside the equality
  // x1 + x3 = -1 it nearly repeats, so the basis is singular but for that
  // rounding and its inverse rows weigh some 1e15. Their cuts once read
  // x3 >= 2 on a binary x3. Every cut must hold at the integer points of
  // the active rows.
  CutTestContext t({1, 1, 1, 2, 1, 0, 0}, {-3, -2, -3, 0, 2, -1e20, -4}, {-2, -1, 1, 1, 3, 3, -2});
  const std::vector<IpmActiveRow> rows = {
      {{0, 0.33333333333333331, 0, 0.33333333333333282, 0, 0, 0}, 1.0, -0.33333333333333393},
      {{0, 0, 0, 1, 1, 0, 0}, 0.0, 3.0},
      {{0, 1, 0, 1, 0, 0, 0}, 0.0, -1.0},
      {{1, 0, 0, 0, 0, 0, 0}, -1.0, -3.0},
      {{0, 0, 0, 0, 0, 1, 0}, 1.0, 3.0},
      {{0, 0, 0, 0, 0, 0, 1}, -1.0, -4.0}};
  const std::vector<double> x = {-2.9999999999999996,
                                 -1.4999999999999993,
                                 -0.49999999999999944,
                                 0.49999999999999944,
                                 2.5000000000000004,
                                 2.9999999999999991,
                                 -4};
  std::vector<double> coefs, rhs;
  ASSERT_EQ(ipmGomoryFromActiveRows(t.ctx, x.data(), rows, 1, &coefs, &rhs), 0);
  cutcheck::IntegerFixture fx;
  fx.lo = {-3, -2, -3, 0, 2, 3, -4};
  fx.up = {-2, -1, 1, 1, 3, 3, -4};
  for (const IpmActiveRow& r : rows)
    fx.rows.push_back({r.a, r.sigma > 0.0 ? -HUGE_VAL : r.h - 1e-12, r.sigma < 0.0 ? HUGE_VAL : r.h + 1e-12});
  std::vector<cutcheck::Cut> cuts;
  for (size_t k = 0; k < rhs.size(); ++k)
    cuts.push_back({std::vector<double>(coefs.begin() + k * 7, coefs.begin() + (k + 1) * 7), rhs[k]});
  EXPECT_TRUE(cutcheck::cutsAreValid(fx, cuts));
}
