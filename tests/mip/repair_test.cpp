// The repair task: the user's MIP start rounded, its integers fixed and the
// rest solved, started by the initial task when the start is not feasible.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "heuristic_run_support.h"
#include "hs71_fixture.h"
#include "mip/repair_task.h"
#include "mip/search_run.h"

namespace {

// Drives the repair of a MIP start through whole solves on one and four threads, then checks a
// repair task on its own without running it. Each solve gets a start through the setup lambda. The
// captured output must announce the attempt, while the solutions tagged "IRRD" tell whether it
// gave a point. The two are checked apart, since a start can be announced for repair and still
// yield nothing.
const char* const kRepairText = "The primal point provided for the MIP is not feasible.\nUlmora will try to repair it.";

}  // namespace

TEST(RepairTask, StartPointsOfTheLeastSquaresModel) {
  const models::MipFixture f = models::mip_fixtures()[1];  // (b): 0.5 at (2, 1)
  struct Case {
    const char* name;
    std::vector<double> start;
    int feaspump;
    int lns;
    // An exact count, not a minimum: it must also hold with four threads.
    int repaired;  // "IRRD" solutions
  };
  const std::vector<Case> cases = {
      {"rounds to the optimum", {2.4, 0.6}, 0, 0, 1},
      {"rounds to the optimum, which seeds local branching", {2.4, 0.6}, 0, 4, 1},
      {"rounding breaks the row: nothing to repair", {3.0, 1.0}, 0, 0, 0},
      {"rounding breaks the row: a pump without node takes over", {3.0, 1.0}, 1, 0, 0},
      {"rounding breaks the row: the pump and local branching take over", {3.0, 1.0}, 1, 4, 0},
  };
  for (const Case& c : cases) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      const heuristic_run::Run run = heuristic_run::solve(f, threads, [&](UM_context* ctx) {
        // ASSERT_EQ returns from the lambda only, so on failure the test body still goes on to its
        // own checks.
        ASSERT_EQ(UM_set_mip_var_primal_init_values_all(ctx, c.start.data()), 0);
        UM_set_int_param_by_name(ctx, "mip_heuristic_feaspump", c.feaspump);
        // Two cases pass 4, above the cap of 3 that rins_test.cpp notes for the by-name reader,
        // hence the numeric id.
        UM_set_int_param(ctx, 2045, c.lns);  // mip_heuristic_lns
      });
      heuristic_run::expect_optimum_and_sound_solutions(f, run, false);
      EXPECT_NE(run.out.find(kRepairText), std::string::npos) << run.out;
      EXPECT_EQ(heuristic_run::count_tag(run, "IRRD"), c.repaired);
      // The pump of the root node runs too; the repair's pump is the one
      // without node, whose solutions are "RFP".
      if (c.feaspump == 1 && threads == 1) {
        EXPECT_GE(heuristic_run::heuristic_line(run.out, "Feasibility pump").calls, 1) << run.out;
      }
      if (c.feaspump == 0) {
        EXPECT_EQ(heuristic_run::heuristic_line(run.out, "Feasibility pump").calls, -1);
      }
      if (c.lns == 4 && threads == 1) {
        EXPECT_GE(heuristic_run::heuristic_line(run.out, "Local Branching heuristic").calls, 1) << run.out;
      }
      for (const heuristic_run::Observed& s : run.solutions) {
        if (s.tag != "IRRD") continue;
        // Compared exactly, because the fixed integers must be whole numbers: 2.4 goes to 2 and
        // 0.6 to 1. Only the objective gets a tolerance.
        EXPECT_EQ(s.x, (std::vector<double>{2.0, 1.0}));
        EXPECT_NEAR(s.objective, 0.5, 1e-9);
      }
    }
  }
}

TEST(RepairTask, StartCutOffByTheLazyRowIsNotRepaired) {
  const models::MipFixture f = heuristic_run::lazy_fixture();
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const heuristic_run::Run run = heuristic_run::solve(f, threads, [](UM_context* ctx) {
      // Both entries are whole already, so rounding leaves the point at (3, 3).
      const double start[2] = {3.0, 3.0};
      ASSERT_EQ(UM_set_mip_var_primal_init_values_all(ctx, start), 0);
    });
    heuristic_run::expect_optimum_and_sound_solutions(f, run, true);
    EXPECT_NE(run.out.find(kRepairText), std::string::npos) << run.out;
    EXPECT_EQ(heuristic_run::count_tag(run, "IRRD"), 0);
  }
}

TEST(RepairTask, IdPriorityAndRecord) {
  Hs71Fixture f;
  QuietMachine machine(f.ctx, f.parameters());
  mip_test::ParentTask parent(machine, "initial");
  // Set before the task is built, so that whatever its constructor reads from the parent is in
  // place.
  parent.get_task_info().root_id = 0;
  parent.get_task_info().restart_id = 1;
  const std::vector<double> point = {1.5, 2.5, 3.5, 4.5};
  ulmora::RepairTask task(parent, point.data());
  EXPECT_EQ(task.get_string_id(), "repair");
  EXPECT_EQ(task.get_priority(), (std::vector<double>{1.0, -1.0}));
  EXPECT_EQ(task.get_targeted_time_stamp(), 2);
  // The constructor gets a bare pointer without a length; equality here also proves that exactly
  // four values were taken.
  EXPECT_EQ(task.point_to_repair, point);
  EXPECT_EQ(task.get_node(), nullptr);
  EXPECT_EQ(task.get_cutting_plane_round(), -1);
  ulmora::UlmoraTask::DynamicData data(task);
  // The infinite value is expected as a quoted string, since JSON has no literal for infinity.
  EXPECT_EQ(task.get_extra_info(data), "{\"SOLUTION_VALUE\": \"inf\", \"TYPE\": \"HEURISTIC\", \"NAME\": \"REPAIR\"}");
}
