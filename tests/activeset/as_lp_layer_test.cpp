// The LP subproblem layout: elastic columns by penalty mode, bounds of the
// trust box and of an LP problem, and the column-ordered matrix.
#include "activeset/as_lp_layer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "activeset/lp_context.h"

namespace {

// n = 3; rows: 2 equalities (the first linear), 3 inequalities (the first
// linear), every row touching x0 and one more variable.
LpModelSpec mixedRows() {
  LpModelSpec s;
  s.n = 3;
  s.lo = {-1e20, -1e20, -1e20};
  s.up = {1e20, 1e20, 1e20};
  s.kinds = {0, 0, 0};
  s.numEq = 2;
  s.A = {{1, 2, 0}, {3, 0, 4}, {5, 6, 0}, {7, 0, 8}, {9, 10, 0}};
  // Each c is a row's value at x, so the row c + A d >= 0 enters the LP as A d >= -c.
  s.c = {0.5, -1.0, 2.0, -3.0, 0.0};
  // Mode 2 gives no elastic column to a row marked 1, which leaves equality row 1 and inequality
  // rows 3 and 4.
  s.linear = {1, 0, 1, 0, 0};
  s.x = {0, 0, 0};
  s.g = {1, -2, 3};
  return s;
}

// Entries (row, value) of LP column j.
std::vector<std::pair<int, double>> column(const ActiveSetState* as, int j) {
  std::vector<std::pair<int, double>> out;
  // The starts are half-open offsets, so column j also needs entry j + 1, and an empty column
  // yields an empty vector.
  for (nnzint k = as->lpColStart[j]; k < as->lpColStart[j + 1]; ++k) out.push_back({as->lpMatRow[k], as->lpMatVal[k]});
  return out;
}

TEST(LpLayer, ElasticColumnsFollowThePenaltyMode) {
  using Col = std::vector<std::pair<int, double>>;
  struct Case {
    const char* name;
    int mode;
    int cols;
    // Elastic columns are nonnegative, so an equality row needs both a -1 and a +1 column to give
    // way in either direction, an inequality row only +1. The order is the equality rows' -1
    // columns, their +1 columns, then the inequality rows.
    std::vector<Col> elastic;  // entries of columns n, n+1, ...
  };
  const std::vector<Case> cases{
      {"mode 0", 0, 3, {}},
      {"mode 1",
       1,
       3 + 2 * 2 + 3,
       {{{0, -1.0}}, {{1, -1.0}}, {{0, 1.0}}, {{1, 1.0}}, {{2, 1.0}}, {{3, 1.0}}, {{4, 1.0}}}},
      {"mode 2", 2, 3 + 2 * 1 + 2, {{{1, -1.0}}, {{1, 1.0}}, {{3, 1.0}}, {{4, 1.0}}}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    LpContext f(mixedRows());
    lpPenaltyParam(f.ctx) = 7.0;
    ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, tc.mode); }), 0);
    const ActiveSetState* as = f.as;
    EXPECT_EQ(as->lpNumCols, tc.cols);
    const int E = as->lpNumElasticEq;
    const int I = as->lpNumElasticIneq;
    EXPECT_EQ(as->lpNumCols, 3 + 2 * E + I);
    // Each elastic column holds one entry, so the 10 Jacobian entries grow to 10 + 4 + 3 = 17 in
    // mode 1 and 10 + 2 + 2 = 14 in mode 2.
    EXPECT_EQ(as->lpNnz, as->asJacNnz + 2 * E + I);
    EXPECT_EQ(as->lpColStart[as->lpNumCols], as->lpNnz);
    // The Jacobian in column order.
    EXPECT_EQ(column(as, 0), (Col{{0, 1}, {1, 3}, {2, 5}, {3, 7}, {4, 9}}));
    EXPECT_EQ(column(as, 2), (Col{{1, 4}, {3, 8}}));
    for (size_t e = 0; e < tc.elastic.size(); ++e) {
      SCOPED_TRACE(e);
      EXPECT_EQ(column(as, 3 + static_cast<int>(e)), tc.elastic[e]);
      EXPECT_EQ(as->lpObj[3 + e], 7.0);
      EXPECT_EQ(as->lpColLo[3 + e], 0.0);
      EXPECT_EQ(as->lpColUp[3 + e], DBL_MAX);
    }
    EXPECT_EQ((std::vector<double>(as->lpObj, as->lpObj + 3)), (std::vector<double>{1, -2, 3}));
    // Row bounds: -c, equalities closed, inequalities open above.
    const std::vector<double> lo{-0.5, 1.0, -2.0, 3.0, 0.0};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(as->lpRowLo[i], lo[i]);
      EXPECT_EQ(as->lpRowUp[i], i < 2 ? lo[i] : DBL_MAX);
    }
  }
}

TEST(LpLayer, LinearRangedConstraintKeepsAnEmptyElasticColumnInMode2) {
  LpContext f(mixedRows());
  f.ctx->pclass.pre_numRangedCons = 1;  // counted as if row 2 came from a ranged linear constraint
  ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, 2); }), 0);
  // The ranged count raises the inequality elastics from two to three: columns 0 to 2 are the
  // step, 3 and 4 relax row 1, 5 and 6 relax rows 3 and 4, and 7 has no row.
  EXPECT_EQ(f.as->lpNumCols, 3 + 2 + 3);
  EXPECT_TRUE(column(f.as, 7).empty());
  EXPECT_EQ(f.as->lpColUp[7], DBL_MAX);
}

TEST(LpLayer, LpProblemKeepsAbsoluteBoundsAndRowLowerBounds) {
  LpModelSpec s = smallLp(true);
  s.x = {0.5, 0.25};
  s.c = {4.0 - 0.5 - 0.5, 6.0 - 1.5 - 0.25};
  LpContext f(s);
  ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, 0); }), 0);
  EXPECT_EQ(f.as->lpColLo[0], 0.0);
  EXPECT_EQ(f.as->lpColLo[1], 0.0);
  EXPECT_EQ(f.as->lpColUp[0], DBL_MAX);
  // The LP is in x itself, not in a step, so A x is added to -c: -3 - 1 = -4 here and -4.25 - 1.75
  // = -6 below, whatever the current x.
  EXPECT_DOUBLE_EQ(f.as->lpRowLo[0], -4.0);
  EXPECT_DOUBLE_EQ(f.as->lpRowLo[1], -6.0);
}

TEST(LpLayer, TrustBoxBounds) {
  struct Case {
    const char* name;
    double lo, up;
    int32_t kind;
    double x, radius;
    int lpSolver;
    double wantLo, wantUp;
    double wantScale = 1.0;  // the factor the engine's copy is divided by
  };
  // A step bound is the tighter of bound - x and the radius: lower 0 at x = 1 gives -1 inside a
  // box of 2. If the upper value ends below the lower, it is raised to it: bounds 5 to 8 give
  // lower 5 and upper 2, hence 5 and 5. In the scaled cases the divided bound is 1e8, or 9.99e14
  // where the radius was cut.
  const std::vector<Case> cases{
      {"inside", -5, 5, 3, 1, 2, 1, -2, 2},
      {"bound inside the box", 0, 5, 3, 1, 2, 1, -1, 2},
      {"both bounds above the box: fixed", 5, 8, 3, 0, 2, 1, 5, 5},
      {"both bounds below the box: fixed at the box", -8, -5, 3, 0, 2, 1, -2, -2},
      // Wider than the engine takes: kept, and handed over divided.
      {"huge radius kept, scaled for the engine", -1e20, 1e20, 0, 3, 1e20, 1, -1e20, 1e20, 1e12},
      {"radius past the scaled reach cut", -DBL_MAX, DBL_MAX, 0, 0, 1e40, 1, -9.99e31, 9.99e31, 1e17},
      {"radius just past the engine's range", -1e20, 1e20, 0, 0, 2e15, 1, -2e15, 2e15, 2e7},
      {"external engine not cut", -1e20, 1e20, 0, 0, 1e20, 2, -1e20, 1e20},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    LpModelSpec s;
    s.n = 1;
    s.lo = {tc.lo};
    s.up = {tc.up};
    s.kinds = {tc.kind};
    s.x = {tc.x};
    s.g = {1.0};
    s.radius = tc.radius;
    LpContext f(s);
    f.ctx->act_lpsolver = tc.lpSolver;
    ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, 0); }), 0);
    EXPECT_DOUBLE_EQ(f.as->lpColLo[0], tc.wantLo);
    EXPECT_DOUBLE_EQ(f.as->lpColUp[0], tc.wantUp);
    EXPECT_DOUBLE_EQ(f.as->lpBoxScale, tc.wantScale);
  }
}

TEST(LpLayer, QpStepHasNoTrustBoxAndInfiniteBoundsStayInfinite) {
  LpModelSpec s;
  s.n = 2;
  s.lo = {1.0, -1e20};
  s.up = {1e20, 1e20};
  s.kinds = {1, 0};
  s.x = {3.0, 0.0};
  s.g = {1.0, 1.0};
  s.radius = 0.5;
  LpContext f(s);
  f.as->qpStepMode = 1;
  ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, 0); }), 0);
  // The lower bound 1 - 3 = -2 lies outside the radius 0.5, so a box still applied would show up
  // as -0.5.
  EXPECT_EQ(f.as->lpColLo[0], -2.0);
  EXPECT_EQ(f.as->lpColUp[0], DBL_MAX);
  EXPECT_EQ(f.as->lpColLo[1], -DBL_MAX);
  EXPECT_EQ(f.as->lpColUp[1], DBL_MAX);
}

TEST(LpLayer, NoConstraintsGivesOnlyStepColumns) {
  LpModelSpec s;
  s.n = 2;
  s.lo = {-1e20, -1e20};
  s.up = {1e20, 1e20};
  s.kinds = {0, 0};
  s.x = {0, 0};
  s.g = {1, 2};
  // With no rows there is nothing to relax, so the elastic modes must give the same layout as mode
  // 0.
  for (int mode = 0; mode <= 2; ++mode) {
    SCOPED_TRACE(mode);
    LpContext f(s);
    ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, mode); }), 0);
    EXPECT_EQ(f.as->lpNumCols, 2);
    EXPECT_EQ(f.as->lpNumRows, 0);
    EXPECT_EQ(f.as->lpNnz, 0);
  }
}

TEST(LpLayer, VertexModeOnlyResetsTheCounters) {
  LpContext f(mixedRows());
  ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, 1); }), 0);
  // 42 differs from the gradient entry 1 that a full set-up writes here, so its survival shows
  // that the second call left the LP data alone.
  f.as->lpObj[0] = 42.0;
  f.as->lpStepSolves = 3;
  f.as->vertexMode = 1;
  ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, 1); }), 0);
  EXPECT_EQ(f.as->lpObj[0], 42.0);
  EXPECT_EQ(f.as->lpStepSolves, 0);
}

}  // namespace
