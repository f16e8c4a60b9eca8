// The search's figures of where node tasks spend their time: building and
// freeing the relaxation contexts, and the cut rounds. They are wall seconds
// that a search with nodes accumulates, and on one thread they fit inside
// the solve's own wall time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "core/context.h"
#include "models/branching_fixtures.h"
#include "support/capture.h"
#include "ulmora.h"

namespace {

struct TimedSolve {
  int rc = 0;
  int nodes = 0;
  double wall = 0.0;   // seconds of UM_solve, measured here
  double setup = 0.0;  // the context's child set-up figure
  double cuts = 0.0;   // the context's cut-round figure
  std::string out;
};

TimedSolve timed_solve(const models::MipFixture& f, int threads, int cut_strategy) {
  TimedSolve s;
  PrintCapture out;
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  UM_set_puts_callback(ctx, &PrintCapture::callback, &out);
  EXPECT_EQ(f.build(ctx), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "mip_numthreads", threads), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "mip_cut_strategy", cut_strategy), 0);
  const auto start = std::chrono::steady_clock::now();
  s.rc = UM_solve(ctx);
  s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  UM_get_mip_number_nodes(ctx, &s.nodes);
  s.setup = ctx->stats.mipChildSetupTime;
  s.cuts = ctx->stats.mipCutRoundTime;
  EXPECT_EQ(UM_free(&ctx), 0);
  s.out = out.text;
  return s;
}

}  // namespace

TEST(NodeTimers, SetUpAndCutRoundsCountedWithinTheSolve) {
  struct Case {
    std::string name;
    models::MipFixture fixture;
    int threads;
    int cut_strategy;  // 0: no cuts
  };
  const std::vector<Case> cases = {
      {"knapsack 30, cuts, 1 thread", models::two_row_knapsack(30, 7), 1, 1},
      {"knapsack 30, no cuts, 1 thread", models::two_row_knapsack(30, 7), 1, 0},
      {"set partitioning, cuts, 4 threads", models::set_partitioning(6, 4, 3), 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TimedSolve s = timed_solve(c.fixture, c.threads, c.cut_strategy);
    ASSERT_EQ(s.rc, 0) << s.out;
    ASSERT_GT(s.nodes, 0) << s.out;
    EXPECT_TRUE(std::isfinite(s.setup));
    EXPECT_TRUE(std::isfinite(s.cuts));
    // Every node task builds at least one context.
    EXPECT_GT(s.setup, 0.0);
    EXPECT_GE(s.cuts, 0.0);
    // Without cuts the round still builds the separators' view of the node
    // LP and fixes by reduced costs, so only the case with cuts is sure to
    // count more than nothing.
    if (c.cut_strategy != 0) {
      EXPECT_GT(s.cuts, 0.0);
    }
    // The tasks run side by side on at most `threads` workers: in seconds,
    // not milliseconds or a sum counted twice.
    EXPECT_LE(s.setup + s.cuts, c.threads * s.wall + 1e-3);
  }
}
