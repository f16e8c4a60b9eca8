/*
 * Checks the sorting routines against hand-worked answers and against the standard library:
 * coordinate sorts of triplets, counting sorts, in-place quicksorts with their partition steps,
 * and a sortedness test. The coordinate tests need a context, so they run on a fixture; the rest
 * are plain tests on raw arrays. Small cases pin exact output, including permutations, while the
 * larger ones use fixed random seeds and compare with std::sort or std::stable_sort. Companion
 * arrays start as 0, 1, 2 and so on, which lets a test trace a sorted key back to its input slot.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/alloc.h"
#include "core/context.h"
#include "core/fatal.h"
#include "core/sorting.h"
#include "support/capture.h"

namespace {

struct Sorting : CapturedContextTest {
  void SetUp() override {
    // An ASSERT failing inside the base SetUp would return from that function only; this wrapper
    // passes the stop on, so ctx is not touched after a failed set-up.
    ASSERT_NO_FATAL_FAILURE(CapturedContextTest::SetUp());
    ctx->outlev = 2;  // messages under test must reach the callback
  }
};

// Input orders that defeat a first-element pivot, plus random ones.
std::vector<int> makeKeys(const std::string& pattern, int n, std::mt19937& rng) {
  // The vector starts as zeros, and a name that matches no branch below returns it that way, so
  // the names here and in kPatterns must be kept the same.
  std::vector<int> k(n);
  if (pattern == "random") {
    std::uniform_int_distribution<int> d(-1000000, 1000000);
    for (int& v : k) v = d(rng);
  } else if (pattern == "sorted") {
    std::iota(k.begin(), k.end(), 0);
  } else if (pattern == "reverse") {
    for (int i = 0; i < n; ++i) k[i] = n - i;
  } else if (pattern == "all equal") {
    std::fill(k.begin(), k.end(), 7);
  } else if (pattern == "few distinct") {
    std::uniform_int_distribution<int> d(0, 3);
    for (int& v : k) v = d(rng);
  } else if (pattern == "organ pipe") {
    // For n = 6 this gives 0, 1, 2, 3, 2, 1: the keys rise to the middle and fall again, so 1 and
    // 2 come twice.
    for (int i = 0; i < n; ++i) k[i] = i < n / 2 ? i : n - i;
  } else if (pattern == "sawtooth") {
    for (int i = 0; i < n; ++i) k[i] = i % 1000;
  } else if (pattern == "sorted with tail swap") {
    std::iota(k.begin(), k.end(), 0);
    std::swap(k[n - 1], k[n - 2]);
  }
  return k;
}

const std::vector<std::string> kPatterns = {"random",     "sorted",   "reverse",
                                            "all equal",  "few distinct", "organ pipe",
                                            "sawtooth",   "sorted with tail swap"};

// Keys sorted as std::sort sorts them, and each companion still names the
// input slot its key came from (a permutation of the input indices).
template <class K>
void expectSortedWithCompanions(const std::vector<K>& input, const std::vector<K>& keys, const std::vector<int>& comp) {
  std::vector<K> ref = input;
  std::sort(ref.begin(), ref.end());
  ASSERT_EQ(keys, ref);
  // The value check alone would accept the same input index twice where keys are equal. Marking
  // indices as seen closes that gap: as many in-range indices as keys, none repeated, must be a
  // permutation.
  std::vector<char> seen(input.size(), 0);
  for (size_t k = 0; k < keys.size(); ++k) {
    const int from = comp[k];
    ASSERT_TRUE(from >= 0 && static_cast<size_t>(from) < input.size());
    ASSERT_FALSE(seen[from]) << "companion " << from << " twice";
    seen[from] = 1;
    ASSERT_EQ(keys[k], input[from]) << "position " << k;
  }
}

}  // namespace

TEST_F(Sorting, CoordinateRowOrderKnownAnswer) {
  std::vector<int> rows = {2, 0, 2, 0};
  std::vector<int> cols = {1, 3, 0, 1};
  std::vector<double> vals = {10, 20, 30, 40};
  std::vector<nnzint> perm(4, 0);
  nnzint nnz = 4;
  // Input entries 0 to 3 are (2,1), (0,3), (2,0) and (0,1). Sorted by row and then column the
  // order is 3, 1, 2, 0, and perm is indexed by input entry: perm[0] = 3 says that entry 0 ended
  // in position 3.
  COOsortRowOrder(ctx, 0, 3, 4, &nnz, rows.data(), cols.data(), vals.data(), perm.data());
  EXPECT_EQ(nnz, 4);
  EXPECT_EQ(rows, (std::vector<int>{0, 0, 2, 2}));
  EXPECT_EQ(cols, (std::vector<int>{1, 3, 0, 1}));
  EXPECT_EQ(vals, (std::vector<double>{40, 20, 30, 10}));
  EXPECT_EQ(perm, (std::vector<nnzint>{3, 1, 2, 0}));
}

TEST_F(Sorting, CoordinateColumnOrderKnownAnswer) {
  std::vector<int> rows = {2, 0, 2, 0};
  std::vector<int> cols = {1, 3, 0, 1};
  std::vector<nnzint> perm(4, 0);
  nnzint nnz = 4;
  // The values pointer may be null, which sorts the coordinates alone. By column and then row the
  // entries come out as 2, 3, 0, 1; the two entries of column 1 are ordered by row, so (0,1)
  // precedes (2,1).
  COOsortColOrder(ctx, 0, 3, 4, &nnz, rows.data(), cols.data(), nullptr, perm.data());
  EXPECT_EQ(cols, (std::vector<int>{0, 1, 1, 3}));
  EXPECT_EQ(rows, (std::vector<int>{2, 0, 2, 0}));
  EXPECT_EQ(perm, (std::vector<nnzint>{2, 3, 0, 1}));
}

TEST_F(Sorting, CoordinateDuplicatesKeepOrderOrMerge) {
  struct Case {
    const char* name;
    int merge;
    bool withValues;
    nnzint nnz;
    std::vector<int> rows, cols;
    std::vector<double> vals;
  };
  // The input holds (1,1) = 1, (0,0) = 2 and (1,1) = 3. Without merging the two (1,1) entries stay
  // in the order 1, 3; with merging they become one entry of 1 + 3 = 4 and nnz drops from 3 to 2.
  const std::vector<Case> cases = {
      {"kept in input order", 0, true, 3, {0, 1, 1}, {0, 1, 1}, {2, 1, 3}},
      {"merged into a sum", 1, true, 2, {0, 1}, {0, 1}, {2, 4}},
      {"merge without values collapses", 1, false, 2, {0, 1}, {0, 1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> rows = {1, 0, 1};
    std::vector<int> cols = {1, 0, 1};
    std::vector<double> vals = {1, 2, 3};
    std::vector<nnzint> perm(3, 0);
    nnzint nnz = 3;
    COOsortRowOrder(ctx, c.merge, 2, 2, &nnz, rows.data(), cols.data(), c.withValues ? vals.data() : nullptr,
                    perm.data());
    ASSERT_EQ(nnz, c.nnz);
    EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + nnz), c.rows);
    EXPECT_EQ(std::vector<int>(cols.begin(), cols.begin() + nnz), c.cols);
    if (c.withValues) {
      EXPECT_EQ(std::vector<double>(vals.begin(), vals.begin() + nnz), c.vals);
    }
    EXPECT_EQ(perm, (std::vector<nnzint>{1, 0, 2}));  // positions before merging
  }
}

TEST_F(Sorting, CoordinateSortOfFewerThanTwoEntriesWritesNothing) {
  for (nnzint count : {0, 1}) {
    SCOPED_TRACE(count);
    std::vector<int> rows = {5, 4};
    std::vector<int> cols = {3, 2};
    std::vector<double> vals = {1.5, 2.5};
    // The 77s and the unsorted pair of entries are markers: with a count of 0 or 1 the arrays,
    // perm included, must come back as they went in. A caller therefore cannot count on perm[0]
    // being set for a single entry.
    std::vector<nnzint> perm = {77, 77};
    nnzint nnz = count;
    COOsortRowOrder(ctx, 1, 6, 6, &nnz, rows.data(), cols.data(), vals.data(), perm.data());
    COOsortColOrder(ctx, 1, 6, 6, &nnz, rows.data(), cols.data(), vals.data(), perm.data());
    EXPECT_EQ(nnz, count);
    EXPECT_EQ(rows, (std::vector<int>{5, 4}));
    EXPECT_EQ(cols, (std::vector<int>{3, 2}));
    EXPECT_EQ(vals, (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(perm, (std::vector<nnzint>{77, 77}));
  }
}

TEST_F(Sorting, CoordinateSortsMatchStableSortOnRandomTriplets) {
  std::mt19937 rng(4242);
  const int m = 50;
  const int n = 40;
  // 5000 triplets over 50 x 40 = 2000 cells make duplicates certain, so the stable order and the
  // merge both get real work.
  const nnzint count = 5000;
  std::uniform_int_distribution<int> dr(0, m - 1);
  std::uniform_int_distribution<int> dc(0, n - 1);
  std::uniform_real_distribution<double> dv(-1, 1);
  std::vector<int> rows0(count), cols0(count);
  std::vector<double> vals0(count);
  for (nnzint i = 0; i < count; ++i) {
    rows0[i] = dr(rng);
    cols0[i] = dc(rng);
    vals0[i] = dv(rng);
  }

  for (int byColumn = 0; byColumn < 2; ++byColumn) {
    SCOPED_TRACE(byColumn ? "column order" : "row order");
    auto majorOf = [&](nnzint i) { return byColumn ? cols0[i] : rows0[i]; };
    auto minorOf = [&](nnzint i) { return byColumn ? rows0[i] : cols0[i]; };
    std::vector<nnzint> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](nnzint a, nnzint b) {
      return std::make_pair(majorOf(a), minorOf(a)) < std::make_pair(majorOf(b), minorOf(b));
    });

    std::vector<int> rows = rows0, cols = cols0;
    std::vector<double> vals = vals0;
    std::vector<nnzint> perm(count);
    nnzint nnz = count;
    if (byColumn) {
      COOsortColOrder(ctx, 0, m, n, &nnz, rows.data(), cols.data(), vals.data(), perm.data());
    } else {
      COOsortRowOrder(ctx, 0, m, n, &nnz, rows.data(), cols.data(), vals.data(), perm.data());
    }
    ASSERT_EQ(nnz, count);
    for (nnzint pos = 0; pos < count; ++pos) {
      const nnzint from = order[pos];
      // order maps position to input entry and perm maps input entry to position. The small
      // permutations worked by hand above are their own inverses, so this check is the one that
      // tells the two directions apart.
      ASSERT_EQ(perm[from], pos);
      ASSERT_EQ(rows[pos], rows0[from]);
      ASSERT_EQ(cols[pos], cols0[from]);
      ASSERT_EQ(vals[pos], vals0[from]);
    }

    // Merging sums duplicates in input order.
    std::map<std::pair<int, int>, double> sums;
    // The map iterates in (major, minor) order, so it also supplies the expected sequence. Adding
    // in input order matters because floating-point sums depend on order and the comparison below
    // is exact.
    for (nnzint i = 0; i < count; ++i) sums[{majorOf(i), minorOf(i)}] += vals0[i];
    rows = rows0;
    cols = cols0;
    vals = vals0;
    nnz = count;
    if (byColumn) {
      COOsortColOrder(ctx, 1, m, n, &nnz, rows.data(), cols.data(), vals.data(), perm.data());
    } else {
      COOsortRowOrder(ctx, 1, m, n, &nnz, rows.data(), cols.data(), vals.data(), perm.data());
    }
    ASSERT_EQ(nnz, static_cast<nnzint>(sums.size()));
    nnzint pos = 0;
    for (const auto& entry : sums) {
      const int major = byColumn ? cols[pos] : rows[pos];
      const int minor = byColumn ? rows[pos] : cols[pos];
      ASSERT_EQ(std::make_pair(major, minor), entry.first);
      ASSERT_EQ(vals[pos], entry.second);
      ++pos;
    }
  }
}

TEST_F(Sorting, CoordinateSortWorkMemoryFailureIsFatal) {
  for (int64_t k : {1, 3, 5}) {
    SCOPED_TRACE(k);
    std::vector<int> rows = {2, 0, 1};
    std::vector<int> cols = {0, 1, 2};
    std::vector<double> vals = {1, 2, 3};
    std::vector<nnzint> perm(3);
    nnzint nnz = 3;
    ulm_test_fail_allocation(ctx, k);
    try {
      COOsortRowOrder(ctx, 0, 3, 3, &nnz, rows.data(), cols.data(), vals.data(), perm.data());
      // ADD_FAILURE records the error and carries on, so the reset after the catch block still
      // runs; a FAIL here would return and skip it.
      ADD_FAILURE() << "no failure";
    } catch (const UlmFatal& f) {
      EXPECT_EQ(f.code, UM_RC_OUT_OF_MEMORY);
    }
    ulm_test_fail_allocation(ctx, 0);
  }
  EXPECT_NE(cap.text.find("ERROR: Not enough memory."), std::string::npos);
}

TEST(SortingCounting, KnownAnswersForEveryForm) {
  // Keys 2,0,2,1,0 (base 0) or 3,1,3,2,1 (base 1) over a range of 3.
  const std::vector<int> perm = {1, 4, 3, 0, 2};
  // Counting gives 2, 1 and 2 keys for the three values, and counts is returned as where each
  // value starts in the sorted output: 0, 2, 3. Here perm maps output position to input index, the
  // reverse of the coordinate sorts: the two zeros come from slots 1 and 4, in that order.
  const std::vector<int> starts = {0, 2, 3};
  {
    const int keys[5] = {2, 0, 2, 1, 0};
    int sorted[5], p[5], counts[3];
    icountingsort0(keys, sorted, p, counts, 3, 5);
    EXPECT_EQ(std::vector<int>(sorted, sorted + 5), (std::vector<int>{0, 0, 1, 2, 2}));
    EXPECT_EQ(std::vector<int>(p, p + 5), perm);
    EXPECT_EQ(std::vector<int>(counts, counts + 3), starts);
  }
  {
    const int keys[5] = {3, 1, 3, 2, 1};
    int sorted[5], p[5], counts[3];
    // The keys run from 1 to 3, but counts and p stay zero-based: key v has its start in counts[v
    // - 1]. The same two answers therefore serve both bases.
    icountingsort1(nullptr, keys, sorted, p, counts, 3, 5);
    EXPECT_EQ(std::vector<int>(sorted, sorted + 5), (std::vector<int>{1, 1, 2, 3, 3}));
    EXPECT_EQ(std::vector<int>(p, p + 5), perm);
    EXPECT_EQ(std::vector<int>(counts, counts + 3), starts);
  }
  {
    const int64_t keys[5] = {3, 1, 3, 2, 1};
    int64_t sorted[5], p[5], counts[3];
    icountingsort1_64(nullptr, keys, sorted, p, counts, 3, 5);
    EXPECT_EQ(std::vector<int64_t>(sorted, sorted + 5), (std::vector<int64_t>{1, 1, 2, 3, 3}));
    EXPECT_EQ(std::vector<int64_t>(p, p + 5), std::vector<int64_t>(perm.begin(), perm.end()));
    EXPECT_EQ(std::vector<int64_t>(counts, counts + 3), std::vector<int64_t>(starts.begin(), starts.end()));
  }
  {
    const int keys[5] = {2, 0, 2, 1, 0};
    int sorted[5];
    nnzint p[5], counts[3];
    icountingsort0_nnz(keys, sorted, p, counts, 3, 5);
    EXPECT_EQ(std::vector<int>(sorted, sorted + 5), (std::vector<int>{0, 0, 1, 2, 2}));
    EXPECT_EQ(std::vector<nnzint>(p, p + 5), std::vector<nnzint>(perm.begin(), perm.end()));
    EXPECT_EQ(std::vector<nnzint>(counts, counts + 3), std::vector<nnzint>(starts.begin(), starts.end()));
  }
}

TEST(SortingCounting, NullPermutationAndEmptyInput) {
  const int keys[4] = {1, 0, 1, 0};
  int sorted[4] = {9, 9, 9, 9};
  nnzint counts[2] = {5, 5};
  // A null permutation is allowed when the caller needs the sorted keys and counts alone; the
  // input keys themselves must not change.
  icountingsort0_nnz(keys, sorted, nullptr, counts, 2, 4);
  EXPECT_EQ(std::vector<int>(sorted, sorted + 4), (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(std::vector<int>(keys, keys + 4), (std::vector<int>{1, 0, 1, 0}));

  // n = 0 only clears the counts.
  int out[2] = {9, 9};
  int p[2] = {9, 9};
  int c[3] = {4, 4, 4};
  icountingsort0(keys, out, p, c, 3, 0);
  EXPECT_EQ(std::vector<int>(c, c + 3), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(p[0], 9);
  int64_t c64[2] = {4, 4};
  int64_t out64[1] = {9};
  // With n = 0 the keys and the permutation may both be null, while counts still has to hold range
  // entries because it is cleared.
  icountingsort1_64(nullptr, nullptr, out64, nullptr, c64, 2, 0);
  EXPECT_EQ(c64[0], 0);
  EXPECT_EQ(c64[1], 0);
  EXPECT_EQ(out64[0], 9);
}

TEST(SortingCounting, StableAgainstStdStableSort) {
  std::mt19937 rng(7);
  const int n = 100000;
  // With 100000 keys and 300 values there are about 333 ties per value, so an unstable sort would
  // almost surely give another permutation.
  const int range = 300;
  std::uniform_int_distribution<int> d(0, range - 1);
  std::vector<int> keys(n);
  for (int& k : keys) k = d(rng);
  std::vector<int> ref(n);
  std::iota(ref.begin(), ref.end(), 0);
  std::stable_sort(ref.begin(), ref.end(), [&](int a, int b) { return keys[a] < keys[b]; });

  std::vector<int> sorted(n), perm(n), counts(range);
  icountingsort0(keys.data(), sorted.data(), perm.data(), counts.data(), range, n);
  EXPECT_EQ(perm, ref);
  for (int k = 0; k < n; ++k) ASSERT_EQ(sorted[k], keys[ref[k]]);
  for (int v = 0; v < range; ++v) {
    ASSERT_EQ(counts[v], std::lower_bound(sorted.begin(), sorted.end(), v) - sorted.begin());
  }

  std::vector<int64_t> keys64(n), sorted64(n), perm64(n), counts64(range);
  for (int i = 0; i < n; ++i) keys64[i] = keys[i] + 1;
  icountingsort1_64(nullptr, keys64.data(), sorted64.data(), perm64.data(), counts64.data(), range, n);
  EXPECT_EQ(perm64, std::vector<int64_t>(ref.begin(), ref.end()));
}

TEST(SortingQuick, SmallRangesAndEqualKeys) {
  // lo >= hi: nothing happens.
  std::vector<double> d = {3, 1, 2, 0};
  std::vector<int> c = {0, 1, 2, 3};
  quicksort(d.data(), c.data(), 2, 2);
  quicksort(d.data(), c.data(), 3, 1);
  dqsort(d.data(), 1, 0);
  EXPECT_EQ(d, (std::vector<double>{3, 1, 2, 0}));
  EXPECT_EQ(c, (std::vector<int>{0, 1, 2, 3}));

  // Only the given range is sorted.
  std::vector<int> k = {9, 5, 3, 4, 1, 0};
  std::vector<int> kc = {0, 1, 2, 3, 4, 5};
  // Both bounds are inclusive. Slots 1 to 4 hold 5, 3, 4, 1 and become 1, 3, 4, 5, with companions
  // 4, 2, 3, 1; the 9 and the 0 outside stay although they are out of order.
  iquicksort(k.data(), kc.data(), 1, 4);
  EXPECT_EQ(k, (std::vector<int>{9, 1, 3, 4, 5, 0}));
  EXPECT_EQ(kc, (std::vector<int>{0, 4, 2, 3, 1, 5}));

  // A range of equal keys ends with the keys as they were.
  std::vector<int> eq(40, 3);
  std::vector<int> eqc(40);
  std::iota(eqc.begin(), eqc.end(), 0);
  iquicksort(eq.data(), eqc.data(), 0, 39);
  EXPECT_EQ(eq, std::vector<int>(40, 3));
  std::vector<int> sortedComp = eqc;
  std::sort(sortedComp.begin(), sortedComp.end());
  for (int i = 0; i < 40; ++i) EXPECT_EQ(sortedComp[i], i);
}

TEST(SortingQuick, PartitionStepKnownAnswer) {
  std::vector<double> keys = {5, 3, 8, 1, 9, 2};
  std::vector<int> comp = {0, 1, 2, 3, 4, 5};
  // With the first key, 5, as pivot, exchanging 5 with 2 and then 8 with 1 gives 2, 3, 1 and 8, 9,
  // 5. The returned 2 is the last index of the left part; the pivot itself sits in the right part,
  // so it is not yet in its final place.
  EXPECT_EQ(partition(keys.data(), comp.data(), 0, 5), 2);
  EXPECT_EQ(keys, (std::vector<double>{2, 3, 1, 8, 9, 5}));
  EXPECT_EQ(comp, (std::vector<int>{5, 1, 3, 2, 4, 0}));

  std::vector<int> ik = {5, 3, 8, 1, 9, 2};
  std::vector<int> ic = {0, 1, 2, 3, 4, 5};
  EXPECT_EQ(ipartition(ik.data(), ic.data(), 0, 5), 2);
  EXPECT_EQ(ik, (std::vector<int>{2, 3, 1, 8, 9, 5}));
  EXPECT_EQ(ic, (std::vector<int>{5, 1, 3, 2, 4, 0}));

  std::vector<double> dk = {5, 3, 8, 1, 9, 2};
  EXPECT_EQ(dpart(dk.data(), 0, 5), 2);
  EXPECT_EQ(dk, (std::vector<double>{2, 3, 1, 8, 9, 5}));
  std::vector<int> pk = {5, 3, 8, 1, 9, 2};
  EXPECT_EQ(ipart(pk.data(), 0, 5), 2);
  EXPECT_EQ(pk, (std::vector<int>{2, 3, 1, 8, 9, 5}));
}

TEST(SortingQuick, PartitionSplitsAroundFirstKey) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> d(0, 20);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 2 + trial % 30;
    std::vector<int> k(n);
    for (int& v : k) v = d(rng);
    const int pivot = k[0];
    std::vector<int> before = k;
    const int split = ipart(k.data(), 0, n - 1);
    ASSERT_GE(split, 0);
    // The split must leave at least one key on both sides. A split of n - 1 would hand the whole
    // range back to a recursive caller, which would then make no progress.
    ASSERT_LT(split, n - 1);
    for (int i = 0; i <= split; ++i) ASSERT_LE(k[i], pivot);
    for (int i = split + 1; i < n; ++i) ASSERT_GE(k[i], pivot);
    std::sort(before.begin(), before.end());
    std::sort(k.begin(), k.end());
    ASSERT_EQ(k, before);
  }
}

TEST(SortingQuick, AllFormsMatchStdSortOnLargeAdversarialInputs) {
  const int n = 200000;
  std::mt19937 rng(2024);
  for (const std::string& pattern : kPatterns) {
    SCOPED_TRACE(pattern);
    const std::vector<int> input = makeKeys(pattern, n, rng);
    std::vector<double> dinput(input.begin(), input.end());
    std::vector<int> ident(n);
    std::iota(ident.begin(), ident.end(), 0);

    // The clock also covers the reference sorts and checks below, so the limit is on the whole
    // round for one pattern, not on a single routine.
    const auto start = std::chrono::steady_clock::now();

    std::vector<int> ik = input;
    std::vector<int> ic = ident;
    iquicksort(ik.data(), ic.data(), 0, n - 1);
    expectSortedWithCompanions(input, ik, ic);

    std::vector<double> dk = dinput;
    std::vector<int> dc = ident;
    quicksort(dk.data(), dc.data(), 0, n - 1);
    expectSortedWithCompanions(dinput, dk, dc);

    std::vector<int> ref = input;
    std::sort(ref.begin(), ref.end());
    std::vector<int> plain = input;
    iqsort(plain.data(), 0, n - 1);
    EXPECT_EQ(plain, ref);
    std::vector<double> dplain = dinput;
    dqsort(dplain.data(), 0, n - 1);
    EXPECT_EQ(dplain, std::vector<double>(ref.begin(), ref.end()));

    // Quadratic behaviour on these inputs would take tens of seconds.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
  }
}

TEST(SortingQuick, RandomSizesAndSubranges) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> dv(-5, 5);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 1 + trial;
    std::vector<double> keys(n);
    // Rounding to quarters leaves 41 possible values; for example 1.3 becomes 5.2, then 5, then
    // 1.25.
    for (double& v : keys) v = std::round(dv(rng) * 4) / 4;  // many ties
    std::uniform_int_distribution<int> di(0, n - 1);
    int lo = di(rng);
    int hi = di(rng);
    if (lo > hi) std::swap(lo, hi);
    std::vector<double> sorted = keys;
    std::vector<int> comp(n);
    std::iota(comp.begin(), comp.end(), 0);
    quicksort(sorted.data(), comp.data(), lo, hi);
    std::vector<double> ref = keys;
    std::sort(ref.begin() + lo, ref.begin() + hi + 1);
    ASSERT_EQ(sorted, ref) << "n=" << n << " lo=" << lo << " hi=" << hi;
    for (int i = 0; i < n; ++i) ASSERT_EQ(sorted[i], keys[comp[i]]);
    for (int i = 0; i < lo; ++i) ASSERT_EQ(comp[i], i);
    for (int i = hi + 1; i < n; ++i) ASSERT_EQ(comp[i], i);
  }
}

TEST(SortingOrder, IsSorted) {
  struct Case {
    const char* name;
    std::vector<int> values;
    int strict;
    int expected;
  };
  const std::vector<Case> cases = {
      {"empty", {}, 1, 1},
      {"single", {4}, 1, 1},
      {"ties allowed", {1, 2, 2, 3}, 0, 1},
      {"ties refused when strict", {1, 2, 2, 3}, 1, 0},
      {"descent", {3, 1}, 0, 0},
      {"strictly increasing", {-2, 0, 5}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // data() of an empty vector may be null, so a length of 0 has to be answered before a value is
    // read.
    EXPECT_EQ(is_sorted_i(c.values.data(), static_cast<int>(c.values.size()), c.strict), c.expected);
  }
}
