// Rounding rules on small hand-built contexts, and heuristic rounding at a
// node through whole searches.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/rounding.h"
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
      {"fractional then down, t = 0.3", ulmora::round_point_fractional_down(rc.ctx, x.data(), 0.3),
       {2, 2, 2, 3, -3}},
      {"fractional then up, t = 0", ulmora::round_point_fractional_up(rc.ctx, x.data(), 0.0), {3, 3, 3, 3, -2}},
      {"fractional then down, t = 0", ulmora::round_point_fractional_down(rc.ctx, x.data(), 0.0),
       {2, 2, 2, 2, -3}},
      {"fractional then up, t = 0.5", ulmora::round_point_fractional_up(rc.ctx, x.data(), 0.5), {2, 3, 3, 3, -3}},
      {"fractional then down, t = 0.5", ulmora::round_point_fractional_down(rc.ctx, x.data(), 0.5),
       {2, 3, 3, 3, -3}},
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
