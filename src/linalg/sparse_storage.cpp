// Row-wise sparse storage.
#include "linalg/sparse_storage.h"

#include <algorithm>
#include <cmath>

#include "core/alloc.h"
#include "core/owner.h"
#include "linalg/sparse_work.h"

namespace {

// Room for a row of len entries, cut to a whole number: len 3, slack 1.5 and minSlack 2 give 6.
// The constructors take this as the whole room of the row, so it must not be below len, while
// resetBuffers adds it on top of the entries.
int64_t allotment(const SparseStorage* s, int64_t len) {
  if (s->nrows < 1) return 0;
  return static_cast<int64_t>(s->minSlack + static_cast<int32_t>(len) * s->slack);
}

// Matches the sum of the row allotments, where cutting each row down can only lose room. Rows of 3
// and 4 entries with slack 1.5 and minSlack 2 take 6 + 8 = 14 places, and the capacity is 14.5 cut
// to 14.
int64_t capacityFor(int64_t nnz, int32_t nrows, double slack, int32_t minSlack) {
  return static_cast<int64_t>(static_cast<double>(nnz) * slack + static_cast<int32_t>(nrows * minSlack));
}

// The record with its arrays, every range zero.
SparseStorage* emptyStore(UM_context* ctx, int nrows, int ncols, int64_t nnz, double slack, int minSlack) {
  // The owner keeps the record until release, so leaving early through a failed allocation hands
  // it to SparseStorageDestruct with the arrays it has so far.
  UmOwner owner(static_cast<SparseStorage*>(nullptr), &SparseStorageDestruct);
  ulm_malloc_typed(ctx, owner.slot(), 1);
  SparseStorage* s = owner.get();
  s->nrows = nrows;
  s->ncols = ncols;
  s->nnz = nnz;
  s->slack = slack;
  s->minSlack = minSlack;
  s->capacity = capacityFor(nnz, nrows, slack, minSlack);
  ulm_malloc_double(ctx, &s->values, s->capacity);
  ulm_malloc_int(ctx, &s->columns, s->capacity);
  void* r = nullptr;
  // The extra range behind the last row marks the end of that row's room, so rows[row + 1].begin
  // can be read for every row.
  ulm_malloc_sized(ctx, &r, static_cast<uint64_t>(nrows) + 1, sizeof(SparseRowRange));
  s->rows = static_cast<SparseRowRange*>(r);
  return owner.release();
}

// Merges a change list (ascending columns) into a row; rule(k, column,
// current) gives each listed column's new value, 0.0 drops it.
template <class Rule>
int mergeRow(UM_context* ctx, SparseStorage* s, int row, const int32_t* cols, int count, Rule rule) {
  const int64_t b = s->rows[row].begin;
  const int64_t len = s->rows[row].end - b;
  // The merge goes to work arrays because the row is still being read while the result grows; len
  // + count is the most it can hold, reached when no column is shared.
  SparseWork<int32_t> outCol(ctx, len + count);
  SparseWork<double> outVal(ctx, len + count);
  int64_t n = 0;
  int64_t p = 0;
  int k = 0;
  auto put = [&](int32_t c, double v) {
    // This also drops zeros that were already stored in the row, not just results of the rule.
    if (v == 0.0) return;  // NaN stays
    outCol[n] = c;
    outVal[n] = v;
    ++n;
  };
  while (p < len || k < count) {
    if (k >= count || (p < len && s->columns[b + p] < cols[k])) {
      put(s->columns[b + p], s->values[b + p]);
      ++p;
    } else if (p >= len || cols[k] < s->columns[b + p]) {
      // The column is not in the row yet, so the rule sees 0.0 as the current value and a nonzero
      // result becomes a new entry. Adding {-5, 3} at columns {4, 6} to a row with 2 at column 1
      // and 5 at column 4 leaves columns {1, 6}.
      put(cols[k], rule(k, cols[k], 0.0));
      ++k;
    } else {
      put(cols[k], rule(k, cols[k], s->values[b + p]));
      ++p;
      ++k;
    }
  }
  if (n > s->rows[row + 1].begin - b) {
    // The caller's room check was skipped: repack instead of overwriting
    // the next row.
    SparseWork<int32_t> wanted(ctx, s->nrows);
    // Asks for the growth beyond the present length; the other rows ask for nothing and get their
    // usual allotment. The old entries are still in place, so resetBuffers moves a consistent
    // store.
    wanted[row] = static_cast<int32_t>(n - len);
    resetBuffers(ctx, s, wanted.get());
  }
  // The start is read again because a repack moves the row. The repack also replaces both arrays,
  // so pointers into them held across this call are no longer valid.
  const int64_t nb = s->rows[row].begin;
  std::copy(outCol.get(), outCol.get() + n, s->columns + nb);
  std::copy(outVal.get(), outVal.get() + n, s->values + nb);
  s->rows[row].end = nb + n;
  s->nnz += n - len;
  return static_cast<int>(n);
}

// Values strictly below the tolerance become exact zeros, which mergeRow then drops. A NaN fails
// the comparison and is kept.
double tolerant(double y, double tol) { return std::fabs(y) < tol ? 0.0 : y; }

}  // namespace

SparseStorage* SparseStorageConstruct(UM_context* ctx, int nrows, int ncols, int64_t nnz, const double* values,
                                      const int32_t* columns, double slack, const int32_t* rowOfEntry,
                                      int minSlack) {
  SparseStorage* s = emptyStore(ctx, nrows, ncols, nnz, slack, minSlack);
  if (values == nullptr || nrows < 1) return s;
  SparseRowRange* R = s->rows;
  int r = 0;
  int64_t pos = 0;
  // Ends the current row, jumps over its spare room and opens row next. Rows skipped in between
  // become empty with no room of their own. Entries in rows {0, 0, 2} with slack 1.5 and minSlack
  // 1 give row 0 places 0 to 1, row 1 empty at 4 and row 2 starting at 4.
  auto closeRow = [&](int next) {
    R[r].end = pos;
    pos = R[r].begin + allotment(s, R[r].end - R[r].begin);
    for (int i = r + 1; i < next; ++i) R[i].begin = R[i].end = pos;
    if (next <= nrows) R[next].begin = pos;
  };
  // Entries must come grouped by ascending row, since a row that has been closed is not reopened.
  // Columns are stored in the order given and have to ascend within a row for the later merges.
  for (int64_t k = 0; k < nnz; ++k) {
    const int d = rowOfEntry[k];
    if (d != r) {
      closeRow(d);
      r = d;
    }
    s->columns[pos] = columns[k];
    s->values[pos] = values[k];
    ++pos;
  }
  // Closes the last row that has entries, gives the empty rows behind it their ranges and sets the
  // start of the extra range.
  closeRow(nrows);
  R[nrows].end = R[nrows].begin;
  return s;
}

void SparseStorageDestruct(SparseStorage** store) {
  if (store == nullptr || *store == nullptr) return;
  SparseStorage* s = *store;
  ulm_free_any(&s->rows);
  ulm_free_int(&s->columns);
  ulm_free_double(&s->values);
  ulm_free_any(store);
}

SparseStorage* TransposeConstruct(UM_context* ctx, const SparseStorage* src) {
  SparseStorage* t = emptyStore(ctx, src->ncols, src->nrows, src->nnz, src->slack, src->minSlack);
  if (t->nrows < 1) return t;
  SparseRowRange* R = t->rows;
  for (int i = 0; i < src->nrows; ++i) {
    // The end fields serve as counters for the entries of each column until the ranges are laid
    // out.
    for (int64_t p = src->rows[i].begin; p < src->rows[i].end; ++p) ++R[src->columns[p]].end;
  }
  int64_t begin = 0;
  for (int i = 0; i < t->nrows; ++i) {
    const int64_t cnt = R[i].end;
    R[i].begin = begin;
    R[i].end = begin;  // filled below
    begin += allotment(t, cnt);
  }
  // The last row receives all room left up to the capacity, including what rounding cut from the
  // others.
  R[t->nrows].begin = R[t->nrows].end = t->capacity;
  // Source rows are visited in ascending order, so the columns of every transposed row ascend as
  // mergeRow requires. Each end field is the write position and finishes as the true end of its
  // row.
  for (int i = 0; i < src->nrows; ++i) {
    for (int64_t p = src->rows[i].begin; p < src->rows[i].end; ++p) {
      const int c = src->columns[p];
      t->columns[R[c].end] = i;
      t->values[R[c].end] = src->values[p];
      ++R[c].end;
    }
  }
  return t;
}

int64_t computeNAlloc(const SparseStorage* s) { return capacityFor(s->nnz, s->nrows, s->slack, s->minSlack); }

int64_t computeRowAlloc(const SparseStorage* s, int count) { return allotment(s, count); }

int getRowSize(const SparseStorage* s, int row) { return static_cast<int>(s->rows[row].end - s->rows[row].begin); }

// Counts the free places behind the row's entries, which is how many it can gain before mergeRow
// has to repack.
int getBufferSize(const SparseStorage* s, int row) {
  return static_cast<int>(s->rows[row + 1].begin - s->rows[row].end);
}

void removeRow(SparseStorage* s, int row) {
  s->nnz -= s->rows[row].end - s->rows[row].begin;
  // The empty range moves to the start of the next row, so the freed places become spare room of
  // the row before. Entries put into this row later lead to a repack. The count above needs the
  // old range and must come first.
  s->rows[row].begin = s->rows[row].end = s->rows[row + 1].begin;
}

void resetBuffers(UM_context* ctx, SparseStorage* s, const int32_t* wanted) {
  const int nr = s->nrows;
  int64_t total = 0;
  for (int i = 0; i < nr; ++i) {
    const int64_t len = s->rows[i].end - s->rows[i].begin;
    // Must stay the same expression as the step of pos in the copy loop, or rows would run past
    // the new arrays. A row of 4 entries with wanted 1 and an allotment of 7 gets 4 + 7 = 11
    // places.
    total += len + std::max<int64_t>(wanted[i], static_cast<int32_t>(allotment(s, len)));
  }
  // Both new arrays are obtained before the store is changed, so a failure on the second one frees
  // the first and leaves the store as it was.
  UmOwner valsOwner(static_cast<double*>(nullptr), &ulm_free_double);
  UmOwner colsOwner(static_cast<int32_t*>(nullptr), &ulm_free_int);
  ulm_malloc_double(ctx, valsOwner.slot(), total);
  ulm_malloc_int(ctx, colsOwner.slot(), total);
  double* vals = valsOwner.get();
  int32_t* cols = colsOwner.get();
  int64_t pos = 0;
  for (int i = 0; i < nr; ++i) {
    const int64_t b = s->rows[i].begin;
    const int64_t len = s->rows[i].end - b;
    std::copy(s->columns + b, s->columns + b + len, cols + pos);
    std::copy(s->values + b, s->values + b + len, vals + pos);
    s->rows[i].begin = pos;
    s->rows[i].end = pos + len;
    pos += len + std::max<int64_t>(wanted[i], static_cast<int32_t>(allotment(s, len)));
  }
  s->rows[nr].begin = s->rows[nr].end = total;
  ulm_free_double(&s->values);
  ulm_free_int(&s->columns);
  s->values = valsOwner.release();
  s->columns = colsOwner.release();
  s->capacity = total;
}

int changeRow(UM_context* ctx, SparseStorage* s, int row, const int32_t* cols, int count, SparseCoefRule rule,
              void* arg) {
  return mergeRow(ctx, s, row, cols, count, [&](int k, int c, double cur) { return rule(k, c, arg, cur); });
}

int changeRowValues(UM_context* ctx, SparseStorage* s, int row, const int32_t* cols, const double* values,
                    int count, const int32_t* addFlags) {
  // Flagged entries are added to the current value and the others replace it, so an unflagged 0.0
  // deletes the entry.
  return mergeRow(ctx, s, row, cols, count,
                  [&](int k, int, double cur) { return addFlags[k] ? cur + values[k] : values[k]; });
}

int replace2ColsInRow(UM_context* ctx, SparseStorage* s, int row, int colA, int colB, double amount, double tol) {
  // The merge needs ascending columns, whichever of the two is larger. colA is dropped whatever
  // its value, and colB gains amount or is created with it.
  const int32_t cols[2] = {std::min(colA, colB), std::max(colA, colB)};
  return mergeRow(ctx, s, row, cols, 2, [&](int, int c, double cur) {
    if (c == colA) return 0.0;
    return tolerant(cur + amount, tol);
  });
}

int pivotRowInOtherRow(UM_context* ctx, SparseStorage* s, int target, int pivotPlace, int count,
                       const int32_t* pivotCols, double factor, double tol, const double* pivotValues) {
  const double pivot = pivotValues[pivotPlace];
  // Subtracts the pivot row scaled by factor / pivot, so the pivot value must not be zero. With
  // pivot 2, factor 6, a pivot row value of 4 and a current value of 15 the result is 15 - 4 / 2 *
  // 6 = 3. The pivot column is set to exactly 0.0 so that no rounding remainder survives.
  return mergeRow(ctx, s, target, pivotCols, count, [&](int k, int, double cur) {
    if (k == pivotPlace) return 0.0;
    return tolerant(cur - pivotValues[k] / pivot * factor, tol);
  });
}

int updateCoeffInRow(UM_context* ctx, SparseStorage* s, int row, int column, double amount, double tol) {
  const int32_t cols[1] = {column};
  return mergeRow(ctx, s, row, cols, 1, [&](int, int, double cur) { return tolerant(cur + amount, tol); });
}

// Tests only that the ranges are not reversed and do not overlap; gaps between rows are allowed as
// spare room. Column order, nnz and the extra range are not examined.
int checkSparseStorageConsistency(const SparseStorage* s) {
  for (int i = 0; i < s->nrows; ++i) {
    if (s->rows[i].begin > s->rows[i].end) return 0;
    if (i > 0 && s->rows[i].begin < s->rows[i - 1].end) return 0;
  }
  return 1;
}

SparseVector constructSparseVector(UM_context* ctx, int count) {
  SparseVector v{0, nullptr, nullptr};
  v.count = count;
  if (count <= 0) return v;
  // The owner holds the indices while the values are allocated, so a failure there does not lose
  // them.
  UmOwner indices(static_cast<int32_t*>(nullptr), &ulm_free_int);
  ulm_malloc_int(ctx, indices.slot(), count);
  ulm_malloc_double(ctx, &v.values, count);
  v.indices = indices.release();
  return v;
}

void destructSparseVector(SparseVector* v) {
  if (v == nullptr) return;
  ulm_free_int(&v->indices);
  ulm_free_double(&v->values);
}

// Copies the row without the excluded column and the columns marked nonzero, closing the gaps. v
// must have room for what remains, and mark is indexed by column. v->count is not changed, so the
// caller has to know how many entries were written.
void SparseStorageFillRow(UM_context* /*ctx*/, const SparseStorage* s, int row, SparseVector* v,
                          const int32_t* mark, int excluded) {
  int q = 0;
  for (int64_t p = s->rows[row].begin; p < s->rows[row].end; ++p) {
    const int c = s->columns[p];
    if (mark[c] != 0 || c == excluded) continue;
    v->indices[q] = c;
    v->values[q] = s->values[p];
    ++q;
  }
}
