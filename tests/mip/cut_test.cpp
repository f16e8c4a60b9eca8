// Cut records: construction checks, a row read back from a context, rows
// of a generator mapped back to the user's variables, violation, angle and
// printing, and application as a new constraint.
#include <gtest/gtest.h>

#include <OsiRowCut.hpp>

#include <cfloat>
#include <cmath>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "hs71_fixture.h"
#include "mip/cut.h"
#include "ulmora.h"

// Builds cut records by each of their three routes, from explicit parts, from an Osi row cut and
// from a row of a context, and compares the stored fields, computed measures and exception texts
// with values worked out by hand. The Osi tests need only a bare context with removal flags, while
// the context tests use a full model, where a new row must pass through UM_update before it can be
// read back. Refusals are told apart by exception type: malformed or unmappable parts give
// std::invalid_argument, unusable senses or crossed bounds std::runtime_error.
TEST(CutRecord, PartsAreChecked) {
  struct Case {
    std::vector<int> indices;
    std::vector<double> values;
    std::string message;
  };
  // The size comparison has to come before the emptiness check: sizes 0 and 1 must report the
  // mismatch, and only two empty vectors give the message about an empty cut.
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
      // Reached only if the constructor accepted the parts. An exception of another type passes
      // the handler and fails the test as well.
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_EQ(ulmora::to_string(ulmora::LazyConstraint), "Lazy constraint");
  EXPECT_EQ(ulmora::to_string(ulmora::MixedIntegerRounding), "Mixed-integer rounding");
  // Values outside the enumeration, on either side, give an empty name.
  EXPECT_EQ(ulmora::to_string(static_cast<ulmora::CutType>(10)), "");
  EXPECT_EQ(ulmora::to_string(static_cast<ulmora::CutType>(-1)), "");
}

TEST(CutRecord, ViolationInRowUnits) {
  // The row is 1 <= 3 x0 + 4 x1 <= 2. The violation is the distance of the activity to the nearer
  // bound: 12 is 10 above 2, 0 is 1 below 1, and 1.4 lies between them.
  const ulmora::Cut cut(ulmora::User, 1.0, 2.0, {0, 1}, {3.0, 4.0});
  const double outside[2] = {4.0, 0.0};  // activity 12
  const double inside[2] = {0.2, 0.2};   // activity 1.4
  const double below[2] = {0.0, 0.0};
  EXPECT_EQ(cut.compute_absolute_violation(outside), 10.0);
  EXPECT_EQ(cut.compute_absolute_violation(inside), 0.0);
  EXPECT_EQ(cut.compute_absolute_violation(below), 1.0);
  // Norm of (3, 4) is 5.
  EXPECT_EQ(cut.compute_violation(outside), 2.0);
  EXPECT_EQ(cut.compute_violation(inside), 0.0);
  // The normalised violation divides by the norm of the coefficients, here 1 / 5.
  EXPECT_DOUBLE_EQ(cut.compute_violation(below), 0.2);
}

TEST(CutRecord, AngleOfCoefficientVectors) {
  const ulmora::Cut a(ulmora::User, 0.0, 1.0, {0, 1}, {3.0, 4.0});
  const ulmora::Cut disjoint(ulmora::User, 0.0, 1.0, {2, 3}, {1.0, 1.0});
  // The stored zero on variable 2 adds nothing to the norm, which stays 2. With a, only variable 1
  // contributes: 4 * 2 / (5 * 2) = 0.8.
  const ulmora::Cut overlap(ulmora::User, 0.0, 1.0, {1, 2}, {2.0, 0.0});  // only variable 1 shared
  EXPECT_DOUBLE_EQ(a.compute_angle(a), 1.0);
  EXPECT_EQ(a.compute_angle(disjoint), 0.0);
  EXPECT_DOUBLE_EQ(a.compute_angle(overlap), 4.0 * 2.0 / (5.0 * 2.0));
  EXPECT_DOUBLE_EQ(overlap.compute_angle(a), a.compute_angle(overlap));
  // Norms computed once by a caller give the same cosine to the bit.
  EXPECT_EQ(a.compute_norm(), 5.0);
  // Compared exactly rather than approximately, so that passing in norms computed beforehand
  // cannot change a decision based on the angle.
  EXPECT_EQ(a.compute_angle(overlap, a.compute_norm(), overlap.compute_norm()), a.compute_angle(overlap));
}

TEST(CutRecord, PrintsEveryField) {
  const ulmora::Cut cut(ulmora::Knapsack, -1.5, 2.0, {3, 0}, {1.0, -2.5});
  std::ostringstream out;
  out << cut;
  // Entries are printed in stored order, 3 before 0, not sorted by variable.
  EXPECT_EQ(out.str(), "Type: Knapsack\nLower bound -1.5 Upper bound 2\nIndices: 3 0\nValues: 1 -2.5\n");
}

namespace {

// A context holding only what the row-cut constructor reads: the number of
// user variables and presolve's removal flags.
struct ColumnMapContext {
  // The parameter hides the member of the same name and is empty after the move, so the body has
  // to reach the flags through this->. The context only borrows the vector's storage.
  explicit ColumnMapContext(std::vector<int32_t> removed) : removed(std::move(removed)) {
    ctx->n = static_cast<int32_t>(this->removed.size());
    ctx->xRemoved = this->removed.data();
  }
  // Takes the borrowed pointer out before the context is destroyed, as the flags belong to the
  // vector.
  ~ColumnMapContext() { ctx->xRemoved = nullptr; }
  std::vector<int32_t> removed;
  std::unique_ptr<UM_context> ctx{new UM_context()};
};

// Stores the bounds as given, even when they cross, so that a bad row reaches the cut constructor
// under test.
OsiRowCut row_cut(const std::vector<int>& columns, const std::vector<double>& values, double lb, double ub) {
  OsiRowCut cut;
  cut.setRow(static_cast<int>(columns.size()), columns.data(), values.data());
  cut.setLb(lb);
  cut.setUb(ub);
  return cut;
}

}  // namespace

TEST(CutRecord, RowCutBoundsFromItsSense) {
  ColumnMapContext m({0, 0});
  struct Case {
    const char* name;
    double lb, ub;
    double lower, upper;
  };
  // OsiRowCut derives sense, rhs and range from the bounds it holds.
  const std::vector<Case> cases = {
      {"E", 4.0, 4.0, 4.0, 4.0},
      {"L", -DBL_MAX, 7.0, -DBL_MAX, 7.0},
      {"G", 2.0, DBL_MAX, 2.0, DBL_MAX},
      {"R rhs 5 range 2", 3.0, 5.0, 3.0, 5.0},
  };
  // In the ranged case rhs 5 and range 2 must give back the lower bound 5 - 2 = 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OsiRowCut row = row_cut({0, 1}, {1.0, 2.0}, c.lb, c.ub);
    const ulmora::Cut cut(m.ctx.get(), row, ulmora::Probing);
    EXPECT_EQ(cut.lower_bound, c.lower);
    EXPECT_EQ(cut.upper_bound, c.upper);
    EXPECT_EQ(cut.type, ulmora::Probing);
  }
}

TEST(CutRecord, RowCutsThatCannotBeCuts) {
  ColumnMapContext m({0, 0});
  struct Case {
    const char* name;
    OsiRowCut row;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"free row", row_cut({0}, {1.0}, -DBL_MAX, DBL_MAX), "Unknown OSI cut sense: N."},
      // A ranged row with a negative range: lower 5 - (-1) = 6 above upper 5.
      {"crossed", row_cut({0}, {1.0}, 6.0, 5.0),
       "lower_bound 6.000000 > upper_bound 5.000000; osi_cut.sense(): R; cut_type: Flow-cover."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ulmora::Cut cut(m.ctx.get(), c.row, ulmora::FlowCover);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      // The text names the cut type passed in, so the crossed row reports Flow-cover.
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(CutRecord, RowCutColumnsMapToKeptVariables) {
  // Variable 1 removed by presolve: columns 0 and 1 are variables 0 and 2,
  // column 2 is an epigraph column.
  ColumnMapContext m({0, 1, 0});
  // Column k stands for the k-th variable that presolve kept, so column 1 is variable 2. The
  // entries keep the row's order, which gives {2, 0} and not a sorted list.
  const ulmora::Cut cut(m.ctx.get(), row_cut({1, 0}, {4.0, -1.0}, -DBL_MAX, 3.0), ulmora::Gomory);
  EXPECT_EQ(cut.variable_indices, (std::vector<int>{2, 0}));
  EXPECT_EQ(cut.values, (std::vector<double>{4.0, -1.0}));

  struct Case {
    const char* name;
    OsiRowCut row;
    bool usable;
    std::vector<int> indices;  // of the cut built when usable
  };
  // Two variables are kept, so column 2 is the first one past them. A zero there can be dropped,
  // but a nonzero has no user variable to go to, and a row left with no entry is no cut.
  const std::vector<Case> cases = {
      {"zero on the epigraph column is dropped", row_cut({0, 2}, {1.0, 0.0}, -DBL_MAX, 1.0), true, {0}},
      {"nonzero on the epigraph column", row_cut({0, 2}, {1.0, -1.0}, -DBL_MAX, 1.0), false, {}},
      {"only the epigraph column", row_cut({2}, {0.0}, -DBL_MAX, 1.0), false, {}},
      {"no entry", row_cut({}, {}, -DBL_MAX, 1.0), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The predicate and the constructor must agree: a row the predicate turns down is one the
    // constructor throws on, so a caller can test first instead of catching.
    EXPECT_EQ(ulmora::row_cut_is_usable(m.ctx.get(), c.row), c.usable);
    if (c.usable) {
      EXPECT_EQ(ulmora::Cut(m.ctx.get(), c.row, ulmora::Knapsack).variable_indices, c.indices);
    } else {
      EXPECT_THROW(ulmora::Cut(m.ctx.get(), c.row, ulmora::Knapsack), std::invalid_argument);
    }
  }
}

TEST(CutRecord, AppliedRowReadsBack) {
  Hs71Fixture f;
  UM_context* ctx = f.ctx;
  const int m0 = ctx->m;
  // Rows run from 0 to m0 - 1, so these are the nearest bad indices on both sides.
  for (long bad : {-1L, static_cast<long>(m0)}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ulmora::Cut(ctx, bad, ulmora::LazyConstraint), std::invalid_argument);
  }
  // Only a lower bound: the upper one stays open.
  const ulmora::Cut cut(ulmora::LazyConstraint, 4.0, DBL_MAX, {3, 0}, {1.0, 2.0});
  cut.apply(ctx);
  // The new row counts in ctx->m and can be read back after this call.
  ASSERT_EQ(UM_update(ctx), 0);
  ASSERT_EQ(ctx->m, m0 + 1);
  const ulmora::Cut back(ctx, m0, ulmora::LazyConstraint);
  EXPECT_EQ(back.type, ulmora::LazyConstraint);
  EXPECT_EQ(back.lower_bound, 4.0);
  // An open bound comes back as some value of at least 1e20, not necessarily as DBL_MAX.
  EXPECT_GE(back.upper_bound, 1e20);
  ASSERT_EQ(back.values.size(), 2u);
  double coef[4] = {0, 0, 0, 0};
  // Filed by variable, because the order of the terms read back is not part of the check.
  for (size_t k = 0; k < 2; ++k) coef[back.variable_indices[k]] = back.values[k];
  EXPECT_EQ(coef[0], 2.0);
  EXPECT_EQ(coef[3], 1.0);

  // A row without terms is never a cut.
  int empty = -1;
  ASSERT_EQ(UM_add_con(ctx, &empty), 0);
  ASSERT_EQ(UM_set_con_upbnd(ctx, empty, 1.0), 0);
  ASSERT_EQ(UM_update(ctx), 0);
  // The row has a bound but no terms, and it is the terms that decide. The cut applied above
  // serves as the counterexample.
  EXPECT_TRUE(ulmora::context_row_is_empty(ctx, empty));
  EXPECT_FALSE(ulmora::context_row_is_empty(ctx, m0));
  EXPECT_THROW(ulmora::Cut(ctx, empty, ulmora::User), std::invalid_argument);
}

// A row's constant leaves the cut through its finite bounds:
// 2 <= x0 + 2x3 + 3 <= 10 is -1 <= x0 + 2x3 <= 7, and x0 + 2x3 - 1 >= 4,
// open above, is x0 + 2x3 >= 5.
TEST(CutRecord, RowConstantMovesIntoTheBounds) {
  Hs71Fixture f;
  UM_context* ctx = f.ctx;
  struct Case {
    double constant, lower, upper;  // the row's
    double cut_lower, cut_upper;    // the cut's; 1e20: open
    double at8, at4;                // its violation where x0 + 2x3 is 8, and 4
  };
  const Case cases[] = {{3.0, 2.0, 10.0, -1.0, 7.0, 1.0, 0.0}, {-1.0, 4.0, 1e20, 5.0, 1e20, 0.0, 1.0}};
  // The cases share one context, so each adds a further row and uses the index it gets back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.constant);
    int row = -1;
    ASSERT_EQ(UM_add_con(ctx, &row), 0);
    ASSERT_EQ(UM_add_con_linear_term(ctx, row, 0, 1.0), 0);
    ASSERT_EQ(UM_add_con_linear_term(ctx, row, 3, 2.0), 0);
    ASSERT_EQ(UM_add_con_constant(ctx, row, c.constant), 0);
    ASSERT_EQ(UM_set_con_lobnd(ctx, row, c.lower), 0);
    // In the table 1e20 only marks an open side, so no upper bound is set and the constant must
    // not be subtracted from it.
    if (c.upper < 1e20) {
      ASSERT_EQ(UM_set_con_upbnd(ctx, row, c.upper), 0);
    }
    ASSERT_EQ(UM_update(ctx), 0);
    const ulmora::Cut cut(ctx, row, ulmora::LazyConstraint);
    EXPECT_EQ(cut.lower_bound, c.cut_lower);
    if (c.cut_upper < 1e20) {
      EXPECT_EQ(cut.upper_bound, c.cut_upper);
    } else {
      EXPECT_GE(cut.upper_bound, 1e20);
    }
    // With x0 = 2, x3 = 3 gives 2 + 6 = 8 and x3 = 1 gives 2 + 2 = 4. Against [-1, 7] the first is
    // 1 too high; against a lower bound of 5 the second is 1 too low.
    const double x8[4] = {2.0, 0.0, 0.0, 3.0}, x4[4] = {2.0, 0.0, 0.0, 1.0};
    EXPECT_EQ(cut.compute_absolute_violation(x8), c.at8);
    EXPECT_EQ(cut.compute_absolute_violation(x4), c.at4);
  }
}
