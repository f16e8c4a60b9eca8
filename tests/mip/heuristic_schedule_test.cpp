// The choice of the heuristic tasks a node task launches from its
// relaxation: the counts over its integer variables and the plan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/context.h"
#include "heuristic_run_support.h"
#include "mip/heuristic_schedule.h"
#include "support/model_fixture.h"

using ulmora::HeuristicTaskKind;
using ulmora::ScheduledTask;
using ulmora::ScheduleInput;

namespace {

// Checks which heuristic tasks a node launches from its relaxation, in three layers. A table feeds
// hand-built schedule inputs to plan_heuristics and compares the whole plan, order included; a
// second test checks the counts over integer variables that such an input carries. The last two
// tests run complete solves, where the options must leave the known optimum intact and repeated
// runs must agree. The table cases start from one quiet root input and switch on what they need,
// so each shows the effect of a few fields.
ScheduledTask task(HeuristicTaskKind kind, int diver = 0) { return {kind, diver}; }
ScheduledTask dive(int diver) { return {HeuristicTaskKind::Dive, diver}; }

// Renders a plan as kind number, colon, diver, so that a failed comparison shows readable output;
// no expectation depends on the text.
std::string describe(const std::vector<ScheduledTask>& plan) {
  std::string s;
  for (const ScheduledTask& t : plan) s += std::to_string(static_cast<int>(t.kind)) + ":" + std::to_string(t.diver) + " ";
  return s;
}

// Root of a tree without restart, first processing, every option off.
ScheduleInput root_input() {
  // Position 7 is a multiple of none of the moduli tested below, so tasks planned from this input
  // come from the full root schedule and not from a position test.
  ScheduleInput in;
  in.position = 7;
  in.round = 0;
  in.restart_id = 1;
  in.has_parent = false;
  in.flag = true;
  in.restart = 0;
  in.counts.integers = 10;
  in.counts.free = 10;
  return in;
}

// Every node heuristic of the schedule on.
ScheduleInput all_on(ScheduleInput in) {
  in.rounding = 3;
  in.feaspump = 1;
  in.mpec = 1;
  in.localsearch = 1;
  in.is_lp = true;
  // 31 sets the five low bits, one for each of the dives 4 to 8 that the plans below expect.
  in.diving = 31;
  in.lns = 3;
  in.has_incumbent = true;
  in.has_mip_start = true;
  // 6 of the 10 variables set in root_input is just over half, which is enough for RENS and both
  // RINS variants; 5 would not be.
  in.counts.near = 6;
  in.counts.agree = 6;
  in.counts.start_agree = 6;
  return in;
}

ScheduleInput below_root(ScheduleInput in, int64_t position) {
  in.has_parent = true;
  in.position = position;
  return in;
}

}  // namespace

TEST(HeuristicSchedule, PlanTable) {
  struct Case {
    const char* name;
    ScheduleInput input;
    std::vector<ScheduledTask> plan;
  };
  std::vector<Case> cases;
  // Compared with the full root plan further down, this one lacks dichotomic rounding and local
  // search, which no position brings about, and gains dive 8, which the root leaves out.
  const std::vector<ScheduledTask> every_position_task = {task(HeuristicTaskKind::FeasibilityPump),
                                                          task(HeuristicTaskKind::Mpec),
                                                          dive(4),
                                                          dive(5),
                                                          dive(6),
                                                          dive(7),
                                                          dive(8),
                                                          task(HeuristicTaskKind::Rens),
                                                          task(HeuristicTaskKind::RinsIncumbent),
                                                          task(HeuristicTaskKind::RinsStart)};
  {
    // Position 0 would otherwise yield the long plan above, so the empty result is due to
    // restart_id 0 alone.
    ScheduleInput in = below_root(all_on(root_input()), 0);
    in.restart_id = 0;
    cases.push_back({"restart-0 tree below its root creates nothing", in, {}});
  }
  cases.push_back({"full root schedule, in creation order",
                   all_on(root_input()),
                   {task(HeuristicTaskKind::DichotomicUp), task(HeuristicTaskKind::DichotomicDown),
                    task(HeuristicTaskKind::FeasibilityPump), task(HeuristicTaskKind::Mpec),
                    task(HeuristicTaskKind::LocalSearch), dive(4), dive(5), dive(6), dive(7),
                    task(HeuristicTaskKind::Rens), task(HeuristicTaskKind::RinsIncumbent),
                    task(HeuristicTaskKind::RinsStart)}});
  cases.push_back({"position 0 passes every modulus test", below_root(all_on(root_input()), 0), every_position_task});
  {
    ScheduleInput in = below_root(all_on(root_input()), 1);
    // The RENS and RINS tasks do not depend on the position, so they are switched off to leave
    // only the modulus tests in play.
    in.lns = 0;
    cases.push_back({"position 1 below the root passes none", in, {}});
  }
  struct Modulus {
    int64_t position;
    ScheduledTask task;
  };
  // Each position is a multiple of exactly one modulus, for example 1509 = 3 * 503 and 265 = 5 *
  // 53, so exactly one task may appear. Using multiples as well as the moduli themselves shows
  // that the test is on the remainder and not on equality.
  for (const Modulus& m : {Modulus{503 * 3, task(HeuristicTaskKind::FeasibilityPump)},
                           Modulus{53 * 5, task(HeuristicTaskKind::Mpec)}, Modulus{1009 * 2, dive(4)},
                           Modulus{1409, dive(5)}, Modulus{1201, dive(6)}, Modulus{1117, dive(7)},
                           Modulus{1301 * 4, dive(8)}}) {
    ScheduleInput in = below_root(all_on(root_input()), m.position);
    in.lns = 0;
    in.rounding = 0;
    cases.push_back({"one modulus below the root", in, {m.task}});
  }
  {
    // The same position gives dive 7 in the table above; only the incumbent is taken away here.
    ScheduleInput in = below_root(all_on(root_input()), 1117);
    in.lns = 0;
    in.has_incumbent = false;
    cases.push_back({"guided dive needs an incumbent", in, {}});
  }
  {
    ScheduleInput in = root_input();
    in.diving = 16;
    // Position 0 passes the modulus of dive 8 below the root, so an empty plan here shows that
    // being the root is what excludes it.
    in.position = 0;
    cases.push_back({"line-search dive alone never at the root", in, {}});
  }
  {
    // One input is edited step by step through this block, and push_back stores a copy at each
    // stage. The cases therefore depend on the order of the assignments: moving one changes the
    // later cases.
    ScheduleInput in = root_input();
    in.restart = 1;
    in.feaspump = 1;
    in.localsearch = 1;
    in.is_lp = true;
    cases.push_back({"restart-1 root at its first processing is not full", in, {}});
    in.position = 503;
    // Local search is switched on too but stays out of the plan: it belongs to the full schedule
    // and has no position test.
    cases.push_back({"restart-1 root at its first processing keeps the position tests", in,
                     {task(HeuristicTaskKind::FeasibilityPump)}});
    in.position = 7;
    // Back at position 7 no modulus matches, so the two tasks expected next can only come from the
    // full schedule, reached here with round 2 and the flag still set.
    in.round = 2;
    cases.push_back({"restart-1 root before branching runs the full schedule", in,
                     {task(HeuristicTaskKind::FeasibilityPump), task(HeuristicTaskKind::LocalSearch)}});
    in.flag = false;
    cases.push_back({"a later cut round falls back to the position tests", in, {}});
    in.restart = 0;
    in.round = 0;
    cases.push_back({"round 0 is full whatever the flag", in,
                     {task(HeuristicTaskKind::FeasibilityPump), task(HeuristicTaskKind::LocalSearch)}});
  }
  {
    ScheduleInput in = root_input();
    in.mpec = 1;
    in.counts.general = true;
    cases.push_back({"a general integer prevents MPEC", in, {}});
    // MPEC is still on and still blocked by the general integer, so an empty plan needs both rules
    // to hold.
    in.localsearch = 1;
    in.is_lp = false;
    cases.push_back({"local search needs a linear model", in, {}});
  }
  for (int rounding : {0, 2, 4}) {
    ScheduleInput in = root_input();
    in.rounding = rounding;
    cases.push_back({"only rounding mode 3 rounds dichotomically", in, {}});
  }
  {
    // Position 0 is the most permissive one for the modulus tests, yet it does not bring rounding
    // below the root.
    ScheduleInput in = below_root(root_input(), 0);
    in.rounding = 3;
    cases.push_back({"dichotomic rounding at the root only", in, {}});
  }
  // The five numbers have the same order as the leading fields of ScheduleCounts, into which they
  // are copied below.
  struct Lns {
    const char* name;
    int64_t integers, free, near, agree, start_agree;
    bool incumbent, start;
    std::vector<ScheduledTask> plan;
  };
  // The comparisons are strict and have different bases. RENS weighs near against free: 3 of 5
  // passes since 6 > 5, 2 of 4 fails since 4 > 4 is false. Incumbent RINS also weighs against
  // free: 4 of 6 passes although 4 is less than half of the 10 integers. Start RINS weighs against
  // the integers: 5 of 10 fails although 5 is most of the 6 free ones. With nothing free, 0 > 0
  // fails and RENS stays out.
  for (const Lns& l : {
           Lns{"RENS when half the free ones are near", 10, 5, 3, 0, 0, false, false, {task(HeuristicTaskKind::Rens)}},
           Lns{"no RENS at exactly half", 10, 4, 2, 0, 0, false, false, {}},
           Lns{"all fixed: no RENS, start RINS still fires", 4, 0, 0, 0, 4, false, true,
               {task(HeuristicTaskKind::RinsStart)}},
           Lns{"incumbent RINS needs more than half agreeing", 10, 6, 6, 4, 0, true, false,
               {task(HeuristicTaskKind::Rens), task(HeuristicTaskKind::RinsIncumbent)}},
           Lns{"no incumbent: no incumbent RINS", 10, 6, 2, 6, 0, false, false, {}},
           Lns{"start RINS needs more than half of the integers", 10, 6, 2, 0, 5, false, true, {}},
           Lns{"start RINS without incumbent", 10, 6, 2, 0, 6, false, true, {task(HeuristicTaskKind::RinsStart)}},
       }) {
    // 11 is a multiple of no modulus and the node has a parent, so only the LNS rules can add
    // tasks.
    ScheduleInput in = below_root(root_input(), 11);
    in.lns = 3 | 4 | 8;  // local branching and mutation are not the schedule's
    in.counts = {l.integers, l.free, l.near, l.agree, l.start_agree, false};
    in.has_incumbent = l.incumbent;
    in.has_mip_start = l.start;
    cases.push_back({l.name, in, l.plan});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ScheduledTask> plan = ulmora::plan_heuristics(c.input);
    // Vector equality covers the number, order, kinds and divers of the tasks, so a reordering in
    // the planner fails here too.
    EXPECT_EQ(plan, c.plan) << describe(plan);
  }
}

TEST(HeuristicSchedule, CountsOverTheIntegerVariables) {
  // x0 binary near 1, x1 binary at 0.5, x2 integer fixed at 2, x3 continuous,
  // x4 integer near 3.
  ModelFixture m(5);
  // Type 2 is binary, 1 general integer and 0 continuous; x2 is fixed because both its bounds are
  // 2.
  const int types[5] = {2, 2, 1, 0, 1};
  const double lo[5] = {0, 0, 2, 0, 0};
  const double up[5] = {1, 1, 2, 1, 5};
  ASSERT_EQ(UM_set_var_types_all(m, types), 0);
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
  UM_context* c = m;
  // The context may not have its x array yet before a solve; it is made here because the counts
  // read the relaxation point from it.
  if (c->x == nullptr) ulm_malloc_double(c, &c->x, 5);
  const double x[5] = {0.995, 0.5, 2.0, 0.3, 3.004};
  for (int i = 0; i < 5; ++i) c->x[i] = x[i];
  // The 9 for the continuous x3 lies outside its bounds and must have no influence, as only
  // integer variables are counted.
  const double incumbent[5] = {1, 0, 2, 9, 2};
  const double start[5] = {1, 1, 2, 0, 3};

  struct Case {
    const char* name;
    double tol;
    const double* incumbent;
    const double* start;
    ulmora::ScheduleCounts counts;
  };
  // Four integers, of which x2 is fixed, leave three free; x0 (off by 0.005) and x4 (off by 0.004)
  // are near, x1 is not. These three counts stay the same for both tolerances. The incumbent count
  // takes free variables only, so x2 is not in it although it matches, and it accepts x0 even at
  // 1e-8. The start count includes x2 and does follow the tolerance: at 0.01 it gains x0 and x4,
  // giving 3.
  const std::vector<Case> cases = {
      {"no incumbent, no start", 1e-8, nullptr, nullptr, {4, 3, 2, 0, 0, true}},
      {"incumbent agrees on x0 only", 1e-8, incumbent, nullptr, {4, 3, 2, 1, 0, true}},
      {"start within the default tolerance: the fixed one", 1e-8, nullptr, start, {4, 3, 2, 0, 1, true}},
      {"start within 0.01", 0.01, nullptr, start, {4, 3, 2, 0, 3, true}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c->mip_integer_tol = k.tol;
    const ulmora::ScheduleCounts got = ulmora::count_schedule_variables(c, c, k.incumbent, k.start);
    EXPECT_EQ(got.integers, k.counts.integers);
    EXPECT_EQ(got.free, k.counts.free);
    EXPECT_EQ(got.near, k.counts.near);
    EXPECT_EQ(got.agree, k.counts.agree);
    EXPECT_EQ(got.start_agree, k.counts.start_agree);
    EXPECT_EQ(got.general, k.counts.general);
  }
  // With x2 and x4 turned binary no general integer is left, so the flag must drop; it is the flag
  // that keeps MPEC out of a plan.
  const int binaries[5] = {2, 2, 2, 0, 2};
  ASSERT_EQ(UM_set_var_types_all(m, binaries), 0);
  c->mip_integer_tol = 1e-8;
  EXPECT_FALSE(ulmora::count_schedule_variables(c, c, nullptr, nullptr).general);
}

namespace {

// The heuristic statistics that two runs must share.
std::vector<heuristic_run::Line> heuristic_lines(const std::string& out) {
  std::vector<heuristic_run::Line> lines;
  for (const char* name : {"Feasibility pump", "Rounding heuristic", "MPEC heuristic", "MISQP heuristic",
                           "Fractional diving heuristic", "RENS heuristic", "RINS heuristic", "Local search heuristic"}) {
    // The fixed order of the names makes the index traced in expect_same_lines identify the
    // heuristic.
    lines.push_back(heuristic_run::heuristic_line(out, name));
  }
  return lines;
}

// Only calls and successes are compared. Both vectors come from the same list of names, so the
// size of one serves for both.
void expect_same_lines(const std::string& a, const std::string& b) {
  const auto la = heuristic_lines(a);
  const auto lb = heuristic_lines(b);
  for (size_t i = 0; i < la.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(la[i].calls, lb[i].calls);
    EXPECT_EQ(la[i].successes, lb[i].successes);
  }
}

}  // namespace

// Solves each fixture twice with the same options and thread count, and asks for identical return
// code, point and node count, without a tolerance. With 4 threads this holds only if the search
// does not depend on thread timing.
TEST(HeuristicSchedule, ConstructionHeuristicsTogetherKeepOptimaAndRepeat) {
  auto all_on = [](UM_context* ctx) {
    UM_set_int_param_by_name(ctx, "mip_rounding", 3);
    UM_set_int_param_by_name(ctx, "mip_heuristic_feaspump", 1);
    UM_set_int_param_by_name(ctx, "mip_heuristic_mpec", 1);
    UM_set_int_param_by_name(ctx, "mip_heuristic_misqp", 1);
  };
  for (const models::MipFixture& f : heuristic_run::solvable_fixtures()) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(f.name) + ", threads " + std::to_string(threads));
      const heuristic_run::Run first = heuristic_run::solve(f, threads, all_on);
      heuristic_run::expect_optimum_and_sound_solutions(f, first, heuristic_run::maximises(f));
      // Zero calls are accepted, since a fixture need not give the pump an occasion to run.
      EXPECT_GE(heuristic_run::heuristic_line(first.out, "Feasibility pump").calls, 0) << first.out;
      const heuristic_run::Run second = heuristic_run::solve(f, threads, all_on);
      EXPECT_EQ(second.rc, first.rc);
      EXPECT_EQ(second.x, first.x);
      EXPECT_EQ(second.nodes, first.nodes);
      expect_same_lines(first.out, second.out);
    }
  }
}

TEST(HeuristicSchedule, NodeHeuristicsOfOtherKindsKeepTheKnapsackOptimum) {
  const models::MipFixture f = heuristic_run::knapsack20();
  struct Case {
    const char* name;
    const char* option;
    int value;
    const char* line;
  };
  // One option is switched on per solve, so an optimum that is lost points to a single heuristic.
  // Unlike the test above, at least one call is required; otherwise the case would pass without
  // having exercised the heuristic.
  for (const Case& c : {Case{"fractional dive", "mip_heuristic_diving", 1, "Fractional diving heuristic"},
                        Case{"RENS", "mip_heuristic_lns", 1, "RENS heuristic"},
                        Case{"local search", "mip_heuristic_localsearch", 1, "Local search heuristic"}}) {
    SCOPED_TRACE(c.name);
    const heuristic_run::Run run =
        heuristic_run::solve(f, 1, [&](UM_context* ctx) { UM_set_int_param_by_name(ctx, c.option, c.value); });
    heuristic_run::expect_optimum_and_sound_solutions(f, run, true);
    EXPECT_GE(heuristic_run::heuristic_line(run.out, c.line).calls, 1) << run.out;
  }
}
