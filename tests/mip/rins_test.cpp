// The RINS neighbourhood: which integer variables the child's values and the
// incumbent agree on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "heuristic_run_support.h"
#include "lns_support.h"
#include "mip/rins_task.h"
#include "mip/sub_mip_frame.h"

using lns_test::VarContext;

// Checks the fixing rule on one variable at a time, then whether a full search calls RINS. The
// rule reads the child's value from the context's x, compares it with the incumbent and collapses
// both bounds onto the agreed integer. The search needs an incumbent close to the root relaxation,
// so the second test first solves that relaxation and rounds it into a MIP start.
TEST(Rins, FixesWhereChildAndIncumbentAgree) {
  struct Case {
    const char* name;
    int type;
    double child_value, incumbent;
    bool fixed;
    double at;
  };
  // The incumbent is rounded first, halves away from zero: 2.5 becomes 3 and matches a child value
  // of 3.0. Accepted gaps reach 0.005 and the closest refused one is 0.3, so the cases place the
  // tolerance only between these.
  const std::vector<Case> cases = {
      {"3.004 and 3.0: fixed even in [0, 10]", 1, 3.004, 3.0, true, 3},
      {"3.3 and 3.0: too far from 3", 1, 3.3, 3.0, false, 0},
      {"2.995 and 3.0", 1, 2.995, 3.0, true, 3},
      {"4.0 and 5.0 disagree", 1, 4.0, 5.0, false, 0},
      {"incumbent 2.5 rounds to 3", 1, 3.0, 2.5, true, 3},
      {"incumbent -2.5 rounds to -3", 1, -3.0, -2.5, true, -3},
      {"binary at 1", 2, 0.995, 1.0, true, 1},
      {"continuous never", 0, 3.0, 3.0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double lo = c.type == 2 ? 0 : -10;
    const double up = c.type == 2 ? 1 : 10;
    VarContext v({lo}, {up}, {c.type});
    const double start = c.child_value;
    ASSERT_EQ(UM_set_var_primal_init_values_all(v.ctx, &start), 0);
    // The rule reads x, so this confirms that the initial value arrived there unchanged.
    ASSERT_EQ(v.ctx->x[0], c.child_value);
    ulmora::rins_fix_variables(v.ctx, v.ctx, &c.incumbent);
    EXPECT_EQ(v.lo(0), c.fixed ? c.at : lo);
    EXPECT_EQ(v.up(0), c.fixed ? c.at : up);
  }
}

// ---- whole searches through the schedule

TEST(RinsSearch, MipStartAgreeingWithTheRootStartsRins) {
  // The root relaxation rounded down: feasible (every weight is positive)
  // and equal to the relaxation wherever that is integral.
  const models::MipFixture knapsack = heuristic_run::knapsack20();
  std::vector<double> start(20, 0.0);
  {
    UM_context* ctx = nullptr;
    ASSERT_EQ(UM_new(&ctx), 0);
    UM_set_int_param_by_name(ctx, "outlev", 0);
    ASSERT_EQ(knapsack.build(ctx), 0);
    // With every type set to continuous, the solve returns the relaxation's point instead of an
    // integer one.
    const std::vector<int> continuous(20, 0);
    ASSERT_EQ(UM_set_var_types_all(ctx, continuous.data()), 0);
    ASSERT_EQ(UM_solve(ctx), 0);
    ASSERT_EQ(UM_get_var_primal_values_all(ctx, start.data()), 0);
    UM_free(&ctx);
  }
  int integral = 0;
  for (double& v : start) {
    if (std::fabs(v - std::round(v)) <= 1e-6) ++integral;
    // The shift keeps nearly integral values: 0.9999999 floors to 1, where a plain floor would
    // give 0 and lose the agreement with the relaxation.
    v = std::floor(v + 1e-6);
  }
  // More than half of the 20 variables must agree, or RINS would have little to fix.
  ASSERT_GT(integral, 10);
  ASSERT_TRUE(mip_test::point_is_feasible(knapsack, start));
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const heuristic_run::Run run = heuristic_run::solve(knapsack, threads, [&](UM_context* ctx) {
      UM_set_int_param(ctx, ulmora::kOptMipHeuristicLns, 2);  // by id: the by-name reader caps it at 3
      UM_set_mip_var_primal_init_values_all(ctx, start.data());
    });
    heuristic_run::expect_optimum_and_sound_solutions(knapsack, run, true);
    EXPECT_GE(heuristic_run::heuristic_line(run.out, "RINS heuristic").calls, 1) << run.out;
    EXPECT_EQ(heuristic_run::heuristic_line(run.out, "RENS heuristic").calls, -1);
  }
}
