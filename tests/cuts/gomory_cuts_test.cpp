// Gomory mixed-integer cuts from the simplex tableau of a node LP: cuts are
// checked against every feasible integer point of the fixture, and the
// screening that moves prepared cuts into a pool.
#include "cuts/gomory_cuts.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "cuts/cut_separation.h"
#include "cuts/cut_test_context.h"
#include "cuts/cut_validity.h"
#include "cuts/separators.h"
#include "activeset/lp_context.h"
#include "support/tolerance.h"

namespace {

const double kInf = 1e30;

// An LP in the layout of the active-set LP: columns x, rows L <= a.x with
// finite lower sides, solved to optimality with its factorisation kept.
struct NodeLp {
  ulmClp_Simplex* lp = nullptr;
  NodeLp(int numCols, const std::vector<std::vector<double>>& rows, const std::vector<double>& rowLo,
         const std::vector<double>& obj, const std::vector<double>& colLo, const std::vector<double>& colUp,
         std::vector<double> rowUp = {}) {
    const int m = static_cast<int>(rows.size());
    std::vector<int> start(1, 0), index;
    std::vector<double> value;
    for (int j = 0; j < numCols; ++j) {
      for (int r = 0; r < m; ++r) {
        if (rows[r][j] == 0.0) continue;
        index.push_back(r);
        value.push_back(rows[r][j]);
      }
      start.push_back(static_cast<int>(index.size()));
    }
    if (rowUp.empty()) rowUp.assign(static_cast<size_t>(m), kInf);
    lp = ulmClp_newModel();
    ulmClp_setLogLevel(lp, 0);
    EXPECT_EQ(ulmClp_loadProblem(lp, numCols, m, start.data(), index.data(), value.data(), colLo.data(),
                                 colUp.data(), obj.data(), rowLo.data(), rowUp.data()),
              0);
    ulmClp_setStartFinishOption(lp, 1);
    EXPECT_EQ(ulmClp_dual(lp, 0), 0);
    EXPECT_EQ(ulmClp_status(lp), 0);
  }
  ~NodeLp() { ulmClp_deleteModel(lp); }
  NodeLp(const NodeLp&) = delete;
  NodeLp& operator=(const NodeLp&) = delete;
};

// max y s.t. 3x + 2y <= 6, -3x + 2y <= 0, x, y >= 0 integer: LP optimum
// (1, 1.5), integer optimum 1 at (1, 1); every feasible point has x <= 2.
cutcheck::IntegerFixture triangle() {
  cutcheck::IntegerFixture fx;
  fx.lo = {0, 0};
  fx.up = {2, 3};
  fx.rows = {{{3, 2}, -HUGE_VAL, 6}, {{-3, 2}, -HUGE_VAL, 0}};
  return fx;
}

}  // namespace

TEST(GomoryCuts, TriangleCutsOffTheLpOptimumAndKeepEveryIntegerPoint) {
  CutTestContext t({1, 1}, {0, 0}, {kInf, kInf});
  t.ctx->pclass.isLP = 1;
  NodeLp node(2, {{-3, -2}, {3, -2}}, {-6, 0}, {0, -1}, {0, 0}, {kInf, kInf});
  const double* x = ulmClp_getColSolution(node.lp);
  ASSERT_PRED_FORMAT4(isNear, x[0], 1.0, 1e-9, 0.0);
  ASSERT_PRED_FORMAT4(isNear, x[1], 1.5, 1e-9, 0.0);

  ASSERT_EQ(simplexPostprocessLp_GGMI(t.ctx, node.lp, 0), 0);
  ASSERT_GE(t.ctx->gomoryCutCount, 1);
  const std::vector<double> lpOptimum = {1.0, 1.5};
  EXPECT_TRUE(cutcheck::cutsAreValid(triangle(), preparedGomoryCuts(t.ctx), &lpOptimum));
}

TEST(GomoryCuts, EqualityRowsEnterWithoutSlack) {
  // The same triangle with a slack column s: 3x + 2y + s = 6 as an equality
  // row first, then -3x + 2y <= 0.
  CutTestContext t({1, 1, 0}, {0, 0, 0}, {kInf, kInf, kInf});
  t.ctx->pclass.isLP = 1;
  NodeLp node(3, {{3, 2, 1}, {3, -2, 0}}, {6, 0}, {0, -1, 0}, {0, 0, 0}, {kInf, kInf, kInf}, {6, kInf});
  ASSERT_EQ(simplexPostprocessLp_GGMI(t.ctx, node.lp, 1), 0);
  ASSERT_GE(t.ctx->gomoryCutCount, 1);
  // Project onto (x, y): s = 6 - 3x - 2y at every point of the fixture.
  std::vector<cutcheck::Cut> projected;
  for (const cutcheck::Cut& c : preparedGomoryCuts(t.ctx))
    projected.push_back({{c.a[0] - 3 * c.a[2], c.a[1] - 2 * c.a[2]}, c.rhs - 6 * c.a[2]});
  const std::vector<double> lpOptimum = {1.0, 1.5};
  EXPECT_TRUE(cutcheck::cutsAreValid(triangle(), projected, &lpOptimum));
}

TEST(GomoryCuts, CandidatesAndRefusals) {
  // max y s.t. y <= b: y is basic at b.
  struct Case {
    const char* name;
    double b;
    bool scaled, freeColumn, lp;
    int rc, cuts;
  } cases[] = {
      {"2.995 lies 0.005 from 3: no candidate", 2.995, false, false, true, -1, 0},
      {"2.98 is a candidate", 2.98, false, false, true, 0, 1},
      {"scaled variables prepare nothing", 2.5, true, false, true, -1, 0},
      {"a free column outside the row leaves the cut", 2.5, false, true, true, 0, 1},
      {"not an LP", 2.5, false, false, false, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutTestContext t({1, 0}, {0, -kInf}, {10, kInf});
    t.ctx->pclass.isLP = c.lp ? 1 : 0;
    const double wLo = c.freeColumn ? -kInf : 0.0;
    NodeLp node(2, {{-1, 0}}, {-c.b}, {-1, 0}, {0, wLo}, {10, kInf});
    if (c.scaled) ulm_malloc_double(t.ctx, &t.ctx->pre_xScaleFactors, 2);
    EXPECT_EQ(simplexPostprocessLp_GGMI(t.ctx, node.lp, 0), c.rc);
    EXPECT_EQ(t.ctx->gomoryCutCount, c.cuts);
    if (c.cuts == 1) {
      cutcheck::IntegerFixture fx;
      fx.lo = {0, 0};
      fx.up = {10, 0};
      fx.rows = {{{1, 0}, -HUGE_VAL, c.b}};
      const std::vector<double> lpOptimum = {c.b, 0.0};
      EXPECT_TRUE(cutcheck::cutsAreValid(fx, preparedGomoryCuts(t.ctx), &lpOptimum));
    }
  }
}

TEST(GomoryCuts, AFreeBasicColumnLeavesTheCutsOfTheOtherRows) {
  // max y s.t. y + w <= 2.5, y - w <= 2.5, y integer in [0, 10], w free:
  // both columns basic at (2.5, 0); y's tableau row holds no w.
  CutTestContext t({1, 0}, {0, -kInf}, {10, kInf});
  t.ctx->pclass.isLP = 1;
  NodeLp node(2, {{-1, -1}, {-1, 1}}, {-2.5, -2.5}, {-1, 0}, {0, -kInf}, {10, kInf});
  const double* x = ulmClp_getColSolution(node.lp);
  ASSERT_PRED_FORMAT4(isNear, x[0], 2.5, 1e-9, 0.0);
  ASSERT_EQ(simplexPostprocessLp_GGMI(t.ctx, node.lp, 0), 0);
  ASSERT_GE(t.ctx->gomoryCutCount, 1);
  cutcheck::IntegerFixture fx;
  fx.lo = {0, -4};
  fx.up = {10, 4};
  fx.rows = {{{1, 1}, -HUGE_VAL, 2.5}, {{1, -1}, -HUGE_VAL, 2.5}};
  const std::vector<double> lpOptimum = {2.5, 0.0};
  EXPECT_TRUE(cutcheck::cutsAreValid(fx, preparedGomoryCuts(t.ctx), &lpOptimum));
}

TEST(GomoryCuts, TinyCoefficientsMoveIntoTheRhsOrRejectTheCut) {
  CutTestContext t({1, 1}, {0, 0}, {5, 5});
  t.ctx->bndrange = 1e20;
  const double lo[2] = {2.0, -1e30}, up[2] = {5.0, 1e30};
  double d[2] = {1e-10, 1.0}, rhs = 3.0;
  EXPECT_EQ(sparsify_GGMI(t.ctx, 2, d, &rhs, lo, up), 0);
  EXPECT_EQ(d[0], 0.0);
  EXPECT_PRED_FORMAT4(isNear, rhs, 3.0 - 2e-10, 1e-15, 0.0);
  double e[2] = {1.0, -1e-10};  // tiny on a variable without a finite upper bound
  EXPECT_EQ(sparsify_GGMI(t.ctx, 2, e, &rhs, lo, up), 1);
}

TEST(GomoryCuts, ScreeningOfPreparedCuts) {
  struct Case {
    const char* name;
    int n;
    std::vector<double> a;
    double rhs;
    double xValue;  // every variable's value
    int safe;
  } cases[] = {
      // rhs 2, tolerance 0.25: a violation of max(1, 2) * 0.25 = 0.5 is not enough.
      {"violated by exactly the tolerance", 2, {1, 0}, 2.0, 2.5, 0},
      {"violated by more", 2, {1, 0}, 2.0, 2.75, 1},
      {"dynamism 1e6", 2, {1e6, 1}, 0.0, 1.0, 0},
      {"3 nonzeros of 10", 10, {1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, 0.0, 1.0, 1},
      {"4 nonzeros of 10", 10, {1, 1, 1, 1, 0, 0, 0, 0, 0, 0}, 0.0, 1.0, 0},
      {"4 nonzeros of 9: no density test", 9, {1, 1, 1, 1, 0, 0, 0, 0, 0}, 0.0, 1.0, 1},
      {"leading zero coefficient", 3, {0, 2, 3}, 0.0, 1.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> x(static_cast<size_t>(c.n), c.xValue);
    int nz = -1;
    EXPECT_EQ(isCutSafe(c.n, c.a.data(), x.data(), &nz, 3, c.rhs, 0.25), c.safe);
  }
}

TEST(GomoryCuts, CallbackMovesSafeCutsIntoThePool) {
  CutTestContext main({1, 1}, {0, 0}, {3, 3});
  CutTestContext node({1, 1}, {0, 0}, {3, 3});
  node.setPoint({1, 1.5});
  node.ctx->feastolabs = 1e-3;
  // Cut 0: y <= 1 (violated by 0.5); cut 1: x <= 1 (not violated).
  node.ctx->gomoryCutCount = 2;
  ulm_malloc_double(node.ctx, &node.ctx->gomoryCutRhs, 2);
  ulm_malloc_double(node.ctx, &node.ctx->gomoryCutCoefs, 4);
  node.ctx->gomoryCutRhs[0] = 1.0;
  node.ctx->gomoryCutCoefs[1] = 1.0;
  node.ctx->gomoryCutRhs[1] = 1.0;
  node.ctx->gomoryCutCoefs[2] = 1.0;
  node.ctx->run.gomoryCutsTaken = 0;
  PoolHolder p(poolInit(main.ctx, nullptr, ULM_POOL_GENERATED, 1024));
  UM_cuts_callback_GGMI(main.ctx, node.ctx, p.pool);
  ASSERT_EQ(poolGetNumCuts(p.pool), 1);
  EXPECT_EQ(poolGetCutFamily(p.pool, 0), ULM_CUT_GOMORY);
  EXPECT_EQ(poolGetCutScope(p.pool, 0), ULM_CUT_GLOBAL);
  EXPECT_EQ(poolGetCutLb(p.pool, 0), -DBL_MAX);
  EXPECT_EQ(poolGetCutUb(p.pool, 0), 1.0);
  EXPECT_EQ(poolGetNnz(p.pool), 1);
  EXPECT_EQ(poolGetCutVars(p.pool)[0], 1);
  EXPECT_EQ(main.ctx->cutSeparationData[ULM_SEP_GOMORY].calls, 1);
  EXPECT_EQ(main.ctx->cutSeparationData[ULM_SEP_GOMORY].treeCuts, 1);
  EXPECT_EQ(node.ctx->run.gomoryCutsTaken, 1);
}

TEST(GomoryCuts, ActiveSetLpDriverPreparesValidCuts) {
  // The triangle as the active-set LP of a node at x = 0: rows
  // 6 - 3x - 2y >= 0 and 3x - 2y >= 0, objective min -y.
  LpModelSpec s;
  s.n = 2;
  s.lo = {0.0, 0.0};
  s.up = {1e20, 1e20};
  s.kinds = {1, 1};
  s.A = {{-3.0, -2.0}, {3.0, -2.0}};
  s.c = {6.0, 0.0};
  s.linear = {1, 1};
  s.x = {0.0, 0.0};
  s.g = {0.0, -1.0};
  s.isLP = true;
  LpContext f(s);
  f.ctx->n = 2;
  ulm_malloc_int(f.ctx, &f.ctx->xTypesOrig, 2);
  f.ctx->xTypesOrig[0] = f.ctx->xTypesOrig[1] = 1;
  f.ctx->useGomoryCuts = 1;
  f.ctx->isLpRelaxationChild = 1;
  // The driver keeps the engine's factorisation for the tableau reads only
  // on its warm path, which it takes for a loaded LP when crossover is on.
  f.ctx->bar_maxcrossit = 1;
  ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, 0); }), 0);
  ASSERT_EQ(f.solve(LP_UPDATE_LOAD), 0);
  ASSERT_EQ(f.as->lpStatus, 0);
  ASSERT_EQ(f.as->lpNumCols, 2);
  ASSERT_PRED_FORMAT4(isNear, f.as->lpSol[1], 1.5, 1e-9, 0.0);
  ASSERT_EQ(f.ctx->run.gomoryCutsTaken, 0);
  ASSERT_GE(f.ctx->gomoryCutCount, 1);
  const std::vector<double> lpOptimum = {1.0, 1.5};
  EXPECT_TRUE(cutcheck::cutsAreValid(triangle(), preparedGomoryCuts(f.ctx), &lpOptimum));
}
