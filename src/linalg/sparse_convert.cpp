// Coordinate conversions, triangle expansion and row norms.
#include "linalg/sparse_convert.h"

#include <algorithm>
#include <cmath>

#include "core/print.h"
#include "linalg/sparse_work.h"

namespace {

// Plain conversion with the roles given: keys1 orders the entries inside a
// segment, keys2 names the segment. Returns -1 on a duplicate when asked.
int plainConvert(UM_context* ctx, int dupCheck, int range1, int range2, nnzint nnz, const int32_t* keys1,
                 const int32_t* keys2, nnzint* outCount, int32_t* outIdx, nnzint* outStart, nnzint* map) {
  *outCount = nnz;
  // Stable counting sort of the inner keys: order[t] is the input entry at
  // sorted place t.
  SparseWork<nnzint> order(ctx, nnz);
  {
    // One slot more than there are keys, so that the count for key r can sit in slot r + 1. The
    // slots are incremented without being set first, which relies on the work array starting at
    // zero.
    SparseWork<nnzint> count(ctx, static_cast<uint64_t>(range1) + 1);
    for (nnzint k = 0; k < nnz; ++k) ++count[keys1[k] + 1];
    // After the running sum count[r] is the first sorted place of key r, and the next loop moves
    // it on as places are taken. With keys1 = {2, 0, 2} and range1 = 3 the counts {0, 1, 0, 2}
    // become {0, 1, 1, 3}, and order ends as {1, 0, 2}.
    for (int r = 0; r < range1; ++r) count[r + 1] += count[r];
    for (nnzint k = 0; k < nnz; ++k) order[count[keys1[k]]++] = k;
  }
  std::fill(outStart, outStart + range2 + 1, 0);
  for (nnzint k = 0; k < nnz; ++k) ++outStart[keys2[k] + 1];
  for (int c = 0; c < range2; ++c) outStart[c + 1] += outStart[c];
  SparseWork<nnzint> filled(ctx, range2);
  // Entries are dealt to their segments in sorted inner order, so each segment comes out ascending
  // without a sort of its own. Both passes are stable, which keeps equal positions in input order.
  for (nnzint t = 0; t < nnz; ++t) {
    const nnzint k = order[t];
    const int32_t c = keys2[k];
    const nnzint p = outStart[c] + filled[c]++;
    outIdx[p] = keys1[k];
    map[k] = p;
  }
  // Equal inner keys are neighbours by now, so comparing each entry with the one before it finds
  // every duplicate. The check comes last because outputs and map must be filled even when it
  // returns -1.
  if (dupCheck) {
    for (int c = 0; c < range2; ++c) {
      for (nnzint p = outStart[c] + 1; p < outStart[c + 1]; ++p) {
        if (outIdx[p] == outIdx[p - 1]) {
          // A library never ends its host: report and let the caller decide.
          ulm_printf(ctx, "TBD: Add handling for duplicate entries (%d/%d)\n", static_cast<int>(p - 1),
                     static_cast<int>(p));
          return -1;
        }
      }
    }
  }
  return 0;
}

// Needs one bucket pass over the segment keys and no work array of the size of the inner key
// range, which plainConvert needs. The price is that a segment is ascending only if the input was,
// or if sort is set.
void lowMemConvert(UM_context* ctx, int sort, int dupCheck, int range2, nnzint nnz, const int64_t* keys1,
                   const int64_t* keys2, nnzint* outCount, int32_t* outIdx, nnzint* outStart, nnzint* map) {
  *outCount = nnz;
  std::fill(outStart, outStart + range2 + 1, 0);
  for (nnzint k = 0; k < nnz; ++k) ++outStart[keys2[k] + 1];
  for (int s = 0; s < range2; ++s) outStart[s + 1] += outStart[s];
  {
    SparseWork<int32_t> filled(ctx, range2);
    for (nnzint k = 0; k < nnz; ++k) {
      const int64_t s = keys2[k];
      const nnzint p = outStart[s] + filled[s]++;
      outIdx[p] = static_cast<int32_t>(keys1[k]);
      // The map runs from output to input here, the inverse of plainConvert, so that sorting a
      // segment can move its map entries along with the indices.
      map[p] = k;
    }
  }
  if (sort) {
    for (int s = 0; s < range2; ++s) {
      const nnzint b = outStart[s], e = outStart[s + 1];
      if (e - b < 2 || std::is_sorted(outIdx + b, outIdx + e)) continue;
      // A stable comparison sort gives what a stable counting sort gives,
      // without a pass over the whole key range per segment.
      SparseWork<nnzint> perm(ctx, e - b);
      // The segment is overwritten in permuted order below, so indices and map entries are read
      // from copies; reading in place would pick up entries already replaced.
      SparseWork<int32_t> idx(ctx, e - b);
      SparseWork<nnzint> mp(ctx, e - b);
      for (nnzint t = 0; t < e - b; ++t) {
        perm[t] = t;
        idx[t] = outIdx[b + t];
        mp[t] = map[b + t];
      }
      // perm lists the old places in their new order. Indices {5, 2, 5} with map {7, 8, 9} give
      // perm {1, 0, 2}, hence indices {2, 5, 5} and map {8, 7, 9}.
      std::stable_sort(perm.get(), perm.get() + (e - b), [&](nnzint a, nnzint c) { return idx[a] < idx[c]; });
      for (nnzint t = 0; t < e - b; ++t) {
        outIdx[b + t] = idx[perm[t]];
        map[b + t] = mp[perm[t]];
      }
    }
  }
  // Only neighbours are compared, so without sort a segment such as {3, 1, 3} reports nothing.
  if (dupCheck) {
    for (int s = 0; s < range2; ++s) {
      for (nnzint p = outStart[s] + 1; p < outStart[s + 1]; ++p) {
        if (outIdx[p] == outIdx[p - 1]) ulm_printf(ctx, "TBD: Handle Duplicate entry!\n");
      }
    }
  }
}

}  // namespace

int coordinateToCCS(UM_context* ctx, int /*unused*/, int dupCheck, int m, int n, nnzint nnz, const int32_t* rows,
                    const int32_t* cols, nnzint* outCount, int32_t* outRowIdx, nnzint* outColStart, nnzint* map) {
  return plainConvert(ctx, dupCheck, m, n, nnz, rows, cols, outCount, outRowIdx, outColStart, map);
}

int coordinateToCRS(UM_context* ctx, int /*unused*/, int dupCheck, int m, int n, nnzint nnz, const int32_t* rows,
                    const int32_t* cols, nnzint* outCount, nnzint* outRowStart, int32_t* outColIdx, nnzint* map) {
  // Rows and columns swap roles: the rows name the segments and the columns are ordered inside
  // them, so the ranges m and n swap as well.
  return plainConvert(ctx, dupCheck, n, m, nnz, cols, rows, outCount, outColIdx, outRowStart, map);
}

void coordinateToCCSLowMem(UM_context* ctx, int sort, int dupCheck, int /*m*/, int n, nnzint nnz,
                           const int64_t* rows, const int64_t* cols, nnzint* outCount, int32_t* outRowIdx,
                           nnzint* outColStart, nnzint* map) {
  lowMemConvert(ctx, sort, dupCheck, n, nnz, rows, cols, outCount, outRowIdx, outColStart, map);
}

void coordinateToCRSLowMem(UM_context* ctx, int sort, int dupCheck, int m, int /*n*/, nnzint nnz,
                           const int64_t* rows, const int64_t* cols, nnzint* outCount, nnzint* outRowStart,
                           int32_t* outColIdx, nnzint* map) {
  lowMemConvert(ctx, sort, dupCheck, m, nnz, cols, rows, outCount, outColIdx, outRowStart, map);
}

// Runs over the triangle twice, first to count and then to place. Either triangle works, and if
// its rows are ascending the full rows are too. For n = 2 with rows {0, 1} and {1} the lengths are
// 2 and 2, the starts {0, 2, 4} and the columns {0, 1, 0, 1}.
void triToFullStructure(UM_context* /*ctx*/, int n, const int32_t* triRowLen, const nnzint* triRowStart,
                        const int32_t* triCols, int32_t* fullRowLen, nnzint* fullRowStart, int32_t* fullCols) {
  std::fill(fullRowLen, fullRowLen + n, 0);
  for (int i = 0; i < n; ++i) {
    for (nnzint p = triRowStart[i]; p < triRowStart[i] + triRowLen[i]; ++p) {
      ++fullRowLen[i];
      // A diagonal entry is its own mirror image and must be counted once; the placing loop makes
      // the same distinction, or the starts would not match.
      if (triCols[p] != i) ++fullRowLen[triCols[p]];
    }
  }
  fullRowStart[0] = 0;
  for (int i = 0; i < n; ++i) fullRowStart[i + 1] = fullRowStart[i] + fullRowLen[i];
  // The lengths are already in the row starts, so the array is reused as the fill position of each
  // row. It holds the same lengths again once the last entry is placed.
  std::fill(fullRowLen, fullRowLen + n, 0);
  for (int i = 0; i < n; ++i) {
    for (nnzint p = triRowStart[i]; p < triRowStart[i] + triRowLen[i]; ++p) {
      const int32_t c = triCols[p];
      fullCols[fullRowStart[i] + fullRowLen[i]++] = c;
      if (c != i) fullCols[fullRowStart[c] + fullRowLen[c]++] = i;
    }
  }
}

// Repeats the placing walk of triToFullStructure entry by entry, which is what puts each value
// beside its column. A change to the order of either loop must be made in both.
void triToFullValues(UM_context* ctx, int n, const nnzint* triRowStart, const int32_t* triCols,
                     const double* triValues, const nnzint* fullRowStart, double* fullValues) {
  SparseWork<int32_t> fill(ctx, n);
  for (int i = 0; i < n; ++i) {
    // The row end is taken from the next row's start, not from a length, so the triangle must be
    // stored without gaps between its rows.
    for (nnzint p = triRowStart[i]; p < triRowStart[i + 1]; ++p) {
      const int32_t c = triCols[p];
      fullValues[fullRowStart[i] + fill[i]++] = triValues[p];
      if (c != i) fullValues[fullRowStart[c] + fill[c]++] = triValues[p];
    }
  }
}

void computeMatrixRowNorms1(UM_context* /*ctx*/, int m, nnzint nnz, const double* values, const int32_t* rows,
                            const int32_t* /*cols*/, double* norms) {
  std::fill(norms, norms + m, 0.0);
  // The subtraction turns the 1-based row into a place in norms, so a row index of 0 is not
  // allowed here.
  for (nnzint k = 0; k < nnz; ++k) norms[rows[k] - 1] += std::fabs(values[k]);
}

void computeMatrixRowNorms2(UM_context* /*ctx*/, int base, int m, nnzint nnz, const double* values,
                            const int32_t* rows, const int32_t* /*cols*/, double* norms) {
  std::fill(norms, norms + m, 0.0);
  const int off = base != 0 ? 1 : 0;
  for (nnzint k = 0; k < nnz; ++k) norms[rows[k] - off] += values[k] * values[k];
  // The loop above left sums of squares, so the root is taken once per row: entries 3 and 4 give
  // 25 and then 5. A row without entries keeps 0.
  for (int i = 0; i < m; ++i) norms[i] = std::sqrt(norms[i]);
}
