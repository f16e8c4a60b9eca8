// The hashed cut pool: sizes and growth, hash chains, the duplicate test,
// evaluation and ordering at a point, scope counts and entry storage.
#include "cuts/cut_pool.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/fatal.h"
#include "cuts/cut_test_context.h"
#include "support/tolerance.h"

namespace {

CutTestContext contextWithVars(int n) {
  return CutTestContext(std::vector<int>(n, 1), std::vector<double>(n, 0.0), std::vector<double>(n, 10.0));
}

// Cut i of the growth test: a row over three variables that differs per i.
void storeRow(MinlpCutPoolType* pool, int i, int n) {
  // The offsets 0, 1 and 3 give three distinct variables as long as n is above 3; with n = 50, row
  // 49 uses 49, 0 and 2.
  const int idx[3] = {i % n, (i + 1) % n, (i + 3) % n};
  // The integer division makes the pair i % 7 and i / 7 identify i, so no two rows have the same
  // values. Row 8 gets 1, 2 and 3.
  const double val[3] = {1.0, 1.0 + (i % 7), 2.0 + i / 7};
  poolAddCutLinStructOne(pool, 3, i, idx, val, -DBL_MAX, 1.0 + i);
}

bool bucketHolds(const MinlpCutPoolType* pool, uint64_t key, int cut) {
  int32_t* members = nullptr;
  int count = 0;
  // A bucket can also hold cuts with other keys, so finding the cut means searching the whole
  // list. The returned array belongs to the caller, who frees it.
  poolGetBucketFromHash(pool, key, &members, &count);
  bool found = false;
  for (int k = 0; k < count; ++k) found = found || members[k] == cut;
  ulm_free_int(&members);
  return found;
}

}  // namespace

TEST(CutPool, SizeHintSetsBucketsAndCapacity) {
  CutTestContext t = contextWithVars(4);
  struct Case {
    const char* name;
    int hint, buckets, capacity;
  } cases[] = {{"hint 1024", 1024, 100, 1000}, {"hint 5", 5, 5, 50}, {"hint 0", 0, 0, 0}};
  // In these cases the capacity is ten slots per bucket. The hint 1024 gives 100 buckets, not
  // 1024, while 5 is taken as it is and 0 leaves the pool without storage.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PoolHolder h(poolInit(t.ctx, nullptr, ULM_POOL_GENERATED, c.hint));
    EXPECT_EQ(poolGetNumBuckets(h.pool), c.buckets);
    EXPECT_EQ(poolGetSizeCuts(h.pool), c.capacity);
    EXPECT_EQ(poolGetNumCuts(h.pool), 0);
  }
}

TEST(CutPool, EmptyPoolAnswersEmptyBucketsAndGrowsAtItsFirstSlot) {
  CutTestContext t = contextWithVars(4);
  PoolHolder h(poolInit(t.ctx, nullptr, ULM_POOL_GENERATED, 0));
  EXPECT_FALSE(poolTestHash(h.pool, 12345));
  // Neither a non-null pointer nor a count of -1 is a valid answer, so the checks below prove that
  // the call writes both outputs even when there are no buckets.
  int32_t* members = reinterpret_cast<int32_t*>(1);
  int count = -1;
  poolGetBucketFromHash(h.pool, 12345, &members, &count);
  EXPECT_EQ(members, nullptr);
  EXPECT_EQ(count, 0);

  int i = -1;
  // With capacity 0 the pool must grow before it can hand out slot 0, and it goes straight to 1000
  // slots and 100 buckets.
  ASSERT_EQ(poolAddCutOne(h.pool, &i), 0);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(poolGetSizeCuts(h.pool), 1000);
  EXPECT_EQ(poolGetNumBuckets(h.pool), 100);
  // A new slot until the caller fills it.
  EXPECT_EQ(poolGetCutLb(h.pool, 0), -DBL_MAX);
  EXPECT_EQ(poolGetCutUb(h.pool, 0), DBL_MAX);
  // A start of -1 marks a slot that has no row yet, and the all-ones key marks one without a hash
  // key. The infinite sides mean that an unfilled slot restricts nothing.
  EXPECT_EQ(poolGetCutPtrs(h.pool)[0], -1);
  EXPECT_EQ(poolGetCutHashKV(h.pool, 0), ~uint64_t{0});
  EXPECT_EQ(poolGetCutFamily(h.pool, 0), 0);
  EXPECT_EQ(poolGetCutScope(h.pool, 0), 0);
}

TEST(CutPool, MissingPoolAddsNothing) {
  int i = -1;
  EXPECT_EQ(poolAddCutOne(nullptr, &i), -1);
  EXPECT_EQ(poolAddCuts(nullptr, 2, &i), -1);
  EXPECT_EQ(poolGetNumCuts(nullptr), 0);
  EXPECT_EQ(poolGetCutVars(nullptr), nullptr);
}

TEST(CutPool, GrowthKeepsEveryKeyFindable) {
  const int n = 50;
  CutTestContext t = contextWithVars(n);
  PoolHolder h(poolInit(t.ctx, nullptr, ULM_POOL_LOAD, 1024));
  std::vector<uint64_t> keys;
  // The loop adds one cut more than the 1000 slots, so growth happens exactly once, at k = 1000,
  // when the chains are already full of entries that must survive it.
  for (int k = 0; k < 1001; ++k) {
    // Key first, as pools filled by copying do, then the row with that key.
    const int idx[3] = {k % n, (k + 1) % n, (k + 3) % n};
    const double val[3] = {1.0, 1.0 + (k % 7), 2.0 + k / 7};
    uint64_t key = 0;
    ASSERT_TRUE(computeConstrHashKeyVal(nullptr, 3, idx, val, &key));
    int i = -1;
    ASSERT_EQ(poolAddCutOneHash(h.pool, key, &i), 0);
    ASSERT_EQ(i, k);
    storeRow(h.pool, i, n);
    // Storing the row must leave the key given at insertion, because the cut was already placed in
    // a bucket by it.
    ASSERT_EQ(poolGetCutHashKV(h.pool, i), key);
    keys.push_back(key);
    if (k == 999) {
      EXPECT_EQ(poolGetSizeCuts(h.pool), 1000);
      EXPECT_EQ(poolGetNumBuckets(h.pool), 100);
    }
  }
  EXPECT_EQ(poolGetSizeCuts(h.pool), 2000);
  // A cut's bucket is its key modulo the number of buckets, so doubling the buckets means placing
  // the old cuts again. Key 150 belongs in bucket 50 of 100 but in bucket 150 of 200; left in the
  // old place, it would no longer be found.
  EXPECT_EQ(poolGetNumBuckets(h.pool), 200);
  for (int k = 0; k < 1001; ++k) {
    ASSERT_TRUE(poolTestHash(h.pool, keys[k])) << "cut " << k;
    ASSERT_TRUE(bucketHolds(h.pool, keys[k], k)) << "cut " << k;
  }
  // Every bucket holds exactly the cuts whose key selects it; an empty one
  // reports none.
  int members = 0;
  for (int b = 0; b < poolGetNumBuckets(h.pool); ++b) {
    // The first entry of a chain lies in the bucket array itself, and only further ones hang from
    // next. An empty bucket is therefore recognised by cut == -1, not by a null pointer.
    const MinlpCutBucket& head = h.pool->buckets[b];
    if (head.cut == -1) {
      EXPECT_EQ(head.next, nullptr) << "bucket " << b;
      continue;
    }
    for (const MinlpCutBucket* e = &head; e != nullptr; e = e->next, ++members)
      EXPECT_EQ(keys[e->cut] % 200, static_cast<uint64_t>(b));
  }
  // Together with the key check in the loop, this total shows that growth neither lost a cut nor
  // linked one twice.
  EXPECT_EQ(members, 1001);
}

TEST(CutPool, DuplicateTestComparesRawRows) {
  CutTestContext t = contextWithVars(5);
  PoolHolder h(poolInit(t.ctx, nullptr, ULM_POOL_LOAD, 5));
  const int idxA[3] = {0, 2, 4};
  const double valA[3] = {1.0, -2.0, 3.5};
  const int idxB[3] = {4, 0, 2};  // the same row listed in another order
  const double valB[3] = {3.5, 1.0, -2.0};
  const double valC[3] = {7.0, 2.0, -4.0};  // twice row B
  const double inf = 1e20;
  // Entries are matched by variable, not by position: variable 4 has 3.5 in both listings. The
  // next three calls each change one thing, namely the values, an upper side or the entry count,
  // and that alone must end the match.
  EXPECT_TRUE(poolCheckCutCollision(h.pool, t.ctx, 5, 3, 3, idxA, -DBL_MAX, -DBL_MAX, 4.0, 4.0, inf, idxB, valA, valB));
  EXPECT_FALSE(poolCheckCutCollision(h.pool, t.ctx, 5, 3, 3, idxA, -DBL_MAX, -DBL_MAX, 4.0, 4.0, inf, idxB, valA, valC));
  EXPECT_FALSE(poolCheckCutCollision(h.pool, t.ctx, 5, 3, 3, idxA, -DBL_MAX, -DBL_MAX, 4.0, 5.0, inf, idxB, valA, valB));
  EXPECT_FALSE(poolCheckCutCollision(h.pool, t.ctx, 5, 3, 2, idxA, -DBL_MAX, -DBL_MAX, 4.0, 4.0, inf, idxB, valA, valB));
  uint64_t keyB = 0, keyC = 0, keyA = 0;
  ASSERT_TRUE(computeConstrHashKeyVal(nullptr, 3, idxA, valA, &keyA));
  ASSERT_TRUE(computeConstrHashKeyVal(nullptr, 3, idxB, valB, &keyB));
  ASSERT_TRUE(computeConstrHashKeyVal(nullptr, 3, idxB, valC, &keyC));
  EXPECT_EQ(keyA, keyB);
  // Row C is twice row B and gets the same key, although the duplicate test above tells them
  // apart. Equal keys therefore only nominate candidates; the raw rows decide. Dividing by the
  // largest value shows why scale drops out: 1 / 3.5 equals 2 / 7.
  EXPECT_EQ(keyB, keyC);
}

TEST(CutPool, BoundEquality) {
  struct Case {
    const char* name;
    double a, b;
    bool equal;
  } cases[] = {
      {"both beyond the infinity bound", -1e20, -1e30, true},
      {"near but not within 1e-16", 1.0, 1.0 + 1e-15, false},
      {"identical", 2.5, 2.5, true},
      {"one infinite, one finite", 1e20, 1e19, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The value 1e20 already counts as infinite, so -1e20 and -1e30 are equal while 1e19 is still
    // finite. Finite sides must agree almost to the last bit.
    EXPECT_EQ(poolCutBndEqual(c.a, c.b, 1e20), c.equal);
  }
}

TEST(CutPool, SortPutsViolatedCutsFirstThenAscendingActivity) {
  // Point x = (1, 1, 1); cuts (activity = distance / norm):
  //  0: x0 + x1 <= 1       violated (v = 2)
  //  1: x0 <= 4            satisfied, distance 3
  //  2: x2 >= 3            violated (v = 1)
  //  3: x1 + x2 <= 2.5     satisfied, distance 0.5 / sqrt(2)
  //  4: 0 <= 2 x0 <= 10    satisfied, distance min(2, 8) / 2 = 1
  //  5: all-zero row <= 1  satisfied, distance 1 / 1e-6
  struct Row {
    std::vector<int> idx;
    std::vector<double> val;
    double lb, ub;
  };
  const std::vector<Row> rows = {{{0, 1}, {1, 1}, -DBL_MAX, 1.0},  {{0}, {1}, -DBL_MAX, 4.0},
                                 {{2}, {1}, 3.0, DBL_MAX},          {{1, 2}, {1, 1}, -DBL_MAX, 2.5},
                                 {{0}, {2}, 0.0, 10.0},             {{0}, {0.0}, -DBL_MAX, 1.0}};
  const std::vector<double> x = {1.0, 1.0, 1.0};
  std::vector<std::vector<int>> positionsByTeam;
  // The order must not depend on the number of threads, so the same pool is built and sorted with
  // one and with four.
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    CutTestContext t = contextWithVars(3);
    t.ctx->threadCount = threads;
    PoolHolder h(poolInit(t.ctx, nullptr, ULM_POOL_LOAD, 5));
    for (const Row& r : rows) {
      int i = -1;
      poolAddCutOne(h.pool, &i);
      poolAddCutLinStructOne(h.pool, static_cast<int>(r.idx.size()), i, r.idx.data(), r.val.data(), r.lb, r.ub);
    }
    poolSortCutsByActivity(h.pool, 3, x.data(), 1e20);
    const int32_t* pos = poolGetCutIds(h.pool);
    // The positions are copied because the pool is freed at the end of each pass, while the two
    // orders are compared after the loop.
    positionsByTeam.emplace_back(pos, pos + 6);
    // Behind the violated cuts 0 and 2 come the satisfied ones by activity: cut 3 with about
    // 0.354, cut 4 with 1, cut 1 with 3 and cut 5 with 1e6.
    EXPECT_EQ(positionsByTeam.back(), (std::vector<int>{0, 2, 3, 4, 1, 5}));
    EXPECT_EQ(poolGetCutFeasi(h.pool, 0), -1);
    EXPECT_EQ(poolGetCutFeasi(h.pool, 2), -1);
    EXPECT_EQ(poolGetCutFeasi(h.pool, 1), 1);
    EXPECT_PRED_FORMAT4(isNear, poolGetCutActiv(h.pool, 1), 3.0, 1e-12, 1e-12);
    EXPECT_PRED_FORMAT4(isNear, poolGetCutActiv(h.pool, 3), 0.5 / std::sqrt(2.0), 1e-12, 1e-12);
    EXPECT_PRED_FORMAT4(isNear, poolGetCutActiv(h.pool, 4), 1.0, 1e-12, 1e-12);
    // The zero row has norm 0, so 1e-6 stands in as divisor and the activity stays finite. The row
    // lands at the end of the order.
    EXPECT_PRED_FORMAT4(isNear, poolGetCutActiv(h.pool, 5), 1e6, 0.0, 1e-12);
  }
  EXPECT_EQ(positionsByTeam[0], positionsByTeam[1]);
}

TEST(CutPool, UnknownScopeIsReportedAndNotCounted) {
  CutTestContext t = contextWithVars(2);
  PoolHolder h(poolInit(t.ctx, nullptr, ULM_POOL_GENERATED, 5));
  int i = -1;
  for (int k = 0; k < 3; ++k) poolAddCutOne(h.pool, &i);
  poolSetCutScope(h.pool, 0, ULM_CUT_LOCAL);
  poolSetCutScope(h.pool, 1, ULM_CUT_GLOBAL);
  // Clearing the captured text lets the exact comparison below cover the message of the next call
  // alone.
  t.out.text.clear();
  poolSetCutScope(h.pool, 2, 3);
  EXPECT_EQ(t.out.text, "ERROR: scope 3 of cut 2 is unknown.\n");
  EXPECT_EQ(poolGetNumLocalCuts(h.pool), 1);
  EXPECT_EQ(poolGetNumGlobalCuts(h.pool), 1);
}

TEST(CutPool, RowWithoutKeyGetsAllOnes) {
  CutTestContext t = contextWithVars(3);
  PoolHolder h(poolInit(t.ctx, nullptr, ULM_POOL_GENERATED, 5));
  const int idx[2] = {0, 1};
  const double val[2] = {-1.0, 0.0};  // largest value 0
  int i = -1;
  poolAddCutOne(h.pool, &i);
  t.out.text.clear();
  poolAddCutLinStructOne(h.pool, 2, i, idx, val, -DBL_MAX, 1.0);
  // The largest value is taken with its sign: of -1 and 0 it is 0, not the magnitude 1. Scaling by
  // it is impossible, so the cut keeps the key that means none.
  EXPECT_EQ(poolGetCutHashKV(h.pool, i), ~uint64_t{0});
  EXPECT_NE(t.out.text.find("ERROR : Max value in cut data is 0."), std::string::npos);
}

TEST(CutPool, EntryStorageFollowsTheEntriesStored) {
  // 10^6 variables and 10 cuts of 5 entries: storage sized for a full row
  // per cut slot would take 8 GB; the pool keeps the order of 50 entries.
  CutTestContext t = contextWithVars(1);
  // Only the count is raised; the context's arrays still hold one variable. Code run from here on
  // must not read types, bounds or the point for the columns used below.
  t.ctx->n = 1000000;
  // The hint 1024 gives 1000 slots, and 1000 rows of 10^6 doubles are the 8 GB mentioned above.
  PoolHolder h(poolInit(t.ctx, nullptr, ULM_POOL_GENERATED, 1024));
  for (int k = 0; k < 10; ++k) {
    const int idx[5] = {k, 1000 + k, 200000 + k, 500000 + k, 999990 + k % 10};
    const double val[5] = {1, 2, 3, 4, 5};
    int i = -1;
    poolAddCutOne(h.pool, &i);
    poolAddCutLinStructOne(h.pool, 5, i, idx, val, -DBL_MAX, 1.0);
  }
  EXPECT_EQ(poolGetNnz(h.pool), 50);
  EXPECT_GE(poolGetCoefCapacity(h.pool), 50);
  EXPECT_LE(poolGetCoefCapacity(h.pool), 200);
  // Every row is where its start says.
  for (int k = 0; k < 10; ++k) {
    const int64_t s = poolGetCutPtrs(h.pool)[k];
    // Rows lie back to back without gaps, so row 3 starts at 15, its second variable is at 16 and
    // its last value at 19.
    EXPECT_EQ(s, 5 * k);
    EXPECT_EQ(poolGetCutVars(h.pool)[s + 1], 1000 + k);
    EXPECT_EQ(poolGetCutValues(h.pool)[s + 4], 5.0);
  }
}

TEST(CutPool, AllocationFailureRaisesOutOfMemory) {
  CutTestContext t = contextWithVars(3);
  ulm_test_fail_allocation(t.ctx, 3);
  try {
    // When the failure surfaces, poolInit throws and the rest of the block is skipped. The two
    // release calls run only if it returned normally, before the test is marked as failed.
    MinlpCutPoolType* pool = poolInit(t.ctx, nullptr, ULM_POOL_GENERATED, 5);
    poolFree(pool);
    ulm_free_any(&pool);
    FAIL() << "the injected failure did not surface";
  } catch (const UlmFatal& f) {
    EXPECT_EQ(f.code, UM_RC_OUT_OF_MEMORY);
  }
  EXPECT_EQ(t.ctx->returnCode, UM_RC_OUT_OF_MEMORY);
  // Switches the injection off before the context is released at the end of the scope.
  ulm_test_fail_allocation(t.ctx, 0);
}

TEST(CutPool, AppendsOneCutIntoNodeArrays) {
  CutTestContext t = contextWithVars(4);
  PoolHolder h(poolInit(t.ctx, nullptr, ULM_POOL_LOAD, 5));
  const int idx[2] = {3, 1};
  const double val[2] = {2.0, -1.0};
  int i = -1;
  poolAddCutOne(h.pool, &i);
  poolAddCutLinStructOne(h.pool, 2, i, idx, val, -DBL_MAX, 7.0);
  std::vector<int32_t> types(3, 0), rowsOf(5, -9), vars(5, -9);
  std::vector<double> lbs(3, 0), ubs(3, 0), values(5, 0);
  // The cut goes to slot 2 of the row arrays and its entries start at offset 3, labelled with row
  // number 6. The -9 fill shows that nothing before the offset is touched, and the variables keep
  // their stored order 3, 1.
  poolAppendOneCut(h.pool, i, 6, 2, 3, types.data(), lbs.data(), ubs.data(), rowsOf.data(), vars.data());
  poolAppendJacValues(h.pool, i, 3, values.data());
  EXPECT_EQ(types[2], 1);
  EXPECT_EQ(lbs[2], -DBL_MAX);
  EXPECT_EQ(ubs[2], 7.0);
  EXPECT_EQ(rowsOf, (std::vector<int32_t>{-9, -9, -9, 6, 6}));
  EXPECT_EQ(vars, (std::vector<int32_t>{-9, -9, -9, 3, 1}));
  EXPECT_EQ(values, (std::vector<double>{0, 0, 0, 2.0, -1.0}));
}
