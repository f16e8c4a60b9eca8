#include <cmath>
#include <string>

#include "core/alloc.h"
#include "core/fatal.h"
#include "linalg/sparse_storage.h"
#include "linalg/sparse_test_helpers.h"
#include "linalg/vectors.h"

namespace {

using SparseStorageTest = SparseContext;
using SparseGrowVectors = SparseContext;

// Rows of a store as (column, value) lists.
std::vector<std::vector<std::pair<int, double>>> rowsOf(const SparseStorage* s) {
  std::vector<std::vector<std::pair<int, double>>> out(s->nrows);
  for (int i = 0; i < s->nrows; ++i)
    for (int64_t p = s->rows[i].begin; p < s->rows[i].end; ++p) out[i].emplace_back(s->columns[p], s->values[p]);
  return out;
}

// A 4 x 6 store: row 0 {0:1, 2:2, 5:3}, row 1 empty, row 2 {1:4, 2:5}, row 3 {4:6}.
SparseStorage* sample(UM_context* ctx) {
  const std::vector<int32_t> row{0, 0, 0, 2, 2, 3}, col{0, 2, 5, 1, 2, 4};
  const std::vector<double> val{1, 2, 3, 4, 5, 6};
  return SparseStorageConstruct(ctx, 4, 6, 6, val.data(), col.data(), 2.0, row.data(), 4);
}

double keepRule(int, int, void* arg, double current) { return current + *static_cast<double*>(arg); }

}  // namespace

// Rows 0, 0, 2 with slack 2 and minSlack 4: row 0 stretch 0..7 (end 2), row 1
// none, row 2 stretch 8..13 (end 9), sentinel 14, capacity 18.
TEST_F(SparseStorageTest, ConstructionWorkedExample) {
  const std::vector<int32_t> row{0, 0, 2}, col{1, 3, 0};
  const std::vector<double> val{1, 2, 3};
  SparseStorage* s = SparseStorageConstruct(ctx, 3, 4, 3, val.data(), col.data(), 2.0, row.data(), 4);
  EXPECT_EQ(s->capacity, 18);
  EXPECT_EQ(computeNAlloc(s), 18);
  const int64_t expect[4][2] = {{0, 2}, {8, 8}, {8, 9}, {14, 14}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s->rows[i].begin, expect[i][0]) << "row " << i;
    EXPECT_EQ(s->rows[i].end, expect[i][1]) << "row " << i;
  }
  EXPECT_EQ(getBufferSize(s, 0), 6);
  EXPECT_EQ(getBufferSize(s, 1), 0);
  EXPECT_EQ(getBufferSize(s, 2), 5);
  EXPECT_EQ(checkSparseStorageConsistency(s), 1);
  SparseStorageDestruct(&s);
  EXPECT_EQ(s, nullptr);
  SparseStorageDestruct(&s);  // NULL is fine
}

TEST_F(SparseStorageTest, TransposeHasRoomAndSentinelAtCapacity) {
  SparseStorage* s = sample(ctx);
  SparseStorage* t = TransposeConstruct(ctx, s);
  EXPECT_EQ(t->nrows, 6);
  EXPECT_EQ(t->ncols, 4);
  EXPECT_EQ(t->nnz, 6);
  EXPECT_EQ(t->rows[6].begin, t->capacity);
  for (int i = 0; i < 6; ++i) EXPECT_GE(getBufferSize(t, i), t->minSlack) << "row " << i;
  const auto tr = rowsOf(t);
  using R = std::vector<std::pair<int, double>>;
  EXPECT_EQ(tr[0], (R{{0, 1.0}}));
  EXPECT_EQ(tr[2], (R{{0, 2.0}, {2, 5.0}}));
  EXPECT_EQ(tr[3], R{});
  EXPECT_EQ(checkSparseStorageConsistency(t), 1);
  SparseStorageDestruct(&t);
  SparseStorageDestruct(&s);
}

// The coefficient rules: exact 0.0 removes, 1e-300 stays, a magnitude equal
// to the tolerance survives; the pivot column never stays in the target.
TEST_F(SparseStorageTest, EditingRules) {
  using R = std::vector<std::pair<int, double>>;
  SparseStorage* s = sample(ctx);
  const int32_t cols[] = {0, 1, 2};
  const double vals[] = {-1.0, 1e-300, 7.0};
  const int32_t add[] = {1, 0, 0};
  EXPECT_EQ(changeRowValues(ctx, s, 0, cols, vals, 3, add), 3);
  EXPECT_EQ(rowsOf(s)[0], (R{{1, 1e-300}, {2, 7.0}, {5, 3.0}}));

  double shift = 1.0;
  const int32_t c4[] = {3};
  EXPECT_EQ(changeRow(ctx, s, 3, c4, 1, keepRule, &shift), 2);
  EXPECT_EQ(rowsOf(s)[3], (R{{3, 1.0}, {4, 6.0}}));

  // Column a (3) absent from row 2: b (2) still gets its amount.
  EXPECT_EQ(replace2ColsInRow(ctx, s, 2, 3, 2, 0.5, 1e-9), 2);
  EXPECT_EQ(rowsOf(s)[2], (R{{1, 4.0}, {2, 5.5}}));
  EXPECT_EQ(replace2ColsInRow(ctx, s, 2, 1, 2, -5.0, 0.5), 1);  // |5.5-5| = 0.5 survives
  EXPECT_EQ(rowsOf(s)[2], (R{{2, 0.5}}));

  // Row 3 -= pivot row {2: 2, 3: 4, 4: 8} * (factor 1.5 / pivot 4): column 3 leaves.
  const int32_t pc[] = {2, 3, 4};
  const double pv[] = {2.0, 4.0, 8.0};
  EXPECT_EQ(pivotRowInOtherRow(ctx, s, 3, 1, 3, pc, 1.5, 1e-12, pv), 2);
  EXPECT_EQ(rowsOf(s)[3], (R{{2, -0.75}, {4, 3.0}}));

  EXPECT_EQ(updateCoeffInRow(ctx, s, 3, 4, -3.0, 1e-12), 1);
  EXPECT_EQ(rowsOf(s)[3], (R{{2, -0.75}}));
  int64_t total = 0;
  for (int i = 0; i < 4; ++i) total += getRowSize(s, i);
  EXPECT_EQ(s->nnz, total);
  EXPECT_EQ(checkSparseStorageConsistency(s), 1);
  SparseStorageDestruct(&s);
}

TEST_F(SparseStorageTest, RemoveRowFreesStretchForPreviousRow) {
  SparseStorage* s = sample(ctx);
  const int before = getBufferSize(s, 1);
  const int64_t len2 = getRowSize(s, 2), room2 = getBufferSize(s, 2);
  removeRow(s, 2);
  EXPECT_EQ(getRowSize(s, 2), 0);
  EXPECT_EQ(getBufferSize(s, 1), before + len2 + room2);
  EXPECT_EQ(s->nnz, 4);
  EXPECT_EQ(checkSparseStorageConsistency(s), 1);
  SparseStorageDestruct(&s);
}

// Repacking gives each row max(wanted, allotment) room, keeps the entries,
// and a store stays consistent.
TEST_F(SparseStorageTest, ResetBuffersRepacks) {
  SparseStorage* s = sample(ctx);
  const auto before = rowsOf(s);
  const int32_t wanted[] = {0, 20, 0, 1};
  resetBuffers(ctx, s, wanted);
  EXPECT_EQ(rowsOf(s), before);
  EXPECT_EQ(getBufferSize(s, 0), static_cast<int>(computeRowAlloc(s, 3)));  // 4 + 3*2 = 10
  EXPECT_EQ(getBufferSize(s, 1), 20);
  EXPECT_EQ(getBufferSize(s, 3), 6);
  EXPECT_EQ(s->rows[4].begin, s->capacity);
  EXPECT_EQ(checkSparseStorageConsistency(s), 1);
  SparseStorageDestruct(&s);
}

// Growing a row past its free room used to overwrite the next row; the store
// now repacks and every other row stays intact.
TEST_F(SparseStorageTest, OvergrownRowDoesNotCorruptNeighbours) {
  SparseStorage* s = sample(ctx);
  auto before = rowsOf(s);
  std::vector<int32_t> cols;
  std::vector<double> vals;
  std::vector<int32_t> add;
  for (int c = 0; c < 6; ++c) {
    cols.push_back(c);
    vals.push_back(10.0 + c);
    add.push_back(0);
  }
  // Row 1 has no room at all; it takes 6 entries.
  ASSERT_EQ(getBufferSize(s, 1), 0);
  EXPECT_EQ(changeRowValues(ctx, s, 1, cols.data(), vals.data(), 6, add.data()), 6);
  const auto after = rowsOf(s);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[2], before[2]);
  EXPECT_EQ(after[3], before[3]);
  EXPECT_EQ(after[1].size(), 6u);
  EXPECT_EQ(s->nnz, 12);
  EXPECT_EQ(checkSparseStorageConsistency(s), 1);
  SparseStorageDestruct(&s);
}

TEST_F(SparseStorageTest, FillRowCopiesUnmarkedEntries) {
  SparseStorage* s = sample(ctx);
  SparseVector v = constructSparseVector(ctx, 3);
  const int32_t mark[6] = {0, 0, 1, 0, 0, 0};
  SparseStorageFillRow(ctx, s, 0, &v, mark, 5);  // skips marked 2 and excluded 5
  EXPECT_EQ(v.count, 3);
  EXPECT_EQ(v.indices[0], 0);
  EXPECT_EQ(v.values[0], 1.0);
  destructSparseVector(&v);
  EXPECT_EQ(v.indices, nullptr);
  SparseVector none = constructSparseVector(ctx, 0);
  EXPECT_EQ(none.indices, nullptr);
  destructSparseVector(&none);
  SparseStorageDestruct(&s);
}

// Pushing onto a vector of capacity 0 gives capacity 1, 2, 4, 8.
TEST_F(SparseGrowVectors, CapacityDoubles) {
  IntVector* v = IntVectorConstruct(ctx, 0, 0);
  std::vector<int64_t> caps;
  for (int k = 0; k < 5; ++k) {
    IntVectorPushBack(ctx, v, 10 + k);
    caps.push_back(v->capacity);
  }
  EXPECT_EQ(caps, (std::vector<int64_t>{1, 2, 4, 4, 8}));
  EXPECT_EQ(v->size, 5);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(v->data[k], 10 + k);
  IntVectorDestruct(&v);
  EXPECT_EQ(v, nullptr);

  DblVector* d = DblVectorConstruct(ctx, 3, 2.5);
  EXPECT_EQ(d->size, 3);
  EXPECT_EQ(d->capacity, 3);
  DblVectorPushBack(ctx, d, 7.0);
  EXPECT_EQ(d->capacity, 6);
  EXPECT_EQ(d->data[0], 2.5);
  EXPECT_EQ(d->data[3], 7.0);
  DblVectorDestruct(&d);

  UValue fill;
  fill.d = -1.5;
  UValueVector* u = UValueVectorConstruct(ctx, 2, fill);
  UValue big;
  big.i = INT64_C(1) << 40;
  UValueVectorPushBack(ctx, u, big);
  EXPECT_EQ(u->data[1].d, -1.5);
  EXPECT_EQ(u->data[2].i, big.i);
  UValueVectorDestruct(&u);

  NNZIntVector* z = NNZIntVectorConstruct(ctx, 4, 9);
  NNZIntVectorRealloc(ctx, z, 10);
  EXPECT_EQ(z->capacity, 10);
  EXPECT_EQ(z->size, 4);
  EXPECT_EQ(z->data[3], 9);
  // A shrink below the size cuts the size: it never exceeds the capacity.
  NNZIntVectorRealloc(ctx, z, 2);
  EXPECT_EQ(z->capacity, 2);
  EXPECT_EQ(z->size, 2);
  NNZIntVectorPushBack(ctx, z, 5);
  EXPECT_EQ(z->data[2], 5);
  NNZIntVectorDestruct(&z);
}

// An allocation failure while growing leaves through the fatal path with
// -503 and a vector that can still be destroyed.
TEST_F(SparseGrowVectors, AllocationFailureIsFatalAndClean) {
  DblVector* d = DblVectorConstruct(ctx, 1, 0.0);
  ulm_test_fail_allocation(ctx, 1);
  const int rc = ulm_call_unlocked(ctx, [&] {
    DblVectorPushBack(ctx, d, 1.0);
    return 0;
  });
  EXPECT_EQ(rc, -503);
  EXPECT_EQ(d->size, 0);
  EXPECT_EQ(d->capacity, 0);
  DblVectorDestruct(&d);
}
