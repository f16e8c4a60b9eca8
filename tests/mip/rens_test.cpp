// The RENS neighbourhood, the cutoff rule every neighbourhood task and dive
// applies to its child, and the ids, JSON records, priorities and targeted
// stamps of the heuristic tasks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mip/diving_task.h"
#include "mip/local_branching.h"
#include "mip/multistart_task.h"
#include "mip/mutation.h"
#include "mip/rens_task.h"
#include "mip/rins_task.h"
#include "mip/solution.h"
#include "mip/sub_mip_frame.h"
#include "heuristic_run_support.h"
#include "hs71_fixture.h"
#include "lns_support.h"
#include "mip_driver_support.h"

using lns_test::IdleTask;
using lns_test::VarContext;

// A value is fixed if it lies within 0.01 of an integer: 2.995 and 3.009 are 0.005 and 0.009 away
// from 3 and get fixed, while 2.98 is 0.02 away and keeps its bounds.
TEST(Rens, FixesOnlyIntegersNearAnInteger) {
  struct Case {
    const char* name;
    int type;
    double lo, up, value;
    double want_lo, want_up;
  };
  const std::vector<Case> cases = {
      {"2.995 in [0, 10] is fixed at 3", 1, 0, 10, 2.995, 3, 3},
      {"3.009 in [0, 10] is fixed at 3", 1, 0, 10, 3.009, 3, 3},
      {"2.5 is left alone", 1, 0, 10, 2.5, 0, 10},
      {"2.98 is left alone", 1, 0, 10, 2.98, 0, 10},
      {"7.0 in the node bounds [7, 9]", 1, 7, 9, 7.0, 7, 7},
      {"binary at 1", 2, 0, 1, 0.999, 1, 1},
      {"continuous with an integral value", 0, 0, 10, 4.0, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tested variable sits between two continuous ones whose relaxation value is exactly 0. If
    // the type were ignored, their bounds would change from [-1, 1] to [0, 0].
    VarContext v({-1, c.lo, -1}, {1, c.up, 1}, {0, c.type, 0});
    const double relaxation[3] = {0.0, c.value, 0.0};
    ulmora::rens_fix_variables(v.ctx, v.ctx, relaxation);
    EXPECT_EQ(v.lo(1), c.want_lo);
    EXPECT_EQ(v.up(1), c.want_up);
    EXPECT_EQ(v.lo(0), -1);  // continuous neighbours stay
    EXPECT_EQ(v.up(2), 1);
  }
}

TEST(Rens, SubMipOptions) {
  UM_context* user = nullptr;
  UM_context* child = nullptr;
  ASSERT_EQ(UM_new(&user), 0);
  ASSERT_EQ(UM_new(&child), 0);
  // The user's node algorithm must arrive as the child's root algorithm: 3 here, 3 in the
  // mip_rootalg case.
  user->mip_nodealg = 3;
  UM_set_int_param(child, ulmora::kOptMipHeuristicLns, 3);  // inherited from the user
  // The last argument becomes the child's node limit, which the mip_maxnodes case expects to be 2.
  ulmora::set_rens_rins_options(user, child, 2);
  struct Case {
    const char* name;
    int value, want;
  };
  // The table copies the child's fields while it is being built, so it has to come after the call
  // that sets them.
  const std::vector<Case> cases = {
      {"mip_branchrule", child->mip_branchrule, 1},
      {"mip_restart", child->mip_restart, 0},
      {"mip_heuristic_feaspump", child->mip_heuristic_feaspump, 0},
      {"mip_heuristic_misqp", child->mip_heuristic_misqp, 0},
      {"mip_maxnodes", child->mip_maxnodes, 2},
      {"mip_terminate", child->mip_terminate, 1},
      {"mip_rootalg", child->mip_rootalg, 3},
      // No RENS or RINS nested in a RENS or RINS sub-MIP.
      {"mip_heuristic_lns", child->mip_heuristic_lns, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value, c.want);
  }
  UM_free(&child);
  UM_free(&user);
}

namespace {

// It has the signature of the double parameter setter and reports an error without touching the
// context.
int failing_setter(UM_context*, int, double) { return -507; }

}  // namespace

// The cutoff may only get tighter. Minimising, a best of 5 replaces 8 but not 3; maximising, it
// replaces 2 but not 10.
TEST(SubMipCutoff, TakesThePoolBestOnlyWhenItHelps) {
  Hs71Fixture f;
  QuietMachine machine(f.ctx, f.parameters());
  // This is the value of a cutoff nobody has set, for both goals. When maximising it must be
  // recognised as such: compared as a number, it would look better than any solution and never be
  // replaced.
  const double inf = std::numeric_limits<double>::max();
  struct Case {
    const char* name;
    int goal;          // 0 minimise, 1 maximise
    bool pool;         // a best solution exists
    double cutoff;     // the child's mip_cutoff
    double best;       // its objective
    double want;
  };
  const std::vector<Case> cases = {
      {"empty pool sets nothing", 0, false, inf, 5, inf},
      {"default cutoff takes the best", 0, true, inf, 5, 5},
      {"default cutoff, maximising", 1, true, inf, 5, 5},
      {"minimising, a weaker cutoff is tightened", 0, true, 8, 5, 5},
      {"minimising, a stronger cutoff is kept", 0, true, 3, 5, 3},
      {"maximising, a better finite cutoff is kept", 1, true, 10, 5, 10},
      {"maximising, a weaker cutoff is raised", 1, true, 2, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UM_context* child = nullptr;
    ASSERT_EQ(UM_new(&child), 0);
    child->modelHdr.objGoal = c.goal;
    // The default cases leave the parameter alone, so they test the value a new context really
    // starts with.
    if (c.cutoff != inf) {
      ASSERT_EQ(UM_set_double_param(child, ulmora::kOptMipCutoff, c.cutoff), 0);
    }
    ulmora::Solution best(machine, f.ctx->x, f.ctx->c, c.best, 0.0, 0.0, "T");
    // An empty pool is passed as a null pointer and must leave the cutoff as it is. The message
    // matters only if the setter fails, which is tested after the loop.
    ulmora::apply_sub_mip_cutoff(child, c.pool ? &best : nullptr, "unused");
    EXPECT_EQ(child->mip_cutoff, c.want);
    UM_free(&child);
  }
  // A setter that fails throws the task's own message.
  UM_context* child = nullptr;
  // One new child serves all five messages: its cutoff is still the default, so the setter is
  // called each time, and the failing setter leaves it unchanged.
  ASSERT_EQ(UM_new(&child), 0);
  ulmora::Solution best(machine, f.ctx->x, f.ctx->c, 1.0, 0.0, 0.0, "T");
  for (const char* message : {"Failed to set cutoff in RENS.", "Failed to set cutoff in RINS.",
                              "Failed to set cutoff in Local Branching.", "Failed to set cutoff in Mutation.",
                              "Failed to set cutoff in Diving."}) {
    try {
      ulmora::apply_sub_mip_cutoff(child, &best, message, failing_setter);
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
  UM_free(&child);
}

// Each task is built directly and never run. What is checked is the text and the numbers it
// reports about itself, including the root id it takes over from the parent.
TEST(HeuristicTasks, IdsJsonPrioritiesAndStamps) {
  Hs71Fixture f;
  QuietMachine machine(f.ctx, f.parameters());
  IdleTask parent(machine);
  parent.get_task_info().root_id = 0;
  parent.get_task_info().restart_id = 1;
  auto root = machine.create_root(0, 1);
  const double x[4] = {1.0, 4.743, 3.821, 1.379};
  const double c[2] = {25.0, 40.0};
  auto solution = std::make_shared<ulmora::Solution>(machine, x, c, 17.014, 0.0, 0.0, "T");
  // Declared before the list of cases, so it outlives the evaluation task that is constructed with
  // it.
  ulmora::MultiStartTask multistart(parent, 5);

  struct Case {
    std::unique_ptr<ulmora::UlmoraTask> task;
    std::string id, json_tail;
    int64_t stamp;
    std::vector<double> priority;
  };
  // The heuristic tasks share this beginning, and each adds its NAME. The value is "inf" as long
  // as the task's data holds no solution.
  const std::string heuristic = R"({"ROOT_ID": 0, "RESTART_ID": 1, "SOLUTION_VALUE": "inf", "TYPE": "HEURISTIC", )";
  std::vector<Case> cases;
  cases.push_back({std::make_unique<ulmora::RensTask>(parent, root, 0, f.ctx), "parent_rens",
                   heuristic + R"("NAME": "RENS"})", 2, {1.0, -1.0}});
  cases.push_back({std::make_unique<ulmora::RinsTask>(parent, root, 0, f.ctx, x), "parent_rins",
                   heuristic + R"("NAME": "RINS"})", 2, {1.0, -1.0}});
  cases.push_back({std::make_unique<ulmora::LocalBranchingTask>(parent, nullptr, 0, solution->x),
                   "parent_localbranching", heuristic + R"("NAME": "LOCAL_BRANCHING"})", 2, {1.0, -1.0}});
  cases.push_back({std::make_unique<ulmora::MutationTask>(parent, solution), "parent_mutation",
                   heuristic + R"("NAME": "MUTATION"})", 2, {1.0, -1.0}});
  const char* tags[] = {"FDIV", "VDIV", "CDIV", "GDIV", "LDIV"};
  // Kinds 4 to 8 select tags 0 to 4. Only kinds 7 and 8, GDIV and LDIV, are given a point; the
  // others get null. The diving ids start with "0_1_root_0_" where the other heuristics start with
  // "parent".
  for (int kind = 4; kind <= 8; ++kind) {
    const std::string tag = tags[kind - 4];
    cases.push_back({std::make_unique<ulmora::DivingTask>(parent, root, 0, f.ctx, kind, kind >= 7 ? x : nullptr),
                     "0_1_root_0_" + tag, heuristic + R"("NAME": ")" + tag + "\"}", 2, {1.0, -1.0}});
  }
  // The two multistart tasks report neither ROOT_ID nor RESTART_ID, have an empty priority, and
  // aim at stamps 4 and 1 instead of 2.
  cases.push_back({std::make_unique<ulmora::MultiStartEvaluationTask>(parent, 3, x, multistart), "multi_start_3",
                   R"({"SOLUTION_VALUE": "inf", "TYPE": "MULTI_START_EVALUATION", "START_ID": 3})", 4, {}});
  cases.push_back({std::make_unique<ulmora::MultiStartTask>(parent, 5), "multi_start",
                   R"({"SOLUTION_VALUE": "inf", "TYPE": "MULTI_START"})", 1, {}});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    EXPECT_EQ(k.task->get_string_id(), k.id);
    ulmora::UlmoraTask::DynamicData data(*k.task);
    EXPECT_EQ(k.task->get_extra_info(data), k.json_tail);
    EXPECT_EQ(k.task->get_targeted_time_stamp(), k.stamp);
    EXPECT_EQ(k.task->get_priority(), k.priority);
    EXPECT_EQ(k.task->get_task_info().root_id, 0);
  }
  // Only RENS and RINS wait in the manager's single slots.
  EXPECT_TRUE(cases[0].task->get_task_info().is_rens_task);
  EXPECT_TRUE(cases[1].task->get_task_info().is_rins_task);
  for (size_t i = 2; i < cases.size(); ++i) {
    EXPECT_FALSE(cases[i].task->get_task_info().is_rens_task || cases[i].task->get_task_info().is_rins_task);
  }
  // A solution found shows in the record as "%f" prints it.
  ulmora::UlmoraTask::DynamicData data(*cases[0].task);
  // The solution goes into the dynamic data, not into the task, so the same task now reports
  // 17.014 with six decimals in place of "inf".
  data.solutions.push_back(solution);
  EXPECT_EQ(cases[0].task->get_extra_info(data),
            R"({"ROOT_ID": 0, "RESTART_ID": 1, "SOLUTION_VALUE": "17.014000", "TYPE": "HEURISTIC", "NAME": "RENS"})");
}

namespace {

// A search whose only task is the heuristic task that make() returns.
lns_test::SolveRun run_alone(int lns, const std::function<std::unique_ptr<ulmora::UlmoraTask>(
                                          ulmora::UlmoraTask& parent, ulmora::MachineGlobalData& global)>& make,
                             const std::vector<double>& start = {},
                             UM_mip_lazyconstraints_callback lazy = nullptr) {
  // Only the user's context starts so: the sub-MIPs' own searches start as usual.
  mip_driver::ScriptedStart script([&make](mip_driver::ScriptTask& task) {
    // The parent supplies root 0 and restart 1 to the task that make() builds, and is gone once
    // this function returns.
    IdleTask parent(task.global);
    parent.get_task_info().root_id = 0;
    parent.get_task_info().restart_id = 1;
    task.add_task(make(parent, task.global));
  });
  return lns_test::solve(lns_test::fixture('b'), 1, [&](UM_context* ctx) {
    // The script and make are captured by reference, which works because both live until the solve
    // has returned.
    script.use(ctx);
    UM_set_int_param(ctx, ulmora::kOptMipHeuristicLns, lns);  // by id: the by-name reader caps it at 3
    // An empty start means that the user gave none.
    if (!start.empty()) UM_set_var_primal_init_values_all(ctx, start.data());
    if (lazy != nullptr) UM_set_mip_lazyconstraints_callback(ctx, lazy, nullptr);
  });
}

}  // namespace

// Each heuristic runs alone, so the point found and the single call in the report can come from no
// other part of the search. The values 1, 2, 4 and 8 switch on one kind each.
TEST(SubMipTasks, EachKindSolvesItsNeighbourhoodAndCountsTheCall) {
  // (b): min (x - 2.5)^2 + (y - 1.5)^2, x + y <= 3.5, integers in [0, 5].
  const models::MipFixture& b = lns_test::fixture('b');
  VarContext near_optimum({0, 0}, {5, 5}, {1, 1});
  // At (2, 1) the objective is 0.5^2 + 0.5^2 = 0.5, the optimum of the model. The distances to it
  // are 0.004 and 0.003.
  const double relaxation[2] = {2.004, 0.997};  // within 0.01 of (2, 1): RENS fixes both
  ASSERT_EQ(UM_set_var_primal_init_values_all(near_optimum.ctx, relaxation), 0);
  // These vectors are used by the lambdas below through references and raw pointers, so they have
  // to outlive the loop over the cases.
  const std::vector<double> optimum = {2, 1}, far = {5, 0};
  struct Case {
    const char* line;
    int lns;
    std::function<std::unique_ptr<ulmora::UlmoraTask>(ulmora::UlmoraTask&, ulmora::MachineGlobalData&)> make;
    std::vector<double> start;  // the user's start point
    double want;                // objective of the point found
  };
  const std::vector<Case> cases = {
      {"RENS heuristic", 1,
       [&](ulmora::UlmoraTask& p, ulmora::MachineGlobalData&) {
         return std::make_unique<ulmora::RensTask>(p, nullptr, 0, near_optimum.ctx);
       },
       {}, 0.5},
      // The child's values are the user's start (2, 1), the incumbent agrees.
      {"RINS heuristic", 2,
       [&](ulmora::UlmoraTask& p, ulmora::MachineGlobalData&) {
         return std::make_unique<ulmora::RinsTask>(p, nullptr, 0, near_optimum.ctx, optimum.data());
       },
       optimum, 0.5},
      // Around (5, 0) a weighted distance of 1 means moves of 5 units in
      // total: (1, 1) and (1, 2) are the best points in reach.
      {"Local Branching heuristic", 4,
       [&](ulmora::UlmoraTask& p, ulmora::MachineGlobalData&) {
         // The expected 2.5 shows which points count as in reach: (1, 1) lies 4 + 1 = 5 units from
         // (5, 0) and has the objective 1.5^2 + 0.5^2 = 2.5, while the better (2, 1) is only 3 + 1
         // = 4 units away and is excluded. The weighting divides by the range 5 of the variables.
         return std::make_unique<ulmora::LocalBranchingTask>(p, nullptr, 0, far);
       },
       {}, 2.5},
      {"Mutation heuristic", 8,
       [&](ulmora::UlmoraTask& p, ulmora::MachineGlobalData& g) {
         return std::make_unique<ulmora::MutationTask>(p, std::make_shared<ulmora::Solution>(g, optimum.data(), "T"));
       },
       {}, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const lns_test::SolveRun run = run_alone(c.lns, c.make, c.start);
    // Stops the case if no point was found, since the checks below need one.
    ASSERT_TRUE(run.incumbent) << run.out;
    EXPECT_TRUE(mip_test::incumbent_is_feasible(b, run));
    EXPECT_NEAR(run.objective, c.want, 1e-6) << run.out;
    // The pair holds the calls and the solutions found, so (1, 1) is one call that succeeded.
    EXPECT_EQ(lns_test::heuristic_counts(run.out, c.line), std::make_pair(1, 1)) << run.out;
  }
}

namespace {

// Adds x <= 0 to a point with x > 0.
int x_at_most_zero(UM_context* child, const double* x, const double*, void*) {
  // x is an integer, so 0.5 separates 0 from 1 whatever small error the value carries. A point
  // that satisfies the row adds nothing.
  if (x[0] <= 0.5) return 0;
  // UM_add_con stores the position of the new row here, and the next two calls use it to fill in
  // that row.
  int index = -1;
  UM_add_con(child, &index);
  UM_add_con_linear_term(child, index, 0, 1.0);
  UM_set_con_upbnd(child, index, 0.0);
  return 0;
}

}  // namespace

// Without the lazy row the same task finds 2.5 at x = 1. Reaching 6.25 + 0.25 = 6.5 with x = 0
// shows that the user's callback also acts inside the sub-MIP.
TEST(SubMipTasks, LazyRowsReachTheSubMip) {
  // Around (5, 0) on (b) with x <= 0 added lazily: (0, 1) or (0, 2), both 6.5.
  const std::vector<double> far = {5, 0};
  const lns_test::SolveRun run = run_alone(
      4,
      [&](ulmora::UlmoraTask& p, ulmora::MachineGlobalData&) {
        return std::make_unique<ulmora::LocalBranchingTask>(p, nullptr, 0, far);
      },
      {}, x_at_most_zero);
  ASSERT_TRUE(run.incumbent) << run.out;
  EXPECT_TRUE(mip_test::incumbent_is_feasible(lns_test::fixture('b'), run));
  EXPECT_LE(run.x[0], 1e-6);
  EXPECT_NEAR(run.objective, 6.5, 1e-6);
  EXPECT_EQ(lns_test::heuristic_counts(run.out, "Local Branching heuristic"), std::make_pair(1, 1));
}

// ---- whole searches through the schedule

TEST(RensSearch, RootWithManyNearIntegralValuesStartsRens) {
  const models::MipFixture knapsack = heuristic_run::knapsack20();
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const heuristic_run::Run run = heuristic_run::solve(knapsack, threads, [](UM_context* ctx) {
      // The value 1 enables RENS without RINS, so the RINS line must be missing from the report.
      UM_set_int_param(ctx, ulmora::kOptMipHeuristicLns, 1);
    });
    heuristic_run::expect_optimum_and_sound_solutions(knapsack, run, true);
    // At least one call, not exactly one: here the normal schedule decides when the heuristic
    // starts, unlike in the tests that run a single task.
    EXPECT_GE(heuristic_run::heuristic_line(run.out, "RENS heuristic").calls, 1) << run.out;
    // A count of -1 means that the report has no such line, which differs from a heuristic that
    // was enabled and called 0 times.
    EXPECT_EQ(heuristic_run::heuristic_line(run.out, "RINS heuristic").calls, -1);
  }
  // Off: neither line.
  const heuristic_run::Run off = heuristic_run::solve(knapsack, 1);
  heuristic_run::expect_optimum_and_sound_solutions(knapsack, off, true);
  EXPECT_EQ(heuristic_run::heuristic_line(off.out, "RENS heuristic").calls, -1);
  EXPECT_EQ(heuristic_run::heuristic_line(off.out, "RINS heuristic").calls, -1);
}

TEST(SubMipTasks, FixingWithoutAFeasiblePointStillCountsTheCall) {
  // RENS fixes (3, 1), which breaks x + y <= 3.5: no solution, one call.
  VarContext relaxation({0, 0}, {5, 5}, {1, 1});
  // Both values are integral, so RENS fixes both variables and leaves a single point, whose row
  // value 3 + 1 = 4 exceeds 3.5.
  const double point[2] = {3.0, 1.0};
  ASSERT_EQ(UM_set_var_primal_init_values_all(relaxation.ctx, point), 0);
  const lns_test::SolveRun run = run_alone(1, [&](ulmora::UlmoraTask& p, ulmora::MachineGlobalData&) {
    return std::make_unique<ulmora::RensTask>(p, nullptr, 0, relaxation.ctx);
  });
  EXPECT_FALSE(run.incumbent);
  // The call is counted even though its sub-MIP is infeasible, and the count of solutions stays at
  // 0.
  EXPECT_EQ(lns_test::heuristic_counts(run.out, "RENS heuristic"), std::make_pair(1, 0)) << run.out;
}
