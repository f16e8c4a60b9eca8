// Cut records: construction checks, a row read back from a context, and
// application as a new constraint.
#include <gtest/gtest.h>

#include <cfloat>
#include <stdexcept>
#include <string>
#include <vector>

#include "hs71_fixture.h"
#include "mip/cut.h"
#include "ulmora.h"

TEST(CutRecord, PartsAreChecked) {
  struct Case {
    std::vector<int> indices;
    std::vector<double> values;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{0, 1}, {1, 2, 3},
       "In Cut constructor, vector 'variable_indices' is of size 2 and vector 'values' is of size 3 while they should "
       "be of the same size."},
      {{}, {}, "Try to construct an empty cut."},
      {{}, {1.0},
       "In Cut constructor, vector 'variable_indices' is of size 0 and vector 'values' is of size 1 while they should "
       "be of the same size."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      ulmora::Cut cut(ulmora::Gomory, 0.0, 1.0, c.indices, c.values);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_EQ(ulmora::to_string(ulmora::LazyConstraint), "Lazy constraint");
  EXPECT_EQ(ulmora::to_string(ulmora::MixedIntegerRounding), "Mixed-integer rounding");
  EXPECT_EQ(ulmora::to_string(static_cast<ulmora::CutType>(10)), "");
  EXPECT_EQ(ulmora::to_string(static_cast<ulmora::CutType>(-1)), "");
}

TEST(CutRecord, ViolationInRowUnits) {
  const ulmora::Cut cut(ulmora::User, 1.0, 2.0, {0, 1}, {3.0, 4.0});
  const double outside[2] = {4.0, 0.0};  // activity 12
  const double inside[2] = {0.2, 0.2};   // activity 1.4
  const double below[2] = {0.0, 0.0};
  EXPECT_EQ(cut.compute_absolute_violation(outside), 10.0);
  EXPECT_EQ(cut.compute_absolute_violation(inside), 0.0);
  EXPECT_EQ(cut.compute_absolute_violation(below), 1.0);
}

TEST(CutRecord, AppliedRowReadsBack) {
  Hs71Fixture f;
  UM_context* ctx = f.ctx;
  const int m0 = ctx->m;
  for (long bad : {-1L, static_cast<long>(m0)}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ulmora::Cut(ctx, bad, ulmora::LazyConstraint), std::invalid_argument);
  }
  // Only a lower bound: the upper one stays open.
  const ulmora::Cut cut(ulmora::LazyConstraint, 4.0, DBL_MAX, {3, 0}, {1.0, 2.0});
  cut.apply(ctx);
  ASSERT_EQ(UM_update(ctx), 0);
  ASSERT_EQ(ctx->m, m0 + 1);
  const ulmora::Cut back(ctx, m0, ulmora::LazyConstraint);
  EXPECT_EQ(back.type, ulmora::LazyConstraint);
  EXPECT_EQ(back.lower_bound, 4.0);
  EXPECT_GE(back.upper_bound, 1e20);
  ASSERT_EQ(back.values.size(), 2u);
  double coef[4] = {0, 0, 0, 0};
  for (size_t k = 0; k < 2; ++k) coef[back.variable_indices[k]] = back.values[k];
  EXPECT_EQ(coef[0], 2.0);
  EXPECT_EQ(coef[3], 1.0);
}
