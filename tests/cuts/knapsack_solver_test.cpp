// The exact 0-1 knapsack solver against brute force and a table DP.
#include "cuts/knapsack_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/tolerance.h"
#include "ulmora.h"

namespace {

struct Ctx {
  UM_context* ctx = ULM_new();
  ~Ctx() { ULM_free(&ctx); }
};

std::vector<KnapsackItemType> makeItems(const std::vector<double>& p, const std::vector<double>& w) {
  std::vector<KnapsackItemType> it(p.size());
  for (size_t i = 0; i < p.size(); ++i) it[i] = KnapsackItemType{p[i], w[i], -1, static_cast<int32_t>(i)};
  return it;
}

// Best profit of a subset within the capacity, by Gray-code enumeration.
double bruteForce(const std::vector<double>& p, const std::vector<double>& w, double cap) {
  const size_t n = p.size();
  double best = 0.0, ps = 0.0, ws = 0.0;
  std::vector<char> in(n, 0);
  for (uint64_t k = 1; k < (uint64_t{1} << n); ++k) {
    const int j = __builtin_ctzll(k);
    in[j] ^= 1;
    ps += in[j] ? p[j] : -p[j];
    ws += in[j] ? w[j] : -w[j];
    if (ws <= cap && ps > best) best = ps;
  }
  return best;
}

TEST(KnapsackSolver, EqualsBruteForceOnRandomInstances) {
  Ctx c;
  std::mt19937 gen(20261218);
  for (int inst = 0; inst < 2000; ++inst) {
    SCOPED_TRACE(inst);
    const int n = 1 + static_cast<int>(gen() % 20);
    const bool dyadic = inst % 2 == 0;  // quarters: exact sums, ties, zeros
    std::vector<double> p(n), w(n);
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
      if (dyadic) {
        p[i] = static_cast<double>(gen() % 41) / 4.0;
        w[i] = static_cast<double>(gen() % 41) / 4.0;
      } else {
        p[i] = (gen() % 15 == 0) ? 0.0 : std::uniform_real_distribution<double>(0.0, 10.0)(gen);
        w[i] = (gen() % 15 == 0) ? 0.0 : std::uniform_real_distribution<double>(0.0, 10.0)(gen);
      }
      total += w[i];
    }
    const double cap = dyadic ? 0.25 * (1 + gen() % static_cast<unsigned>(4 * total + 1))
                              : std::uniform_real_distribution<double>(0.1, total + 1.0)(gen);
    const double best = bruteForce(p, w, cap);
    double zeroWeightProfit = 0.0;  // chosen, but not counted in the value
    for (int i = 0; i < n; ++i)
      if (w[i] == 0.0) zeroWeightProfit += p[i];
    const int define = inst % 3 != 0;
    const double upper = (inst % 5 == 0) ? 0.0 : 1e10;
    auto items = makeItems(p, w);
    const int64_t got = combo_wrapped(c.ctx, items.data(), n, define, 1, cap, -1.0, upper);
    EXPECT_EQ(got, static_cast<int64_t>(std::trunc(best - zeroWeightProfit)));
    if (!define) continue;
    double ps = 0.0, ws = 0.0;
    for (const auto& it : items) {
      ASSERT_TRUE(it.chosen == 0 || it.chosen == 1) << "item " << it.tag;
      if (it.chosen == 1) {
        ps += p[it.tag];
        ws += w[it.tag];
      }
    }
    EXPECT_LE(ws, cap + 1e-9);
    EXPECT_PRED_FORMAT4(isNear, ps, best, 1e-9, 1e-12);
  }
}

// Forty to two hundred integer items: the core grows through several stacked
// intervals and past the 64-entry decision table. A table over the integer
// capacity gives the optimum.
TEST(KnapsackSolver, EqualsTableDpOnLargerIntegerInstances) {
  Ctx c;
  std::mt19937 gen(7);
  for (int inst = 0; inst < 200; ++inst) {
    SCOPED_TRACE(inst);
    const int n = 40 + static_cast<int>(gen() % 161);
    std::vector<double> p(n), w(n);
    int total = 0;
    for (int i = 0; i < n; ++i) {
      w[i] = 1 + gen() % 100;
      p[i] = (inst % 4 == 0) ? w[i] + 5 : 1 + gen() % 100;  // strongly correlated every fourth
      total += static_cast<int>(w[i]);
    }
    const int cap = 1 + static_cast<int>(gen() % static_cast<unsigned>(total - 1));
    std::vector<double> dp(static_cast<size_t>(cap) + 1, 0.0);
    for (int i = 0; i < n; ++i)
      for (int r = cap; r >= static_cast<int>(w[i]); --r) dp[r] = std::max(dp[r], dp[r - static_cast<int>(w[i])] + p[i]);
    auto items = makeItems(p, w);
    EXPECT_EQ(combo_wrapped(c.ctx, items.data(), n, 1, 1, cap, -1.0, 1e10), static_cast<int64_t>(dp[cap]));
    double ps = 0.0, ws = 0.0;
    for (const auto& it : items)
      if (it.chosen == 1) {
        ps += p[it.tag];
        ws += w[it.tag];
      }
    EXPECT_LE(ws, cap);
    EXPECT_EQ(ps, dp[cap]);
  }
}

// Hard instances (weights and profits strongly or inversely correlated,
// profits real) keep tens of thousands of states alive: the one-time
// heuristic runs, and with relaxation allowed the surrogate bound as well.
// Both must leave the optimum and the defined set exact up to the solver's
// relative tolerance of 1e-10 per comparison; the table DP over the integer
// weights gives the optimum.
TEST(KnapsackSolver, LongStateListsStayExactWithAndWithoutRelaxation) {
  Ctx c;
  std::mt19937 gen(11);
  KnapsackWorkspace ws{nullptr, nullptr};
  for (int inst = 0; inst < 6; ++inst) {
    SCOPED_TRACE(inst);
    const int n = 150 + static_cast<int>(gen() % 60);
    std::vector<double> p(n), w(n);
    int total = 0;
    for (int i = 0; i < n; ++i) {
      w[i] = 100 + gen() % 9000;
      const double r = std::uniform_real_distribution<double>(0.0, 1.0)(gen);
      p[i] = (inst % 2 == 0) ? w[i] + 100.0 + r : w[i] + 1e-3 * r;
      total += static_cast<int>(w[i]);
    }
    const int cap = total / 2;
    std::vector<double> dp(static_cast<size_t>(cap) + 1, 0.0);
    for (int i = 0; i < n; ++i)
      for (int r = cap; r >= static_cast<int>(w[i]); --r)
        dp[r] = std::max(dp[r], dp[r - static_cast<int>(w[i])] + p[i]);
    for (int relaxed : {1, 0}) {
      SCOPED_TRACE(relaxed);
      auto items = makeItems(p, w);
      EXPECT_EQ(combo_wrapped(c.ctx, items.data(), n, 1, relaxed, cap, -1.0, relaxed ? 1e10 : 0.0, &ws),
                static_cast<int64_t>(std::trunc(dp[cap])));
      double ps = 0.0, wsum = 0.0;
      for (const auto& it : items)
        if (it.chosen == 1) {
          ps += p[it.tag];
          wsum += w[it.tag];
        }
      EXPECT_LE(wsum, cap);
      EXPECT_PRED_FORMAT4(isNear, ps, dp[cap], 0.0, 1e-9);
    }
  }
  knapsackWorkspaceRelease(&ws);
}

TEST(KnapsackSolver, EdgeCases) {
  Ctx c;
  {
    SCOPED_TRACE("capacity at or below 0 leaves the items untouched");
    for (double cap : {0.0, -3.0}) {
      auto items = makeItems({1.0, 2.0}, {1.0, 1.0});
      EXPECT_EQ(combo_wrapped(c.ctx, items.data(), 2, 1, 1, cap, -1.0, 1e10), -1);
      for (const auto& it : items) EXPECT_EQ(it.chosen, -1);
    }
  }
  {
    SCOPED_TRACE("a negative weight or profit gives no answer");
    auto items = makeItems({1.0, -2.0}, {1.0, 1.0});
    EXPECT_EQ(combo_wrapped(c.ctx, items.data(), 2, 1, 1, 5.0, -1.0, 1e10), -1);
  }
  {
    SCOPED_TRACE("all items fit: the truncated total");
    auto items = makeItems({2.7, 3.6}, {1.0, 1.0});
    EXPECT_EQ(combo_wrapped(c.ctx, items.data(), 2, 1, 1, 5.0, -1.0, 1e10), 6);
    for (const auto& it : items) EXPECT_EQ(it.chosen, 1);
  }
  {
    SCOPED_TRACE("weight 0 chosen uncounted, too heavy and profit 0 never chosen");
    // tags: 0 weight 0, 1 too heavy, 2 profit 0, 3 and 4 compete for capacity 3
    auto items = makeItems({5.0, 100.0, 0.0, 4.0, 3.0}, {0.0, 9.0, 1.0, 2.0, 2.0});
    EXPECT_EQ(combo_wrapped(c.ctx, items.data(), 5, 1, 1, 3.0, -1.0, 1e10), 4);
    std::vector<int> chosen(5);
    for (const auto& it : items) chosen[it.tag] = it.chosen;
    EXPECT_EQ(chosen, (std::vector<int>{1, 0, 0, 1, 0}));
  }
  {
    SCOPED_TRACE("equal lower and upper bound: nothing is solved");
    auto items = makeItems({3.0, 4.0, 5.0}, {3.0, 4.0, 5.0});
    EXPECT_EQ(combo(c.ctx, items.data(), 0, 2, 1, 1, 8.0, 7.0, 7.0, nullptr), 7.0);
    for (const auto& it : items) EXPECT_EQ(it.chosen, -1);
  }
}

// Equal ratios and distinct weights keep every subset's state alive: the
// list outgrows its block. That instance alone has no answer; the context
// carries no failure and the solver serves the next instance.
TEST(KnapsackSolver, StateOverflowEndsOnlyThatInstance) {
  Ctx c;
  std::mt19937 gen(3);
  const int n = 26;
  std::vector<double> w(n);
  double total = 0.0;
  for (auto& v : w) {
    v = std::uniform_real_distribution<double>(1.0, 2.0)(gen);
    total += v;
  }
  auto items = makeItems(w, w);
  KnapsackWorkspace ws{nullptr, nullptr};
  EXPECT_EQ(combo_wrapped(c.ctx, items.data(), n, 1, 1, 0.5 * total + 1e-3, -1.0, 1e10, &ws), -2);
  EXPECT_EQ(c.ctx->returnCode, 0);
  auto small = makeItems({3.0, 4.0, 5.0}, {3.0, 4.0, 5.0});
  EXPECT_EQ(combo_wrapped(c.ctx, small.data(), 3, 1, 1, 8.0, -1.0, 1e10, &ws), 8);
  knapsackWorkspaceRelease(&ws);
}

}  // namespace
