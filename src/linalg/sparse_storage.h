// Row-wise sparse storage with spare room behind every row, so that rows can
// be edited in place, and the SparseVector that copies one row out.
//
// Row i holds its entries at positions rows[i].begin .. rows[i].end-1, with
// columns strictly ascending; positions rows[i].end .. rows[i+1].begin-1 are
// its free room. rows[nrows] is a sentinel bounding the last row's room.
// The editing operations merge a change list into a row by column order.
// Callers measure free room first (getBufferSize) and ask resetBuffers for
// more; an edit that would still outgrow its row repacks the store rather
// than overwrite the next row.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

struct SparseRowRange {
  int64_t begin;  // first position of the row
  int64_t end;    // one past the row's last entry
};

struct SparseStorage {
  int32_t nrows;         // number of rows
  int32_t ncols;         // number of columns
  int64_t nnz;           // stored entries
  int64_t capacity;      // length of values and columns
  double slack;          // room factor per entry
  int32_t minSlack;      // room added to every row allotment
  double* values;        // capacity entry values; owned
  int32_t* columns;      // capacity column indices; owned
  SparseRowRange* rows;  // nrows + 1 ranges (the last a sentinel); owned
};

struct SparseVector {
  int32_t count;     // entries
  int32_t* indices;  // count indices; owned
  double* values;    // count values; owned
};

// New coefficient of a listed column: k its place in the change list,
// current the row's value there (0.0 when absent). 0.0 removes the entry.
typedef double (*SparseCoefRule)(int k, int column, void* arg, double current);

// Entries sorted by row and, inside a row, by column. values null: only the
// sizes and arrays are set up, every range zero.
SparseStorage* SparseStorageConstruct(UM_context* ctx, int nrows, int ncols, int64_t nnz, const double* values,
                                      const int32_t* columns, double slack, const int32_t* rowOfEntry,
                                      int minSlack);
void SparseStorageDestruct(SparseStorage** store);
SparseStorage* TransposeConstruct(UM_context* ctx, const SparseStorage* store);

int64_t computeNAlloc(const SparseStorage* store);
int64_t computeRowAlloc(const SparseStorage* store, int count);
int getRowSize(const SparseStorage* store, int row);
int getBufferSize(const SparseStorage* store, int row);
void removeRow(SparseStorage* store, int row);
// Repacks every row with max(wanted[i], allotment(len_i)) free places.
void resetBuffers(UM_context* ctx, SparseStorage* store, const int32_t* wanted);

// Each returns the row's new entry count. Columns of a change list ascend.
int changeRow(UM_context* ctx, SparseStorage* store, int row, const int32_t* cols, int count, SparseCoefRule rule,
              void* arg);
int changeRowValues(UM_context* ctx, SparseStorage* store, int row, const int32_t* cols, const double* values,
                    int count, const int32_t* addFlags);
int replace2ColsInRow(UM_context* ctx, SparseStorage* store, int row, int colA, int colB, double amount,
                      double tol);
int pivotRowInOtherRow(UM_context* ctx, SparseStorage* store, int target, int pivotPlace, int count,
                       const int32_t* pivotCols, double factor, double tol, const double* pivotValues);
int updateCoeffInRow(UM_context* ctx, SparseStorage* store, int row, int column, double amount, double tol);

// 1 when every row has begin <= end and begins at or after the previous end.
int checkSparseStorageConsistency(const SparseStorage* store);

SparseVector constructSparseVector(UM_context* ctx, int count);
void destructSparseVector(SparseVector* vector);
// Copies, from place 0, the row's entries whose column c has mark[c] == 0
// and differs from excluded; vector->count is left alone.
void SparseStorageFillRow(UM_context* ctx, const SparseStorage* store, int row, SparseVector* vector,
                          const int32_t* mark, int excluded);
