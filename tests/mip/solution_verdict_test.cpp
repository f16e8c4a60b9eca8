// Solutions of the tree search are judged and reported by the user's model
// at their point, whatever the child context that found them accepted:
// every site that hands a point to the pool tests that verdict.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mip/build_context.h"
#include "mip/search_run.h"
#include "mip/solution.h"
#include "mip/solution_log.h"
#include "mip/utils.h"
#include "hs71_fixture.h"
#include "support/capture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

// max 2 x0 + x1, x0, x1 integer in [0, 3], x0 + x1 <= 2.5 by a callback:
// 4 at (2, 0). The callback reports the row 1 lower on any context but the
// user's own, so the children take x0 + x1 <= 3.5, and (3, 0) with
// objective 6 passes there while the user's model refuses it.
constexpr double kSlack = 1.0;
constexpr double kOptimum = 4.0;

struct TwoFacedRow {
  UM_context* user = nullptr;
};

int row_callback(UM_context* ctx, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* data) {
  const auto* d = static_cast<const TwoFacedRow*>(data);
  switch (rq->type) {
    case EVALFC:
    case EVALFCGA:
      rs->c[0] = rq->x[0] + rq->x[1] - (ctx == d->user ? 0.0 : kSlack);
      if (rq->type == EVALFC) return 0;
      [[fallthrough]];
    case EVALGA:
      rs->jac[0] = 1.0;
      rs->jac[1] = 1.0;
      return 0;
    case EVALH:
    case EVALH_NO_F:
      rs->hess[0] = 0.0;
      return 0;
    case EVALHV:
    case EVALHV_NO_F:
      return 0;
    default:
      return -1;
  }
}

void build(UM_context* ctx, TwoFacedRow* data, int type = 1) {
  data->user = ctx;
  ASSERT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
  for (int j = 0; j < 2; ++j) {
    ASSERT_EQ(UM_set_var_lobnd(ctx, j, 0.0), 0);
    ASSERT_EQ(UM_set_var_upbnd(ctx, j, 3.0), 0);
    ASSERT_EQ(UM_set_var_type(ctx, j, type), 0);
  }
  ASSERT_EQ(UM_add_obj_linear_term(ctx, 0, 2.0), 0);
  ASSERT_EQ(UM_add_obj_linear_term(ctx, 1, 1.0), 0);
  ASSERT_EQ(UM_set_obj_goal(ctx, 1), 0);
  ASSERT_EQ(UM_add_cons(ctx, 1, nullptr), 0);
  ASSERT_EQ(UM_set_con_upbnd(ctx, 0, 2.5), 0);
  const int row = 0;
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback(ctx, 0, 1, &row, row_callback, &cb), 0);
  const int rows[2] = {0, 0}, vars[2] = {0, 1};
  ASSERT_EQ(UM_set_cb_grad(ctx, cb, 0, nullptr, 2, rows, vars, row_callback), 0);
  const int h = 0;
  ASSERT_EQ(UM_set_cb_hess(ctx, cb, 1, &h, &h, row_callback), 0);
  ASSERT_EQ(UM_set_cb_user_params(ctx, cb, data), 0);
}

check::Problem problem() {
  check::Problem pb = check::fromTerms(2, {0.0, 0.0}, {3.0, 3.0}, {-check::kInf}, {2.5}, 0.0, {2.0, 1.0}, {},
                                       {{0, 0, 1.0}, {0, 1, 1.0}}, {}, true);
  pb.types = {1, 1};
  return pb;
}

struct Site {
  const char* name;
  std::vector<std::pair<const char*, int>> options;
};

}  // namespace

TEST(SolutionVerdict, ASolvedChildIsJudgedAndReportedByTheUserModel) {
  PrintCapture out;
  UM_context* ctx = nullptr;
  ASSERT_EQ(UM_new(&ctx), 0);
  UM_set_puts_callback(ctx, &PrintCapture::callback, &out);
  TwoFacedRow data;
  // Solved as a continuous model, which loads the arrays a machine reads;
  // then integer, as a mixed-integer solve would see it.
  build(ctx, &data, 0);
  ASSERT_EQ(UM_solve(ctx), 0) << out.text;
  for (int j = 0; j < 2; ++j) ctx->xTypes[j] = 1;
  if (ctx->xTypesOrig == nullptr) ulm_malloc_int(ctx, &ctx->xTypesOrig, 2);
  {
    QuietMachine machine(ctx, ulmora::MachineGlobalData::Parameters());
    mip_test::IdleTask parent(machine);
    auto stamp = machine.new_time_stamp_data();
    ulmora::UlmoraTask::DynamicData d(parent);
    d.time_stamp_data = stamp.get();
    ulmora::UcPtr child = ulmora::build_context(d);
    // The child's own optimum with x0 fixed at 3: (3, 0.5), its row 2.5.
    ASSERT_EQ(UM_set_var_lobnd(child.get(), 0, 3.0), 0);
    ulmora::set_variables_type_continuous(child.get());
    ASSERT_EQ(UM_solve(child.get()), 0);
    double child_row = 0.0;
    ASSERT_EQ(UM_get_con_value(child.get(), 0, &child_row), 0);
    ulmora::Solution s(machine, child.get(), "LEAF");
    ASSERT_EQ(s.x.size(), 2u);
    EXPECT_NEAR(s.x[0], 3.0, 1e-6);
    EXPECT_NEAR(s.x[1], 0.5, 1e-6);
    EXPECT_NEAR(child_row, s.x[0] + s.x[1] - kSlack, 1e-6);
    ASSERT_EQ(s.c.size(), 1u);
    EXPECT_DOUBLE_EQ(s.c[0], s.x[0] + s.x[1]);  // the user's row at the point, not the child's
    EXPECT_DOUBLE_EQ(s.objective, 2.0 * s.x[0] + s.x[1]);
    EXPECT_FALSE(s.feasible);  // 3.5 > 2.5, though integral in x0 and fractional in x1 alike
  }
  EXPECT_EQ(UM_free(&ctx), 0);
}

TEST(SolutionVerdict, NoSiteHandsThePoolAPointTheUserModelRefuses) {
  const std::vector<Site> sites = {
      {"node relaxations", {{"mip_branchrule", 1}}},
      {"strong branching", {{"mip_branchrule", 3}}},
      {"feasibility pump", {{"mip_branchrule", 1}, {"mip_heuristic_feaspump", 1}}},
      // A dive's sub-search runs in the frame of every neighbourhood search.
      {"fractional dive", {{"mip_branchrule", 1}, {"mip_heuristic_diving", 1}}},
  };
  const check::Problem pb = problem();
  for (const Site& site : sites) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(site.name) + ", threads " + std::to_string(threads));
      PrintCapture out;
      UM_context* ctx = nullptr;
      ASSERT_EQ(UM_new(&ctx), 0);
      UM_set_puts_callback(ctx, &PrintCapture::callback, &out);
      TwoFacedRow data;
      build(ctx, &data);
      ASSERT_EQ(mip_test::set_int_options(ctx, {{"mip_method", 1},
                                                {"mip_numthreads", threads},
                                                {"mip_restart", 0},
                                                {"mip_heuristic_strategy", 0},
                                                {"mip_heuristic_localsearch", 0},
                                                {"mip_rounding", 0},
                                                {"mip_cut_strategy", 0}}),
                0);
      for (const auto& [name, value] : site.options) ASSERT_EQ(UM_set_int_param_by_name(ctx, name, value), 0) << name;
      SolutionLog log;
      log.watch(ctx);
      const int rc = UM_solve(ctx);
      for (const SeenSolution& seen : log.seen) {
        SCOPED_TRACE("a solution tagged " + seen.tag);
        EXPECT_TRUE(check::answerIsRight(pb, {seen.objective, seen.x, {}, {}}));
      }
      // Whatever the search ends with, a point it returns is the user's.
      std::vector<double> x(2, NAN);
      if (UM_get_mip_incumbent_x(ctx, x.data()) == 0) {
        const check::Answer ans = check::readAnswer(ctx, 2, 1, false);
        EXPECT_TRUE(check::answerIsRight(pb, ans)) << "code " << rc;
        if (rc == 0) {
          EXPECT_TRUE(check::answerIsOptimal(pb, ans, kOptimum, 1e-9));
        }
      }
      EXPECT_EQ(UM_free(&ctx), 0);
    }
  }
}
