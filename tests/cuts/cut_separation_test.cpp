// The separation manager: which separators run, the rows it gathers in
// "<=" form, the projection of continuous variables, the admission of cuts
// into a pool, the skip factor and the divisor helpers.
#include "cuts/cut_separation.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "cuts/cut_test_context.h"
#include "support/tolerance.h"

namespace {

// Owns a gathered row matrix. The pointers are initialised on construction, so the destructor can
// run even when gathering stopped early or never began.
struct RowsHolder {
  MinlpConstraintsMatrixType rows;
  RowsHolder() { initConstraintsMatrixPointers(&rows); }
  ~RowsHolder() { freeConstraintsMatrixPointers(&rows); }
  RowsHolder(const RowsHolder&) = delete;
  RowsHolder& operator=(const RowsHolder&) = delete;
  std::vector<double> coefs(int r) const { return {rows.coefs[r], rows.coefs[r] + rows.lengths[r]}; }
  std::vector<int> vars(int r) const { return {rows.indices[r], rows.indices[r] + rows.lengths[r]}; }
};

// Model rows use this value for a missing side, whereas pool cuts carry -DBL_MAX. Gathered rows
// come out with -B as the missing lower side.
constexpr double B = 1e20;

}  // namespace

TEST(CutSeparation, GatheredRowsTakeLessOrEqualForm) {
  // x, y integer, z continuous:
  //   row 0: 2x + 3y  = 6     (two-sided: kept, then negated)
  //   row 1: x - z   >= 1     (lower side only: negated)
  //   row 2: x + y   <= 4     (upper side only: kept)
  CutTestContext t({1, 1, 0}, {0, 0, 0}, {10, 10, 10},
                   {{{0, 1}, {2, 3}, 6, 6}, {{0, 2}, {1, -1}, 1, B}, {{0, 1}, {1, 1}, -B, 4}});
  // The row values become 3 + 3 = 6, 1.5 - 0.5 = 1 and 2.5. Rows 0 and 1 are tight and row 2 is
  // 1.5 below its upper side, which fixes the order checked below.
  t.setPoint({1.5, 1, 0.5});
  RowsHolder h;
  ASSERT_EQ(getConstraintsAndCuts(t.ctx, t.ctx, &h.rows, nullptr, t.ctx->x, 1), 0);
  // Three rows fill four slots because the two-sided row takes two.
  ASSERT_EQ(h.rows.rows, 4);
  // Slack order: row 0 (0), row 1 (0), row 2 (1.5).
  EXPECT_EQ(h.coefs(0), (std::vector<double>{2, 3}));
  EXPECT_EQ(h.rows.lbs[0], 6.0);
  EXPECT_EQ(h.rows.ubs[0], 6.0);
  EXPECT_EQ(h.coefs(1), (std::vector<double>{-2, -3}));
  EXPECT_EQ(h.rows.lbs[1], -B);
  // The lower side 2x + 3y >= 6 turns into -2x - 3y <= -6. The first copy keeps both sides, while
  // the negated one has only an upper side.
  EXPECT_EQ(h.rows.ubs[1], -6.0);
  EXPECT_EQ(h.vars(2), (std::vector<int>{0, 2}));
  EXPECT_EQ(h.coefs(2), (std::vector<double>{-1, 1}));
  EXPECT_EQ(h.rows.lbs[2], -B);
  EXPECT_EQ(h.rows.ubs[2], -1.0);
  EXPECT_EQ(h.coefs(3), (std::vector<double>{1, 1}));
  EXPECT_EQ(h.rows.ubs[3], 4.0);
}

TEST(CutSeparation, RowLimitCountsSlots) {
  // Three two-sided rows with slacks 0, 0.5 and 1 at the point; a limit of
  // 3 slots stops after the second row (four slots).
  CutTestContext t({1, 1}, {0, 0}, {10, 10},
                   {{{0}, {1}, 0, 2}, {{1}, {1}, 0.5, 3}, {{0, 1}, {1, 1}, 2, 5}});
  // Row 2 has the value 1, one short of its lower side 2. The distance counts without sign, so it
  // ranks last and is the row left out.
  t.setPoint({0, 1});
  // The limit is tested between rows: two slots are below 3, so another row is taken, and four end
  // the loop. A two-sided pair stays together even when it passes the limit.
  t.ctx->mip_maxsepcons = 3;
  RowsHolder h;
  ASSERT_EQ(getConstraintsAndCuts(t.ctx, t.ctx, &h.rows, nullptr, t.ctx->x, 1), 0);
  ASSERT_EQ(h.rows.rows, 4);
  EXPECT_EQ(h.vars(0), (std::vector<int>{0}));
  EXPECT_EQ(h.vars(2), (std::vector<int>{1}));
  EXPECT_EQ(h.rows.ubs[3], -0.5);
}

TEST(CutSeparation, PoolCutsFollowTheModelRows) {
  CutTestContext t({1, 1}, {0, 0}, {10, 10}, {{{0, 1}, {1, 1}, -B, 4}});
  t.setPoint({1, 1});
  PoolHolder p(poolInit(t.ctx, nullptr, ULM_POOL_LOAD, 5));
  const int idx[1] = {1};
  const double val[1] = {3.0};
  int i = -1;
  poolAddCutOne(p.pool, &i);
  poolAddCutLinStructOne(p.pool, 1, i, idx, val, -DBL_MAX, 7.0);
  RowsHolder h;
  // The cut's lower side of -DBL_MAX counts as missing, so the cut takes one slot and is not
  // negated as well.
  ASSERT_EQ(getConstraintsAndCuts(t.ctx, t.ctx, &h.rows, p.pool, t.ctx->x, 3), 0);
  ASSERT_EQ(h.rows.rows, 2);
  EXPECT_EQ(h.vars(1), (std::vector<int>{1}));
  EXPECT_EQ(h.coefs(1), (std::vector<double>{3.0}));
  EXPECT_EQ(h.rows.ubs[1], 7.0);
}

TEST(CutSeparation, TimeLimitStopsGathering) {
  CutTestContext t({1, 1}, {0, 0}, {10, 10}, {{{0, 1}, {1, 1}, -B, 4}});
  t.setPoint({1, 1});
  // The wall clock was started with the context, so a limit of 0 is used up at once and gathering
  // reports -1.
  t.ctx->mip_maxtimereal = 0.0;
  RowsHolder h;
  EXPECT_EQ(getConstraintsAndCuts(t.ctx, t.ctx, &h.rows, nullptr, t.ctx->x, 1), -1);
}

TEST(CutSeparation, ContinuousTermsMoveIntoTheBound) {
  // 2z + x <= 8 and -2z + x <= 8 with z continuous in [0, 5], x integer.
  struct Case {
    const char* name;
    double zCoef, up;
  } cases[] = {{"coefficient 2: z at its lower bound", 2.0, 8.0}, {"coefficient -2: z at its upper bound", -2.0, 18.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutTestContext t({0, 1}, {0, 0}, {5, 10}, {{{0, 1}, {c.zCoef, 1}, -B, 8}});
    t.setPoint({1, 2});
    RowsHolder h;
    ASSERT_EQ(getConstraintsAndCuts(t.ctx, t.ctx, &h.rows, nullptr, t.ctx->x, 1), 0);
    // Each term is replaced by its smallest value over the bounds, which keeps the row valid for
    // every z. With coefficient 2 that is 0 and the bound stays 8; with -2 it is -10 and the bound
    // becomes 8 + 10 = 18. The choice does not depend on the current z = 1.
    fixContinuousVariablesToBounds(t.ctx, t.ctx, &h.rows, t.ctx->x, 3);
    EXPECT_EQ(h.coefs(0), (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(h.rows.ubs[0], c.up);
  }
}

TEST(CutSeparation, FixedIntegerTermsMoveIntoTheBound) {
  // x fixed at 2 in the node: x + y <= 5 becomes y <= 3.
  CutTestContext t({1, 1}, {2, 0}, {2, 10}, {{{0, 1}, {1, 1}, -B, 5}});
  t.setPoint({2, 1});
  RowsHolder h;
  ASSERT_EQ(getConstraintsAndCuts(t.ctx, t.ctx, &h.rows, nullptr, t.ctx->x, 1), 0);
  fixContinuousVariablesToBounds(t.ctx, t.ctx, &h.rows, t.ctx->x, 3);
  // The moved entry stays in the row with coefficient 0, so the length is unchanged and later code
  // must cope with explicit zeros. The bound is 5 - 2 = 3.
  EXPECT_EQ(h.coefs(0), (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(h.rows.ubs[0], 3.0);
}

TEST(CutSeparation, AdmitsOnlyCutsViolatedByMoreThanOneThousandth) {
  // Cut x0 <= 1 at x0 = 1.001 and 1.002.
  struct Case {
    const char* name;
    double x0;
    int added;
  } cases[] = {{"violated by exactly 0.001", 1.001, 0}, {"violated by 0.002", 1.002, 1}};
  // In doubles 1.001 - 1 comes out just below 0.001, so the first cut is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutTestContext t({1}, {0}, {5});
    PoolHolder p(poolInit(t.ctx, nullptr, ULM_POOL_GENERATED, 5));
    MinlpConstraintsArrayType set;
    initConstraintsArrayPointers(&set);
    allocConstraintsArrayPointers(t.ctx, &set, 1, 1, 1);
    set.lengths[0] = 1;
    set.starts[0] = 0;
    set.indices[0] = 0;
    set.coefs[0] = 1.0;
    set.rhs[0] = 1.0;
    const double x[1] = {c.x0};
    addCuts(t.ctx, t.ctx, p.pool, ULM_CUT_ZEROHALF, &set, x);
    // Freed before the ASSERT, which would leave the function on failure and leak the arrays.
    freeConstraintsArrayPointers(&set);
    ASSERT_EQ(poolGetNumCuts(p.pool), c.added);
    // Cuts added through addCuts here count as tree cuts of their separator and are stored with
    // local scope.
    EXPECT_EQ(t.ctx->cutSeparationData[ULM_SEP_ZEROHALF].treeCuts, c.added);
    if (c.added == 1) {
      EXPECT_EQ(poolGetCutScope(p.pool, 0), ULM_CUT_LOCAL);
      EXPECT_EQ(poolGetCutFamily(p.pool, 0), ULM_CUT_ZEROHALF);
      EXPECT_EQ(poolGetCutLb(p.pool, 0), -DBL_MAX);
      EXPECT_EQ(poolGetCutUb(p.pool, 0), 1.0);
    }
  }
}

TEST(CutSeparation, SkipFactor) {
  const int n = 100;
  std::vector<double> x(n, 2.0);
  for (int j = 0; j < 30; ++j) x[j] = 2.5;  // 30 of 100 integer variables fractional
  CutTestContext t(std::vector<int>(n, 1), std::vector<double>(n, 0), std::vector<double>(n, 5));
  PoolHolder empty(poolInit(t.ctx, nullptr, ULM_POOL_GENERATED, 5));
  // Without cuts there is no distance to average: the helper answers -1 and the factor falls back
  // to 32.
  EXPECT_EQ(computeSkipFactor(t.ctx, empty.pool, x.data()), 32);
  EXPECT_EQ(averageEuclidianDistancePointFromCuts(empty.pool, x.data()), -1.0);
  // One cut 2 x99 <= 5 at distance |5 - 4| / 2 = 0.5.
  PoolHolder one(poolInit(t.ctx, nullptr, ULM_POOL_GENERATED, 5));
  const int idx[1] = {99};
  const double val[1] = {2.0};
  int i = -1;
  poolAddCutOne(one.pool, &i);
  poolAddCutLinStructOne(one.pool, 1, i, idx, val, -DBL_MAX, 5.0);
  EXPECT_EQ(averageEuclidianDistancePointFromCuts(one.pool, x.data()), 0.5);
  EXPECT_EQ(computeSkipFactor(t.ctx, one.pool, x.data()), 2);  // ceil(30 / (15 * 0.5 * 2))
  std::vector<double> integral(n, 2.0);
  // No variable is fractional, so the numerator is 0 and so is the factor, whatever the distance.
  EXPECT_EQ(computeSkipFactor(t.ctx, one.pool, integral.data()), 0);
}

TEST(CutSeparation, GreatestCommonDivisors) {
  struct Case {
    const char* name;
    std::vector<double> values;
    double gcd;
  } cases[] = {{"halves", {0.5, 1.5, 2.5}, 0.5}, {"all zero", {0.0, 0.0}, 1.0}, {"none", {}, 1.0},
               {"one value", {-3.0}, 3.0},       {"integers", {12, 18, -30}, 6.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Signs are ignored and values need not be integers: 12 and 18 give 6, and 6 with 30 stays 6.
    // Empty and all-zero lists give 1, so a caller can divide by the result.
    EXPECT_EQ(findGCD(c.values.data(), static_cast<int>(c.values.size())), c.gcd);
  }
  EXPECT_EQ(gcdPair(0.0, 0.0), 1.0);
  EXPECT_EQ(gcdPair(0.0, 4.0), 4.0);
  // Euclid's steps leave the remainders 1, 0.5 and 0. These are exact in binary, so plain equality
  // works.
  EXPECT_EQ(gcdPair(1.5, 2.5), 0.5);
}

TEST(CutSeparation, RowFilter) {
  CutTestContext t({1, 1}, {0, 0}, {0, 10});
  MinlpConstraintsMatrixType rows;
  // The matrix borrows the vectors' storage below, so it must not be passed to
  // freeConstraintsMatrixPointers; that is why RowsHolder is not used here.
  initConstraintsMatrixPointers(&rows);
  std::vector<int32_t> len = {2, 2, 1, 0};
  std::vector<int32_t> i0 = {0, 1}, i1 = {0, 1}, i2 = {0};
  std::vector<double> c0 = {1, 1}, c1 = {0, 0}, c2 = {0.0};
  // The last row has null pointers, so the filter must look at the length before it reads an
  // entry.
  std::vector<int32_t*> idx = {i0.data(), i1.data(), i2.data(), nullptr};
  std::vector<double*> coefs = {c0.data(), c1.data(), c2.data(), nullptr};
  std::vector<double> lbs = {-B, -B, -B, -B}, ubs = {1.5, 1, 1, 1};
  rows.rows = 4;
  rows.lengths = len.data();
  rows.indices = idx.data();
  rows.coefs = coefs.data();
  rows.lbs = lbs.data();
  rows.ubs = ubs.data();
  const double x[2] = {0, 1};
  EXPECT_EQ(filterConstraints(t.ctx, &rows, x, 0), 1);  // 0 + 1 <= 1.5
  EXPECT_EQ(filterConstraints(t.ctx, &rows, x, 1), 0);  // no nonzero coefficient
  // Variable 0 has the bounds [0, 0] in this context, which is what makes it fixed.
  EXPECT_EQ(filterConstraints(t.ctx, &rows, x, 2), 0);  // zero first coefficient on a variable fixed at 0
  EXPECT_EQ(filterConstraints(t.ctx, &rows, x, 3), 0);  // no entries
  // The matrix points at this vector, so the change reaches row 0 directly: 0 + 1 now exceeds 0.5.
  ubs[0] = 0.5;
  EXPECT_EQ(filterConstraints(t.ctx, &rows, x, 0), 0);  // violated at x
}

TEST(CutSeparation, EverySeparatorOffGathersNothing) {
  // The node context has no Jacobian: gathering rows from it would fault.
  CutTestContext main({1, 1}, {0, 0}, {10, 10}, {{{0, 1}, {1, 1}, -B, 4}});
  CutTestContext node({1, 1}, {0, 0}, {10, 10});
  main.setPoint({1, 1});
  allSeparatorsOff(main.ctx);
  main.ctx->debug = opt::debug::Execution;
  // An arbitrary mark: any recomputation of the checksum would replace it and show that the call
  // went past its early exit.
  main.ctx->checksum = 12345;
  PoolHolder p(poolInit(main.ctx, nullptr, ULM_POOL_GENERATED, 1024));
  EXPECT_EQ(minlpCallCutSeparation(main.ctx, node.ctx, 0, p.pool, main.ctx->x, nullptr, nullptr, 1), -1);
  EXPECT_EQ(main.ctx->checksum, 12345);  // gathering recomputes it first under debug 2
  EXPECT_EQ(poolGetNumCuts(p.pool), 0);
}

TEST(CutSeparation, TreeSearchRunsNoClassicOnlySeparator) {
  // Under mip_method 1 the knapsack, clique and MIR separators stay out.
  CutTestContext main({1, 1}, {0, 0}, {10, 10}, {{{0, 1}, {1, 1}, -B, 4}});
  main.setPoint({1, 1});
  allSeparatorsOff(main.ctx);
  main.ctx->mip_method = opt::mip_method::Bb;
  main.ctx->mip_knapsack = opt::mip_knapsack::Tree;
  main.ctx->mip_clique = opt::mip_clique::Tree;
  main.ctx->mip_mir = opt::mip_mir::Tree;
  PoolHolder p(poolInit(main.ctx, nullptr, ULM_POOL_GENERATED, 1024));
  // The call returns 0, unlike the -1 of the test above, although the three separators switched on
  // do not run with this method.
  EXPECT_EQ(minlpCallCutSeparation(main.ctx, main.ctx, 1, p.pool, main.ctx->x, nullptr, nullptr, 1), 0);
  EXPECT_EQ(main.ctx->returnCode, 0);
}

TEST(CutSeparation, ZeroHalfSkipCountersThinOutCalls) {
  CutTestContext main({1, 1}, {0, 0}, {10, 10});
  allSeparatorsOff(main.ctx);
  main.ctx->mip_zerohalf = opt::mip_zerohalf::Tree;
  main.ctx->mip_clique = opt::mip_clique::Tree;
  main.ctx->mip_mir = opt::mip_mir::Tree;
  // With factor 4 and the counters at 0, the first call is not yet due for any of the three. Each
  // counter moves to 1, and with nothing left to run the result is -1.
  for (MinlpSeparationDataType& r : main.ctx->cutSeparationData) r.skipFactor = 4;
  PoolHolder p(poolInit(main.ctx, nullptr, ULM_POOL_GENERATED, 1024));
  EXPECT_EQ(minlpCallCutSeparation(main.ctx, main.ctx, 0, p.pool, main.ctx->x, nullptr, nullptr, 0), -1);
  EXPECT_EQ(main.ctx->cutSeparationData[ULM_SEP_ZEROHALF].skipCounter, 1);
  EXPECT_EQ(main.ctx->cutSeparationData[ULM_SEP_MIR].skipCounter, 1);
  EXPECT_EQ(main.ctx->cutSeparationData[ULM_SEP_CLIQUE].skipCounter, 1);
}

TEST(CutSeparation, SeparationDataStartsFromTheSkipOption) {
  CutTestContext t({1}, {0}, {1});
  // All fields start nonzero and positive, so a single one left unreset would make the sum below
  // nonzero.
  MinlpSeparationDataType rec{5, 6, 7, 8, 9};
  t.ctx->mip_skipfactor = -1;
  initializeSeparationData(t.ctx, &rec);
  EXPECT_EQ(rec.rootCuts + rec.treeCuts + rec.calls + rec.skipCounter + rec.skipFactor, 0);
  // A negative option gives factor 0, whereas a positive one is taken over unchanged.
  t.ctx->mip_skipfactor = 3;
  initializeSeparationData(t.ctx, &rec);
  EXPECT_EQ(rec.skipFactor, 3);
}

TEST(CutSeparation, RootCutsGoIntoTheList) {
  CutTestContext t({1, 1}, {0, 0}, {1, 1});
  MinlpLinConsType* list = MIPLCconstruct(2, 0, t.ctx);
  const int idx[2] = {0, 1};
  const double zero[2] = {0.0, 0.0}, ones[2] = {1.0, 1.0};
  // Both calls pass the same variables and right-hand side, so the count of 1 below comes from the
  // zero coefficients alone.
  addCutToRootNode(t.ctx, list, ULM_CUT_KNAPSACK, 2, 0, idx, 1.0, zero);  // all zero: dropped
  addCutToRootNode(t.ctx, list, ULM_CUT_KNAPSACK, 2, 0, idx, 1.0, ones);
  EXPECT_EQ(MIPLCgetM(list), 1);
  EXPECT_EQ(MINLPLCgetNumCuts(list), 1);
  EXPECT_EQ(MINLPLCgetCLoBnds(list)[0], -DBL_MAX);
  EXPECT_EQ(MINLPLCgetCUpBnds(list)[0], 1.0);
  EXPECT_EQ(MINLPCutGetFamily(MINLPLCgetUnappliedCuts(list)), ULM_CUT_KNAPSACK);
  // The list needs the context for its release, so it must go before t leaves the scope.
  MIPLCdestruct(&list, t.ctx);
}
