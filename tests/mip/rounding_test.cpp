// Rounding rules on small hand-built contexts, and heuristic rounding at a
// node through whole searches.
#include "mip/rounding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/context.h"
#include "core/timers.h"
#include "hs71_fixture.h"
#include "mip/node_task.h"
#include "models/mip_fixtures.h"
#include "search_run.h"
#include "solution_log.h"
#include "support/capture.h"
#include "ulmora.h"

namespace {

struct Row {
  std::vector<double> coef;  // one per variable
  double lo, up;             // bounds; +-1e30 for none
};

// Objective block that fails on request: the evaluation error of a
// coefficient rule.
struct FailingObjective {
  bool fail = false;
  int calls = 0;  // evaluations asked of the block
};

int objective_block(UM_context*, UMCB*, const UMCBrequest*, UMCBresult* result, void* params) {
  auto* block = static_cast<FailingObjective*>(params);
  ++block->calls;
  if (block->fail) return -502;
  if (result->obj != nullptr) *result->obj = 0.0;
  return 0;
}

// A loaded context of the given variables and linear rows; its evaluation
// fails while failing.fail is set.
struct RoundingContext {
  UM_context* ctx = nullptr;
  PrintCapture out;
  FailingObjective failing;

  RoundingContext(const std::vector<double>& lo, const std::vector<double>& up, const std::vector<int>& types,
                  const std::vector<Row>& rows = {}, const std::vector<double>& objective = {}) {
    EXPECT_EQ(UM_new(&ctx), 0);
    EXPECT_EQ(UM_set_puts_callback(ctx, &PrintCapture::callback, &out), 0);
    const int n = static_cast<int>(lo.size());
    EXPECT_EQ(UM_add_vars(ctx, n, nullptr), 0);
    for (int i = 0; i < n; ++i) {
      if (lo[i] > -1e20) {
        EXPECT_EQ(UM_set_var_lobnd(ctx, i, lo[i]), 0);
      }
      if (up[i] < 1e20) {
        EXPECT_EQ(UM_set_var_upbnd(ctx, i, up[i]), 0);
      }
    }
    for (const Row& r : rows) {
      int j = -1;
      EXPECT_EQ(UM_add_con(ctx, &j), 0);
      for (int i = 0; i < n; ++i) {
        const double a = r.coef[static_cast<size_t>(i)];
        if (a != 0.0) {
          EXPECT_EQ(UM_add_con_linear_term(ctx, j, i, a), 0);
        }
      }
      if (r.lo > -1e20) {
        EXPECT_EQ(UM_set_con_lobnd(ctx, j, r.lo), 0);
      }
      if (r.up < 1e20) {
        EXPECT_EQ(UM_set_con_upbnd(ctx, j, r.up), 0);
      }
    }
    for (size_t i = 0; i < objective.size(); ++i) {
      EXPECT_EQ(UM_add_obj_linear_term(ctx, static_cast<int>(i), objective[i]), 0);
    }
    UMCB* cb = nullptr;
    EXPECT_EQ(UM_add_eval_callback(ctx, 1, 0, nullptr, objective_block, &cb), 0);
    EXPECT_EQ(UM_set_cb_user_params(ctx, cb, &failing), 0);
    EXPECT_EQ(UM_set_cb_gradopt(ctx, cb, 2), 0);
    EXPECT_EQ(UM_update(ctx), 0) << out.text;
    for (int i = 0; i < n; ++i) ctx->xTypes[i] = types[static_cast<size_t>(i)];
  }
  ~RoundingContext() { EXPECT_EQ(UM_free(&ctx), 0); }
  RoundingContext(const RoundingContext&) = delete;
  RoundingContext& operator=(const RoundingContext&) = delete;
};

using Point = std::vector<double>;

// Every rounding function of one point (the line-search ones relative to y).
struct Roundings {
  Point down, up, fractional, coefficient, line_search, random, fractional_coefficient, fractional_random,
      line_search_fractional_coefficient;
};

Roundings round_all(UM_context* ctx, const Point& x, const Point& y) {
  return {ulmora::round_point_down(ctx, x.data()),
          ulmora::round_point_up(ctx, x.data()),
          ulmora::round_point_fractional(ctx, x.data()),
          ulmora::round_point_coefficient(ctx, x.data()),
          ulmora::round_point_line_search(ctx, x.data(), y.data()),
          ulmora::round_point_random(ctx, x.data()),
          ulmora::round_point_fractional_coefficient(ctx, x.data()),
          ulmora::round_point_fractional_random(ctx, x.data()),
          ulmora::round_point_line_search_fractional_coefficient(ctx, x.data(), y.data())};
}

}  // namespace

// Values within tolerance, outside the bounds, continuous and exact: the
// pre-step decides them alike for every function with one; round down and
// round up apply no tolerance.
TEST(RoundingRules, PreStepAndDirectedRounding) {
  struct Case {
    const char* name;
    double lo, up;
    int type;
    double x;
    double by_pre_step;  // every function with the pre-step
    double down, up_value;
  };
  const std::vector<Case> cases = {
      {"exact integer", 0, 10, 1, 3.0, 3, 3, 3},
      {"just below an integer", 0, 10, 1, 2.9999999995, 3, 2, 3},
      {"just above an integer", 0, 10, 2, 1.0000000005, 1, 1, 2},
      {"below its bounds", 3, 5, 1, 2.9999, 3, 3, 3},
      {"above its bounds", 3, 5, 1, 5.2, 5, 5, 5},
      {"continuous", 0, 10, 0, 2.7, 2.7, 2.7, 2.7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoundingContext rc({c.lo}, {c.up}, {c.type});
    // y far below x: the line search rounds x up where it decides.
    const Roundings r = round_all(rc.ctx, {c.x}, {c.x - 1.0});
    EXPECT_EQ(r.down, Point{c.down});
    EXPECT_EQ(r.up, Point{c.up_value});
    for (const Point* p : {&r.fractional, &r.coefficient, &r.line_search, &r.random, &r.fractional_coefficient,
                           &r.fractional_random, &r.line_search_fractional_coefficient}) {
      EXPECT_EQ(*p, Point{c.by_pre_step});
    }
  }
}

TEST(RoundingRules, ChainsWithThresholds) {
  RoundingContext rc({-10, -10, -10, -10, -10}, {10, 10, 10, 10, 10}, {1, 1, 1, 1, 1});
  const Point x = {2.2, 2.5, 2.6, 2.8, -2.5};
  const Point y = {2.1, 2.5, 2.6, 2.9, -2.5};
  struct Case {
    const char* name;
    Point got, expected;
  };
  const std::vector<Case> cases = {
      {"nearest, halves away from zero", ulmora::round_point_fractional(rc.ctx, x.data()), {2, 3, 3, 3, -3}},
      {"fractional then up, t = 0.3", ulmora::round_point_fractional_up(rc.ctx, x.data(), 0.3), {2, 3, 3, 3, -2}},
      {"fractional then down, t = 0.3", ulmora::round_point_fractional_down(rc.ctx, x.data(), 0.3), {2, 2, 2, 3, -3}},
      {"fractional then up, t = 0", ulmora::round_point_fractional_up(rc.ctx, x.data(), 0.0), {3, 3, 3, 3, -2}},
      {"fractional then down, t = 0", ulmora::round_point_fractional_down(rc.ctx, x.data(), 0.0), {2, 2, 2, 2, -3}},
      {"fractional then up, t = 0.5", ulmora::round_point_fractional_up(rc.ctx, x.data(), 0.5), {2, 3, 3, 3, -3}},
      {"fractional then down, t = 0.5", ulmora::round_point_fractional_down(rc.ctx, x.data(), 0.5), {2, 3, 3, 3, -3}},
      // Index sum of the open entries 0..4 is 10: up, up, down, down, up.
      {"alternating", ulmora::round_point_random(rc.ctx, x.data()), {3, 3, 2, 2, -2}},
      // Entries 1, 2 and 4 stay open after the 0.2 step: s = 7 (down), 8
      // (up), 10 (up).
      {"fractional then alternating", ulmora::round_point_fractional_random(rc.ctx, y.data()), {2, 2, 3, 3, -2}},
      {"line search with y = x", ulmora::round_point_line_search(rc.ctx, x.data(), x.data()), {2, 3, 3, 3, -3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected);
  }
}

TEST(RoundingRules, RulesOnARecord) {
  RoundingContext rc({-10, -10, -10, -10}, {10, 10, 10, 10}, {1, 1, 1, 1});
  const Point x = {0.5, 1.5, 2.5, 3.5};
  {
    SCOPED_TRACE("alternating on four open entries: up, up, down, down");
    RoundedPoint p(4);
    round_point_random(rc.ctx, x.data(), p);
    EXPECT_EQ(p.values, (Point{1, 2, 2, 3}));
    EXPECT_EQ(p.is_set, (std::vector<unsigned char>{1, 1, 1, 1}));
  }
  {
    SCOPED_TRACE("alternating with entry 0 decided: up, down, down");
    RoundedPoint p(4);
    p.values[0] = 7;
    p.is_set[0] = 1;
    round_point_random(rc.ctx, x.data(), p);
    EXPECT_EQ(p.values, (Point{7, 2, 2, 3}));
  }
  {
    SCOPED_TRACE("fractional with threshold 0 decides exact integers only");
    RoundedPoint p(4);
    const Point z = {1.0, 1.5, -2.0, 0.1};
    round_point_fractional(rc.ctx, z.data(), p, 0.0);
    EXPECT_EQ(p.is_set, (std::vector<unsigned char>{1, 0, 1, 0}));
    EXPECT_EQ(p.values, (Point{1, 0, -2, 0}));
  }
  {
    SCOPED_TRACE("line search decides only entries that moved by t");
    RoundedPoint p(4);
    const Point y = {0.0, 1.5, 3.0, 3.6};
    round_point_line_search(rc.ctx, x.data(), y.data(), p, 0.4);
    // 0 rose to 0.5: up; 2 fell to 2.5: down; 1 and 3 moved less than 0.4.
    EXPECT_EQ(p.is_set, (std::vector<unsigned char>{1, 0, 1, 0}));
    EXPECT_EQ(p.values, (Point{1, 0, 2, 0}));
  }
  {
    SCOPED_TRACE("up and down skip decided entries");
    RoundedPoint p(4);
    p.values[1] = -5;
    p.is_set[1] = 1;
    round_point_up(rc.ctx, x.data(), p);
    EXPECT_EQ(p.values, (Point{1, -5, 3, 4}));
    RoundedPoint q(4);
    q.is_set[3] = 1;
    round_point_down(rc.ctx, x.data(), q);
    EXPECT_EQ(q.values, (Point{0, 1, 2, 0}));
  }
}

TEST(RoundingRules, TrivialPoints) {
  struct Case {
    const char* name;
    double lo, up;
    int type;
    double zero, one, lower, upper;
  };
  const double big = 1e20;  // the model store's infinite bound
  const std::vector<Case> cases = {
      {"[2, 5]", 2, 5, 1, 2, 2, 2, 5},
      {"[-4, -1]", -4, -1, 1, -1, -1, -4, -1},
      {"binary", 0, 1, 2, 0, 1, 0, 1},
      {"continuous [0.3, 0.7]", 0.3, 0.7, 0, 0, 1, 0, 1},
      {"bounds within tolerance", 1.9999999995, 4.0000000005, 1, 2, 2, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoundingContext rc({c.lo}, {c.up}, {c.type});
    EXPECT_EQ(ulmora::trivial_point_0(rc.ctx), Point{c.zero});
    EXPECT_EQ(ulmora::trivial_point_1(rc.ctx), Point{c.one});
    EXPECT_EQ(ulmora::trivial_point_lower_bound(rc.ctx), Point{c.lower});
    EXPECT_EQ(ulmora::trivial_point_upper_bound(rc.ctx), Point{c.upper});
  }
  {
    SCOPED_TRACE("free variable");
    RoundingContext rc({-big}, {big}, {1});
    EXPECT_EQ(ulmora::trivial_point_0(rc.ctx), Point{0});
    EXPECT_EQ(ulmora::trivial_point_1(rc.ctx), Point{1});
    // The stored infinite bounds pass through unchanged.
    EXPECT_EQ(ulmora::trivial_point_lower_bound(rc.ctx), Point{rc.ctx->xLoBnds[0]});
    EXPECT_EQ(ulmora::trivial_point_upper_bound(rc.ctx), Point{rc.ctx->xUpBnds[0]});
    EXPECT_LE(rc.ctx->xLoBnds[0], -big);
    EXPECT_GE(rc.ctx->xUpBnds[0], big);
  }
}

// Two integer variables in one row; x chosen so that the row sits where
// the case says.
TEST(RoundingRules, CoefficientRule) {
  const double none = 1e30;
  struct Case {
    const char* name;
    Row row;
    Point x, expected;
  };
  const std::vector<Case> cases = {
      {"no row near a bound: nearest", {{1, 1}, -none, 100}, {2.4, 1.6}, {2, 2}},
      {"at its lower bound: up", {{1, 1}, 4, none}, {2.4, 1.6}, {3, 2}},
      {"violated at its lower bound: up", {{1, 1}, 4, none}, {2.3, 1.6}, {3, 2}},
      {"within 1% above its lower bound: up", {{1, 1}, 4, none}, {2.43, 1.6}, {3, 2}},
      {"beyond 1% of its lower bound: nearest", {{1, 1}, 4, none}, {2.45, 1.6}, {2, 2}},
      {"at its upper bound: down", {{1, 1}, -none, 4}, {2.6, 1.4}, {2, 1}},
      {"active equality: nearest", {{1, 1}, 4, 4}, {2.6, 1.4}, {3, 1}},
      {"a -1 coefficient at the lower bound: down", {{1, -1}, 0, none}, {1.5, 1.5}, {2, 1}},
      {"bounds beyond bndrange are none", {{1, 1}, -2e20, 2e20}, {2.6, 1.4}, {3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoundingContext rc({0, 0}, {10, 10}, {1, 1}, {c.row});
    RoundedPoint p(2);
    ASSERT_EQ(round_point_coefficient(rc.ctx, c.x.data(), p), 0) << rc.out.text;
    EXPECT_EQ(p.values, c.expected);
    EXPECT_EQ(ulmora::round_point_coefficient(rc.ctx, c.x.data()), c.expected);
  }
}

// A failed evaluation writes nothing, and every chain through the rule
// gives no candidate instead of zeros in the undecided entries.
TEST(RoundingRules, FailedEvaluationGivesNoCandidate) {
  RoundingContext rc({0, 0}, {10, 10}, {1, 1}, {{{1, 1}, 4, 1e30}});
  rc.failing.fail = true;
  const Point x = {2.5, 1.5};
  RoundedPoint p(2);
  EXPECT_NE(round_point_coefficient(rc.ctx, x.data(), p), 0);
  EXPECT_EQ(p.is_set, (std::vector<unsigned char>{0, 0}));
  EXPECT_TRUE(ulmora::round_point_coefficient(rc.ctx, x.data()).empty());
  EXPECT_TRUE(ulmora::round_point_fractional_coefficient(rc.ctx, x.data()).empty());
  EXPECT_TRUE(ulmora::round_point_line_search_fractional_coefficient(rc.ctx, x.data(), x.data()).empty());
  // The rules that evaluate nothing are unaffected.
  EXPECT_EQ(ulmora::round_point_fractional(rc.ctx, x.data()), (Point{3, 2}));
}

namespace {

using mip_test::IdleTask;

// The user's model min x + y, y <= 0, x + y >= row1_lo, x integer in
// [0, 5], y in [-1, 1], under a machine; one node task on the root or on
// a child of it, with its results record. The node's relaxation context is
// the user's context with x set by the test.
struct HeuristicFixture {
  RoundingContext model;
  QuietMachine machine;
  IdleTask parent{machine};
  std::shared_ptr<ulmora::NodeNLPBB> root = std::make_shared<ulmora::NodeNLPBB>();
  std::unique_ptr<ulmora::NodeTask> task;
  std::unique_ptr<treesearch::AbstractTimeStampData> stamp = machine.new_time_stamp_data();
  std::unique_ptr<ulmora::NodeTaskDynamicData> results;

  HeuristicFixture(double row1_lo, bool at_root)
      : model({0, -1}, {5, 1}, {0, 0}, {{{0, 1}, -1e30, 0}, {{1, 1}, row1_lo, 1e30}}, {1, 1}),
        machine(model.ctx, ulmora::MachineGlobalData::Parameters{}) {
    UM_context* u = model.ctx;
    u->xTypes[0] = 1;
    if (u->xTypesOrig == nullptr) ulm_malloc_int(u, &u->xTypesOrig, static_cast<uint64_t>(u->n));
    u->xTypesOrig[0] = 1;
    u->xTypesOrig[1] = 0;
    if (u->mipIncumbentX == nullptr) ulm_malloc_double(u, &u->mipIncumbentX, static_cast<uint64_t>(u->n));
    // Sub-solves get the time the mixed-integer solve has left.
    startTimerCPU(u->timers, ULM_CT_MIP);
    startTimer(u->timers, ULM_WT_MIP);
    std::shared_ptr<ulmora::NodeNLPBB> node = root;
    if (!at_root) {
      node = std::make_shared<ulmora::NodeNLPBB>();
      node->father = root;
      node->depth = 1;
      node->decision = std::make_unique<ulmora::BranchingDecisionVariable>(0, 1.5, 2, 5);
    }
    task = std::make_unique<ulmora::NodeTask>(parent, node, -1, nullptr);
    results = std::make_unique<ulmora::NodeTaskDynamicData>(*task);
    results->time_stamp_data = stamp.get();
  }
};

}  // namespace

TEST(HeuristicRounding, ModesRulesAndFailedEvaluations) {
  using ulmora::RoundingRule;
  struct Case {
    const char* name;
    int mode;
    bool at_root;
    RoundingRule rule;
    double y;               // relaxation value of y; the row y <= 0 is violated by y
    double row1_lo;         // 3.5 makes the problem with x fixed at 2 infeasible
    double x;               // relaxation value of x
    bool failing;           // the evaluation fails
    int64_t calls;          // rounding_calls afterwards
    bool solution;          // a solution is recorded
    bool evaluated = true;  // the candidate was evaluated
  };
  const std::vector<Case> cases = {
      {"mode 2, violation 1e-8: recorded", 2, false, RoundingRule::FractionalCoefficient, 1e-8, 0, 2, false, 1, true},
      {"mode 2, violation 2e-8: refused", 2, false, RoundingRule::FractionalCoefficient, 2e-8, 0, 2, false, 1, false},
      {"mode 3 below the root, violation 1e-4: solved", 3, false, RoundingRule::FractionalCoefficient, 1e-4, 0, 2,
       false, 1, true},
      {"mode 3 below the root, violation 2e-4: skipped", 3, false, RoundingRule::FractionalCoefficient, 2e-4, 0, 2,
       false, 0, false},
      {"mode 3 at the root, violation 2e-4: solved", 3, true, RoundingRule::FractionalCoefficient, 2e-4, 0, 2, false, 1,
       true},
      {"mode 4, violation 0.5: solved", 4, false, RoundingRule::Down, 0.5, 0, 2, false, 1, true},
      {"mode 4, infeasible fixed problem", 4, false, RoundingRule::FractionalCoefficient, 0, 3.5, 1.6, false, 1, false},
      {"rule 9", 4, false, RoundingRule::Pseudo, 0.5, 0, 2, false, 0, false, false},
      {"rule 10", 4, false, RoundingRule::Guided, 0.5, 0, 2, false, 0, false, false},
      {"rule 15", 4, false, static_cast<RoundingRule>(15), 0.5, 0, 2, false, 0, false, false},
      {"failed evaluation, mode 2", 2, false, RoundingRule::Fractional, 0, 0, 2, true, 0, false},
      {"failed evaluation, mode 4", 4, false, RoundingRule::Fractional, 0, 0, 2, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeuristicFixture h(c.row1_lo, c.at_root);
    UM_context* k = h.model.ctx;
    k->mip_rounding = c.mode;
    k->x[0] = c.x;
    k->x[1] = c.y;
    h.model.failing.fail = c.failing;
    const int evaluations = h.model.failing.calls;
    auto s = h.task->heuristic_rounding(*h.results, k, c.rule);
    EXPECT_EQ(h.results->rounding_calls, c.calls);
    EXPECT_EQ(h.results->rounding_successes, 0);
    EXPECT_EQ(s != nullptr, c.solution) << h.model.out.text;
    EXPECT_EQ(h.results->solutions.size(), c.solution ? 1u : 0u);
    EXPECT_EQ(h.model.failing.calls > evaluations, c.evaluated);
    // Only the fixed-integer solve makes sub-solves; mode 2 never does.
    const auto& stats = h.results->statistics;
    EXPECT_EQ(stats.number_of_nlp_solves + stats.number_of_lp_solves > 0, c.calls > 0 && c.mode != 2);
    if (s) {
      const auto& solution = static_cast<const ulmora::Solution&>(*s);
      EXPECT_TRUE(solution.feasible);
      EXPECT_EQ(solution.name, ulmora::rounding_rule_tag(c.rule));
      EXPECT_EQ(solution.x[0], 2.0);
      // Without a solve the point is the candidate; a solve moves y to -1.
      EXPECT_NEAR(solution.x[1], c.mode == 2 ? c.y : -1.0, 1e-6);
      EXPECT_NEAR(solution.objective, solution.x[0] + solution.x[1], 1e-6);
    }
  }
}

namespace {

// Adds y >= -0.5 on its first call only.
int once_row(UM_context* child, const double*, const double*, void* data) {
  int& calls = *static_cast<int*>(data);
  if (calls++ > 0) return 0;
  int index = -1;
  UM_add_con(child, &index);
  UM_add_con_linear_term(child, index, 1, 1.0);
  UM_set_con_lobnd(child, index, -0.5);
  return 0;
}

}  // namespace

// The fixed-integer solve goes again with the lazy row, which becomes a cut
// of the results; the candidate counts once.
TEST(HeuristicRounding, LazyRowsSendTheFixedSolveBack) {
  HeuristicFixture h(0.0, false);
  UM_context* k = h.model.ctx;
  int calls = 0;
  k->lazyCallback = once_row;
  k->lazyUserData = &calls;
  k->mip_rounding = 4;
  k->x[0] = 2.0;
  k->x[1] = 0.0;
  auto s = h.task->heuristic_rounding(*h.results, k, ulmora::RoundingRule::Fractional);
  ASSERT_NE(s, nullptr) << h.model.out.text;
  EXPECT_EQ(h.results->rounding_calls, 1);
  EXPECT_EQ(h.results->lazy_cuts.size(), 1u);
  EXPECT_EQ(h.results->statistics.number_of_nlp_solves + h.results->statistics.number_of_lp_solves, 2);
  // The first solve ended at y = -1; the second one, with the row, at -0.5.
  EXPECT_NEAR(static_cast<const ulmora::Solution&>(*s).x[1], -0.5, 1e-6);
  EXPECT_GE(calls, 2);
}

namespace {

struct SearchResult : mip_test::SearchRun {
  bool has_line = false;  // "Rounding heuristic" in the report
  int calls = -1, successes = -1;
};

SearchResult search(const models::MipFixture& f, int mode, int threads,
                    const std::function<void(UM_context*)>& setup = nullptr) {
  SearchResult r;
  static_cast<mip_test::SearchRun&>(r) = mip_test::run_search(f, [&](UM_context* ctx) {
    mip_test::set_int_options(ctx, {{"mip_method", 1},
                                    {"mip_branchrule", 1},
                                    {"mip_cut_strategy", 0},
                                    {"mip_heuristic_strategy", 0},
                                    {"mip_rounding", mode},
                                    {"mip_numthreads", threads}});
    if (setup) setup(ctx);
  });
  const mip_test::HeuristicLine line = mip_test::heuristic_line(r.out, "Rounding heuristic");
  if (line.present) {
    EXPECT_GE(line.calls, 0) << r.out;
  }
  r.has_line = line.present;
  r.calls = line.calls;
  r.successes = line.successes;
  return r;
}

const models::MipFixture& fixture(const std::string& prefix) {
  static const std::vector<models::MipFixture> all = models::mip_fixtures();
  for (const auto& f : all)
    if (std::string(f.name).rfind(prefix, 0) == 0) return f;
  throw std::runtime_error("no fixture " + prefix);
}

// Integral points violating x + y <= 4 get that row; counts its calls
// (data: std::atomic<int>, workers call it concurrently).
int reject_above_four(UM_context* child, const double* x, const double*, void* data) {
  ++*static_cast<std::atomic<int>*>(data);
  const bool integral = std::fabs(x[0] - std::round(x[0])) <= 1e-6 && std::fabs(x[1] - std::round(x[1])) <= 1e-6;
  if (!integral || x[0] + x[1] <= 4.0 + 1e-9) return 0;
  mip_test::add_sum_at_most_four(child);
  return 0;
}

// (g) max 2x + 3y, 2x + 2y <= 11, x, y integer in [0, 3]; with the lazy row
// x + y <= 4: 11 at (1, 3) (13 at (2, 3) without it).
const models::MipFixture& lazy_fixture() {
  static const models::MipFixture f{"g: lazy row under a knapsack row",
                                    [](UM_context* c) {
                                      int rc = models::mip_detail::add_vars(c, {0, 0}, {3, 3}, {1, 1});
                                      if (rc == 0) rc = models::mip_detail::add_row(c, {2, 2}, 11);
                                      if (rc == 0) rc = UM_set_obj_goal(c, 1);
                                      if (rc == 0) rc = UM_add_obj_linear_term(c, 0, 2.0);
                                      if (rc == 0) rc = UM_add_obj_linear_term(c, 1, 3.0);
                                      return rc;
                                    },
                                    true,
                                    11.0,
                                    {1, 3},
                                    models::mip_record({0, 0}, {3, 3}, {1, 1}, {{2, 2}, {1, 1}},
                                                       {-models::kInf, -models::kInf}, {11, 4}, {2, 3}, true)};
  return f;
}

}  // namespace

// The root point (2.25, 1.25) of (b) rounds to its optimum (2, 1), with the
// fixed-integer solve (mode 4) and without (mode 2).
TEST(HeuristicRounding, RoundsTheRootOfAnIntegerLeastSquares) {
  const models::MipFixture& f = fixture("b:");
  for (int threads : {1, 4}) {
    for (int mode : {0, 2, 4}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + " mode " + std::to_string(mode));
      SolutionLog log;
      const SearchResult r = search(f, mode, threads, [&](UM_context* ctx) { log.watch(ctx); });
      ASSERT_EQ(r.rc, 0) << r.out;
      EXPECT_NEAR(r.objective, f.optimum, 1e-6);
      EXPECT_TRUE(mip_test::answer_is_optimal(f, r));
      int rounded = 0;
      for (const SeenSolution& s : log.seen) {
        if (s.tag != "FCRD") continue;
        ++rounded;
        EXPECT_TRUE(mip_test::point_is_feasible(f, s.x, s.objective));
        EXPECT_GE(s.objective, f.optimum - 1e-6);  // minimising: never better than the optimum
      }
      if (mode == 0) {
        EXPECT_FALSE(r.has_line);
        EXPECT_EQ(rounded, 0);
        continue;
      }
      ASSERT_TRUE(r.has_line) << r.out;
      EXPECT_GE(r.calls, 1);
      EXPECT_GE(r.successes, 1);
      EXPECT_LE(r.successes, r.calls);
      EXPECT_GE(rounded, 1);
    }
  }
}

// Every rounding solution of the MILP fixtures passes the independent
// check and never beats the optimum; the optima stay, and a search repeats
// itself.
TEST(HeuristicRounding, RoundingSolutionsOfTheFixturesAreFeasible) {
  std::vector<models::MipFixture> all = models::mip_fixtures();
  all.push_back(lazy_fixture());
  for (const models::MipFixture& f : all) {
    if (!f.solvable || f.record == nullptr) continue;
    for (int mode : {2, 3, 4}) {
      for (int threads : {1, 4}) {
        SCOPED_TRACE(std::string(f.name) + " mode " + std::to_string(mode) + " threads " + std::to_string(threads));
        SolutionLog log;
        std::atomic<int> lazy_calls{0};
        const bool lazy = std::string(f.name).rfind("g:", 0) == 0;
        auto setup = [&](UM_context* ctx) {
          if (lazy) {
            ASSERT_EQ(UM_set_mip_lazyconstraints_callback(ctx, reject_above_four, &lazy_calls), 0);
          }
        };
        const SearchResult r = search(f, mode, threads, [&](UM_context* ctx) {
          setup(ctx);
          log.watch(ctx);
        });
        ASSERT_EQ(r.rc, 0) << r.out;
        // The same search again: the same incumbent, tree and rounding counts.
        const SearchResult again = search(f, mode, threads, setup);
        EXPECT_EQ(again.x, r.x);
        EXPECT_EQ(again.nodes, r.nodes);
        EXPECT_EQ(again.calls, r.calls);
        EXPECT_EQ(again.successes, r.successes);
        EXPECT_NEAR(r.objective, f.optimum, 1e-6 * std::max(1.0, std::fabs(f.optimum)));
        EXPECT_TRUE(mip_test::answer_is_optimal(f, r));
        if (lazy) {
          EXPECT_GE(lazy_calls, 1);
        }
        for (const SeenSolution& s : log.seen) {
          if (s.tag != "FCRD") continue;
          EXPECT_TRUE(mip_test::point_is_feasible(f, s.x, s.objective));
          if (r.maximising) {
            EXPECT_LE(s.objective, f.optimum + 1e-6);
          } else {
            EXPECT_GE(s.objective, f.optimum - 1e-6);
          }
        }
      }
    }
  }
}
