// The simplex engine measures processor time, while the real-time limit of
// a solve counts the clock: when the clock has run ahead (a loaded machine,
// here a sleep before the first LP), the engine still stops in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/context.h"
#include "ulmora.h"

namespace {

// A random LP, max c^T x s.t. A x <= b, 0 <= x <= 10, that takes the simplex
// engine a few hundred pivots.
void build(UM_context* ctx) {
  const int n = 600, m = 300;
  std::mt19937 g(5);
  UM_set_int_param_by_name(ctx, "outlev", 0);
  ASSERT_EQ(UM_add_vars(ctx, n, nullptr), 0);
  for (int j = 0; j < n; ++j) {
    UM_set_var_lobnd(ctx, j, 0.0);
    UM_set_var_upbnd(ctx, j, 10.0);
    UM_add_obj_linear_term(ctx, j, 1.0 + (g() % 100) / 10.0);
  }
  UM_set_obj_goal(ctx, 1);
  ASSERT_EQ(UM_add_cons(ctx, m, nullptr), 0);
  for (int i = 0; i < m; ++i) UM_set_con_upbnd(ctx, i, 50.0 + g() % 50);
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < 6; ++k) UM_add_con_linear_term(ctx, static_cast<int>(g() % m), j, 1.0 + (g() % 100) / 10.0);
  UM_set_int_param_by_name(ctx, "algorithm", 3);
  UM_set_int_param_by_name(ctx, "presolve", 0);
}

void sleep_once(UM_context*, void*, void*, void* data) {
  bool& slept = *static_cast<bool*>(data);
  if (slept) return;
  slept = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

}  // namespace

TEST(LpRealTimeLimit, TheEngineStopsWhenTheClockIsSpent) {
  UM_context* ctx = nullptr;
  ASSERT_EQ(UM_new(&ctx), 0);
  build(ctx);
  ASSERT_EQ(UM_solve(ctx), 0);
  const int unhurried = ctx->stats.numLPIters;
  ASSERT_GT(unhurried, 50);
  UM_free(&ctx);

  ASSERT_EQ(UM_new(&ctx), 0);
  build(ctx);
  UM_set_double_param_by_name(ctx, "maxtime_real", 0.3);
  bool slept = false;
  ctx->lpSolveHook = sleep_once;
  ctx->lpSolveHookUserData = &slept;
  const int rc = UM_solve(ctx);
  EXPECT_TRUE(slept);
  EXPECT_TRUE(rc == -401 || rc == -411) << rc;
  // The engine's processor-time budget was still nearly whole: only the
  // real-time limit stops it short of the optimum.
  EXPECT_LT(ctx->stats.numLPIters, unhurried);
  UM_free(&ctx);
}
