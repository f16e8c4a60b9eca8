// Conversions from coordinate form to compressed columns or rows, the
// expansion of a symmetric triangle to the full matrix, and row norms.
//
// The conversions move no values: they return a position map. Plain
// variants: map[k] = output position of input entry k. Low-memory variants:
// map[p] = input entry at output position p (outValues[p] = inValues[map[p]]).
// Duplicates are not merged; the output count is always nnz. All indices are
// 0-based.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

// Every column lists its rows ascending (entries at one position keep their
// input order). With dupCheck set a repeated position prints
// "TBD: Add handling for duplicate entries (%d/%d)\n" for the first one found
// and the call returns -1; the conversion itself is complete either way.
// Returns 0 otherwise. The second argument is not read.
int coordinateToCCS(UM_context* ctx, int unused, int dupCheck, int m, int n, nnzint nnz, const int32_t* rows,
                    const int32_t* cols, nnzint* outCount, int32_t* outRowIdx, nnzint* outColStart, nnzint* map);
int coordinateToCRS(UM_context* ctx, int unused, int dupCheck, int m, int n, nnzint nnz, const int32_t* rows,
                    const int32_t* cols, nnzint* outCount, nnzint* outRowStart, int32_t* outColIdx, nnzint* map);

// Low-memory variants over 64-bit indices (values in 0..2^31-1). Segments
// keep the input order; with sort set each out-of-order segment is sorted
// (stably) with its map entries. dupCheck prints "TBD: Handle Duplicate
// entry!\n" once per equal neighbouring pair and goes on.
void coordinateToCCSLowMem(UM_context* ctx, int sort, int dupCheck, int m, int n, nnzint nnz, const int64_t* rows,
                           const int64_t* cols, nnzint* outCount, int32_t* outRowIdx, nnzint* outColStart,
                           nnzint* map);
void coordinateToCRSLowMem(UM_context* ctx, int sort, int dupCheck, int m, int n, nnzint nnz, const int64_t* rows,
                           const int64_t* cols, nnzint* outCount, nnzint* outRowStart, int32_t* outColIdx,
                           nnzint* map);

// Full pattern of a symmetric matrix from one triangle in compressed rows
// (row i at triRowStart[i] .. triRowStart[i] + triRowLen[i] - 1). A row
// without its diagonal entry is accepted: lengths are counted per entry.
void triToFullStructure(UM_context* ctx, int n, const int32_t* triRowLen, const nnzint* triRowStart,
                        const int32_t* triCols, int32_t* fullRowLen, nnzint* fullRowStart, int32_t* fullCols);
// Values in the order of triToFullStructure's pattern.
void triToFullValues(UM_context* ctx, int n, const nnzint* triRowStart, const int32_t* triCols,
                     const double* triValues, const nnzint* fullRowStart, double* fullValues);

// 1-norm of every row; rows are 1-based, columns not read.
void computeMatrixRowNorms1(UM_context* ctx, int m, nnzint nnz, const double* values, const int32_t* rows,
                            const int32_t* cols, double* norms);
// Euclidean norm of every row; base 0 or 1 (non-zero).
void computeMatrixRowNorms2(UM_context* ctx, int base, int m, nnzint nnz, const double* values,
                            const int32_t* rows, const int32_t* cols, double* norms);
