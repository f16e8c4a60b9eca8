// Dichotomic rounding: the directed roundings it bisects over, its ids and
// record, and its solutions in whole searches with rounding mode 3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "heuristic_run_support.h"
#include "hs71_fixture.h"
#include "mip/dichotomic_rounding.h"
#include "mip/node.h"
#include "support/model_fixture.h"

using ulmora::Direction;

TEST(DichotomicRounding, DirectedRoundingByThreshold) {
  ModelFixture m(1);
  ASSERT_EQ(UM_set_var_type(m, 0, 1), 0);
  ASSERT_EQ(UM_set_var_lobnd(m, 0, 0.0), 0);
  ASSERT_EQ(UM_set_var_upbnd(m, 0, 5.0), 0);
  struct Case {
    Direction direction;
    double x, t, rounded;
  };
  const std::vector<Case> cases = {
      {Direction::Down, 2.7, 0.0, 2.0}, {Direction::Down, 2.7, 0.5, 3.0}, {Direction::Down, 2.2, 0.0, 2.0},
      {Direction::Down, 2.2, 0.5, 2.0}, {Direction::Up, 2.2, 0.0, 3.0},   {Direction::Up, 2.2, 0.5, 2.0},
      {Direction::Up, 2.7, 0.25, 3.0},  {Direction::Down, 2.7, 0.25, 2.0}, {Direction::Down, 2.7, 0.3, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.direction == Direction::Up ? "up " : "down ") << c.x << " at " << c.t);
    const std::vector<double> r = ulmora::round_in_direction(m, &c.x, c.direction, c.t);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], c.rounded);
  }
}

TEST(DichotomicRounding, IdsPriorityAndRecord) {
  Hs71Fixture f;
  QuietMachine machine(f.ctx, f.parameters());
  struct Parent : ulmora::UlmoraTask {
    using UlmoraTask::UlmoraTask;
    int64_t get_targeted_time_stamp() const override { return 1; }
    void run() override {}
  } parent(machine);
  parent.get_task_info().root_id = 0;
  parent.get_task_info().restart_id = 0;
  auto root = std::make_shared<ulmora::NodeNLPBB>();
  struct Case {
    Direction direction;
    const char* id;
    const char* name;
  };
  for (const Case& c : {Case{Direction::Up, "0_0_root_0_dichotomic_up_rounding", " DURD"},
                        Case{Direction::Down, "0_0_root_0_dichotomic_down_rounding", " DDRD"}}) {
    SCOPED_TRACE(c.id);
    ulmora::DichotomicRoundingTask task(parent, root, 0, f.ctx, c.direction);
    EXPECT_EQ(task.get_string_id(), c.id);
    EXPECT_EQ(task.get_priority(), (std::vector<double>{0.0, -1.0}));
    EXPECT_EQ(task.get_targeted_time_stamp(), 2);
    EXPECT_EQ(task.point, std::vector<double>(f.ctx->x, f.ctx->x + f.ctx->n));
    ulmora::UlmoraTask::DynamicData data(task);
    EXPECT_EQ(task.get_extra_info(data), std::string("{\"ROOT_ID\": 0, \"RESTART_ID\": 0, \"SOLUTION_VALUE\": "
                                                     "\"inf\", \"TYPE\": \"HEURISTIC\", \"NAME\": \"") +
                                             c.name + "\"}");
  }
}

TEST(DichotomicRounding, ModeThreeOnTheKnapsackRecordsSoundSolutions) {
  const models::MipFixture f = heuristic_run::knapsack20();
  for (int mode : {2, 3, 4}) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", threads " + std::to_string(threads));
      const heuristic_run::Run run = heuristic_run::solve(
          f, threads, [mode](UM_context* ctx) { UM_set_int_param_by_name(ctx, "mip_rounding", mode); });
      heuristic_run::expect_optimum_and_sound_solutions(f, run, true);
      const int dichotomic = heuristic_run::count_tag(run, "DURD") + heuristic_run::count_tag(run, "DDRD");
      if (mode != 3) {
        EXPECT_EQ(dichotomic, 0);
      } else if (threads == 1) {
        // Rounding every fractional item down keeps both rows satisfied.
        EXPECT_GE(heuristic_run::count_tag(run, "DDRD"), 1);
      }
    }
  }
}

TEST(DichotomicRounding, ModeThreeKeepsTheOptimaOfTheFixtures) {
  for (const models::MipFixture& f : heuristic_run::solvable_fixtures()) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(f.name) + ", threads " + std::to_string(threads));
      const heuristic_run::Run run = heuristic_run::solve(
          f, threads, [](UM_context* ctx) { UM_set_int_param_by_name(ctx, "mip_rounding", 3); });
      heuristic_run::expect_optimum_and_sound_solutions(f, run, heuristic_run::maximises(f));
    }
  }
}
