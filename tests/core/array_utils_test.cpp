/*
 * Checks the array, scalar, hashing, stack, line-search, path and dump helpers against tables of
 * worked results. Tests that need a context use the ArrayUtils fixture, which raises outlev so
 * that messages reach the capture; helpers that take no context are tested in plain suites. A
 * typical test walks a local case table and names the case through SCOPED_TRACE, so a failure
 * points at its row. Targets start from marker values such as -1, 7.0 or 42, which shows that
 * slots outside the operation stay untouched.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/context.h"
#include "core/fatal.h"
#include "core/timers.h"
#include "linalg/blas.h"
#include "options/temp_files.h"
#include "support/capture.h"
#include "support/tolerance.h"

namespace {

struct ArrayUtils : CapturedContextTest {
  void SetUp() override {
    // A fatal failure in the base SetUp returns from that function only. The macro makes this one
    // return too, so ctx is not used when it could not be created.
    ASSERT_NO_FATAL_FAILURE(CapturedContextTest::SetUp());
    ctx->outlev = 2;  // messages under test must reach the callback
  }
};

struct CopyCase {
  const char* name;
  int n;
  // x and y hold six elements in checkCopy, so for each stride (n-1)*|inc| must stay below 6.
  int incx;
  int incy;
  std::vector<int> expected;  // y after the copy; -1 marks untouched slots
};

// With a negative stride the walk starts at the far end, at slot (1-n)*inc. For "both negative"
// the source slots are 4, 2, 0 and the target slots 2, 1, 0, so 14 goes to y[2], 12 to y[1] and 10
// to y[0], and the order is kept. A source stride of 0 reads x[0] each time.
const std::vector<CopyCase> kCopyCases = {
    {"block", 3, 1, 1, {10, 11, 12, -1, -1, -1}},
    {"reversed source", 3, -1, 1, {12, 11, 10, -1, -1, -1}},
    {"reversed target", 3, 1, -1, {12, 11, 10, -1, -1, -1}},
    {"strided source", 3, 2, 1, {10, 12, 14, -1, -1, -1}},
    {"strided target", 3, 1, 2, {10, -1, 11, -1, 12, -1}},
    {"both negative", 3, -2, -1, {10, 12, 14, -1, -1, -1}},
    {"zero source stride", 3, 0, 1, {10, 10, 10, -1, -1, -1}},
    {"empty", 0, 1, 1, {-1, -1, -1, -1, -1, -1}},
    {"negative count", -2, 1, 1, {-1, -1, -1, -1, -1, -1}},
};

// Runs one copy routine of element type T over the case table.
template <class T, class Copy>
void checkCopy(const char* routine, Copy copy) {
  for (const CopyCase& c : kCopyCases) {
    SCOPED_TRACE(std::string(routine) + ": " + c.name);
    std::vector<T> x = {10, 11, 12, 13, 14, 15};
    // The marker -1 does not occur in x, so a slot that was written by mistake shows up. The loop
    // below compares all six slots, so a table row needs six expected values.
    std::vector<T> y(6, T(-1));
    copy(c.n, x.data(), c.incx, y.data(), c.incy);
    for (size_t i = 0; i < y.size(); ++i) EXPECT_EQ(y[i], T(c.expected[i])) << "slot " << i;
  }
}

}  // namespace

TEST_F(ArrayUtils, CopiesFollowBlasIndexRules) {
  // The lambdas bind ctx and leave the five arguments that checkCopy passes. The element type is
  // given explicitly because T does not appear in the parameters of checkCopy and cannot be
  // deduced.
  checkCopy<int>("cicopy", [&](int n, const int* x, int ix, int* y, int iy) { cicopy(ctx, n, x, ix, y, iy); });
  checkCopy<int>("cicopy_nnzn", [&](int n, const int* x, int ix, int* y, int iy) { cicopy_nnzn(ctx, n, x, ix, y, iy); });
  checkCopy<int64_t>("cicopy64",
                     [&](int n, const int64_t* x, int ix, int64_t* y, int iy) { cicopy64(ctx, n, x, ix, y, iy); });
  checkCopy<nnzint>("cicopy_nnzint",
                    [&](int n, const nnzint* x, int ix, nnzint* y, int iy) { cicopy_nnzint(ctx, n, x, ix, y, iy); });
  checkCopy<hslint>("cicopy_hslint",
                    [&](int n, const hslint* x, int ix, hslint* y, int iy) { cicopy_hslint(ctx, n, x, ix, y, iy); });
  checkCopy<double>("cdcopy_nnzint",
                    [&](int n, const double* x, int ix, double* y, int iy) { cdcopy_nnzint(ctx, n, x, ix, y, iy); });
  checkCopy<double>("cdcopy_hslint",
                    [&](int n, const double* x, int ix, double* y, int iy) { cdcopy_hslint(ctx, n, x, ix, y, iy); });
}

namespace {

// Kept at namespace scope because the routine table stores a plain function pointer, which cannot
// carry captured state. A test that uses it resets it first.
int gLoadedCopyCalls = 0;
// Stands in for the copy routine of a loaded library and counts its calls. It starts at slot 0 and
// has no handling for negative strides, so it must be called with non-negative ones; the test uses
// stride 1.
void loadedCopy(int n, const double* x, int incx, double* y, int incy) {
  ++gLoadedCopyCalls;
  for (int k = 0; k < n; ++k) y[k * incy] = x[k * incx];
}

}  // namespace

// The loaded routine is used when three conditions hold together: blasoption is 2, blasLoaded is
// set and the table has a dcopy entry. The steps below drop one condition at a time and watch the
// call counter.
TEST_F(ArrayUtils, DoubleCopyUsesLoadedLibraryOnlyWhenSetUp) {
  void* block = nullptr;
  ulm_malloc(ctx, &block, sizeof(BlasRoutineTable));  // released with the context
  auto* table = static_cast<BlasRoutineTable*>(block);
  table->dcopy = &loadedCopy;
  ctx->blasRoutineTable = table;
  const double x[3] = {1.0, 2.0, 3.0};
  double y[3] = {0.0, 0.0, 0.0};

  gLoadedCopyCalls = 0;
  ctx->eff.blasoption = 2;
  ctx->blasLoaded = 0;  // not set up: internal loop
  cdcopy_nnzint(ctx, 3, x, 1, y, 1);
  EXPECT_EQ(gLoadedCopyCalls, 0);

  ctx->blasLoaded = 1;
  ctx->eff.blasoption = 0;  // internal back end chosen
  cdcopy_nnzint(ctx, 3, x, 1, y, 1);
  EXPECT_EQ(gLoadedCopyCalls, 0);

  ctx->eff.blasoption = 2;
  // The internal copies above already filled y, so it is cleared; otherwise the check for 3.0
  // could pass on old data.
  y[0] = y[1] = y[2] = 0.0;
  cdcopy_hslint(ctx, 3, x, 1, y, 1);
  EXPECT_EQ(gLoadedCopyCalls, 1);
  EXPECT_EQ(y[2], 3.0);

  table->dcopy = nullptr;  // library without a copy routine
  y[0] = y[1] = y[2] = 0.0;
  cdcopy_nnzint(ctx, 3, x, 1, y, 1);
  // The counter stays at 1 while y is still filled, so the copy fell back to another path and did
  // not call through the null entry.
  EXPECT_EQ(gLoadedCopyCalls, 1);
  EXPECT_EQ(y[1], 2.0);

  // The linked vendor library copies under the same index rules.
  for (int option : {1, 4}) {
    SCOPED_TRACE(option);
    ctx->eff.blasoption = option;
    double r[3] = {0.0, 0.0, 0.0};
    // Target stride -1 writes x[0] to r[2] and x[2] to r[0], so r becomes 3, 2, 1.
    cdcopy_nnzint(ctx, 3, x, 1, r, -1);
    EXPECT_EQ(r[0], 3.0);
    EXPECT_EQ(r[2], 1.0);
  }
  EXPECT_EQ(gLoadedCopyCalls, 1);
  ctx->blasLoaded = 0;
}

TEST_F(ArrayUtils, DoubleFills) {
  struct Case {
    const char* name;
    int n;
    int inc;
    double value;
    std::vector<double> expected;  // from a start of all 7.0
  };
  // Strides below 1 write nothing here, unlike the copy routines, where zero and negative strides
  // are meaningful. With n = 3 and stride 2 the slots 0, 2 and 4 are set.
  const std::vector<Case> cases = {
      {"zero with stride 2", 3, 2, 0.0, {0, 7, 0, 7, 0, 7}},
      {"zero block", 4, 1, 0.0, {0, 0, 0, 0, 7, 7}},
      {"value block", 2, 1, -1.5, {-1.5, -1.5, 7, 7, 7, 7}},
      {"value stride 3", 2, 3, 2.0, {2, 7, 7, 2, 7, 7}},
      {"stride 0 sets nothing", 3, 0, 1.0, {7, 7, 7, 7, 7, 7}},
      {"negative stride sets nothing", 3, -1, 1.0, {7, 7, 7, 7, 7, 7}},
      {"empty", 0, 1, 1.0, {7, 7, 7, 7, 7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> a(6, 7.0);
    cdset(ctx, c.n, a.data(), c.inc, c.value);
    EXPECT_EQ(a, c.expected);
    std::vector<double> b(6, 7.0);
    // The variant must give the same result as cdset, so both run over the same table from a fresh
    // array.
    cdset_nnzint(ctx, c.n, b.data(), c.inc, c.value);
    EXPECT_EQ(b, c.expected);
  }
  // A negative zero is written as a block clear: +0.0.
  double z[2] = {1.0, 1.0};
  cdset(ctx, 2, z, 1, -0.0);
  EXPECT_FALSE(std::signbit(z[0]));
}

TEST_F(ArrayUtils, IntegerCharacterAndSlotFills) {
  std::vector<int> a(5, 9);
  // The integer, character and slot fills take the value before the array, while cdset takes it
  // after the stride. Count 2 with stride 2 sets slots 0 and 2.
  ciset(ctx, 2, 4, a.data(), 2);
  EXPECT_EQ(a, (std::vector<int>{4, 9, 4, 9, 9}));
  // The calls build on each other: this one starts from 4, 9, 4, 9, 9 and clears the first three
  // slots, and the next one has stride 0 and must change nothing.
  ciset(ctx, 3, 0, a.data(), 1);
  EXPECT_EQ(a, (std::vector<int>{0, 0, 0, 9, 9}));
  ciset(ctx, 3, 5, a.data(), 0);
  EXPECT_EQ(a, (std::vector<int>{0, 0, 0, 9, 9}));

  std::vector<int64_t> b(4, 9);
  // 2^40 has zeros in its low 32 bits, so a value cut to 32 bits on the way would be stored as 0
  // and fail the check.
  ciset_nnzint(ctx, 2, int64_t{1} << 40, b.data(), 3);
  EXPECT_EQ(b, (std::vector<int64_t>{int64_t{1} << 40, 9, 9, int64_t{1} << 40}));
  ciset_nnzint(ctx, 4, 0, b.data(), 1);
  EXPECT_EQ(b, (std::vector<int64_t>(4, 0)));

  char s[6] = "abcde";
  ccharset(ctx, 2, 'x', s, 2);
  EXPECT_STREQ(s, "xbxde");

  UValue slots[3];
  for (UValue& u : slots) u.i = 5;
  UValue v;
  v.d = 2.5;
  cuvalset(ctx, 2, v, slots, 2);
  // Slots 0 and 2 are read through d and the untouched slot 1 through i, so each slot is read
  // through the member last written to it.
  EXPECT_EQ(slots[0].d, 2.5);
  EXPECT_EQ(slots[1].i, 5);
  EXPECT_EQ(slots[2].d, 2.5);
}

TEST_F(ArrayUtils, ScalingAndInfinityNorm) {
  const double x[5] = {1.0, -100.0, -3.0, 7.0, 2.0};
  double y[5] = {0, 0, 0, 0, 0};
  // One stride serves both arrays: x[0], x[2] and x[4] are 1, -3 and 2, times -2 gives -2, 6 and
  // -4 in the same slots of y. y[1] keeps its 0.
  cdscal2(ctx, 3, x, 2, y, -2.0);
  EXPECT_EQ(y[0], -2.0);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_EQ(y[2], 6.0);
  EXPECT_EQ(y[4], -4.0);
  cdscal2(ctx, 3, x, 0, y, 5.0);  // stride below 1: nothing
  EXPECT_EQ(y[0], -2.0);

  const double d[3] = {1.0, 2.0, -3.0};
  const double v[3] = {4.0, 5.0, 6.0};
  double w[3] = {9.0, 9.0, 9.0};
  // The product is taken element by element, w[i] = d[i] * v[i], for example -3 * 6 = -18.
  cdscalvec(ctx, 3, d, v, w);
  EXPECT_EQ(w[0], 4.0);
  EXPECT_EQ(w[1], 10.0);
  EXPECT_EQ(w[2], -18.0);

  // The norm is the largest absolute value, so -100 counts as 100. Stride 2 in the next check
  // steps over that element and leaves 3 as the maximum.
  EXPECT_EQ(cdnrminf(ctx, 5, x, 1), 100.0);
  EXPECT_EQ(cdnrminf(ctx, 3, x, 2), 3.0);  // 1, -3, 2
  EXPECT_EQ(cdnrminf(ctx, 1, x + 1, 1), 100.0);
}

TEST_F(ArrayUtils, DebugOneCountsAndTimesCalls) {
  // Four million doubles make a fill long enough to register on the wall clock, which the check
  // for a total above zero relies on.
  std::vector<double> a(4000000);
  std::vector<int> b(8);
  const int before = ctx->blasCallCounts;
  // With debug at its starting value the fill must neither be timed nor counted; these two checks
  // are the baseline for the ones after debug is set.
  cdset(ctx, static_cast<int>(a.size()), a.data(), 1, 3.0);
  EXPECT_EQ(ctx->timers->wallTotal[8], 0.0f);
  EXPECT_EQ(ctx->blasCallCounts, before);

  ctx->debug = 1;
  // The five fills must each add one to blasCallCounts and add their time to slot 8 of wallTotal.
  for (int rep = 0; rep < 5; ++rep) cdset(ctx, static_cast<int>(a.size()), a.data(), 1, 1.0 + rep);
  EXPECT_GT(ctx->timers->wallTotal[8], 0.0f);
  EXPECT_EQ(ctx->blasCallCounts, before + 5);
  cicopy(ctx, 4, b.data(), 1, b.data() + 4, 1);
  ciset(ctx, 8, 0, b.data(), 1);
  // Five fills, one integer copy and one integer fill make seven, so the counter is shared by the
  // routines.
  EXPECT_EQ(ctx->blasCallCounts, before + 7);
  // Calls with nothing to do are not counted.
  ciset(ctx, 0, 1, b.data(), 1);
  cicopy(ctx, -1, b.data(), 1, b.data(), 1);
  cdscal2(ctx, 0, a.data(), 1, a.data(), 2.0);
  EXPECT_EQ(ctx->blasCallCounts, before + 7);
  ctx->debug = 0;
}

TEST(ArrayUtilsIndex, OrderTestsAndDecrement) {
  struct Case {
    const char* name;
    std::vector<int> idx;
    int expected;
  };
  // Equal neighbours count as ordered, and so do lists with fewer than two entries. "last pair"
  // has its descent at the very end, which a loop that stops one step early would miss.
  const std::vector<Case> cases = {
      {"descent", {1, 3, 2}, 0}, {"ties", {2, 2, 5}, 1}, {"single", {4}, 1}, {"empty", {}, 1}, {"last pair", {0, 9, 8}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(indicesAreOrdered(static_cast<int>(c.idx.size()), c.idx.data()), c.expected);
    std::vector<int64_t> wide(c.idx.begin(), c.idx.end());
    EXPECT_EQ(indicesAreOrdered64(static_cast<nnzint>(wide.size()), wide.data()), c.expected);
  }

  std::vector<int> idx = {5, 1, 7, 3, 9};
  // The interval is half open: positions 1 to 3 are visited and 4 is not. Of their values 1, 7 and
  // 3, those above the limit 2 drop by one to 6 and 2, while 1 stays. The 5 at position 0 is
  // outside the interval.
  decrementIndicesInterval(1, 4, 2, idx.data());
  EXPECT_EQ(idx, (std::vector<int>{5, 1, 6, 2, 9}));
  // Limit -10 lies below all the values, so it is the empty or reversed interval alone that keeps
  // the array unchanged.
  decrementIndicesInterval(3, 3, -10, idx.data());
  decrementIndicesInterval(4, 2, -10, idx.data());
  EXPECT_EQ(idx, (std::vector<int>{5, 1, 6, 2, 9}));
}

TEST(ArrayUtilsScalar, TolerantComparisons) {
  struct Case {
    const char* name;
    double a, b, tol;
    // The result tells for how many of the two operands the difference is within tolerance. For
    // 1.0 and 1.5 with tolerance 0.4 the difference 0.5 is a third of 1.5 but half of 1.0, so the
    // result is 1. The equalLarge column differs for operands below 1 in size, where the tolerance
    // acts as an absolute one: 1e-10 against 2e-10 gives 0 and 2.
    int equal, equalLarge;
  };
  // 2^-52 is the gap between 1.0 and the next double, so 1.0 + eps is the closest value that still
  // differs from 1.0.
  const double eps = std::ldexp(1.0, -52);
  const std::vector<Case> cases = {
      {"close relative", 1.0, 1.0 + 1e-9, 1e-8, 2, 2},
      {"tiny against zero", 0.0, 1e-300, 1e-8, 0, 2},
      {"one side only", 1.0, 1.5, 0.4, 1, 1},
      {"both zero", 0.0, 0.0, 0.0, 2, 2},
      {"far apart", 1.0, 2.0, 1e-8, 0, 0},
      {"NaN tol reads as 2^-52", 1.0, 1.0 + eps, std::nan(""), 2, 2},
      {"NaN tol rejects 5 ulp", 1.0, 1.0 + 5 * eps, std::nan(""), 0, 0},
      {"zero tol reads as 2^-52", 1.0, 1.0 + eps, 0.0, 2, 2},
      {"small values absolute", 0.5, 0.5 + 1e-9, 1e-8, 2, 2},
      {"small values absolute, relative fails", 1e-10, 2e-10, 1e-8, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(equalFloats(c.a, c.b, c.tol), c.equal);
    EXPECT_EQ(equalFloatsLarge(c.a, c.b, c.tol), c.equalLarge);
  }
}

TEST(ArrayUtilsScalar, IntegralityAndRounding) {
  struct Case {
    const char* name;
    double tol, x;
    int integral, out;  // out keeps 42 when not integral
  };
  // "beyond int range" is reported as integral although its value does not fit; the output is then
  // clamped to INT_MAX. NaN and infinity are not integral and leave the output alone.
  const std::vector<Case> cases = {
      {"just below", 1e-6, 2.9999999, 1, 3},
      {"half", 1e-6, 2.5, 0, 42},
      {"just above", 1e-6, 4.0000001, 1, 4},
      {"negative", 1e-6, -1.0000001, 1, -1},
      {"exact with tol 0", 0.0, 4.0, 1, 4},
      {"NaN", 1e-6, std::nan(""), 0, 42},
      {"infinity", 1e-6, HUGE_VAL, 0, 42},
      {"beyond int range", 1e-6, 1e12, 1, INT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int out = 42;
    EXPECT_EQ(isNumberIntegral(&out, c.tol, c.x), c.integral);
    EXPECT_EQ(out, c.out);
  }

  // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. NaN gives 0, and
  // values outside the int range saturate at its ends.
  EXPECT_EQ(roundToInteger(2.5), 2);
  EXPECT_EQ(roundToInteger(3.5), 4);
  EXPECT_EQ(roundToInteger(-2.5), -2);
  EXPECT_EQ(roundToInteger(1.4), 1);
  EXPECT_EQ(roundToInteger(-7.6), -8);
  EXPECT_EQ(roundToInteger(std::nan("")), 0);
  EXPECT_EQ(roundToInteger(1e20), INT_MAX);
  EXPECT_EQ(roundToInteger(-1e20), INT_MIN);
}

TEST(ArrayUtilsScalar, RandomGeneratorSequence) {
  int state = 0;
  // The state advances first and the new state divided by 10^8 is returned. From 0 the step gives
  // 0 * 31415821 + 1 = 1, hence 1e-8, and the next one gives 31415822.
  EXPECT_EQ(genRanNum(&state), 1e-8);
  EXPECT_EQ(state, 1);
  genRanNum(&state);
  EXPECT_EQ(state, 31415822);

  // Against the generator computed in 64-bit arithmetic.
  int64_t ref = 12345;
  state = 12345;
  for (int k = 0; k < 10000; ++k) {
    // The product can reach about 3.1e15, which fits 64 bits but not 32. From 12345 the first step
    // gives 387828310246, and its last eight digits, 28310246, are the new state.
    ref = (ref * 31415821 + 1) % 100000000;
    const double r = genRanNum(&state);
    ASSERT_EQ(state, ref) << "step " << k;
    ASSERT_EQ(r, static_cast<double>(ref) / 1e8);
  }

  // Seeds outside [0, 10^8) act as their residue and still give [0, 1).
  int negative = -1;
  // -1 is congruent to 99999999 modulo 10^8, so both seeds must yield the same number and the same
  // next state.
  int residue = 99999999;
  const double rn = genRanNum(&negative);
  EXPECT_EQ(rn, genRanNum(&residue));
  EXPECT_EQ(negative, residue);
  EXPECT_GE(rn, 0.0);
  EXPECT_LT(rn, 1.0);
  int big = INT_MAX;
  int bigResidue = INT_MAX % 100000000;
  EXPECT_EQ(genRanNum(&big), genRanNum(&bigResidue));
}

TEST_F(ArrayUtils, StackPushPopAndLimits) {
  Stack* s = StackConstruct(ctx, 2);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->context, ctx);
  EXPECT_EQ(StackGetSize(s), 0);
  // -1 from StackPop means empty and lies in the same range as popped values, so the test stores
  // positive numbers to keep the two apart.
  EXPECT_EQ(StackPop(s), -1);
  EXPECT_EQ(StackPush(5, s), 0);
  EXPECT_EQ(StackPush(7, s), 0);
  EXPECT_EQ(StackPush(9, s), -1);  // full: unchanged
  EXPECT_EQ(StackGetSize(s), 2);
  EXPECT_EQ(StackPop(s), 7);
  EXPECT_EQ(StackPop(s), 5);
  EXPECT_EQ(StackPop(s), -1);
  EXPECT_EQ(StackGetSize(s), 0);
  StackDestruct(&s);
  EXPECT_EQ(s, nullptr);
  // The pointer was cleared by the first call, and destroying it again must be harmless.
  StackDestruct(&s);

  // A null stack has its own code, -2, distinct from the -1 for a full or an empty one.
  EXPECT_EQ(StackPush(1, nullptr), -2);
  EXPECT_EQ(StackPop(nullptr), -2);

  // Capacity 0 is accepted and gives a valid stack that is full from the start.
  Stack* empty = StackConstruct(ctx, 0);
  EXPECT_EQ(StackPush(1, empty), -1);
  StackDestruct(&empty);
}

TEST_F(ArrayUtils, StackAllocationFailureIsFatal) {
  // Fails the first and then the second allocation made by StackConstruct, so both of its failure
  // points are reached.
  for (int64_t k : {1, 2}) {
    SCOPED_TRACE(k);
    ulm_test_fail_allocation(ctx, k);
    try {
      StackConstruct(ctx, 100);
      ADD_FAILURE() << "no failure";
    } catch (const UlmFatal& f) {
      EXPECT_EQ(f.code, UM_RC_OUT_OF_MEMORY);
    }
    // Zero disarms the injection, so a countdown that did not fire cannot hit a later allocation.
    ulm_test_fail_allocation(ctx, 0);
  }
  EXPECT_EQ(ctx->returnCode, UM_RC_OUT_OF_MEMORY);
}

TEST(ArrayUtilsLineSearch, QuadraticStep) {
  struct Case {
    const char* name;
    double g, m0, m1, s1, expected;
  };
  // The parabola has value m0 and slope g at 0 and value m1 at s1, so its minimiser is -g*s1^2 /
  // (2*(m1 - m0 - g*s1)); the first case gives 1 / (2*2) = 0.25. Without positive curvature, or
  // with a result outside 0.01*s1 to 0.9*s1, the step is s1/2: m1 = -0.9 would give 1 / 0.2 = 5
  // and so falls back to 0.5.
  const std::vector<Case> cases = {
      {"minimiser inside", -1, 0, 1, 1, 0.25},
      {"zero curvature", -1, 0, -1, 1, 0.5},
      {"negative curvature", -1, 0, -2, 1, 0.5},
      {"below 0.01 s1", -1, 0, 1000, 1, 0.5},
      {"above 0.9 s1", -1, 0, -0.9, 1, 0.5},
      {"longer trial step", -1, 0, 0, 2, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(quadInterpAlpha(c.g, c.m0, c.m1, c.s1), c.expected);
  }
}

TEST(ArrayUtilsLineSearch, CubicStep) {
  struct Case {
    const char* name;
    double g, m0, m1, s1, m2, s2, expected;
  };
  // m1 and m2 are the model values at s1 and s2; for t^3 - 3t they are 8 - 6 = 2 at 2 and 27 - 9 =
  // 18 at 3. Cases without a usable minimiser expect s1/2, so the last one gives 1.05/2 = 0.525,
  // since 1 is above 0.9*1.05 = 0.945.
  const std::vector<Case> cases = {
      // t^3 - 3t: minimiser 1.
      {"cubic", -3, 0, 2, 2, 18, 3, 1.0},
      // t^3 + 3t: no stationary point.
      {"no minimiser", 3, 0, 14, 2, 36, 3, 1.0},
      {"equal trial steps", -3, 0, 2, 2, 2, 2, 1.0},
      {"zero trial step", -3, 0, 0, 2, 0, 0, 1.0},
      // t^2 - 2t: the cubic term vanishes, minimiser 1.
      {"quadratic model", -2, 0, 0, 2, 8, 4, 1.0},
      // t^3 - 3t with s1 = 1.05: minimiser 1 lies beyond 0.9*s1.
      {"outside safeguard", -3, 0, 1.05 * 1.05 * 1.05 - 3 * 1.05, 1.05, 18, 3, 0.525},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_PRED_FORMAT4(isNear, cubicInterpAlpha(c.g, c.m0, c.m1, c.s1, c.m2, c.s2), c.expected, 1e-12, 0.0);
  }
}

TEST(ArrayUtilsHash, RealHashCodeKnownValues) {
  struct Case {
    const char* name;
    double x;
    uint32_t expected;
  };
  // The upper 16 bits hold the mantissa from [0.5, 1) times 2^15 and the lower 16 the binary
  // exponent. 3.0 is 0.75 * 2^2, which gives 0x6000 and 0x0002; 0.1 is 0.8 * 2^-3, which gives
  // 0x6666 and 0xFFFD, the 16-bit form of -3.
  const std::vector<Case> cases = {
      {"zero", 0.0, 0x00000000u},   {"one", 1.0, 0x40000001u},       {"minus one", -1.0, 0xC0000001u},
      {"three", 3.0, 0x60000002u},  {"tenth", 0.1, 0x6666FFFDu},     {"half", 0.5, 0x40000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<uint32_t>(UMrealHashCode(c.x)), c.expected);
  }
  // Non-finite values hash without undefined behaviour and apart from finite ones.
  EXPECT_NE(UMrealHashCode(HUGE_VAL), UMrealHashCode(-HUGE_VAL));
  EXPECT_NE(UMrealHashCode(HUGE_VAL), UMrealHashCode(1.0));
}

TEST_F(ArrayUtils, RowHashKeys) {
  auto key = [&](std::vector<int> idx, std::vector<double> val) {
    uint64_t k = 0;
    // EXPECT_TRUE is needed here, because the ASSERT macros return without a value and cannot be
    // used in a lambda that returns the key.
    EXPECT_TRUE(computeConstrHashKeyVal(ctx, static_cast<int>(idx.size()), idx.data(), val.data(), &k));
    return k;
  };
  EXPECT_EQ(key({0}, {5.0}), 0xf3fc0fbdULL);
  // This key is above 2^32, so it also shows that the result is not cut to 32 bits.
  EXPECT_EQ(key({3, 7}, {4.0, -2.0}), 4771477246ULL);

  const uint64_t base = key({1, 4}, {2.0, -1.0});
  // Coefficients are scaled by the largest one before hashing: 2, -1 and 6, -3 both become 1,
  // -0.5. A negative multiple has another largest coefficient and therefore another key.
  EXPECT_EQ(key({1, 4}, {6.0, -3.0}), base);    // positive multiple
  EXPECT_EQ(key({4, 1}, {-1.0, 2.0}), base);    // entries reordered
  EXPECT_NE(key({1, 4}, {2.0, 1.0}), base);     // other coefficient
  EXPECT_NE(key({1, 4}, {-2.0, 1.0}), base);    // negative multiple
  EXPECT_NE(key({1, 5}, {2.0, -1.0}), base);    // other column
  EXPECT_EQ(key({}, {}), 0u);
  EXPECT_TRUE(cap.text.empty());
}

TEST_F(ArrayUtils, RowHashKeyFailureIsSeparateFromKeys) {
  const int idx[2] = {0, 1};
  // The largest signed value is 0 although -1 is larger in size, so there is nothing to scale by
  // and the call fails without writing k.
  const double val[2] = {0.0, -1.0};
  uint64_t k = 12345;
  EXPECT_FALSE(computeConstrHashKeyVal(ctx, 2, idx, val, &k));
  EXPECT_EQ(k, 12345u);
  EXPECT_EQ(cap.text, "ERROR : Max value in cut data is 0.\n");
  // Without a context the failure is still reported, only not printed.
  EXPECT_FALSE(computeConstrHashKeyVal(nullptr, 2, idx, val, &k));
}

TEST(ArrayUtilsMoves, JugglingExchange) {
  struct Case {
    const char* name;
    nnzint first1, last1, last2, start;
    std::vector<int> expected;  // from 0..7
  };
  // The first three numbers give the block lengths, last1 - first1 + 1 and last2 - last1, and
  // start gives the position of the first block. In the first case lengths 2 and 3 at position 1
  // turn 1, 2 | 3, 4, 5 into 3, 4, 5 | 1, 2. "offset first index" shows that first1 itself does
  // not move the blocks.
  const std::vector<Case> cases = {
      {"2 then 3 at 1", 0, 1, 4, 1, {0, 3, 4, 5, 1, 2, 6, 7}},
      {"cycles of gcd 2", 0, 1, 5, 0, {2, 3, 4, 5, 0, 1, 6, 7}},
      {"offset first index", 3, 4, 6, 0, {2, 3, 0, 1, 4, 5, 6, 7}},
      {"one and one", 0, 0, 1, 6, {0, 1, 2, 3, 4, 5, 7, 6}},
      {"empty first block", 2, 1, 4, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"empty second block", 0, 2, 2, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> a = {0, 1, 2, 3, 4, 5, 6, 7};
    block_int_exchange_juggling_Bentley(a.data(), c.first1, c.last1, c.last2, c.start);
    EXPECT_EQ(a, c.expected);
    std::vector<double> d = {0, 1, 2, 3, 4, 5, 6, 7};
    block_dbl_exchange_juggling_Bentley(d.data(), c.first1, c.last1, c.last2, c.start);
    // The double version must apply the same permutation, so the integer result is converted and
    // reused.
    EXPECT_EQ(d, std::vector<double>(c.expected.begin(), c.expected.end()));
  }
}

TEST(ArrayUtilsMoves, MoveByOne) {
  std::vector<double> a = {0, 1, 2, 3, 4, 5};
  // The elements at 1 to 3 move up one place and the one behind them, at 4, drops into position 1.
  // The second argument is the exclusive end of the bunch.
  moveBunchCoefsByOneBack(1, 4, a.data());
  EXPECT_EQ(a, (std::vector<double>{0, 4, 1, 2, 3, 5}));
  std::vector<double> b = {0, 1, 2, 3, 4, 5};
  // The mirror case: the elements at 2 to 4 move down one place and the one before them, at 1,
  // lands at position 4.
  moveBunchCoefsByOneForw(2, 5, b.data());
  EXPECT_EQ(b, (std::vector<double>{0, 2, 3, 4, 1, 5}));
  // An empty or reversed range must leave the array as it is.
  moveBunchCoefsByOneBack(3, 3, b.data());
  moveBunchCoefsByOneForw(4, 2, b.data());
  EXPECT_EQ(b, (std::vector<double>{0, 2, 3, 4, 1, 5}));
}

TEST_F(ArrayUtils, FilePathSuffixes) {
  struct Case {
    const char* name;
    const char* path;
    int extension;
    const char* withSuffix;
  };
  // The extension index is that of the last dot in the final path component. It equals the string
  // length when there is no such dot or the dot starts the component, so "dir/.hidden" gives 11
  // and the suffix goes to the end. Both slash and backslash separate components.
  const std::vector<Case> cases = {
      {"extension", "dir/file.log", 8, "dir/file_3.log"},
      {"dot in directory", "dir.d/file", 10, "dir.d/file_3"},
      {"hidden file", "dir/.hidden", 11, "dir/.hidden_3"},
      {"leading dot only", ".conf", 5, ".conf_3"},
      {"plain", "ms.log", 2, "ms_3.log"},
      {"backslash separator", "a.b\\c", 5, "a.b\\c_3"},
      {"last extension", "a.tar.gz", 5, "a.tar_3.gz"},
      {"trailing dot", "file.", 4, "file_3."},
      {"empty", "", 0, "_3"},
  };
  // One string is reused for the whole table; each call replaces the previous result, so a single
  // release at the end is enough.
  char* out = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(getFileExtensionIndex(c.path), c.extension);
    addSuffixToFilePath(ctx, c.path, "_3", &out);
    EXPECT_STREQ(out, c.withSuffix);
    // The integer version supplies the underscore itself, while the string version inserts the
    // suffix as given. Both must agree for 3.
    addIntSuffixToFilePath(ctx, c.path, 3, &out);
    EXPECT_STREQ(out, c.withSuffix);
  }
  addIntSuffixToFilePath(ctx, "ms.log", -12, &out);
  EXPECT_STREQ(out, "ms_-12.log");
  // The path may be the string being replaced.
  addSuffixToFilePath(ctx, out, "_x", &out);
  EXPECT_STREQ(out, "ms_-12_x.log");
  ulm_free_char(&out);
}

TEST_F(ArrayUtils, PresolvedToUserConstraintMap) {
  // User constraints: 0 ranged and kept whole, 1 removed, 2 ranged and split
  // into presolved rows 1 and 4, 3 not ranged (its twin entry is ignored).
  const int cBndTypes[4] = {3, 1, 3, 0};
  const int appToPreCon[4] = {0, -1, 1, 2};
  const int preConTwin[5] = {-1, 4, 3, -1, 1};
  int* map = nullptr;
  ulm_malloc_int(ctx, &map, 2);  // an old map is replaced
  buildPreAppConIndex(ctx, 4, 5, cBndTypes, appToPreCon, preConTwin, &map);
  ASSERT_NE(map, nullptr);
  // Row 4 gets constraint 2 through the twin of row 1. Row 3 is named only as the twin of row 2,
  // whose constraint is not ranged, so it keeps -1 for no user constraint.
  EXPECT_EQ(std::vector<int>(map, map + 5), (std::vector<int>{0, 2, 3, -1, 2}));
  ulm_free_int(&map);
}

TEST_F(ArrayUtils, DisplayVecPrintsThroughPrintFunction) {
  const double v[2] = {1.0, -2.5};
  displayVec(ctx, v, 2);
  EXPECT_EQ(cap.text, "v=\n1.000000\n-2.500000\n");
}

TEST_F(ArrayUtils, CsvDumps) {
  const std::string dir = testing::TempDir();
  // The exports below share this path, so every check also relies on the previous content being
  // overwritten.
  const std::string path = dir + "ulm_array_utils_dump.csv";

  const int cooRows[2] = {1, 2};
  const int cooCols[2] = {3, 1};
  const double cooVals[2] = {1.5, -2.0};
  // The last argument is the index base, which is subtracted on output: row 1, column 3 is written
  // as 0 ; 2.
  exportCOOmatrixToCsv(ctx, 2, 2, 3, cooVals, cooRows, cooCols, path.c_str(), 1);
  EXPECT_EQ(TempDir::read(path), "0 ; 2 ; 1.500000000000\n1 ; 0 ; -2.000000000000\n");
  // Read with base 0 the same indices reach row 2 and column 3, so the matrix is declared one
  // larger in both directions.
  exportCOOmatrixToCsv(ctx, 2, 3, 4, cooVals, cooRows, cooCols, path.c_str(), 0);
  EXPECT_EQ(TempDir::read(path), "1 ; 3 ; 1.500000000000\n2 ; 1 ; -2.000000000000\n");

  const double vals[3] = {1.0, 2.0, 3.0};
  // Blanks matter in this text: the row with two entries starts with a space, the row with one
  // entry does not, and an empty row has its header line alone.
  const std::string csr =
      "Row 0, (0, 2), \n (0, 1.000000000000) ; (2, 2.000000000000)\n"
      "Row 1, (2, 3), \n(1, 3.000000000000)\n"
      "Row 2, (3, 3), \n";
  const int starts0[4] = {0, 2, 3, 3};
  const int cols0[3] = {0, 2, 1};
  exportCSRmatrixToCsv(ctx, 3, 3, 3, vals, starts0, cols0, path.c_str(), 0);
  EXPECT_EQ(TempDir::read(path), csr);
  // The same matrix with starts and columns raised by one; with base 1 the file must come out
  // identical to the first.
  const int starts1[4] = {1, 3, 4, 4};
  const int cols1[3] = {1, 3, 2};
  exportCSRmatrixToCsv(ctx, 3, 3, 3, vals, starts1, cols1, path.c_str(), 1);
  EXPECT_EQ(TempDir::read(path), csr);

  const int rows0[3] = {1, 0, 2};
  const int colStarts0[3] = {0, 1, 3};
  exportCCSmatrixToCsv(ctx, 3, 3, 2, vals, rows0, colStarts0, path.c_str(), 0);
  EXPECT_EQ(TempDir::read(path),
            "Column 0, (0, 1), \n(1, 1.000000000000)\n"
            "Column 1, (1, 3), \n (0, 2.000000000000) ; (2, 3.000000000000)\n");

  // Base 2 is neither of the supported bases, so no entries are written, yet the file is still
  // emptied of the earlier text.
  exportCSRmatrixToCsv(ctx, 3, 3, 3, vals, starts0, cols0, path.c_str(), 2);
  EXPECT_EQ(TempDir::read(path), "");

  const double vec[2] = {1.0, -0.5};
  exportDblVectorToCsv(ctx, 2, vec, path.c_str());
  EXPECT_EQ(TempDir::read(path), "0 ; 1.000000000000\n1 ; -0.500000000000\n");
  std::remove(path.c_str());

  // A file that cannot be opened is skipped.
  testing::internal::CaptureStderr();
  exportDblVectorToCsv(ctx, 2, vec, "/nonexistent-dir-ulm/x.csv");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("/nonexistent-dir-ulm/x.csv"), std::string::npos);
}
