// The node task and the initial task driving whole searches by most-fractional
// branching through UM_solve.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mip/machine_global_data.h"
#include "mip/search_run.h"
#include "models/mip_fixtures.h"
#include "support/capture.h"
#include "ulmora.h"

namespace {


using SolveResult = mip_test::SearchRun;

// The options under which node processing runs without the pieces not built yet.
void main_road_options(UM_context* ctx, int threads, int restart, int select) {
  UM_set_int_param(ctx, 2001, 1);  // mip_method: tree search
  UM_set_int_param(ctx, 2002, 1);  // mip_branchrule: most fractional
  UM_set_int_param_by_name(ctx, "mip_cut_strategy", 0);
  UM_set_int_param_by_name(ctx, "mip_heuristic_strategy", 0);
  UM_set_int_param(ctx, 2017, 0);  // mip_rounding
  UM_set_int_param(ctx, 2048, threads);
  UM_set_int_param(ctx, 2050, restart);
  UM_set_int_param(ctx, 2003, select);
}

SolveResult solve(const models::MipFixture& f, int threads, int restart, int select,
                  const std::function<void(UM_context*)>& setup = nullptr) {
  return mip_test::run_search(f, [&](UM_context* ctx) {
    main_road_options(ctx, threads, restart, select);
    if (setup) setup(ctx);
  });
}

}  // namespace

TEST(NodeTask, FixturesReachTheirOptimum) {
  for (const models::MipFixture& f : models::mip_fixtures()) {
    for (int threads : {1, 4}) {
      for (int restart : {0, 1}) {
        for (int select : {1, 2}) {
          SCOPED_TRACE(std::string(f.name) + " threads " + std::to_string(threads) + " restart " +
                       std::to_string(restart) + " select " + std::to_string(select));
          const SolveResult run = solve(f, threads, restart, select);
          if (!f.solvable) {
            EXPECT_LE(run.rc, -200) << run.out;  // infeasible: -200, or -204 when presolve proves it
            EXPECT_GE(run.rc, -205) << run.out;
            EXPECT_FALSE(run.incumbent);
            continue;
          }
          ASSERT_EQ(run.rc, 0) << run.out;
          EXPECT_TRUE(mip_test::answer_is_optimal(f, run));
          EXPECT_NEAR(run.objective, f.optimum, 1e-6 * std::max(1.0, std::fabs(f.optimum)));
          // The same solve again: the same tree and a bit-identical incumbent.
          const SolveResult again = solve(f, threads, restart, select);
          EXPECT_EQ(again.rc, run.rc);
          EXPECT_EQ(again.x, run.x);
          EXPECT_EQ(again.nodes, run.nodes);
          EXPECT_EQ(again.solves, run.solves);
        }
      }
    }
  }
}

// Four workers end the search when the gap closes while other workers' sub-
// solves still run: those must never count, whenever they stop.
TEST(NodeTask, FourThreadRunsRepeatTheirCounts) {
  for (const models::MipFixture& f : models::mip_fixtures()) {
    SCOPED_TRACE(f.name);
    const SolveResult first = solve(f, 4, 0, 1);
    if (f.solvable) {
      ASSERT_EQ(first.rc, 0) << first.out;
      EXPECT_GT(first.nodes, 0);
    }
    for (int repeat = 1; repeat < 6; ++repeat) {
      SCOPED_TRACE("repeat " + std::to_string(repeat));
      const SolveResult again = solve(f, 4, 0, 1);
      EXPECT_EQ(again.rc, first.rc);
      EXPECT_EQ(again.incumbent, first.incumbent);
      if (first.incumbent) {
        EXPECT_EQ(again.x, first.x);
      }
      EXPECT_EQ(again.nodes, first.nodes);
      EXPECT_EQ(again.solves, first.solves);
    }
  }
}

namespace {

// max x + y, x, y integer in [0, 3]; the lazy-constraint callback adds
// x + y <= 4 whenever the point violates it: optimum 4 (6 without it).
struct LazyModel {
  int calls = 0;
  int late = 0;             // calls that let a violating point pass first
  bool saw_user = false;    // the callback was handed the user's context
  UM_context* user = nullptr;
  std::vector<double> last;  // last point seen
};

int lazy_row(UM_context* child, const double* x, const double*, void* data) {
  auto* m = static_cast<LazyModel*>(data);
  ++m->calls;
  if (child == m->user) m->saw_user = true;
  const std::vector<double> point(x, x + 2);
  if (x[0] + x[1] <= 4.0 + 1e-9) return 0;
  if (m->late > 0 && point != m->last) {
    // Let the point pass the first time it is seen.
    m->last = point;
    --m->late;
    return 0;
  }
  mip_test::add_sum_at_most_four(child);
  return 0;
}

const models::MipFixture& lazy_fixture() {
  static const models::MipFixture f{"d: lazy constraint",
                                    [](UM_context* c) {
                                      int rc = models::mip_detail::add_vars(c, {0, 0}, {3, 3}, {1, 1});
                                      if (rc == 0) rc = UM_set_obj_goal(c, 1);
                                      if (rc == 0) rc = UM_add_obj_linear_term(c, 0, 1.0);
                                      if (rc == 0) rc = UM_add_obj_linear_term(c, 1, 1.0);
                                      return rc;
                                    },
                                    true, 4.0, {},
                                    models::mip_record({0, 0}, {3, 3}, {1, 1}, {{1, 1}}, {-models::kInf}, {4}, {1, 1},
                                                       true)};
  return f;
}

}  // namespace

TEST(NodeTask, LazyConstraintsCutOffTheUnconstrainedOptimum) {
  struct Case {
    const char* name;
    int threads;
    int late;
    bool start_point;
  };
  const std::vector<Case> cases = {
      {"one thread", 1, 0, false},
      {"four threads", 4, 0, false},
      {"row added on the second look", 1, 1, false},
      {"violating start point", 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LazyModel model;
    model.late = c.late;
    const SolveResult run = solve(lazy_fixture(), c.threads, 1, 2, [&](UM_context* ctx) {
      model.user = ctx;
      ASSERT_EQ(UM_set_mip_lazyconstraints_callback(ctx, lazy_row, &model), 0);
      if (c.start_point) {
        const double x0[2] = {3.0, 3.0};
        ASSERT_EQ(UM_set_var_primal_init_values_all(ctx, x0), 0);
      }
    });
    ASSERT_EQ(run.rc, 0) << run.out;
    EXPECT_TRUE(mip_test::answer_is_optimal(lazy_fixture(), run));
    EXPECT_NEAR(run.objective, 4.0, 1e-6);
    EXPECT_LE(run.x[0] + run.x[1], 4.0 + 1e-6);
    EXPECT_GE(model.calls, 1);
    EXPECT_FALSE(model.saw_user);
    if (c.start_point) {
      EXPECT_NE(run.out.find("The initial point provided for the root node relaxation is not feasible for the MIP.\n"),
                std::string::npos);
    }
  }
}

TEST(InitialTask, ReportsTheStartPoints) {
  const models::MipFixture f = models::mip_fixtures()[4];  // (f): optimum 20 at (4, 0)
  const SolveResult bare = solve(f, 1, 1, 2);
  EXPECT_NE(bare.out.find("\nInitial points\n--------------\nNo initial point provided for the root node relaxation.\n"
                          "No primal point provided for the MIP.\n"),
            std::string::npos)
      << bare.out;
  struct Case {
    std::vector<double> x0;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{0, 3},
       "The initial point provided for the root node relaxation is feasible for the MIP and has obective value "
       "1.200000e+01.\n"},
      {{4, 1}, "The initial point provided for the root node relaxation is not feasible for the MIP.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const SolveResult run = solve(f, 1, 1, 2, [&](UM_context* ctx) {
      ASSERT_EQ(UM_set_var_primal_init_values_all(ctx, c.x0.data()), 0);
    });
    EXPECT_EQ(run.rc, 0);
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
  }
  const SolveResult start = solve(f, 1, 1, 2, [](UM_context* ctx) {
    const double x[2] = {4.0, 0.0};
    ASSERT_EQ(UM_set_mip_var_primal_init_values_all(ctx, x), 0);
  });
  EXPECT_EQ(start.rc, 0);
  EXPECT_NE(start.out.find("The primal point provided for the MIP is feasible for the MIP and has obective value "
                           "2.000000e+01.\n"),
            std::string::npos)
      << start.out;
}

TEST(NodeTask, SearchesThatCannotProveOptimalityNeverReportIt) {
  const std::vector<models::MipFixture> fixtures = models::mip_fixtures();
  // min -x - y, x integer >= 0, y >= 0, x - y <= 0.5: unbounded.
  const models::MipFixture unbounded{"unbounded",
                                     [](UM_context* c) {
                                       int rc = models::mip_detail::add_vars(c, {0, 0}, {1e30, 1e30}, {1, 0});
                                       if (rc == 0) rc = models::mip_detail::add_row(c, {1, -1}, 0.5);
                                       if (rc == 0) rc = UM_add_obj_linear_term(c, 0, -1.0);
                                       if (rc == 0) rc = UM_add_obj_linear_term(c, 1, -1.0);
                                       return rc;
                                     },
                                     true, 0.0, {}, nullptr};
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    // Relaxations on the interior point (whose node children would cross
    // over) and on the simplex engine.
    for (int algorithm : {1, 3}) {
      SCOPED_TRACE(algorithm);
      const SolveResult run = solve(unbounded, threads, 1, 2, [algorithm](UM_context* ctx) {
        ASSERT_EQ(UM_set_int_param_by_name(ctx, "mip_rootalg", algorithm), 0);
        ASSERT_EQ(UM_set_int_param_by_name(ctx, "mip_nodealg", algorithm), 0);
      });
      EXPECT_TRUE(run.rc == -300 || run.rc == -301) << run.rc << run.out;
    }
    // Every relaxation of (e) stops at its iteration limit.
    const SolveResult limited = solve(fixtures[3], threads, 1, 2, [](UM_context* ctx) {
      ASSERT_EQ(UM_set_int_param(ctx, 1014, 2), 0);  // maxit
    });
    EXPECT_NE(limited.rc, 0) << limited.out;
  }
}

namespace {

int nan_row(UM_context* child, const double*, const double*, void*) {
  int index = -1;
  UM_add_con(child, &index);
  UM_add_con_linear_term(child, index, 0, std::nan(""));
  return 0;
}

}  // namespace

TEST(NodeTask, LazyRowThatBreaksTheChildEndsTheSolveCleanly) {
  const std::vector<models::MipFixture> fixtures = models::mip_fixtures();
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const SolveResult run = solve(fixtures[1], threads, 1, 2, [](UM_context* ctx) {
      ASSERT_EQ(UM_set_mip_lazyconstraints_callback(ctx, nan_row, nullptr), 0);
    });
    EXPECT_LT(run.rc, 0);
    EXPECT_NE(run.out.find("ERROR: "), std::string::npos);
    EXPECT_NE(run.out.find("check_lazy_constraints: 'UM_update'"), std::string::npos) << run.out;
    // The process goes on: the next solve on a new context succeeds.
    const SolveResult next = solve(fixtures[1], threads, 1, 2);
    EXPECT_EQ(next.rc, 0);
    EXPECT_TRUE(mip_test::answer_is_optimal(fixtures[1], next));
    EXPECT_NEAR(next.objective, 0.5, 1e-6);
  }
}

TEST(NodeTask, TwoRowKnapsackMatchesEnumeration) {
  const models::MipFixture knapsack = mip_test::knapsack20();
  const double best = knapsack.optimum;
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const SolveResult run = solve(knapsack, threads, 1, 2);
    ASSERT_EQ(run.rc, 0) << run.out;
    EXPECT_NEAR(run.objective, best, 1e-6 * best);
    EXPECT_TRUE(mip_test::answer_is_optimal(knapsack, run));
    for (int repeat = 1; repeat < 4; ++repeat) {
      SCOPED_TRACE("repeat " + std::to_string(repeat));
      const SolveResult again = solve(knapsack, threads, 1, 2);
      EXPECT_EQ(again.x, run.x);
      EXPECT_EQ(again.nodes, run.nodes);
      EXPECT_EQ(again.solves, run.solves);
    }
  }
}

namespace {

// max 5x1 + 4x2 + 3x3, 2x1 + 3x2 + x3 <= 5, 4x1 + x2 + 2x3 <= 11,
// 3x1 + 4x2 + 2x3 <= 8, x binary: 9 at (1, 1, 0); with x1 + x2 <= 1 the
// optimum is 8 at (1, 0, 1) (both by enumerating the 8 points).
const models::MipFixture& three_binaries() {
  static const models::MipFixture f{"three binaries",
                                    [](UM_context* c) {
                                      int rc = models::mip_detail::add_vars(c, {0, 0, 0}, {1, 1, 1}, {2, 2, 2});
                                      if (rc == 0) rc = models::mip_detail::add_row(c, {2, 3, 1}, 5);
                                      if (rc == 0) rc = models::mip_detail::add_row(c, {4, 1, 2}, 11);
                                      if (rc == 0) rc = models::mip_detail::add_row(c, {3, 4, 2}, 8);
                                      if (rc == 0) rc = UM_set_obj_goal(c, 1);
                                      for (int j = 0; rc == 0 && j < 3; ++j)
                                        rc = UM_add_obj_linear_term(c, j, std::vector<double>{5, 4, 3}[j]);
                                      return rc;
                                    },
                                    true, 9.0, {1, 1, 0},
                                    models::mip_record({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {{2, 3, 1}, {4, 1, 2}, {3, 4, 2}},
                                                       {-models::kInf, -models::kInf, -models::kInf}, {5, 11, 8},
                                                       {5, 4, 3}, true)};
  return f;
}

// The same with the lazy row x1 + x2 <= 1: 8 at (1, 0, 1).
const models::MipFixture& three_binaries_paired() {
  static const models::MipFixture f = [] {
    models::MipFixture p = three_binaries();
    p.optimum = 8.0;
    p.point = {1, 0, 1};
    p.record = models::mip_record({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {{2, 3, 1}, {4, 1, 2}, {3, 4, 2}, {1, 1, 0}},
                                  {-models::kInf, -models::kInf, -models::kInf, -models::kInf}, {5, 11, 8, 1},
                                  {5, 4, 3}, true);
    return p;
  }();
  return f;
}

// x1 + x2 <= 1 written as x1 + x2 + 1 <= 2, added when the point violates it.
int pair_row_with_constant(UM_context* child, const double* x, const double*, void*) {
  if (x[0] + x[1] <= 1.0 + 1e-6) return 0;
  int row = -1;
  int rc = UM_add_con(child, &row);
  if (rc == 0) rc = UM_add_con_linear_term(child, row, 0, 1.0);
  if (rc == 0) rc = UM_add_con_linear_term(child, row, 1, 1.0);
  if (rc == 0) rc = UM_add_con_constant(child, row, 1.0);
  if (rc == 0) rc = UM_set_con_upbnd(child, row, 2.0);
  return rc;
}

// x1^2 + x2 <= 1: not a row the search can keep.
int quadratic_row(UM_context* child, const double*, const double*, void*) {
  int row = -1;
  int rc = UM_add_con(child, &row);
  if (rc == 0) rc = UM_add_con_quadratic_term(child, row, 0, 0, 1.0);
  if (rc == 0) rc = UM_add_con_linear_term(child, row, 1, 1.0);
  if (rc == 0) rc = UM_set_con_upbnd(child, row, 1.0);
  return rc;
}

}  // namespace

// A lazy row's constant term moves into its bounds, whether the row comes
// after a relaxation or for a start point. A row that is not linear ends the
// solve with -500: a solved child refuses its terms, a fresh one holds them
// and the search refuses the row; the next solve runs as usual.
TEST(NodeTask, LazyRowsWithConstantsAndNonlinearTerms) {
  const double x0[3] = {1.0, 1.0, 0.0};  // of objective 9, cut off by the lazy row
  for (int threads : {1, 4}) {
    for (bool start_point : {false, true}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + (start_point ? ", start (1, 1, 0)" : ""));
      const SolveResult run = solve(three_binaries(), threads, 1, 2, [&](UM_context* ctx) {
        ASSERT_EQ(UM_set_mip_lazyconstraints_callback(ctx, pair_row_with_constant, nullptr), 0);
        if (start_point) {
          ASSERT_EQ(UM_set_mip_var_primal_init_values_all(ctx, x0), 0);
        }
      });
      ASSERT_EQ(run.rc, 0) << run.out;
      EXPECT_TRUE(mip_test::answer_is_optimal(three_binaries_paired(), run));
      EXPECT_NEAR(run.objective, 8.0, 1e-6);
      const std::vector<double> expected = {1.0, 0.0, 1.0};
      for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(run.x[j], expected[j], 1e-6) << "x" << j;

      const SolveResult bad = solve(three_binaries(), threads, 1, 2, [&](UM_context* ctx) {
        ASSERT_EQ(UM_set_mip_lazyconstraints_callback(ctx, quadratic_row, nullptr), 0);
        if (start_point) {
          ASSERT_EQ(UM_set_mip_var_primal_init_values_all(ctx, x0), 0);
        }
      });
      EXPECT_EQ(bad.rc, -500);
      const char* text = start_point ? "ERROR: The lazy-constraint callback added a constraint that is not linear.\n"
                                     : "ERROR: The lazy-constraint callback made a call that its sub-problem "
                                       "refused; it may add only linear constraints.\n";
      EXPECT_NE(bad.out.find(text), std::string::npos) << bad.out;
      const SolveResult next = solve(three_binaries(), threads, 1, 2);
      ASSERT_EQ(next.rc, 0) << next.out;
      EXPECT_TRUE(mip_test::answer_is_optimal(three_binaries(), next));
      EXPECT_NEAR(next.objective, 9.0, 1e-6);
    }
  }
}
