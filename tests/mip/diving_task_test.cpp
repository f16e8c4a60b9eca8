// The diving task: the options and guide point of its sub-search, and
// dives launched from the nodes of whole searches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "heuristic_run_support.h"
#include "lns_support.h"
#include "mip/diving_task.h"
#include "mip/sub_mip_frame.h"

// Checks the diving heuristics at two levels. The first two tests call the option and guide-point
// setters directly on bare contexts and read the fields back. The others run whole searches on
// small models: solve_with_dives passes a bit mask choosing the dives, and the tests then read the
// answer and the printed statistics lines. The last test lets the strategy level choose the
// heuristics and solves each model twice, comparing the runs through heuristic_counts.
TEST(DivingTask, SubSearchOptions) {
  for (int kind = 4; kind <= 8; ++kind) {
    SCOPED_TRACE(kind);
    UM_context* user = nullptr;
    UM_context* child = nullptr;
    ASSERT_EQ(UM_new(&user), 0);
    ASSERT_EQ(UM_new(&child), 0);
    // The mip_rootalg row below expects this 3 back: the child's root algorithm comes from the
    // user's node algorithm.
    user->mip_nodealg = 3;
    ulmora::set_diving_options(user, child, kind);
    struct Case {
      const char* name;
      int value, want;
    };
    // The table copies the child's fields as it is built, so it must come after
    // set_diving_options.
    const std::vector<Case> cases = {
        {"mip_maxnodes", child->mip_maxnodes, 10000},
        {"mip_restart", child->mip_restart, 0},
        {"mip_clique", child->mip_clique, 0},
        {"mip_knapsack", child->mip_knapsack, 0},
        {"mip_mir", child->mip_mir, 0},
        {"mip_zerohalf", child->mip_zerohalf, 0},
        {"mip_gomory", child->mip_gomory, 0},
        {"mip_heuristic_feaspump", child->mip_heuristic_feaspump, 0},
        {"mip_heuristic_mpec", child->mip_heuristic_mpec, 0},
        {"mip_heuristic_misqp", child->mip_heuristic_misqp, 0},
        {"mip_heuristic_lns", child->mip_heuristic_lns, 0},
        {"mip_heuristic_diving", child->mip_heuristic_diving, 0},
        {"mip_rounding", child->mip_rounding, 4},
        {"mip_branchrule", child->mip_branchrule, kind},
        {"mip_selectrule", child->mip_selectrule, 1},
        {"mip_terminate", child->mip_terminate, 2},
        {"mip_rootalg", child->mip_rootalg, 3},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.value, c.want);
    }
    UM_free(&child);
    UM_free(&user);
  }
}

TEST(DivingTask, GuidePointBelongsToTheChild) {
  lns_test::VarContext child({0, 0, 0}, {5, 5, 5}, {1, 1, 0});
  // The two points differ in every entry, so a value left over from the first call fails the
  // comparison. The third variable is continuous and its guide value is fractional, so rounding it
  // would show too.
  const double first[3] = {1, 2, 3.5}, second[3] = {4, 0, 0.25};
  ulmora::set_diving_guide(child.ctx, first);
  // A pass that rebuilds sets it again: still one point, the new one.
  ulmora::set_diving_guide(child.ctx, second);
  ASSERT_EQ(child.ctx->numDivingGuides, 1);
  ASSERT_NE(child.ctx->divingGuides, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(child.ctx->divingGuides[0][i], second[i]);
}

// ---- whole searches through the schedule

namespace {

heuristic_run::Run solve_with_dives(const models::MipFixture& f, int threads, int diving,
                                    const std::vector<double>& start = {}) {
  return heuristic_run::solve(f, threads, [&](UM_context* ctx) {
    UM_set_int_param(ctx, ulmora::kOptMipHeuristicDiving, diving);  // by id: the by-name reader caps it at 1
    // Only a pointer is passed, without a length, so start needs one entry for each variable of
    // the model.
    if (!start.empty()) UM_set_mip_var_primal_init_values_all(ctx, start.data());
  });
}

}  // namespace

TEST(DivingSearch, DivesFromTheKnapsackRoot) {
  const models::MipFixture knapsack = heuristic_run::knapsack20();
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    // The mask 7 is 1 + 2 + 4, the three dives listed below; the guided dive is 8 and stays off.
    const heuristic_run::Run run = solve_with_dives(knapsack, threads, 7);
    heuristic_run::expect_optimum_and_sound_solutions(knapsack, run, true);
    for (const char* line : {"Fractional diving heuristic", "Vectorlength diving heuristic",
                             "Coefficient diving heuristic"}) {
      SCOPED_TRACE(line);
      EXPECT_GE(heuristic_run::heuristic_line(run.out, line).calls, 1) << run.out;
    }
    // A dive outside the mask reads as -1 calls, unlike one that is enabled but never launched,
    // which reads as 0.
    EXPECT_EQ(heuristic_run::heuristic_line(run.out, "Guided diving heuristic").calls, -1);
    // The guided dive needs an incumbent: the feasible start of all zeros.
    const heuristic_run::Run guided = solve_with_dives(knapsack, threads, 8, std::vector<double>(20, 0.0));
    heuristic_run::expect_optimum_and_sound_solutions(knapsack, guided, true);
    EXPECT_GE(heuristic_run::heuristic_line(guided.out, "Guided diving heuristic").calls, 1) << guided.out;
  }
}

TEST(DivingSearch, LineSearchDiveNeverRunsAtTheRoot) {
  // Their trees are too small to reach the dive's position either.
  for (char letter : {'a', 'b', 'e', 'f'}) {
    const models::MipFixture& f = lns_test::fixture(letter);
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(f.name) + ", threads " + std::to_string(threads));
      const heuristic_run::Run run = solve_with_dives(f, threads, 16);
      heuristic_run::expect_optimum_and_sound_solutions(f, run, heuristic_run::maximises(f));
      // Expecting 0 rather than -1 shows that mask 16 did enable the dive and that no node
      // launched it.
      EXPECT_EQ(heuristic_run::heuristic_line(run.out, "Line search diving heuristic").calls, 0) << run.out;
    }
  }
}

TEST(DivingSearch, EveryDiveKeepsTheOptima) {
  for (const models::MipFixture& f : heuristic_run::solvable_fixtures()) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(f.name) + ", threads " + std::to_string(threads));
      // 31 is 1 + 2 + 4 + 8 + 16, so all five dives compete in one search. Only the answer and the
      // solutions are checked, not which dives ran.
      const heuristic_run::Run run = solve_with_dives(f, threads, 31);
      heuristic_run::expect_optimum_and_sound_solutions(f, run, heuristic_run::maximises(f));
    }
  }
}

namespace {

// The calls / successes part of every heuristic statistics line.
std::string heuristic_counts(const std::string& out) {
  std::string counts;
  size_t at = out.find("Heuristics statistics");
  // Without the header the result is empty, and two empty results compare equal, so a caller must
  // also check that an expected line is present.
  if (at == std::string::npos) return counts;
  while ((at = out.find(" =  ", at)) != std::string::npos) {
    const size_t line_start = out.rfind('\n', at) + 1;
    // Searching backwards from the line's end finds its last slash. A line "name =  3 / 1 / t" is
    // cut to "name =  3 / 1", so a last column that varies between runs cannot break the
    // comparison.
    const size_t last_slash = out.rfind(" / ", out.find('\n', at));
    counts += out.substr(line_start, last_slash - line_start) + "\n";
    // Going on from the line's end takes each line once. On a last line without a newline this
    // gives npos, and the next find ends the loop.
    at = out.find('\n', at);
  }
  return counts;
}

}  // namespace

TEST(HeuristicStrategy, AllTogetherKeepTheOptimaAndRepeat) {
  // Dives 31, neighbourhood searches 3, rounding 3; the local search off.
  auto strategy = [](UM_context* ctx) {
    UM_set_int_param_by_name(ctx, "mip_heuristic_strategy", 3);
    // The -1 values leave these options to the strategy level set above.
    UM_set_int_param_by_name(ctx, "mip_heuristic_feaspump", -1);
    UM_set_int_param_by_name(ctx, "mip_heuristic_mpec", -1);
    UM_set_int_param_by_name(ctx, "mip_heuristic_misqp", -1);
    UM_set_int_param_by_name(ctx, "mip_heuristic_diving", -1);
    UM_set_int_param_by_name(ctx, "mip_heuristic_lns", -1);
    UM_set_int_param_by_name(ctx, "mip_rounding", -1);
  };
  for (const models::MipFixture& f : heuristic_run::solvable_fixtures()) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(f.name) + ", threads " + std::to_string(threads));
      const heuristic_run::Run first = heuristic_run::solve(f, threads, strategy);
      heuristic_run::expect_optimum_and_sound_solutions(f, first, heuristic_run::maximises(f));
      const heuristic_run::Run second = heuristic_run::solve(f, threads, strategy);
      // Points and objectives are compared exactly, without a tolerance, and with four threads as
      // well, so the search must be deterministic.
      EXPECT_EQ(second.x, first.x);
      EXPECT_EQ(second.objective, first.objective);
      EXPECT_EQ(second.nodes, first.nodes);
      EXPECT_EQ(heuristic_counts(second.out), heuristic_counts(first.out));
      // This also keeps the comparison above from passing on two empty strings.
      EXPECT_NE(heuristic_counts(first.out).find("Fractional diving heuristic"), std::string::npos) << first.out;
    }
  }
}
