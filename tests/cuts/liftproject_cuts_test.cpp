// Lift-and-project cuts of a convex node problem: the cut-generating LP of
// each fractional candidate, checked against every feasible integer point.
#include "cuts/liftproject_cuts.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "cuts/cut_pool.h"
#include "cuts/cut_separation.h"
#include "cuts/cut_test_context.h"
#include "cuts/cut_validity.h"
#include "cuts/separators.h"
#include "support/model_fixture.h"

namespace {

// Tests lift-and-project cuts by two routes on one small circle problem. Directly,
// process_LiftProject gets a hand-built LiftProjectData and appends its cuts to a flat array.
// Through the solver, CircleNode solves the same problem as a node, which leaves cuts in its
// context for UM_cuts_callback_LiftProjectF to move into a pool. In both cases cutsOf unpacks the
// numbers and cutcheck compares them with an independent statement of the problem. Smaller tests
// cover a linear node, a node with cones, the disjunction value and the time limit. The constant
// marks an open side.
constexpr double B = 1e20;

// max x + y s.t. x^2 + y^2 <= 5.5, x, y in {0, ..., 3}: relaxation optimum
// x = y = sqrt(2.75) = 1.6583, integer optimum 3 at (1, 2) and (2, 1).
LiftProjectData circleNode(int* evaluations, int* nonFinite = nullptr) {
  LiftProjectData dt;
  dt.N = 2;
  const double r = std::sqrt(2.75);
  dt.xStar = {r, r};
  dt.lo = {0, 0};
  dt.up = {3, 3};
  dt.types = {1, 1};
  dt.marks = {1, 1};
  dt.nlLo = {-B};
  dt.nlUp = {5.5};
  // The counters are captured as pointers by value because this function returns before the
  // callback runs. The integers they point to must outlive the returned data.
  dt.evalNonlinear = [evaluations, nonFinite](const double* x, double* g, double* grad) {
    ++*evaluations;
    // Non-finite points are counted rather than asserted here, so the test can check the total
    // after the engine has finished.
    if (nonFinite != nullptr && !(std::isfinite(x[0]) && std::isfinite(x[1]))) ++*nonFinite;
    g[0] = x[0] * x[0] + x[1] * x[1];
    grad[0] = 2 * x[0];
    grad[1] = 2 * x[1];
    return 0;
  };
  return dt;
}

// The same circle restated independently of the engine's input, as a function that is at most 0 on
// feasible points: (1, 2) gives -0.5, (2, 2) gives 2.5.
cutcheck::IntegerFixture circleFixture() {
  cutcheck::IntegerFixture fx;
  fx.lo = {0, 0};
  fx.up = {3, 3};
  fx.nonlinear = {[](const std::vector<double>& x) { return x[0] * x[0] + x[1] * x[1] - 5.5; }};
  return fx;
}

// Each cut takes N coefficients followed by its right side, so flat must hold whole records of N +
// 1 numbers. With N = 2 and six numbers, the cuts start at 0 and 3; an empty array gives no cuts.
std::vector<cutcheck::Cut> cutsOf(const std::vector<double>& flat, int N) {
  std::vector<cutcheck::Cut> cuts;
  for (size_t s = 0; s + N < flat.size() + 1; s += N + 1)
    cuts.push_back({std::vector<double>(flat.begin() + s, flat.begin() + s + N), flat[s + N]});
  return cuts;
}

}  // namespace

TEST(LiftProjectCuts, CircleCutsOffTheRelaxationOptimum) {
  CutTestContext t({1, 1}, {0, 0}, {3, 3});
  int evaluations = 0, nonFinite = 0;
  const LiftProjectData dt = circleNode(&evaluations, &nonFinite);
  std::vector<unsigned char> saved;
  std::vector<double> flat;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Both candidates have floor 1, so each disjunction is x_i <= 1 or x_i >= 2. The two calls
    // share saved and append to the same flat array.
    ASSERT_EQ(process_LiftProject(t.ctx, dt, i, std::floor(dt.xStar[i]), &saved, &flat), 0);
  }
  EXPECT_GT(evaluations, 0);  // the nonlinear row entered through linearisations
  EXPECT_EQ(nonFinite, 0);    // no disjunctive point of a side without weight
  const auto cuts = cutsOf(flat, 2);
  // One cut per candidate, kept in a single array by the two calls.
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_TRUE(cutcheck::cutsAreValid(circleFixture(), cuts, &dt.xStar));
}

namespace {

// The circle problem as a node context: continuous relaxation, types as
// given integer, solved by the interior-point direct algorithm.
struct CircleNode {
  ModelFixture m{2, 1};
  // The checks are EXPECT because a fatal ASSERT cannot be used in a constructor, which returns no
  // value.
  CircleNode() {
    const int idx[2] = {0, 1};
    const double lo[2] = {0, 0}, up[2] = {3, 3}, ones[2] = {1, 1};
    EXPECT_EQ(UM_set_var_lobnds(m.ctx, 2, idx, lo), 0);
    EXPECT_EQ(UM_set_var_upbnds(m.ctx, 2, idx, up), 0);
    const int con[1] = {0};
    const double cu[1] = {5.5};
    EXPECT_EQ(UM_set_con_upbnds(m.ctx, 1, con, cu), 0);
    EXPECT_EQ(UM_add_con_quadratic_term(m.ctx, 0, 0, 0, 1.0), 0);
    EXPECT_EQ(UM_add_con_quadratic_term(m.ctx, 0, 1, 1, 1.0), 0);
    EXPECT_EQ(UM_add_obj_linear_struct(m.ctx, 2, idx, ones), 0);
    EXPECT_EQ(UM_set_obj_goal(m.ctx, 1), 0);
    EXPECT_EQ(UM_set_int_param_by_name(m.ctx, "algorithm", 1), 0);
    EXPECT_EQ(UM_set_int_param_by_name(m.ctx, "outlev", 0), 0);
    // The model is built without integer types, so it solves as a relaxation; the integrality
    // needed for the cuts is recorded separately here.
    ulm_malloc_int(m.ctx, &m.ctx->xTypesOrig, 2);
    m.ctx->xTypesOrig[0] = m.ctx->xTypesOrig[1] = 1;
    // A node child arrives with its problem loaded: the first solve loads
    // it, the node solve follows.
    EXPECT_EQ(UM_solve(m.ctx), 0);
    // Set after the loading solve, so the solve made by the test is the first to run with the node
    // and cut flags on.
    m.ctx->isMipNodeSubproblem = 1;
    m.ctx->useLiftProjectCuts = 1;
  }
};

}  // namespace

TEST(LiftProjectCuts, NodeSolvedByTheInteriorPointPreparesValidCuts) {
  CircleNode node;
  ASSERT_EQ(UM_solve(node.m.ctx), 0);
  const double r = std::sqrt(2.75);
  double x[2] = {0, 0};
  const int idx[2] = {0, 1};
  ASSERT_EQ(UM_get_var_primal_values(node.m.ctx, 2, idx, x), 0);
  // The interior-point method stops near the optimum, not exactly on it, hence the tolerance.
  ASSERT_NEAR(x[0], r, 1e-5);
  ASSERT_NEAR(x[1], r, 1e-5);
  UM_context* ctx = node.m.ctx;
  ASSERT_EQ(ctx->run.liftProjectCutsTaken, 0);
  ASSERT_GE(ctx->liftProjectCutCount, 1);
  std::vector<double> flat;
  for (int k = 0; k < ctx->liftProjectCutCount; ++k) {
    // The context keeps coefficients row by row, two per cut, and right sides in their own array.
    // They are interleaved here into the layout cutsOf expects.
    flat.insert(flat.end(), ctx->liftProjectCutCoefs + 2 * k, ctx->liftProjectCutCoefs + 2 * k + 2);
    flat.push_back(ctx->liftProjectCutRhs[k]);
  }
  const std::vector<double> relaxationOptimum = {r, r};
  EXPECT_TRUE(cutcheck::cutsAreValid(circleFixture(), cutsOf(flat, 2), &relaxationOptimum));

  // The callback moves them into a pool as global lift-and-project cuts.
  CutTestContext main({1, 1}, {0, 0}, {3, 3});
  MinlpCutPoolType* pool = poolInit(main.ctx, nullptr, ULM_POOL_GENERATED, 1024);
  // The first context receives the statistics and the second supplies the cuts; the taken flag, 0
  // before this call, is then set on the supplier.
  UM_cuts_callback_LiftProjectF(main.ctx, ctx, pool);
  EXPECT_EQ(poolGetNumCuts(pool), ctx->liftProjectCutCount);
  for (int i = 0; i < poolGetNumCuts(pool); ++i) {
    EXPECT_EQ(poolGetCutFamily(pool, i), ULM_CUT_LIFTPROJECT);
    EXPECT_EQ(poolGetCutScope(pool, i), ULM_CUT_GLOBAL);
    EXPECT_EQ(poolGetCutLb(pool, i), -DBL_MAX);
  }
  EXPECT_EQ(main.ctx->cutSeparationData[ULM_SEP_LIFTPROJECT].calls, 1);
  EXPECT_EQ(main.ctx->cutSeparationData[ULM_SEP_LIFTPROJECT].treeCuts, poolGetNumCuts(pool));
  EXPECT_EQ(ctx->run.liftProjectCutsTaken, 1);
  poolFree(pool);
  ulm_free_any(&pool);
}

TEST(LiftProjectCuts, DisjunctionValues) {
  // A binary at 0.5 is split at 0, giving x = 0 or x = 1; an integer at 3.4 is split at 3, giving
  // x <= 3 or x >= 4.
  EXPECT_EQ(liftProjectDisjunctionValue(2, 0.5), 0.0);
  EXPECT_EQ(liftProjectDisjunctionValue(1, 3.4), 3.0);
}

TEST(LiftProjectCuts, LinearNodeStopsAfterTheFirstRound) {
  // The triangle 3x + 2y <= 6, -3x + 2y <= 0 with x* = (1, 1.5), y the
  // candidate: no nonlinear row, so nothing is ever evaluated.
  CutTestContext t({1, 1}, {0, 0}, {3, 3});
  LiftProjectData dt;
  dt.N = 2;
  // Both rows are tight at this point: 3 + 3 = 6 and -3 + 3 = 0. Adding them gives 4y <= 6, so y
  // <= 1.5 and the side y >= 2 of the disjunction is empty.
  dt.xStar = {1.0, 1.5};
  dt.lo = {0, 0};
  dt.up = {3, 3};
  dt.types = {1, 1};
  dt.marks = {2, 1};
  dt.linear = {{{3, 2}, -B, 6}, {{-3, 2}, -B, 0}};
  int evaluations = 0;
  dt.evalNonlinear = [&evaluations](const double*, double*, double*) {
    ++evaluations;
    return 0;
  };
  std::vector<unsigned char> saved;
  std::vector<double> flat;
  ASSERT_EQ(process_LiftProject(t.ctx, dt, 1, 1.0, &saved, &flat), 0);
  EXPECT_EQ(evaluations, 0);
  cutcheck::IntegerFixture fx;
  fx.lo = {0, 0};
  fx.up = {3, 3};
  fx.rows = {{{3, 2}, -HUGE_VAL, 6}, {{-3, 2}, -HUGE_VAL, 0}};
  EXPECT_TRUE(cutcheck::cutsAreValid(fx, cutsOf(flat, 2), &dt.xStar));
}

TEST(LiftProjectCuts, ConeNodeIsNotAvailable) {
  CircleNode node;
  // The cone count is forced on a node that otherwise yields cuts, so the return code of -3 comes
  // from this one change.
  node.m.ctx->run.numCones = 1;
  EXPECT_EQ(postprocess_LiftProjectF(node.m.ctx), -3);
}

TEST(LiftProjectCuts, EngineTimeLimitHasAFloor) {
  CutTestContext t({1}, {0}, {1});
  t.ctx->maxtimecpu = 0.0;
  EXPECT_EQ(liftProjectTimeLimit(t.ctx), 0.01);
  // The CPU limit is raised out of the way so that the tiny real-time limit alone has to trigger
  // the floor.
  t.ctx->maxtimecpu = 1e8;
  t.ctx->maxtime_real = 1e-6;
  EXPECT_EQ(liftProjectTimeLimit(t.ctx), 0.01);
  t.ctx->maxtime_real = 1e8;
  EXPECT_GT(liftProjectTimeLimit(t.ctx), 1e7);
}
