// Reliability branching: pseudo-cost records, the candidate filters and the
// strong-branching limit, and whole searches under the most-fractional,
// reliability and strong rules through UM_solve.
#include "mip/reliability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "mip/initial_task.h"
#include "mip/machine_global_data.h"
#include "mip/node_task.h"
#include "mip/search_run.h"
#include "mip/strong_branching_task.h"
#include "hs71_fixture.h"
#include "models/branching_fixtures.h"
#include "models/mip_fixtures.h"
#include "support/capture.h"
#include "ulmora.h"

namespace {

using ulmora::VariablePseudoCostInformation;

constexpr int kBranchRule = 2002;
constexpr int kRestart = 2050;
constexpr int kThreads = 2048;

// The sums default to 0 for the cases that depend on the counts alone.
VariablePseudoCostInformation record(int32_t down_count, int32_t up_count, double down_sum = 0.0, double up_sum = 0.0) {
  VariablePseudoCostInformation r;
  r.down_count = down_count;
  r.up_count = up_count;
  r.down_sum = down_sum;
  r.up_sum = up_sum;
  return r;
}

}  // namespace

TEST(ReliabilityBranching, PseudoCostRecords) {
  VariablePseudoCostInformation r;
  // A sample is the objective change divided by the signed move of the variable. Down from 2.25 to
  // 2 the move is -0.25, so (11 - 10) / -0.25 = -4; up to 3 it is 0.75, so (13 - 10) / 0.75 = 4.
  // Down slopes are therefore negative when the objective gets worse.
  r.update(10.0, 11.0, 2.25, ulmora::Down);
  EXPECT_EQ(r.down_count, 1);
  EXPECT_NEAR(r.down_sum, -4.0, 1e-12);
  r.update(10.0, 13.0, 2.25, ulmora::Up);
  EXPECT_EQ(r.up_count, 1);
  EXPECT_NEAR(r.up_sum, 4.0, 1e-12);

  struct Case {
    VariablePseudoCostInformation a, b;
    double updates;
  };
  // The result is the smaller of the two directions' totals over both records. In the last case
  // down has 1 + 2 = 3 and up has 4 + 0 = 4, which gives 3; in the first, three down samples
  // without an up sample give 0.
  const std::vector<Case> cases = {
      {record(3, 0), record(0, 0), 0},
      {record(0, 0), record(0, 0), 0},
      {record(3, 0), record(0, 2), 2},
      {record(1, 4), record(2, 0), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.down_count << c.a.up_count << c.b.down_count << c.b.up_count);
    EXPECT_EQ(VariablePseudoCostInformation::get_number_of_updates(c.a, c.b), c.updates);
  }

  // Average slopes over both records: down (-4 - 2) / 2, up (8 + 0) / 2.
  const ulmora::StrongBranchingEvaluationResult e =
      ulmora::estimate_from_pseudo_costs(record(1, 1, -4.0, 8.0), record(1, 1, -2.0, 0.0), 2.25);
  EXPECT_FALSE(e.evaluated);
  // A gain is the average slope times the signed distance to the rounded value: -3 * (2 - 2.25) =
  // 0.75 down and 4 * (3 - 2.25) = 3 up. No LP stands behind these numbers, hence evaluated is
  // false.
  EXPECT_NEAR(e.down_gain, 0.75, 1e-12);
  EXPECT_NEAR(e.up_gain, 3.0, 1e-12);
}

namespace {

struct Var {
  int32_t type;  // 1 integer, 2 binary, 0 continuous
  double x, lo, up;
  bool reliable;  // one sample each way in the stamp's records
};

// A context of the given variables with x filled in, as a solved node's.
struct NodeContext {
  UM_context* ctx = nullptr;
  // The test supplies x itself, so no solve is needed and each case can place the values exactly
  // where a filter has to decide, even outside the bounds.
  explicit NodeContext(const std::vector<Var>& vars) {
    EXPECT_EQ(UM_new(&ctx), 0);
    const int n = static_cast<int>(vars.size());
    EXPECT_EQ(UM_add_vars(ctx, n, nullptr), 0);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(UM_set_var_lobnd(ctx, i, vars[i].lo), 0);
      EXPECT_EQ(UM_set_var_upbnd(ctx, i, vars[i].up), 0);
      EXPECT_EQ(UM_set_var_type(ctx, i, vars[i].type), 0);
    }
    // The array is allocated only if the context does not have one yet; the loop below then writes
    // all n entries.
    if (ctx->x == nullptr) ulm_malloc_double(ctx, &ctx->x, static_cast<uint64_t>(n));
    for (int i = 0; i < n; ++i) {
      ctx->x[i] = vars[i].x;
      // The setters may keep bounds elsewhere until a load: mirror them.
      ctx->xLoBnds[i] = vars[i].lo;
      ctx->xUpBnds[i] = vars[i].up;
      ctx->xTypes[i] = vars[i].type;
    }
  }
  ~NodeContext() { EXPECT_EQ(UM_free(&ctx), 0); }
};

}  // namespace

TEST(ReliabilityBranching, CandidateFiltersAndLimit) {
  // Each case sets up one node and names the candidates that must survive, most fractional first.
  // Fractionality is the distance to the nearest integer, so 0.6 counts as 0.4 and comes before
  // 0.3.
  struct Case {
    const char* name;
    std::vector<Var> vars;
    std::vector<int32_t> priorities;  // empty: none
    int candlim;
    // True stands for the strong rule, under which a candidate with samples both ways is still
    // treated as unreliable.
    bool every_unreliable;
    std::vector<long> kept;  // in order
    // Parallel to kept: entry j tells whether candidate kept[j] is to be evaluated by strong
    // branching.
    std::vector<bool> marked;
    const char* error;  // expected message, or null
  };
  // The filters drop candidates only while others remain, so two values outside their bounds, or
  // two fractionalities below 0.001, both stay. The limit is counted along the sorted list: with
  // limit 2 and fractionalities 0.5 (reliable), 0.4, 0.3 and 0.2 (reliable), the first two use it
  // up, 0.3 is dropped, and 0.2 stays because reliable candidates are not cut. If the limit would
  // leave nothing, the most fractional candidate is kept unmarked, so that the node can still
  // branch.
  const std::vector<Case> cases = {
      {"no fractional integer variable",
       {{1, 2.0, 0, 5, false}, {0, 0.5, 0, 1, false}, {2, 1.0, 0, 1, false}},
       {},
       128,
       false,
       {},
       {},
       "No candidates found to reliability branching."},
      {"highest priority only",
       {{2, 0.5, 0, 1, false}, {2, 0.3, 0, 1, false}, {2, 0.6, 0, 1, false}},
       {1, 7, 7},
       128,
       false,
       {2, 1},
       {true, true},
       nullptr},
      {"outside its bounds goes when another is inside",
       {{1, 2.5, 3, 5, false}, {1, 3.2, 3, 5, false}},
       {},
       128,
       false,
       {1},
       {true},
       nullptr},
      {"all outside their bounds stay",
       {{1, 2.5, 3, 5, false}, {1, 6.4, 3, 5, false}},
       {},
       128,
       false,
       {0, 1},
       {true, true},
       nullptr},
      {"fractionality 0.0005 goes beside 0.5",
       {{1, 2.0005, 0, 5, false}, {1, 3.5, 0, 5, false}},
       {},
       128,
       false,
       {1},
       {true},
       nullptr},
      {"no fractionality above 0.001: both stay, more fractional first",
       {{1, 3.0004, 0, 5, false}, {1, 2.0005, 0, 5, false}},
       {},
       128,
       false,
       {1, 0},
       {true, true},
       nullptr},
      {"a binary removes integers",
       {{1, 2.5, 0, 5, false}, {2, 0.01, 0, 1, false}},
       {},
       128,
       false,
       {1},
       {true},
       nullptr},
      {"limit 2 keeps the two most fractional of five unreliable",
       {{2, 0.1, 0, 1, false},
        {2, 0.45, 0, 1, false},
        {2, 0.3, 0, 1, false},
        {2, 0.5, 0, 1, false},
        {2, 0.2, 0, 1, false}},
       {},
       2,
       false,
       {3, 1},
       {true, true},
       nullptr},
      {"reliable ones stay and count against the limit",
       {{2, 0.5, 0, 1, true}, {2, 0.4, 0, 1, false}, {2, 0.3, 0, 1, false}, {2, 0.2, 0, 1, true}},
       {},
       2,
       false,
       {0, 1, 3},
       {false, true, false},
       nullptr},
      {"limit 0 keeps only reliable ones",
       {{2, 0.5, 0, 1, false}, {2, 0.4, 0, 1, true}},
       {},
       0,
       false,
       {1},
       {false},
       nullptr},
      {"limit 0 with every candidate unreliable keeps the most fractional, unmarked",
       {{2, 0.4, 0, 1, false}, {2, 0.5, 0, 1, false}},
       {},
       0,
       false,
       {1},
       {false},
       nullptr},
      {"the strong rule trusts no pseudo-cost",
       {{2, 0.5, 0, 1, true}, {2, 0.4, 0, 1, true}, {2, 0.3, 0, 1, true}},
       {},
       2,
       true,
       {0, 1},
       {true, true},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeContext node(c.vars);
    UM_context* ctx = node.ctx;
    // The tolerance lies far below the 0.0004 and 0.0005 of the cases, so those values still count
    // as fractional and it is the 0.001 filter that decides about them.
    ctx->mip_integer_tol = 1e-8;
    ctx->mip_strong_candlim = c.candlim;
    // The cases are const and the context takes a mutable pointer, hence the copy. It has to live
    // until the selection below has run.
    std::vector<int32_t> priorities = c.priorities;
    int32_t* saved = ctx->xPriorities;
    ctx->xPriorities = priorities.empty() ? nullptr : priorities.data();
    // Samples split between the stamp's and the task's records.
    std::vector<VariablePseudoCostInformation> global(c.vars.size()), own(c.vars.size());
    for (size_t i = 0; i < c.vars.size(); ++i) {
      if (c.vars[i].reliable) {
        // Neither record alone has samples both ways; the variable is reliable only if the
        // selection adds the two together.
        global[i] = record(1, 0, -1.0, 0.0);
        own[i] = record(0, 1, 0.0, 1.0);
      } else {
        // Four samples in one direction do not help: the smaller total is 0, so the variable
        // remains unreliable.
        global[i] = record(4, 0, -4.0, 0.0);
      }
    }
    try {
      const ulmora::ReliabilityCandidates out =
          ulmora::select_reliability_candidates(ctx, ctx, global, own, c.every_unreliable);
      // Reaching this line means that nothing was thrown, which is right only for a case without
      // an expected message.
      EXPECT_EQ(c.error, nullptr);
      EXPECT_EQ(out.kept, c.kept);
      EXPECT_EQ(out.marked, c.marked);
    } catch (const std::logic_error& e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    // The pointer is put back before the context is freed. Otherwise UM_free would meet an address
    // inside the local vector, which is destroyed before the node.
    ctx->xPriorities = saved;
  }
}

using mip_test::IdleTask;

// branching_reliability returns either tasks or decisions. If a candidate needs evaluation, it
// returns one task for each of those and a final task that depends on them; if all are reliable,
// it returns the two child decisions at once. Each case checks that the other list is empty.
TEST(ReliabilityBranching, TasksOrDecisionsOfANode) {
  struct Case {
    const char* name;
    std::vector<int> reliable;  // variables with samples both ways
    bool every_unreliable;
    std::vector<long> evaluated;  // variables of the evaluation tasks, in order
    long branched;                // without tasks: the variable of the two children
  };
  // Integer variables at 1.5, 2.4, 3.3 and 4 (integral): candidates 0, 1, 2.
  const std::vector<Case> cases = {
      {"three unreliable candidates", {}, false, {0, 1, 2}, -1},
      {"a reliable candidate gets an estimate", {1}, false, {0, 2}, -1},
      {"all reliable: no task, the best score branches", {0, 1, 2}, false, {}, 2},
      {"the strong rule evaluates them all", {0, 1, 2}, true, {0, 1, 2}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hs71Fixture f;
    UM_context* ctx = f.ctx;
    const double x[4] = {1.5, 2.4, 3.3, 4.0};
    // The fourth variable is an integer at an integral value, so it must not show up among the
    // candidates.
    for (int i = 0; i < 4; ++i) {
      ctx->xTypes[i] = 1;
      ctx->x[i] = x[i];
    }
    QuietMachine machine(ctx, f.parameters());
    IdleTask parent(machine);
    parent.get_task_info().root_id = 0;
    parent.get_task_info().restart_id = 1;
    auto node = std::make_shared<ulmora::NodeNLPBB>();
    ulmora::NodeTask task(parent, node, -1, nullptr);
    // The data below keeps a plain pointer to this stamp. Declared first, the stamp outlives it.
    ulmora::MachineGlobalData::TimeStampData stamp(machine, 4);
    ulmora::NodeTaskDynamicData data(task);
    data.time_stamp_data = &stamp;
    data.pseudo_costs.assign(4, VariablePseudoCostInformation{});
    // Slopes: down -1 per unit, up 1 per unit, except variable 2 whose up
    // slope 10 gives it the best score (0.9 * 0.3 + 0.1 * 7).
    for (int k : c.reliable) {
      // The samples are split between the stamp and the task's own data, so an estimate has to
      // combine both. With these slopes variable 0 scores 0.5, variable 1 scores 0.9 * 0.4 + 0.1 *
      // 0.6 = 0.42 and variable 2 scores 0.27 + 0.7 = 0.97, although variable 0 is the most
      // fractional.
      stamp.pseudo_costs[static_cast<size_t>(k)] = record(1, 0, -1.0, 0.0);
      data.pseudo_costs[static_cast<size_t>(k)] = record(0, 1, 0.0, k == 2 ? 10.0 : 1.0);
    }

    ulmora::BranchingReliabilityOutput out = ulmora::branching_reliability(data, ctx, c.every_unreliable);
    if (c.evaluated.empty()) {
      EXPECT_TRUE(out.tasks.empty());
      ASSERT_EQ(out.decisions.size(), 2u);
      // The order matters: the up child comes first. For variable 2 at 3.3 it gets the lower bound
      // 4, and the down child gets the upper bound 3. The reference cast throws if a decision is
      // of another kind.
      const auto& up = dynamic_cast<const ulmora::BranchingDecisionVariable&>(*out.decisions[0]);
      const auto& down = dynamic_cast<const ulmora::BranchingDecisionVariable&>(*out.decisions[1]);
      EXPECT_EQ(up.variable_index, c.branched);
      EXPECT_EQ(up.lower_bound, std::ceil(x[c.branched]));
      EXPECT_EQ(down.variable_index, c.branched);
      EXPECT_EQ(down.upper_bound, std::floor(x[c.branched]));
      continue;
    }
    EXPECT_TRUE(out.decisions.empty());
    // The extra task is the StrongBranchingTask, which stands last in the list.
    ASSERT_EQ(out.tasks.size(), c.evaluated.size() + 1);
    auto* strong = dynamic_cast<ulmora::StrongBranchingTask*>(out.tasks.back().get());
    ASSERT_NE(strong, nullptr);
    // Its predecessor count must equal the number of evaluation tasks, and each of these must name
    // it as its single successor. A mismatch would break the order between the evaluations and the
    // choice made from them.
    EXPECT_EQ(strong->get_number_of_predecessors(), static_cast<int64_t>(c.evaluated.size()));
    // The candidates include the reliable ones, which have no evaluation task but still take part
    // in the comparison.
    EXPECT_EQ(strong->candidates, (std::vector<long>{0, 1, 2}));
    for (size_t j = 0; j < c.evaluated.size(); ++j) {
      auto* evaluation = dynamic_cast<ulmora::StrongBranchingEvaluationTask*>(out.tasks[j].get());
      ASSERT_NE(evaluation, nullptr);
      EXPECT_EQ(evaluation->variable, c.evaluated[j]);
      EXPECT_EQ(&evaluation->strong_branching_task, strong);
      ASSERT_EQ(evaluation->get_successors().size(), 1u);
      EXPECT_EQ(evaluation->get_successors()[0], strong);
    }
    // A reliable candidate has its result filled in beforehand from the pseudo-costs. Variable 1
    // at 2.4 with slopes -1 and 1 gets the gains 0.4 and 0.6. Under the strong rule there is no
    // such estimate to check.
    for (int k : c.reliable) {
      if (c.every_unreliable) continue;
      const ulmora::StrongBranchingEvaluationResult& r = *strong->get_strong_branching_evaluation_result(k);
      EXPECT_FALSE(r.evaluated);
      EXPECT_NEAR(r.down_gain, -1.0 * (std::floor(x[k]) - x[k]), 1e-12);
      EXPECT_NEAR(r.up_gain, std::ceil(x[k]) - x[k], 1e-12);
    }
  }
}

namespace {


struct SolveResult : mip_test::SearchRun {
  int evaluations = -1;  // from the report's strong-branching line; -1 without it
};

// This must match the report character by character, spaces included; otherwise evaluations stays
// at -1 and looks like a missing line.
const char kStrongLine[] = "# of strong branching evaluations   =  ";

// rule 0 leaves the branching rule automatic. Cuts and heuristics are off
// and the configured rule runs from the root (no restart tree).
SolveResult solve(const models::MipFixture& f, int rule, int threads,
                  const std::function<void(UM_context*)>& setup = nullptr) {
  SolveResult run;
  // The assignment goes to the base part alone, so evaluations keeps its -1 until the report has
  // been read.
  static_cast<mip_test::SearchRun&>(run) = mip_test::run_search(f, [&](UM_context* ctx) {
    UM_set_int_param_by_name(ctx, "mip_method", 1);
    if (rule != 0) UM_set_int_param(ctx, kBranchRule, rule);
    mip_test::set_int_options(ctx, {{"mip_cut_strategy", 0}, {"mip_heuristic_strategy", 0}, {"mip_rounding", 0}});
    UM_set_int_param(ctx, kThreads, threads);
    UM_set_int_param(ctx, kRestart, 0);
    // The caller's setup runs last, so it can override the options set above.
    if (setup) setup(ctx);
  });
  const size_t at = run.out.find(kStrongLine);
  if (at != std::string::npos) {
    int count = -1;
    double seconds = -1.0;
    // The array size counts the terminating null, hence the - 1 to land just behind the label.
    // Both the count and the seconds must be read, or the line is treated as absent.
    if (std::sscanf(run.out.c_str() + at + sizeof(kStrongLine) - 1, "%d (%lfs)", &count, &seconds) == 2) {
      run.evaluations = count;
    }
  }
  return run;
}

using mip_test::knapsack20;

// The knapsack is added to the shared fixtures so that the loop over the rules also covers it.
std::vector<models::MipFixture> fixtures_with_knapsack() {
  std::vector<models::MipFixture> all = models::mip_fixtures();
  all.push_back(knapsack20());
  return all;
}

}  // namespace

// The three rules may visit different nodes, but on each fixture they have to agree on the
// optimum, or on there being no solution, with one thread and with four.
TEST(ReliabilityBranching, RulesAgreeOnTheFixtures) {
  for (const models::MipFixture& f : fixtures_with_knapsack()) {
    for (int threads : {1, 4}) {
      for (int rule : {1, 2, 3}) {
        SCOPED_TRACE(std::string(f.name) + " threads " + std::to_string(threads) + " rule " + std::to_string(rule));
        const SolveResult run = solve(f, rule, threads);
        if (!f.solvable) {
          EXPECT_LE(run.rc, -200) << run.out;  // -204 when presolve proves it
          EXPECT_GE(run.rc, -205) << run.out;
          continue;
        }
        ASSERT_EQ(run.rc, 0) << run.out;
        EXPECT_TRUE(mip_test::answer_is_optimal(f, run));
        // The tolerance is relative for large optima and falls back to an absolute 1e-6 when the
        // optimum is smaller than 1 in size, so an optimum of 0 does not demand an exact match.
        EXPECT_NEAR(run.objective, f.optimum, 1e-6 * std::max(1.0, std::fabs(f.optimum)));
        // The strong-branching line belongs to rules 2 and 3 only.
        if (rule == 1) {
          EXPECT_EQ(run.evaluations, -1) << run.out;
        } else {
          // Zero is accepted here, since a fixture may finish without any evaluation. What matters
          // is that the line is printed at all.
          EXPECT_GE(run.evaluations, 0) << run.out;
        }
      }
    }
  }
}

TEST(ReliabilityBranching, StrongBranchingIsUsed) {
  const models::MipFixture fixtures[] = {models::mip_fixtures()[0], knapsack20()};
  for (const models::MipFixture& f : fixtures) {
    for (int rule : {2, 3}) {
      SCOPED_TRACE(std::string(f.name) + " rule " + std::to_string(rule));
      const SolveResult run = solve(f, rule, 1);
      ASSERT_EQ(run.rc, 0) << run.out;
      EXPECT_TRUE(mip_test::answer_is_optimal(f, run));
      // Without the lower limit of 1 this tolerance needs a positive optimum; 23 on the first
      // fixture gives 2.3e-5.
      EXPECT_NEAR(run.objective, f.optimum, 1e-6 * f.optimum);
      EXPECT_GT(run.evaluations, 0) << run.out;
    }
  }
  // On (a) the up child of the root's fractional item is the optimum itself:
  // strong branching records it as an "SB" solution.
  const SolveResult a = solve(fixtures[0], 2, 1);
  EXPECT_NE(a.out.find("23.0000   SB "), std::string::npos) << a.out;
}

TEST(ReliabilityBranching, AutomaticRuleReachesTheNodes) {
  // With rule 0 the helper does not set the branching rule, so the solver has to resolve it. The
  // positive evaluation count at the end shows that the resolved rule is really used at the nodes
  // and not just announced.
  const SolveResult run = solve(models::mip_fixtures()[0], 0, 1);
  ASSERT_EQ(run.rc, 0) << run.out;
  EXPECT_NE(run.out.find("Ulmora changing mip_branchrule from AUTO to 2.\n"), std::string::npos) << run.out;
  EXPECT_TRUE(mip_test::answer_is_optimal(models::mip_fixtures()[0], run));
  EXPECT_NEAR(run.objective, 23.0, 1e-6 * 23.0);
  EXPECT_GT(run.evaluations, 0) << run.out;
}

// A limit of 0 switches strong branching off: the search still branches at
// nodes whose candidates have no pseudo-cost yet, and proves the optimum.
TEST(ReliabilityBranching, NoStrongBranchingCandidatesStillBranch) {
  for (const models::MipFixture& f : {models::mip_fixtures()[0], knapsack20()}) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(f.name) + " threads " + std::to_string(threads));
      const SolveResult run = solve(f, 2, threads,
                                    [](UM_context* ctx) { UM_set_int_param_by_name(ctx, "mip_strong_candlim", 0); });
      ASSERT_EQ(run.rc, 0) << run.out;
      EXPECT_TRUE(mip_test::answer_is_optimal(f, run));
      EXPECT_NEAR(run.objective, f.optimum, 1e-6 * f.optimum);
      // Exactly 0, not -1: rule 2 still prints its line when the limit rules out every evaluation.
      EXPECT_EQ(run.evaluations, 0) << run.out;
      // More than one node proves that the search did branch and was not finished at the root.
      EXPECT_GT(run.nodes, 1);
    }
  }
}

// Equal objectives would not be enough here. The point is compared bit by bit, along with the
// counts of nodes, solves and evaluations, so with four threads the result must not depend on
// their timing either.
TEST(ReliabilityBranching, RepeatedSolvesGiveTheSameSearch) {
  const models::MipFixture f = knapsack20();
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const SolveResult first = solve(f, 2, threads);
    ASSERT_EQ(first.rc, 0) << first.out;
    EXPECT_TRUE(mip_test::answer_is_optimal(f, first));
    EXPECT_NEAR(first.objective, f.optimum, 1e-6 * f.optimum);
    const SolveResult again = solve(f, 2, threads);
    EXPECT_EQ(again.rc, first.rc);
    EXPECT_EQ(again.x, first.x);
    EXPECT_EQ(again.nodes, first.nodes);
    EXPECT_EQ(again.solves, first.solves);
    EXPECT_EQ(again.evaluations, first.evaluations);
  }
}

TEST(ReliabilityBranching, SolutionFoundByStrongBranchingClosesTheSearch) {
  // At the root a strong-branching child is the optimum itself; the tree
  // that follows closes every node as infeasible once reduced-cost fixing
  // uses that incumbent, so the search is complete and must prove it.
  const models::MipFixture f = models::set_partitioning(2, 6, 83);
  // The rest of the test rests on this value, so a change in the generated instance stops it here
  // instead of showing up as a wrong search result.
  ASSERT_EQ(f.optimum, 61.0);  // by enumeration
  for (int rule : {2, 3}) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE("rule " + std::to_string(rule) + " threads " + std::to_string(threads));
      const SolveResult run = solve(f, rule, threads);
      ASSERT_EQ(run.rc, 0) << run.out;
      EXPECT_TRUE(mip_test::answer_is_optimal(f, run));
      EXPECT_NEAR(run.objective, 61.0, 1e-6 * 61.0);
      EXPECT_GT(run.evaluations, 0) << run.out;
    }
  }
}
