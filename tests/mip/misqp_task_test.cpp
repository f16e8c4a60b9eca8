// The MISQP heuristic task: one mixed-integer SQP run on a child of the
// whole model, started by the initial task.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "heuristic_run_support.h"
#include "hs71_fixture.h"
#include "mip/misqp_task.h"
#include "mip/search_run.h"

using heuristic_run::heuristic_line;

TEST(MisqpTask, OneCallOnEveryFixtureAndOptimaUnchanged) {
  for (const models::MipFixture& f : heuristic_run::solvable_fixtures()) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(f.name) + ", threads " + std::to_string(threads));
      const heuristic_run::Run run = heuristic_run::solve(
          f, threads, [](UM_context* ctx) { UM_set_int_param_by_name(ctx, "mip_heuristic_misqp", 1); });
      heuristic_run::expect_optimum_and_sound_solutions(f, run, heuristic_run::maximises(f));
      // With more threads the search may close its gap and end before the
      // task reports.
      const heuristic_run::Line line = heuristic_line(run.out, "MISQP heuristic");
      const int calls = line.calls;
      // A success is a recorded solution that beat the pool.
      if (line.successes > 0) {
        EXPECT_GE(heuristic_run::count_tag(run, "MISQ"), 1);
      }
      if (threads == 1) {
        EXPECT_EQ(calls, 1) << run.out;
      } else {
        EXPECT_TRUE(calls == 0 || calls == 1) << run.out;
      }
    }
  }
}

TEST(MisqpTask, OffLeavesNoLine) {
  const heuristic_run::Run run = heuristic_run::solve(models::mip_fixtures()[0], 1);
  ASSERT_EQ(run.rc, 0);
  EXPECT_EQ(heuristic_line(run.out, "MISQP heuristic").calls, -1);
}

TEST(MisqpTask, IdAndRecord) {
  Hs71Fixture f;
  QuietMachine machine(f.ctx, f.parameters());
  mip_test::ParentTask parent(machine, "initial");
  parent.get_task_info().root_id = 0;
  parent.get_task_info().restart_id = 1;
  ulmora::MisqpTask without(parent, nullptr, 0, nullptr);
  EXPECT_EQ(without.get_string_id(), "initial_misqp");
  EXPECT_TRUE(without.initial_point.empty());
  EXPECT_TRUE(without.get_priority().empty());
  EXPECT_EQ(without.get_targeted_time_stamp(), 2);
  ulmora::UlmoraTask::DynamicData data(without);
  EXPECT_EQ(without.get_extra_info(data),
            "{\"ROOT_ID\": 0, \"RESTART_ID\": 1, \"SOLUTION_VALUE\": \"inf\", \"TYPE\": \"HEURISTIC\", \"NAME\": "
            "\"MISQP\"}");
  ulmora::MisqpTask with(parent, nullptr, 0, f.ctx);
  EXPECT_EQ(with.initial_point, std::vector<double>(f.ctx->x, f.ctx->x + f.ctx->n));
}
