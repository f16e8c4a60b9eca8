// The mutation neighbourhood: which variables a task's draws fix, and at
// which values.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lns_support.h"
#include "mip/mutation.h"

using lns_test::VarContext;

// The fixed seed makes the count repeatable. The sum of 4000 fair bits has mean 2000 and standard
// deviation sqrt(4000 * 0.25), about 32, so the limits 1800 and 2200 lie more than six deviations
// out.
TEST(Mutation, DrawsAreFairBits) {
  std::mt19937_64 generator(7);
  int ones = 0;
  for (int k = 0; k < 4000; ++k) {
    const int d = ulmora::mutation_draw(generator);
    ASSERT_TRUE(d == 0 || d == 1);
    ones += d;
  }
  EXPECT_GT(ones, 1800);
  EXPECT_LT(ones, 2200);
}

TEST(Mutation, FixesTheDrawnSubsetAtRoundedValues) {
  // Continuous variables between the integers take no draw.
  const int n = 40;
  std::vector<double> lo(n, -5), up(n, 5), x(n);
  std::vector<int> types(n);
  for (int i = 0; i < n; ++i) {
    // The types repeat every four indices as 1, 1, 2, 0, so the 40 variables hold 20 of type 1, 10
    // of type 2 and 10 continuous ones. That leaves 30 that can be fixed.
    types[i] = i % 4 == 3 ? 0 : (i % 4 == 2 ? 2 : 1);
    if (types[i] == 2) lo[i] = 0, up[i] = 1;
    x[i] = types[i] == 2 ? 0.5 : (i % 2 == 0 ? 2.5 : -0.5);
  }
  struct Case {
    const char* name;
    int64_t position;
  };
  for (const Case& c : std::vector<Case>{{"position 0", 0}, {"position 3", 3}, {"position 1000", 1000}}) {
    SCOPED_TRACE(c.name);
    // Seeding with the position replays the draws of the call below. The replay stays in step only
    // if it draws once per non-continuous variable, in index order.
    std::mt19937_64 generator(static_cast<uint64_t>(c.position));
    VarContext v(lo, up, types);
    ulmora::mutation_fix_variables(v.ctx, v.ctx, c.position, x.data());
    int fixed = 0;
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      if (types[i] == 0) {
        EXPECT_EQ(v.lo(i), lo[i]);
        EXPECT_EQ(v.up(i), up[i]);
        continue;
      }
      if (ulmora::mutation_draw(generator) == 1) {
        EXPECT_EQ(v.lo(i), lo[i]);
        EXPECT_EQ(v.up(i), up[i]);
        continue;
      }
      ++fixed;
      // Halves round away from zero: 2.5 -> 3, -0.5 -> -1, 0.5 -> 1.
      const double want = types[i] == 2 ? 1.0 : (i % 2 == 0 ? 3.0 : -1.0);
      EXPECT_EQ(v.lo(i), want);
      EXPECT_EQ(v.up(i), want);
    }
    // Both limits are strict: of the 30 candidates at least one is fixed and at least one stays
    // free.
    EXPECT_GT(fixed, 0);
    EXPECT_LT(fixed, 30);
    // Another pass of the same task fixes the same subset.
    VarContext again(lo, up, types);
    ulmora::mutation_fix_variables(again.ctx, again.ctx, c.position, x.data());
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(again.lo(i), v.lo(i));
      EXPECT_EQ(again.up(i), v.up(i));
    }
  }
}
