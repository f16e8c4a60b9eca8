// Whole solves through UM_solve for the branching-rule tests: options under
// which node processing runs without cuts and heuristics, and what a solve
// returned.
#pragma once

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

namespace branching_solve {


using Result = mip_test::SearchRun;

// The tree search with branching rule `rule`, no restart, cuts and
// heuristics off, on `threads` threads; setup may change more options.
inline Result solve(const models::MipFixture& f, int rule, int threads,
                    const std::function<void(UM_context*)>& setup = nullptr) {
  return mip_test::run_search(f, [&](UM_context* ctx) {
    EXPECT_EQ(UM_set_int_param_by_name(ctx, "mip_method", 1), 0);
    EXPECT_EQ(UM_set_int_param(ctx, 2002, rule), 0);  // mip_branchrule; by name only 0 to 3 are accepted
    EXPECT_EQ(mip_test::set_int_options(ctx, {{"mip_cut_strategy", 0},
                                              {"mip_heuristic_strategy", 0},
                                              {"mip_rounding", 0},
                                              {"mip_numthreads", threads},
                                              {"mip_restart", 0}}),
              0);
    if (setup) setup(ctx);
  });
}

// A solve that should prove the fixture's optimum (or its infeasibility).
inline void expect_optimum(const models::MipFixture& f, const Result& run) {
  if (!f.solvable) {
    EXPECT_LE(run.rc, -200) << run.out;  // -200, or -204 when presolve proves it
    EXPECT_GE(run.rc, -205) << run.out;
    EXPECT_FALSE(run.incumbent);
    return;
  }
  ASSERT_EQ(run.rc, 0) << run.out;
  EXPECT_TRUE(mip_test::answer_is_optimal(f, run));
  EXPECT_NEAR(run.objective, f.optimum, 1e-6 * std::max(1.0, std::fabs(f.optimum)));
}

// A solved continuous model of n variables in [0, 10] and the given rows
// (coefficients, lower, upper): a context whose arrays the tests then set.
struct LoadedContext {
  UM_context* ctx = nullptr;
  explicit LoadedContext(int n, const std::vector<std::vector<double>>& rows = {},
                         const std::vector<std::pair<double, double>>& bounds = {}) {
    EXPECT_EQ(UM_new(&ctx), 0);
    EXPECT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
    EXPECT_EQ(models::mip_detail::add_vars(ctx, std::vector<double>(n, 0.0), std::vector<double>(n, 10.0),
                                           std::vector<int>(n, 0)),
              0);
    for (size_t r = 0; r < rows.size(); ++r) {
      int index = -1;
      EXPECT_EQ(UM_add_con(ctx, &index), 0);
      for (size_t j = 0; j < rows[r].size(); ++j) {
        if (rows[r][j] != 0.0) {
          EXPECT_EQ(UM_add_con_linear_term(ctx, index, static_cast<int>(j), rows[r][j]), 0);
        }
      }
      if (bounds[r].first > -1e20) {
        EXPECT_EQ(UM_set_con_lobnd(ctx, index, bounds[r].first), 0);
      }
      if (bounds[r].second < 1e20) {
        EXPECT_EQ(UM_set_con_upbnd(ctx, index, bounds[r].second), 0);
      }
    }
    for (int j = 0; j < n; ++j) EXPECT_EQ(UM_add_obj_linear_term(ctx, j, 1.0), 0);
    EXPECT_EQ(UM_solve(ctx), 0);
    ctx->mip_integer_tol = 1e-6;
  }
  ~LoadedContext() {
    if (ctx != nullptr) {
      for (int i = 0; i < ctx->n; ++i) ctx->xTypes[i] = 0;
      EXPECT_EQ(UM_free(&ctx), 0);
    }
  }
  // Variable i: type, value and bounds.
  void set(long i, int type, double x, double lo, double up) {
    ctx->xTypes[i] = type;
    ctx->x[i] = x;
    ctx->xLoBnds[i] = lo;
    ctx->xUpBnds[i] = up;
  }
};

}  // namespace branching_solve
