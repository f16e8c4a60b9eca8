// Symmetric sums, A^T A products and triangle extraction.
#include "linalg/sparse_sums.h"

#include <algorithm>

#include "core/timers.h"
#include "linalg/sparse_work.h"

namespace {

constexpr int kTimerAtaProduct = ULM_WT_ATA_PRODUCT;
constexpr int kTimerAtaPattern = ULM_WT_ATA_PATTERN;

class AtaTimer {
 public:
  AtaTimer(UM_context* ctx, int timer, int32_t* counter)
      : ctx_(ctx->debug == opt::debug::Problem && ctx->timers != nullptr ? ctx : nullptr),
        timer_(timer),
        counter_(counter) {
    if (ctx_ != nullptr) startTimer(ctx_->timers, timer_);
  }
  ~AtaTimer() {
    if (ctx_ != nullptr) {
      stopTimer(ctx_->timers, timer_);
      ++*counter_;
    }
  }
  AtaTimer(const AtaTimer&) = delete;
  AtaTimer& operator=(const AtaTimer&) = delete;

 private:
  UM_context* ctx_;
  int timer_;
  int32_t* counter_;
};

// Row starts of a coordinate triangle grouped by row, from its row counts.
void rowStartsOf(int n, nnzint nnz, const int32_t* rows, nnzint* start) {
  for (nnzint k = 0; k < nnz; ++k) ++start[rows[k] + 1];
  for (int i = 0; i < n; ++i) start[i + 1] += start[i];
}

// The walk shared by both sum forms. emit(i, j, pos) is called for every new
// position in pattern modes; with values the row's sums are written through
// value(pos, v).
template <class Emit, class RowBegin>
void sumWalk(UM_context* ctx, int mode, int n, nnzint nnzA, const int32_t* rowsA, const int32_t* colsA,
             const double* valsA, nnzint nnzB, const int32_t* rowsB, const int32_t* colsB, const double* valsB,
             double* outVals, Emit emit, RowBegin rowBegin) {
  const bool pattern = mode == 0 || mode == 2;
  const bool withValues = mode == 1 || mode == 2;
  SparseWork<int32_t> marker(ctx, n);
  SparseWork<nnzint> startA(ctx, static_cast<uint64_t>(n) + 1);
  SparseWork<nnzint> startB(ctx, static_cast<uint64_t>(n) + 1);
  rowStartsOf(n, nnzA, rowsA, startA.get());
  rowStartsOf(n, nnzB, rowsB, startB.get());
  SparseWork<double> acc(ctx, withValues ? n : 0);
  SparseWork<int32_t> list(ctx, withValues ? n : 0);
  nnzint pos = 0;
  for (int i = 0; i < n; ++i) {
    rowBegin(i, pos);
    const nnzint first = pos;
    int listLen = 0;
    auto visit = [&](int32_t j, const double* vals, nnzint k) {
      if (marker[j] <= i) {
        marker[j] = i + 1;
        if (pattern) emit(i, j, pos);
        ++pos;
        if (withValues) list[listLen++] = j;
      }
      if (withValues) acc[j] += vals[k];
    };
    for (nnzint k = startA[i]; k < startA[i + 1]; ++k) visit(colsA[k], valsA, k);
    for (nnzint k = startB[i]; k < startB[i + 1]; ++k) visit(colsB[k], valsB, k);
    if (withValues) {
      for (int t = 0; t < listLen; ++t) {
        outVals[first + t] = acc[list[t]];
        acc[list[t]] = 0.0;
      }
    }
  }
  rowBegin(n, pos);
}

// Compressed columns of a compressed-row matrix: for every column the rows
// and the positions of its entries, rows ascending.
struct ColumnCopy {
  SparseWork<nnzint> start;
  SparseWork<int32_t> row;
  SparseWork<nnzint> pos;
  ColumnCopy(UM_context* ctx, int m, int n, nnzint nnz, const nnzint* rowStart, const int64_t* cols)
      : start(ctx, static_cast<uint64_t>(n) + 1), row(ctx, nnz), pos(ctx, nnz) {
    for (nnzint p = 0; p < nnz; ++p) ++start[cols[p] + 1];
    for (int j = 0; j < n; ++j) start[j + 1] += start[j];
    SparseWork<nnzint> fill(ctx, n);
    for (int r = 0; r < m; ++r) {
      for (nnzint p = rowStart[r]; p < rowStart[r + 1]; ++p) {
        const int64_t c = cols[p];
        const nnzint q = start[c] + fill[c]++;
        row[q] = r;
        pos[q] = p;
      }
    }
  }
};

// Row i of the upper triangle of A^T D A: the columns it holds, ascending,
// and (with values) their sums in acc.
int ataRow(int i, const ColumnCopy& cc, const nnzint* rowStart, const int64_t* cols, const double* values,
           const double* D, int32_t* marker, int32_t* list, double* acc) {
  int len = 0;
  for (nnzint q = cc.start.get()[i]; q < cc.start.get()[i + 1]; ++q) {
    const int32_t r = cc.row.get()[q];
    const double vi = values != nullptr ? values[cc.pos.get()[q]] * (D != nullptr ? D[r] : 1.0) : 0.0;
    for (nnzint p = rowStart[r]; p < rowStart[r + 1]; ++p) {
      const int64_t j = cols[p];
      if (j < i) continue;
      if (marker[j] != i + 1) {
        marker[j] = i + 1;
        list[len++] = static_cast<int32_t>(j);
      }
      if (values != nullptr) acc[j] += vi * values[p];
    }
  }
  std::sort(list, list + len);
  return len;
}

}  // namespace

int getNnzAplusBsym(UM_context* ctx, int n, nnzint nnzA, const int32_t* rowsA, const int32_t* colsA, nnzint nnzB,
                    const int32_t* rowsB, const int32_t* colsB, nnzint* nnzSum) {
  SparseWork<int32_t> marker(ctx, n);
  SparseWork<nnzint> startA(ctx, static_cast<uint64_t>(n) + 1);
  SparseWork<nnzint> startB(ctx, static_cast<uint64_t>(n) + 1);
  rowStartsOf(n, nnzA, rowsA, startA.get());
  rowStartsOf(n, nnzB, rowsB, startB.get());
  nnzint count = 0;
  for (int i = 0; i < n; ++i) {
    for (nnzint k = startA[i]; k < startA[i + 1]; ++k) {
      if (marker[colsA[k]] <= i) {
        marker[colsA[k]] = i + 1;
        ++count;
      }
    }
    for (nnzint k = startB[i]; k < startB[i + 1]; ++k) {
      if (marker[colsB[k]] <= i) {
        marker[colsB[k]] = i + 1;
        ++count;
      }
    }
  }
  *nnzSum = count;
  return 0;
}

int addAplusBsym(UM_context* ctx, int mode, int n, nnzint nnzA, const int32_t* rowsA, const int32_t* colsA,
                 const double* valsA, nnzint nnzB, const int32_t* rowsB, const int32_t* colsB, const double* valsB,
                 int nnzSum, int32_t* outRows, int32_t* outCols, double* outVals) {
  if (mode < 0 || mode > 2) return 0;
  if (mode != 0 && nnzSum > 0) std::fill(outVals, outVals + nnzSum, 0.0);
  sumWalk(
      ctx, mode, n, nnzA, rowsA, colsA, valsA, nnzB, rowsB, colsB, valsB, outVals,
      [&](int i, int32_t j, nnzint pos) {
        outRows[pos] = i;
        outCols[pos] = j;
      },
      [](int, nnzint) {});
  return 0;
}

int addAplusBsymPARD(UM_context* ctx, int mode, int n, nnzint nnzA, const int32_t* rowsA, const int32_t* colsA,
                     const double* valsA, nnzint nnzB, const int32_t* rowsB, const int32_t* colsB,
                     const double* valsB, int nnzSum, nnzint* outRowStart, int64_t* outCols, double* outVals) {
  if (mode < 0 || mode > 2) return 0;
  if (mode != 0 && nnzSum > 0) std::fill(outVals, outVals + nnzSum, 0.0);
  const bool pattern = mode != 1;
  sumWalk(
      ctx, mode, n, nnzA, rowsA, colsA, valsA, nnzB, rowsB, colsB, valsB, outVals,
      [&](int, int32_t j, nnzint pos) { outCols[pos] = j; },
      [&](int i, nnzint pos) {
        if (pattern) outRowStart[i] = pos;
      });
  return 0;
}

int getNnzATA_CSR(UM_context* ctx, int m, int n, nnzint nnz, const nnzint* rowStart, const int32_t* /*cols32*/,
                  const int64_t* cols64, nnzint* nnzProd) {
  AtaTimer t(ctx, kTimerAtaPattern, &ctx->ataPatternCount);
  *nnzProd = 0;
  if (m == 0 || n == 0 || nnz == 0) return 0;
  ColumnCopy cc(ctx, m, n, nnz, rowStart, cols64);
  SparseWork<int32_t> marker(ctx, n);
  SparseWork<int32_t> list(ctx, n);
  nnzint count = 0;
  for (int i = 0; i < n; ++i) {
    count += ataRow(i, cc, rowStart, cols64, nullptr, nullptr, marker.get(), list.get(), nullptr);
  }
  *nnzProd = count;
  return 0;
}

int multiplyATA_CSR(UM_context* ctx, int mode, int m, int n, nnzint nnz, const double* values,
                    const nnzint* rowStart, const int32_t* /*cols32*/, const int64_t* cols64, const double* D,
                    nnzint /*nnzProd*/, int32_t* outRows, int32_t* outCols, double* outVals) {
  if (m == 0 || n == 0 || nnz == 0) return 0;
  if (mode != 0 && mode != 1) return 0;
  AtaTimer t(ctx, kTimerAtaProduct, &ctx->ataProductCount);
  ColumnCopy cc(ctx, m, n, nnz, rowStart, cols64);
  SparseWork<int32_t> marker(ctx, n);
  SparseWork<int32_t> list(ctx, n);
  SparseWork<double> acc(ctx, mode == 1 ? n : 0);
  nnzint pos = 0;
  for (int i = 0; i < n; ++i) {
    const int len = ataRow(i, cc, rowStart, cols64, mode == 1 ? values : nullptr, D, marker.get(), list.get(),
                           acc.get());
    for (int t2 = 0; t2 < len; ++t2, ++pos) {
      const int32_t j = list[t2];
      if (mode == 0) {
        outRows[pos] = i;
        outCols[pos] = j;
      } else {
        outVals[pos] = acc[j];
        acc[j] = 0.0;
      }
    }
  }
  return 0;
}

int getNnzATA_CSC(UM_context* ctx, int /*m*/, int n, nnzint /*nnz*/, const int32_t* rowIdx, const nnzint* colStart,
                  nnzint* nnzProd) {
  AtaTimer t(ctx, kTimerAtaPattern, &ctx->ataPatternCount);
  nnzint count = 0;
  for (int k = 0; k < n; ++k) {
    ++count;  // the diagonal always counts
    for (int j = k + 1; j < n; ++j) {
      nnzint a = colStart[k], b = colStart[j];
      while (a < colStart[k + 1] && b < colStart[j + 1]) {
        if (rowIdx[a] == rowIdx[b]) {
          ++count;
          break;
        }
        if (rowIdx[a] < rowIdx[b]) ++a; else ++b;
      }
    }
  }
  *nnzProd = count;
  return 0;
}

void getATAstructure_CSC(UM_context* ctx, int /*m*/, int n, nnzint /*nnz*/, const int32_t* rowIdx,
                         const nnzint* colStart, nnzint* nnzProd, int32_t* outRows, int32_t* outCols) {
  AtaTimer t(ctx, kTimerAtaPattern, &ctx->ataPatternCount);
  nnzint pos = 0;
  for (int k = 0; k < n; ++k) {
    outRows[pos] = k;
    outCols[pos] = k;
    ++pos;
    for (int j = k + 1; j < n; ++j) {
      nnzint a = colStart[k], b = colStart[j];
      while (a < colStart[k + 1] && b < colStart[j + 1]) {
        if (rowIdx[a] == rowIdx[b]) {
          outRows[pos] = k;
          outCols[pos] = j;
          ++pos;
          break;
        }
        if (rowIdx[a] < rowIdx[b]) ++a; else ++b;
      }
    }
  }
  *nnzProd = pos;
}

void multiplyATA_CSC(UM_context* ctx, int mode, int m, int n, nnzint nnz, const double* values,
                     const int32_t* rowIdx, const nnzint* colStart, nnzint nnzProd, int32_t* outRows,
                     int32_t* outCols, double* outVals) {
  AtaTimer t(ctx, kTimerAtaProduct, &ctx->ataProductCount);
  if (nnzProd > 0) std::fill(outVals, outVals + nnzProd, 0.0);
  // Row-wise copy of A; each row lists its columns ascending.
  SparseWork<nnzint> rowStart(ctx, static_cast<uint64_t>(m) + 1);
  SparseWork<int32_t> rowCol(ctx, nnz);
  SparseWork<double> rowVal(ctx, nnz);
  for (nnzint p = 0; p < nnz; ++p) ++rowStart[rowIdx[p] + 1];
  for (int r = 0; r < m; ++r) rowStart[r + 1] += rowStart[r];
  {
    SparseWork<nnzint> fill(ctx, m);
    for (int j = 0; j < n; ++j) {
      for (nnzint p = colStart[j]; p < colStart[j + 1]; ++p) {
        const int32_t r = rowIdx[p];
        const nnzint q = rowStart[r] + fill[r]++;
        rowCol[q] = j;
        rowVal[q] = values != nullptr ? values[p] : 0.0;
      }
    }
  }
  SparseWork<nnzint> marker(ctx, n);  // position + 1 of column j in the current row
  nnzint pos = 0;
  for (int i = 0; i < n; ++i) {
    if (colStart[i] == colStart[i + 1]) {
      if (mode == 0) {
        outRows[pos] = i;
        outCols[pos] = i;
      }
      ++pos;
      continue;
    }
    for (nnzint p = colStart[i]; p < colStart[i + 1]; ++p) {
      const int32_t r = rowIdx[p];
      for (nnzint q = rowStart[r]; q < rowStart[r + 1]; ++q) {
        const int32_t j = rowCol[q];
        if (j < i) continue;
        if (marker[j] == 0) {
          marker[j] = pos + 1;
          if (mode == 0) {
            outRows[pos] = i;
            outCols[pos] = j;
          }
          ++pos;
        }
        if (mode == 1) outVals[marker[j] - 1] += values[p] * rowVal[q];
      }
    }
    std::fill(marker.get(), marker.get() + n, 0);
  }
}

void extractUpperTriangleCoo(UM_context* /*ctx*/, const double* values, const int64_t* rows, const int64_t* cols,
                             double* outVals, int32_t* outRows, int32_t* outCols, nnzint nnz, nnzint* kept) {
  nnzint q = 0;
  for (nnzint k = 0; k < nnz; ++k) {
    if (cols[k] < rows[k]) continue;
    outVals[q] = values[k];
    outRows[q] = static_cast<int32_t>(rows[k]);
    outCols[q] = static_cast<int32_t>(cols[k]);
    ++q;
  }
  *kept = q;
}

void extractLowerTriangleCcsValues(UM_context* /*ctx*/, int n, nnzint /*nnz*/, const int64_t* colStart,
                                   const int64_t* rowIdx, const double* values, double* outVals) {
  nnzint q = 0;
  for (int j = 0; j < n; ++j) {
    for (int64_t p = colStart[j] - 1; p < colStart[j + 1] - 1; ++p) {
      if (rowIdx[p] - 1 >= j) outVals[q++] = values[p];
    }
  }
}

void extractLowerTriangleCcsPattern(UM_context* /*ctx*/, int n, nnzint /*nnz*/, const int64_t* colStart,
                                    const int64_t* rowIdx, nnzint* outColStart, int32_t* outRowIdx, nnzint* kept) {
  nnzint q = 0;
  outColStart[0] = 1;
  for (int j = 0; j < n; ++j) {
    for (int64_t p = colStart[j] - 1; p < colStart[j + 1] - 1; ++p) {
      if (rowIdx[p] - 1 >= j) outRowIdx[q++] = static_cast<int32_t>(rowIdx[p]);
    }
    outColStart[j + 1] = q + 1;
  }
  *kept = q;
}
