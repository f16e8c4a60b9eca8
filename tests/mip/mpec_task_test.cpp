// The MPEC heuristic task: the node's model with its binaries as
// complementarity constraints, solved from the node's relaxation point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "heuristic_run_support.h"
#include "hs71_fixture.h"
#include "mip/mpec_task.h"
#include "mip/search_run.h"

using heuristic_run::heuristic_line;

// Solves each fixture with the MPEC heuristic switched on, with one and four threads, and checks
// that the optimum still holds and that the number of calls fits the kind of model.
TEST(MpecTask, CallsOnBinaryModelsOnlyAndOptimaUnchanged) {
  for (const models::MipFixture& f : heuristic_run::solvable_fixtures()) {
    // Binaries only: (a) and the 20-item knapsack; the others have general integers.
    const std::string name = f.name;
    // The first letter is enough for (a), but the knapsack's name starts with a digit and is
    // compared whole.
    const bool binaries = name[0] == 'a' || name == "20-item knapsack";
    for (int threads : {1, 4}) {
      SCOPED_TRACE(name + ", threads " + std::to_string(threads));
      const heuristic_run::Run run = heuristic_run::solve(
          f, threads, [](UM_context* ctx) { UM_set_int_param_by_name(ctx, "mip_heuristic_mpec", 1); });
      heuristic_run::expect_optimum_and_sound_solutions(f, run, heuristic_run::maximises(f));
      const heuristic_run::Line line = heuristic_line(run.out, "MPEC heuristic");
      const int calls = line.calls;
      if (line.successes > 0) {
        EXPECT_GE(heuristic_run::count_tag(run, "MPEC"), 1);
      }
      // With four threads a binary model has no expected call count, while a model with general
      // integers must show zero calls at either thread count.
      if (binaries && threads == 1) {
        EXPECT_GE(calls, 1) << run.out;
      } else if (!binaries) {
        EXPECT_EQ(calls, 0) << run.out;
      }
    }
  }
}

// The task is only constructed, never run, so the record still shows an infinite solution value.
TEST(MpecTask, IdPriorityAndRecord) {
  Hs71Fixture f;
  QuietMachine machine(f.ctx, f.parameters());
  mip_test::ParentTask parent(machine, "0_1_root_0");
  parent.get_task_info().root_id = 0;
  parent.get_task_info().restart_id = 1;
  ulmora::MpecTask task(parent, nullptr, 0, f.ctx);
  EXPECT_EQ(task.get_string_id(), "0_1_root_0_mpec");
  EXPECT_EQ(task.get_priority(), (std::vector<double>{1.0, -1.0}));
  EXPECT_EQ(task.get_targeted_time_stamp(), 2);
  // Passing the context as the last argument makes the task start from a copy of its n current
  // values.
  EXPECT_EQ(task.initial_point, std::vector<double>(f.ctx->x, f.ctx->x + f.ctx->n));
  ulmora::UlmoraTask::DynamicData data(task);
  EXPECT_EQ(task.get_extra_info(data),
            "{\"ROOT_ID\": 0, \"RESTART_ID\": 1, \"SOLUTION_VALUE\": \"inf\", \"TYPE\": \"HEURISTIC\", \"NAME\": "
            "\"MPEC\"}");
}
