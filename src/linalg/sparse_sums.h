// Symmetric sums of two triangles, A^T A (and A^T D A) products and
// triangle extraction.
//
// Sums take two triangles of one n x n symmetric shape in coordinate form,
// each grouped by row (row 0 first, order inside a row free). Each row of the
// sum lists A's columns in A's order (first occurrence), then B's columns
// that A's row lacks, in B's order; repeated positions merge into one entry
// holding the sum. mode: 0 pattern only (values untouched), 1 values only
// into the pattern made by mode 0 from the same patterns, 2 both; any other
// mode writes nothing. All indices are 0-based.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

int getNnzAplusBsym(UM_context* ctx, int n, nnzint nnzA, const int32_t* rowsA, const int32_t* colsA, nnzint nnzB,
                    const int32_t* rowsB, const int32_t* colsB, nnzint* nnzSum);
int addAplusBsym(UM_context* ctx, int mode, int n, nnzint nnzA, const int32_t* rowsA, const int32_t* colsA,
                 const double* valsA, nnzint nnzB, const int32_t* rowsB, const int32_t* colsB, const double* valsB,
                 int nnzSum, int32_t* outRows, int32_t* outCols, double* outVals);
// The same sum as compressed rows: outRowStart[n+1] (0-based positions),
// 64-bit columns.
int addAplusBsymPARD(UM_context* ctx, int mode, int n, nnzint nnzA, const int32_t* rowsA, const int32_t* colsA,
                     const double* valsA, nnzint nnzB, const int32_t* rowsB, const int32_t* colsB,
                     const double* valsB, int nnzSum, nnzint* outRowStart, int64_t* outCols, double* outVals);

// Upper triangle of A^T A for an m x n compressed-row A (0-based, 64-bit
// columns; the 32-bit column array is not read). The product comes back in
// coordinate form, rows ascending and columns ascending inside a row, so a
// mode-1 call lands each value where mode 0 put its position. Duplicates in
// A are summed. Return 0 (there is no kit failure on this road).
int getNnzATA_CSR(UM_context* ctx, int m, int n, nnzint nnz, const nnzint* rowStart, const int32_t* cols32,
                  const int64_t* cols64, nnzint* nnzProd);
// mode 0 pattern, 1 values; D[m] gives A^T D A, null gives A^T A.
int multiplyATA_CSR(UM_context* ctx, int mode, int m, int n, nnzint nnz, const double* values,
                    const nnzint* rowStart, const int32_t* cols32, const int64_t* cols64, const double* D,
                    nnzint nnzProd, int32_t* outRows, int32_t* outCols, double* outVals);

// Internal A^T A over compressed columns whose row indices ascend in every
// column. An empty column still gets its diagonal position.
int getNnzATA_CSC(UM_context* ctx, int m, int n, nnzint nnz, const int32_t* rowIdx, const nnzint* colStart,
                  nnzint* nnzProd);
void getATAstructure_CSC(UM_context* ctx, int m, int n, nnzint nnz, const int32_t* rowIdx, const nnzint* colStart,
                         nnzint* nnzProd, int32_t* outRows, int32_t* outCols);
// Positions follow the order of discovery; pair mode 1 with this function's
// own mode-0 pattern. Clears outVals[nnzProd] in every mode.
void multiplyATA_CSC(UM_context* ctx, int mode, int m, int n, nnzint nnz, const double* values,
                     const int32_t* rowIdx, const nnzint* colStart, nnzint nnzProd, int32_t* outRows,
                     int32_t* outCols, double* outVals);

// Keeps, in input order, the entries with column >= row, narrowed to 32 bits.
void extractUpperTriangleCoo(UM_context* ctx, const double* values, const int64_t* rows, const int64_t* cols,
                             double* outVals, int32_t* outRows, int32_t* outCols, nnzint nnz, nnzint* kept);
// 1-based compressed columns (starts and rows as 64-bit words): the entries
// on or below the diagonal. The pattern form writes 1-based column starts.
void extractLowerTriangleCcsValues(UM_context* ctx, int n, nnzint nnz, const int64_t* colStart,
                                   const int64_t* rowIdx, const double* values, double* outVals);
void extractLowerTriangleCcsPattern(UM_context* ctx, int n, nnzint nnz, const int64_t* colStart,
                                    const int64_t* rowIdx, nnzint* outColStart, int32_t* outRowIdx, nnzint* kept);
