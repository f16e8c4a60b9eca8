// Dichotomic rounding: the directed roundings it bisects over, its ids and
// record, and its solutions in whole searches with rounding mode 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "heuristic_run_support.h"
#include "hs71_fixture.h"
#include "mip/dichotomic_rounding.h"
#include "core/alloc.h"
#include "core/timers.h"
#include "mip/node.h"
#include "mip/solution.h"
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
  mip_test::IdleTask parent(machine);
  // The record checked below repeats these two numbers as ROOT_ID and RESTART_ID, so they are
  // fixed before a task is built from the parent.
  parent.get_task_info().root_id = 0;
  parent.get_task_info().restart_id = 0;
  auto root = std::make_shared<ulmora::NodeNLPBB>();
  struct Case {
    Direction direction;
    const char* id;
    const char* name;
  };
  // The two tasks differ in id and name alone; priority, time stamp and starting point are
  // expected to be the same for both directions. The names carry a leading space, which the record
  // keeps.
  for (const Case& c : {Case{Direction::Up, "0_0_root_0_dichotomic_up_rounding", " DURD"},
                        Case{Direction::Down, "0_0_root_0_dichotomic_down_rounding", " DDRD"}}) {
    SCOPED_TRACE(c.id);
    ulmora::DichotomicRoundingTask task(parent, root, 0, f.ctx, c.direction);
    EXPECT_EQ(task.get_string_id(), c.id);
    EXPECT_EQ(task.get_priority(), (std::vector<double>{0.0, -1.0}));
    EXPECT_EQ(task.get_targeted_time_stamp(), 2);
    // The task starts from the x values of the context it was given, with one entry per variable.
    EXPECT_EQ(task.point, std::vector<double>(f.ctx->x, f.ctx->x + f.ctx->n));
    // The task has not run at this point, so the record shows its solution value as "inf".
    ulmora::UlmoraTask::DynamicData data(task);
    EXPECT_EQ(task.get_extra_info(data), std::string("{\"ROOT_ID\": 0, \"RESTART_ID\": 0, \"SOLUTION_VALUE\": "
                                                     "\"inf\", \"TYPE\": \"HEURISTIC\", \"NAME\": \"") +
                                             c.name + "\"}");
  }
}

TEST(DichotomicRounding, ModeThreeOnTheKnapsackRecordsSoundSolutions) {
  const models::MipFixture f = heuristic_run::knapsack20();
  // Modes 2 and 4 are the neighbours of the mode under test and must leave no solution with either
  // tag, which shows that the dichotomic tasks belong to mode 3.
  for (int mode : {2, 3, 4}) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", threads " + std::to_string(threads));
      const heuristic_run::Run run = heuristic_run::solve(
          f, threads, [mode](UM_context* ctx) { UM_set_int_param_by_name(ctx, "mip_rounding", mode); });
      heuristic_run::expect_optimum_and_sound_solutions(f, run, true);
      // Both directions are added up, so a solution from either one would break the zero expected
      // for the other modes.
      const int dichotomic = heuristic_run::count_tag(run, "DURD") + heuristic_run::count_tag(run, "DDRD");
      if (mode != 3) {
        // With four threads mode 3 is held to the optimum and to sound solutions, but no count is
        // asked for; the count is checked with one thread.
        EXPECT_EQ(dichotomic, 0);
      } else if (threads == 1) {
        // Rounding every fractional item down keeps both rows satisfied.
        EXPECT_GE(heuristic_run::count_tag(run, "DDRD"), 1);
      }
    }
  }
}

// The roundings may add incumbents but must not change the result: each solvable fixture has to
// end at its known optimum with one thread and with four.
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

namespace {

// min x + y, x integer in [0, 5], y in [0, 5], x + 0 y <= cap: the user's
// context of a search, solved once as a continuous model so that its arrays
// are loaded, then given its types.
struct CapModel {
  UM_context* ctx = nullptr;
  // The context keeps a pointer to this member for its output, so a CapModel must stay where it
  // was built. Members are destroyed after the destructor's body, so the capture still exists
  // while UM_free runs.
  PrintCapture out;
  explicit CapModel(double cap) {
    EXPECT_EQ(UM_new(&ctx), 0);
    EXPECT_EQ(UM_set_puts_callback(ctx, &PrintCapture::callback, &out), 0);
    EXPECT_EQ(models::mip_detail::add_vars(ctx, {0, 0}, {5, 5}, {0, 0}), 0);
    EXPECT_EQ(models::mip_detail::add_row(ctx, {1, 0}, cap), 0);
    EXPECT_EQ(UM_add_obj_linear_term(ctx, 0, 1.0), 0);
    EXPECT_EQ(UM_add_obj_linear_term(ctx, 1, 1.0), 0);
    EXPECT_EQ(UM_solve(ctx), 0) << out.text;
    // Two entries, one per variable. The incumbent array below is allocated only when the context
    // has none yet, so an existing one is not lost.
    ulm_malloc_int(ctx, &ctx->xTypesOrig, 2);
    if (ctx->mipIncumbentX == nullptr) ulm_malloc_double(ctx, &ctx->mipIncumbentX, 2);
    // x becomes integer and y stays continuous. The types are written after UM_solve, so that
    // solve treats both variables as continuous, and the original types get the same values as the
    // current ones.
    const int types[2] = {1, 0};
    for (int j = 0; j < 2; ++j) ctx->xTypes[j] = ctx->xTypesOrig[j] = types[j];
    // The children's time limits count from the start of the search.
    startTimer(ctx->timers, ULM_WT_MIP);
    startTimerCPU(ctx->timers, ULM_CT_MIP);
  }
  ~CapModel() { EXPECT_EQ(UM_free(&ctx), 0); }
};

// Queues one dichotomic rounding task from point at a root when it runs.
class StarterTask : public ulmora::UlmoraTask {
 public:
  // Keeps a plain pointer to the relaxation and does not own it, so the context has to outlive the
  // machine's run. The test ensures this by declaring the relaxation before the machine.
  StarterTask(ulmora::MachineGlobalData& machine, UM_context* relaxation, Direction direction)
      : UlmoraTask(machine), relaxation(relaxation), direction(direction) {
    get_task_info().root_id = 0;
    get_task_info().restart_id = 1;
  }
  int64_t get_targeted_time_stamp() const override { return 1; }
  void run() override {
    // The root is shared with the queued task, so it lives on after this function returns.
    auto root = std::make_shared<ulmora::NodeNLPBB>();
    root->cuts.emplace_back();
    add_task(std::make_unique<ulmora::DichotomicRoundingTask>(*this, root, 0, relaxation, direction));
  }
  UM_context* relaxation;
  Direction direction;
};

}  // namespace

TEST(DichotomicRounding, BisectionSolvesAndRecords) {
  struct Case {
    const char* name;
    double cap;
    double x;
    Direction direction;
    int64_t solves;
    std::vector<double> recorded;  // x of each solution, in any order
  };
  const std::vector<Case> cases = {
      {"threshold 0 infeasible: one solve, nothing", 2.5, 2.2, Direction::Up, 1, {}},
      {"both ends feasible: two solves, no bisection", 10.0, 2.2, Direction::Up, 2, {2.0, 3.0}},
      {"ends differ in one variable: bisection without solves", 2.5, 2.7, Direction::Down, 2, {2.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two separate contexts of the same model: the machine works for the user's one, while the
    // task takes its starting point from the relaxation.
    CapModel user(c.cap);
    CapModel relaxation(c.cap);
    // Overwrites the solution the constructor's solve left behind, so that the task starts from
    // the fraction of this case. y is set to 0, which is within its bounds.
    relaxation.ctx->x[0] = c.x;
    relaxation.ctx->x[1] = 0.0;
    ulmora::MachineGlobalData::Parameters parameters;
    QuietMachine machine(user.ctx, parameters);
    machine.add_task(nullptr, std::make_unique<StarterTask>(machine, relaxation.ctx, c.direction));
    machine.run();
    // A failed run would make the solve count and the pool meaningless, so the case stops here
    // with the machine's own message.
    ASSERT_EQ(machine.get_failure_code(), 0) << machine.get_failure_message();
    const auto& d = machine.get_current_time_stamp_data();
    // The sum is checked because the test does not care whether a fixed point was solved as an LP
    // or as an NLP.
    EXPECT_EQ(d.statistics.number_of_nlp_solves + d.statistics.number_of_lp_solves, c.solves);
    std::vector<double> recorded;
    for (const auto& s : d.solution_pool->get_solutions()) {
      // The cast is unchecked and relies on the pool of this machine holding ulmora::Solution
      // objects.
      const auto& solution = static_cast<const ulmora::Solution&>(*s);
      EXPECT_EQ(solution.name, c.direction == Direction::Up ? "DURD" : "DDRD");
      recorded.push_back(solution.x[0]);
    }
    // Sorting makes the comparison independent of the order in which the solutions reached the
    // pool.
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, c.recorded);
  }
}
