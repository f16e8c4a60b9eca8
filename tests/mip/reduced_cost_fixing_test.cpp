// Reduced-cost fixing: the reduced costs of a solved LP, which integer
// variables they fix, noisy multipliers, and whole searches that use it.
#include "mip/reduced_cost_fixing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "branching_solve.h"
#include "hs71_fixture.h"
#include "models/branching_fixtures.h"
#include "support/tolerance.h"

namespace {

using Fixings = std::vector<std::pair<long, double>>;

// min goal * (3x + y) over x + y <= 1.5, x + 2y >= 0.5, x, y in [0, 1]:
// x = 1 at its upper bound, y = 0.5, the first row active with multiplier
// 1 (minimising), so rc = (-3 + 1, -1 + 1) = (-2, 0); maximising flips
// every sign.
UM_context* hand_lp(bool maximise, int algorithm) {
  UM_context* c = nullptr;
  EXPECT_EQ(UM_new(&c), 0);
  EXPECT_EQ(UM_set_int_param_by_name(c, "outlev", 0), 0);
  EXPECT_EQ(models::mip_detail::add_vars(c, {0, 0}, {1, 1}, {0, 0}), 0);
  EXPECT_EQ(models::mip_detail::add_row(c, {1, 1}, 1.5), 0);
  int row = -1;
  EXPECT_EQ(UM_add_con(c, &row), 0);
  EXPECT_EQ(UM_add_con_linear_term(c, row, 0, 1.0), 0);
  EXPECT_EQ(UM_add_con_linear_term(c, row, 1, 2.0), 0);
  EXPECT_EQ(UM_set_con_lobnd(c, row, 0.5), 0);
  const double sign = maximise ? 1.0 : -1.0;
  EXPECT_EQ(UM_set_obj_goal(c, maximise ? 1 : 0), 0);
  EXPECT_EQ(UM_add_obj_linear_term(c, 0, 3.0 * sign), 0);
  EXPECT_EQ(UM_add_obj_linear_term(c, 1, 1.0 * sign), 0);
  EXPECT_EQ(UM_set_int_param(c, 1003, algorithm), 0);
  EXPECT_EQ(UM_solve(c), 0);
  return c;
}

}  // namespace

TEST(ReducedCostFixing, SignsOnAHandComputedLp) {
  for (bool maximise : {false, true}) {
    for (int algorithm : {1, 3}) {  // interior point and simplex
      SCOPED_TRACE(std::string(maximise ? "max" : "min") + " algorithm " + std::to_string(algorithm));
      UM_context* c = hand_lp(maximise, algorithm);
      std::vector<double> gradient;
      const std::vector<double> rc = ulmora::compute_reduced_costs(c, &gradient);
      const double sign = maximise ? -1.0 : 1.0;
      expectAllNear(gradient, {-3.0 * sign, -1.0 * sign}, 1e-12, 0.0);
      expectAllNear(rc, {-2.0 * sign, 0.0}, 1e-6, 0.0);
      EXPECT_PRED_FORMAT4(isNear, c->x[0], 1.0, 1e-6, 0.0);
      // x as an integer at its upper bound: fixed there once f - rc passes
      // the cutoff (f = -3.5 minimising, 3.5 maximising).
      c->xTypes[0] = 1;
      c->x[0] = 1.0;
      Fixings fixings;
      EXPECT_EQ(ulmora::find_reduced_cost_fixings(c, gradient.data(), rc.data(), -2.0 * sign, &fixings), "");
      EXPECT_EQ(fixings, (Fixings{{0, 1.0}}));
      fixings.clear();
      EXPECT_EQ(ulmora::find_reduced_cost_fixings(c, gradient.data(), rc.data(), -1.0 * sign, &fixings), "");
      EXPECT_TRUE(fixings.empty());
      c->xTypes[0] = 0;
      EXPECT_EQ(UM_free(&c), 0);
    }
  }
}

TEST(ReducedCostFixing, WhichVariablesAreFixed) {
  struct Case {
    const char* name;
    int goal;
    double f, cutoff;
    int type;  // of variable 0
    double x, lo, up, rc;
    Fixings expected;
    const char* message;  // "" or the start of the contradiction's text
  };
  // One case a line, the long messages wrapped by hand.
  // clang-format off
  const std::vector<Case> cases = {
      {"min, at lower bound, rc 3 passes the cutoff", 0, 10, 12, 2, 0, 0, 1, 3, {{0, 0.0}}, ""},
      {"min, at lower bound, rc 1 does not", 0, 10, 12, 2, 0, 0, 1, 1, {}, ""},
      {"min, at upper bound, rc -3", 0, 10, 12, 2, 1, 0, 1, -3, {{0, 1.0}}, ""},
      {"max, integer at lower bound, rc -3", 1, 10, 8, 1, 2, 2, 7, -3, {{0, 2.0}}, ""},
      {"continuous variable never", 0, 10, 12, 0, 0, 0, 1, 3, {}, ""},
      {"integer fixed by its bounds never", 0, 10, 12, 1, 3, 3, 3, 5, {}, ""},
      {"unknown goal tests nothing", 2, 10, 12, 2, 0, 0, 1, -3, {}, ""},
      {"|f| 1e4: tolerance 1e-2 absorbs -5e-3", 0, 1e4, 2e4, 2, 0, 0, 1, -5e-3, {}, ""},
      {"|f| 1e4: -2e-2 contradicts", 0, 1e4, 2e4, 2, 0, 0, 1, -2e-2, {}, "reduced_costs- variable_id: 0;"},
      {"f 0: -2e-6 at lower bound contradicts", 0, 0, 12, 2, 0, 0, 1, -2e-6, {},
       "reduced_costs- variable_id: 0; lb: 0.000000; x: 0.000000; ub: 1.000000; obj: 0.250000; rc: -0.000002; "
       "relobj: 0.000000; tol: 0.000001; cutoff: 12.000000."},
      {"min, upper bound with rc 2e-6 contradicts, without obj", 0, 0, 12, 2, 1, 0, 1, 2e-6, {},
       "reduced_costs- variable_id: 0; lb: 0.000000; x: 1.000000; ub: 1.000000; rc: 0.000002; relobj: 0.000000; "
       "tol: 0.000001; cutoff: 12.000000."},
      {"max, lower bound with rc 2e-6 contradicts", 1, 0, -12, 2, 0, 0, 1, 2e-6, {}, "reduced_costs- variable_id: 0;"},
      // Multipliers that leave a reduced cost on a variable off its bounds
      // are no dual solution of the LP: they prove nothing.
      {"integer inside its bounds, rc 3", 0, 10, 12, 2, 0.5, 0, 1, 3, {}, "reduced_costs- variable_id: 0; lb: 0.0"},
      {"continuous inside its bounds, rc -3", 0, 10, 12, 0, 0.5, 0, 1, -3, {}, "reduced_costs- variable_id: 0;"},
      {"continuous at lower bound, rc -3", 0, 10, 12, 0, 0, 0, 1, -3, {}, "reduced_costs- variable_id: 0;"},
      {"free continuous, rc 5e-7 is noise", 0, 0, 12, 0, 0.5, -1e30, 1e30, 5e-7, {}, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hs71Fixture fx;
    UM_context* ctx = fx.ctx;
    ctx->mip_integer_tol = 1e-6;
    ctx->modelHdr.objGoal = c.goal;
    ctx->obj = c.f;
    for (int i = 0; i < 4; ++i) {
      ctx->xTypes[i] = 0;
      ctx->x[i] = 2.5;
      ctx->xLoBnds[i] = 1.0;
      ctx->xUpBnds[i] = 5.0;
    }
    ctx->xTypes[0] = c.type;
    ctx->x[0] = c.x;
    ctx->xLoBnds[0] = c.lo;
    ctx->xUpBnds[0] = c.up;
    const std::vector<double> gradient = {0.25, 0, 0, 0};
    const std::vector<double> rc = {c.rc, 0, 0, 0};
    Fixings fixings;
    const std::string message = ulmora::find_reduced_cost_fixings(ctx, gradient.data(), rc.data(), c.cutoff, &fixings);
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    if (std::string(c.message).empty()) {
      EXPECT_EQ(message, "");
    }
    EXPECT_EQ(fixings, c.expected);
    ctx->xTypes[0] = 0;
  }
}

TEST(ReducedCostFixing, NoisyNodeGetsNoFixingAtAll) {
  // Variable 0 alone would be fixed; variable 2's contradicting sign later
  // on makes the whole node's multipliers untrustworthy.
  Hs71Fixture fx;
  UM_context* ctx = fx.ctx;
  ctx->mip_integer_tol = 1e-6;
  ctx->modelHdr.objGoal = 0;
  ctx->obj = 10.0;
  for (int i = 0; i < 4; ++i) {
    ctx->xTypes[i] = 2;
    ctx->x[i] = 0.0;
    ctx->xLoBnds[i] = 0.0;
    ctx->xUpBnds[i] = 1.0;
  }
  const std::vector<double> gradient = {3, 0, 1, 0};
  const std::vector<double> rc = {3, 0, -1, 0};
  Fixings fixings = {{3, 1.0}};  // from an earlier processing: kept
  const std::string message = ulmora::find_reduced_cost_fixings(ctx, gradient.data(), rc.data(), 12.0, &fixings);
  EXPECT_NE(message.find("variable_id: 2;"), std::string::npos) << message;
  EXPECT_NE(message.find("; obj: 1.000000; rc: -1.000000;"), std::string::npos) << message;
  EXPECT_EQ(fixings, (Fixings{{3, 1.0}}));
  for (int i = 0; i < 4; ++i) ctx->xTypes[i] = 0;
}

TEST(ReducedCostFixing, LinearSearchesReachTheirOptima) {
  const std::vector<models::MipFixture> fixtures = models::mip_fixtures();
  std::vector<models::MipFixture> cases = {fixtures[0], fixtures[4], models::two_row_knapsack(20, 7, true),
                                           models::two_row_knapsack(20, 7, false)};
  // (a) and (f) minimised: the negated objectives, optima -23 and -20.
  const std::vector<std::vector<double>> objectives = {{10, 13, 7, 8}, {5, 4}};
  for (int k = 0; k < 2; ++k) {
    models::MipFixture f = fixtures[k == 0 ? 0 : 4];
    const std::vector<double> objective = objectives[static_cast<size_t>(k)];
    f.name = k == 0 ? "a minimised" : "f minimised";
    f.build = [build = f.build, objective](UM_context* c) {
      // The model's rows and variables, then a fresh minimised objective.
      int rc = build(c);
      for (size_t j = 0; rc == 0 && j < objective.size(); ++j)
        rc = UM_add_obj_linear_term(c, static_cast<int>(j), -2.0 * objective[j]);
      if (rc == 0) rc = UM_set_obj_goal(c, 0);
      return rc;
    };
    f.optimum = -f.optimum;
    // The record is the maximised one's minimisation form: that model.
    f.record = std::make_shared<const models::MipRecord>(models::MipRecord{f.record->md, false});
    cases.push_back(f);
  }
  for (const models::MipFixture& f : cases) {
    for (int algorithm : {1, 3}) {
      for (int threads : {1, 4}) {
        SCOPED_TRACE(std::string(f.name) + " algorithm " + std::to_string(algorithm) + " threads " +
                     std::to_string(threads));
        const branching_solve::Result run = branching_solve::solve(f, 1, threads, [algorithm](UM_context* c) {
          ASSERT_EQ(UM_set_int_param_by_name(c, "mip_nodealg", algorithm), 0);
          ASSERT_EQ(UM_set_int_param_by_name(c, "mip_lpalg", algorithm), 0);
        });
        branching_solve::expect_optimum(f, run);
        EXPECT_EQ(run.out.find("reduced_costs-"), std::string::npos) << run.out;
      }
    }
  }
}
