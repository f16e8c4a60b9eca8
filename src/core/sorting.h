// Sort routines shared by the whole solver: in-place quicksorts with an
// optional companion array, stable counting sorts and the coordinate
// (triplet) sorts into row or column order.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

// ---- quicksorts: ascending over keys[lo..hi] (inclusive); nothing when
// lo >= hi. Not stable: companions of equal keys may change places. ------
void quicksort(double* keys, int* companion, int lo, int hi);
void iquicksort(int* keys, int* companion, int lo, int hi);
void dqsort(double* keys, int lo, int hi);
void iqsort(int* keys, int lo, int hi);

// One partition step around the pivot keys[lo]: on return keys[lo..split]
// are <= the pivot and keys[split+1..hi] >= it. Returns split (lo when
// lo >= hi).
int partition(double* keys, int* companion, int lo, int hi);
int ipartition(int* keys, int* companion, int lo, int hi);
int dpart(double* keys, int lo, int hi);
int ipart(int* keys, int lo, int hi);

// ---- stable counting sorts. Keys are read only; sortedKeys receives them in
// order, perm[k] the input index of sorted position k, counts[v] the start of
// key v's run. Base 0 keys lie in 0..range-1, base 1 keys in 1..range. ----
void icountingsort0(const int* keys, int* sortedKeys, int* perm, int* counts, int range, int n);
void icountingsort1(UM_context* ctx, const int* keys, int* sortedKeys, int* perm, int* counts, int range, int n);
void icountingsort1_64(UM_context* ctx, const int64_t* keys, int64_t* sortedKeys, int64_t* perm, int64_t* counts,
                       int range, int64_t n);
// perm may be null: then only the sorted keys are written.
void icountingsort0_nnz(const int* keys, int* sortedKeys, nnzint* perm, nnzint* counts, int range, nnzint n);

// ---- coordinate sorts ---------------------------------------------------------
// Sorts the *nnz triplets into row order, within a row into column order.
// perm[input index] receives the entry's sorted position (before merging).
// merge nonzero adds duplicate entries together and lowers *nnz; without
// values duplicates are only collapsed. Nothing is written for *nnz < 2.
void COOsortRowOrder(UM_context* ctx, int merge, int m, int n, nnzint* nnz, int* rowIdx, int* colIdx, double* values,
                     nnzint* perm);
// The same into column order, within a column into row order.
void COOsortColOrder(UM_context* ctx, int merge, int m, int n, nnzint* nnz, int* rowIdx, int* colIdx, double* values,
                     nnzint* perm);

// 1 when values[0..n-1] never decrease (strictly increase when strict is 1).
int is_sorted_i(const int* values, int n, int strict);
