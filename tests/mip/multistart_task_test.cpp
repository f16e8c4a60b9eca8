// Multistart of the root relaxation in the tree search: which start results
// become roots, and whole solves with it through the public interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "heuristic_run_support.h"
#include "hs71_fixture.h"
#include "lns_support.h"
#include "mip/multistart_task.h"
#include "mip_driver_support.h"

using lns_test::SolveRun;
using ulmora::MultiStartEvaluationResult;

namespace {

// Builds one row of the result table: status code, objective, then the point, which is moved in.
MultiStartEvaluationResult result(int code, double objective, std::vector<double> point) {
  return {code, objective, std::move(point)};
}

}  // namespace

// Feeds hand-written result tables to select_multistart_results and compares the objectives it
// keeps, in order. One fixture serves all cases, so goal, limit and tolerance are set again on
// every pass.
TEST(MultiStartSelection, KeepsDistinctFeasibleResults) {
  Hs71Fixture f;
  struct Case {
    const char* name;
    int goal;
    int num_to_save;
    std::vector<MultiStartEvaluationResult> results;
    std::vector<double> want;  // objectives of the selection, in order
  };
  const double tol = 1e-6;
  // With a tolerance of 1e-6, a gap of 5e-7 in both objective and point merges two results, while
  // 3e-6 in either one alone keeps both. A limit of 0 keeps all distinct results. A limit of 2
  // sorts only when it has to cut: objectives 5, 3, 4, 1, 2 give 1, 2 when minimising, but just 5,
  // 3 stay as 5, 3.
  const std::vector<Case> cases = {
      {"duplicates within ms_savetol give one root", 0, 0,
       {result(0, 1.0, {1, 2, 3, 4}), result(0, 1.0 + 0.5 * tol, {1, 2, 3 + 0.5 * tol, 4})}, {1.0}},
      {"an objective farther than ms_savetol gives another", 0, 0,
       {result(0, 1.0, {1, 2, 3, 4}), result(0, 1.0 + 3 * tol, {1, 2, 3, 4})}, {1.0, 1.0 + 3 * tol}},
      {"a point farther than ms_savetol gives another", 0, 0,
       {result(0, 1.0, {1, 2, 3, 4}), result(0, 1.0, {1, 2, 3, 4 + 3 * tol})}, {1.0, 1.0}},
      {"limits, errors and infeasible starts are dropped", 0, 0,
       {result(-400, 1.0, {1, 1, 1, 1}), result(-200, 2.0, {2, 2, 2, 2}), result(-502, 3, {3, 3, 3, 3}),
        result(-100, 4.0, {4, 4, 4, 4}), result(-402, 5.0, {5, 5, 5, 5})},
       {4.0}},
      {"two of five keep the two smallest", 0, 2,
       {result(0, 5, {5, 0, 0, 0}), result(0, 3, {3, 0, 0, 0}), result(0, 4, {4, 0, 0, 0}),
        result(0, 1, {1, 0, 0, 0}), result(0, 2, {2, 0, 0, 0})},
       {1, 2}},
      {"maximising, two of five keep the two largest", 1, 2,
       {result(0, 5, {5, 0, 0, 0}), result(0, 3, {3, 0, 0, 0}), result(0, 4, {4, 0, 0, 0}),
        result(0, 1, {1, 0, 0, 0}), result(0, 2, {2, 0, 0, 0})},
       {5, 4}},
      {"exactly two keep start order", 0, 2, {result(0, 5, {5, 0, 0, 0}), result(0, 3, {3, 0, 0, 0})}, {5, 3}},
      {"none kept limit keeps start order", 0, 0,
       {result(0, 5, {5, 0, 0, 0}), result(0, 3, {3, 0, 0, 0}), result(0, 4, {4, 0, 0, 0})}, {5, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.ctx->modelHdr.objGoal = c.goal;
    f.ctx->ms_num_to_save = c.num_to_save;
    f.ctx->ms_savetol = tol;
    const auto selected = ulmora::select_multistart_results(f.ctx, c.results);
    std::vector<double> got;
    for (const auto& s : selected) got.push_back(s.objective);
    // Exact comparison works because the selection hands the objectives through unchanged.
    EXPECT_EQ(got, c.want);
  }
  f.ctx->modelHdr.objGoal = 0;
}

// A single code other than -200 is enough to make the answer false, be it a limit, an error or a
// feasible start.
TEST(MultiStartSelection, OnlyProvenInfeasibilityLeavesNothingToSearch) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    bool infeasible;
  };
  const std::vector<Case> cases = {
      {"all -200", {-200, -200, -200}, true},
      {"all -400", {-400, -400, -400}, false},
      {"-200 and a limit", {-200, -401}, false},
      {"-200 and an error", {-200, -502}, false},
      {"a feasible start", {-200, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MultiStartEvaluationResult> results;
    // Objective and point are dummies, so the verdict has to come from the codes alone.
    for (int code : c.codes) results.push_back(result(code, 0.0, {}));
    EXPECT_EQ(ulmora::all_multistart_results_infeasible(results), c.infeasible);
  }
}

namespace {

using Parent = mip_test::IdleTask;

// Solves (e) with an initial task that queues only a multistart task whose
// result table holds the given codes at the relaxation's optimum.
SolveRun solve_with_multistart_codes(const std::vector<int>& codes) {
  // The script stands in for the initial task and has to outlive the solve, because the setup
  // lambda below holds it by reference.
  mip_driver::ScriptedStart script([codes](mip_driver::ScriptTask& task) {
    Parent parent(task.global);
    // The table is created with one slot per code, which keeps the index in the loop below in
    // range.
    auto multistart = std::make_unique<ulmora::MultiStartTask>(parent, static_cast<long>(codes.size()));
    for (size_t k = 0; k < codes.size(); ++k) {
      // All slots share one objective and point, so two runs of this helper differ only in their
      // codes.
      multistart->results[k] = result(codes[k], -5.0, {2.5, 2.5});
    }
    task.add_task(std::move(multistart));
  });
  return lns_test::solve(lns_test::fixture('e'), 1, [&script](UM_context* ctx) {
    script.use(ctx);
    UM_set_int_param_by_name(ctx, "mip_restart", 0);
  });
}

}  // namespace

TEST(MultiStartTask, StartsThatProveNothingStillGiveTheSearchARoot) {
  // Every start stopped at a limit: the plain root is searched.
  const SolveRun limited = solve_with_multistart_codes({-400, -400, -400});
  EXPECT_EQ(limited.rc, 0) << limited.out;
  // The newlines on both sides make this match the complete line, so a count such as 10 cannot
  // pass as 0.
  EXPECT_NE(limited.out.find("\n# of points selected:  0\n"), std::string::npos);
  EXPECT_NEAR(limited.objective, -4.9154759474, 1e-6);
  EXPECT_TRUE(mip_test::answer_is_optimal(lns_test::fixture('e'), limited));
  // Every start proved the relaxation infeasible: nothing is searched.
  const SolveRun infeasible = solve_with_multistart_codes({-200, -200, -200});
  EXPECT_EQ(infeasible.rc, -200) << infeasible.out;
  EXPECT_FALSE(infeasible.incumbent);
}

namespace {

// A num_to_save of 0, the default here, sets no limit on how many distinct results become roots.
SolveRun solve_multistart(char fixture, int threads, int maxsolves, int outlevel, int num_to_save = 0) {
  return lns_test::solve(lns_test::fixture(fixture), threads, [=](UM_context* ctx) {
    UM_set_int_param_by_name(ctx, "mip_multistart", 1);
    UM_set_int_param_by_name(ctx, "ms_maxsolves", maxsolves);
    UM_set_int_param_by_name(ctx, "mip_outlevel", outlevel);
    UM_set_int_param_by_name(ctx, "ms_num_to_save", num_to_save);
  });
}

// k of "\n# of points selected:  k\n", or -1 without the line.
int points_selected(const std::string& out) {
  std::smatch m;
  // The -1 keeps a missing line apart from a printed count of 0, which the limited run above
  // produces.
  if (!std::regex_search(out, m, std::regex("\n# of points selected:  (\\d+)\n"))) return -1;
  return std::stoi(m[1]);
}

// The progress rows of the starts, "%5u   %12s     %12s      %12s" and,
// when timed, "  %10.3f".
std::vector<std::string> progress_rows(const std::string& out, bool timed) {
  // A cell takes digits, signs, points and exponents only, so header words do not match.
  const std::string cell = "\\s*[-+0-9.e]+";
  // The whole line must match. As a cell holds no inner blanks, a row with a time column fails the
  // untimed pattern and a row without one fails the timed pattern, so counting rows also checks
  // the format.
  const std::regex row("^ {0,4}\\d{1,5}   " + cell + "     " + cell + "      " + cell +
                       (timed ? "  \\s*[0-9]+\\.[0-9]{3}" : "") + "$");
  std::vector<std::string> rows;
  size_t pos = 0;
  while (pos < out.size()) {
    const size_t end = out.find('\n', pos);
    const std::string line = out.substr(pos, end - pos);
    if (std::regex_match(line, row)) rows.push_back(line);
    // On a last line without a newline, substr has already clamped to the end of the text. Without
    // this break, npos + 1 would wrap to 0 and the scan would start over.
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return rows;
}

}  // namespace

// Solves (e) from five starts at several output levels and checks the optimum, the number of roots
// and the rows printed.
TEST(MultiStartTask, RootsFromTheBestStartsReachTheOptimum) {
  const models::MipFixture& e = lns_test::fixture('e');
  struct Case {
    const char* name;
    // max_points bounds the selection and rows the printed starts. With two saved, rows is still
    // 5, since the limit cuts the selection and not the solves.
    int outlevel, num_to_save, max_points, rows;
    bool timed;
  };
  const std::vector<Case> cases = {
      {"outlevel 1", 1, 0, 5, 5, false},
      {"outlevel 2 prints the time", 2, 0, 5, 5, true},
      {"outlevel 0 prints no row", 0, 0, 5, 0, false},
      {"two saved", 1, 2, 2, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SolveRun run = solve_multistart('e', 1, 5, c.outlevel, c.num_to_save);
    ASSERT_EQ(run.rc, 0) << run.out;
    EXPECT_NEAR(run.objective, e.optimum, 1e-6);
    EXPECT_TRUE(mip_test::answer_is_optimal(e, run));
    const int k = points_selected(run.out);
    // Also fails when the line is missing, because points_selected then returns -1.
    EXPECT_GE(k, 1) << run.out;
    EXPECT_LE(k, c.max_points);
    EXPECT_EQ(progress_rows(run.out, c.timed).size(), static_cast<size_t>(c.rows)) << run.out;
  }
  // One start is no multistart.
  const SolveRun single = solve_multistart('e', 1, 1, 1);
  EXPECT_EQ(single.rc, 0);
  EXPECT_EQ(points_selected(single.out), -1);
}

// Runs are compared only with runs of the same thread count, and exactly: the same point, nodes
// and solves, with no tolerance.
TEST(MultiStartTask, RepeatsWithTheSameSeedAndThreads) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const SolveRun first = solve_multistart('e', threads, 5, 1);
    ASSERT_EQ(first.rc, 0) << first.out;
    const SolveRun second = solve_multistart('e', threads, 5, 1);
    EXPECT_EQ(points_selected(second.out), points_selected(first.out));
    EXPECT_EQ(second.x, first.x);
    EXPECT_EQ(second.nodes, first.nodes);
    EXPECT_EQ(second.solves, first.solves);
  }
  // One context solved twice draws the same starts.
  UM_context* ctx = nullptr;
  // The context is driven directly here because both solves have to share it.
  ASSERT_EQ(UM_new(&ctx), 0);
  PrintCapture out;
  UM_set_puts_callback(ctx, &PrintCapture::callback, &out);
  ASSERT_EQ(lns_test::fixture('e').build(ctx), 0);
  UM_set_int_param_by_name(ctx, "mip_method", 1);
  UM_set_int_param_by_name(ctx, "mip_cut_strategy", 0);
  UM_set_int_param_by_name(ctx, "mip_heuristic_strategy", 0);
  UM_set_int_param_by_name(ctx, "mip_rounding", 0);
  UM_set_int_param_by_name(ctx, "mip_multistart", 1);
  UM_set_int_param_by_name(ctx, "ms_maxsolves", 5);
  UM_set_int_param_by_name(ctx, "mip_outlevel", 1);
  std::vector<std::vector<std::string>> rows;
  std::vector<int> nodes, selected;
  for (int pass = 0; pass < 2; ++pass) {
    // Without clearing, the second pass would still hold the first pass's output: ten rows instead
    // of five, and the first selection line found again.
    out.text.clear();
    ASSERT_EQ(UM_solve(ctx), 0) << out.text;
    int count = 0;
    UM_get_mip_number_nodes(ctx, &count);
    nodes.push_back(count);
    selected.push_back(points_selected(out.text));
    // Each start's objective and errors: the same starts were drawn (in the
    // order the evaluations ended).
    rows.push_back(progress_rows(out.text, false));
    // Sorting takes the finishing order out of the comparison, leaving only the content of the
    // rows.
    std::sort(rows.back().begin(), rows.back().end());
  }
  // Guards the next comparison, which two empty lists would pass as well.
  EXPECT_EQ(rows[0].size(), 5u);
  EXPECT_EQ(rows[0], rows[1]);
  EXPECT_EQ(nodes[0], nodes[1]);
  EXPECT_EQ(selected[0], selected[1]);
  UM_free(&ctx);
}

TEST(MultiStartTask, InfeasibleModelEndsWithoutIncumbent) {
  // Without presolve (which proves it at once) the starts reach the
  // relaxation's point 0.5 and the roots' children are infeasible.
  const SolveRun run = lns_test::solve(lns_test::fixture('c'), 1, [](UM_context* ctx) {
    UM_set_int_param_by_name(ctx, "presolve", 0);
    UM_set_int_param_by_name(ctx, "mip_multistart", 1);
    UM_set_int_param_by_name(ctx, "ms_maxsolves", 5);
  });
  // At least one selected point shows that the starts themselves were feasible, so the -200 below
  // has to come from the tree search.
  EXPECT_GE(points_selected(run.out), 1) << run.out;
  EXPECT_EQ(run.rc, -200) << run.out;
  EXPECT_FALSE(run.incumbent);
}

// This uses ms_enable, which gives node relaxations several starts, and leaves mip_multistart
// unset.
TEST(MultiStartTask, NodeRelaxationsFromSeveralStartsKeepTheOptima) {
  for (char letter : {'e', 'b'}) {
    const models::MipFixture& f = lns_test::fixture(letter);
    SCOPED_TRACE(f.name);
    const heuristic_run::Run run = heuristic_run::solve(f, 1, [](UM_context* ctx) {
      UM_set_int_param_by_name(ctx, "ms_enable", 1);
      UM_set_int_param_by_name(ctx, "ms_maxsolves", 3);
    });
    // Every solution, the "MS" ones of the node relaxations' starts among
    // them, passes the fixture's check.
    heuristic_run::expect_optimum_and_sound_solutions(f, run, false);
    // At least one solution must carry the tag, otherwise the test would pass even if the extra
    // starts had contributed nothing.
    EXPECT_GT(heuristic_run::count_tag(run, "MS"), 0);
  }
}
