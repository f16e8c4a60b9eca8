// Entry points of the cut separators the manager calls.
#pragma once

#include <cstdio>

#include "core/context.h"
#include "cuts/cut_pool.h"
#include "cuts/cut_separation.h"
#include "cuts/lincons_list.h"

// x is the point that a cut should exclude. In the zero-half separator a nonzero force runs the
// separation even while its skip counter still asks for a pause.
int UM_cuts_callback_knapsack(UM_context* ctx, UM_context* nodeCtx, const double* x, const double* lambda,
                              FILE* debugFile, MinlpCutPoolType* pool, MinlpConstraintsMatrixType* rows, int force);
// A nonzero skipSeparation still filters the rows and updates the counters but bypasses
// sep_012_cut, so the call ends like one that found no cut. The extra int keeps this from sharing
// a function pointer type with its siblings.
int UM_cuts_callback_zero_half(UM_context* ctx, UM_context* nodeCtx, const double* x, const double* lambda,
                               void* spare, MinlpCutPoolType* pool, int skipSeparation,
                               MinlpConstraintsMatrixType* rows, int force);
int UM_cuts_callback_clique(UM_context* ctx, UM_context* nodeCtx, const double* x, const double* lambda,
                            FILE* debugFile, MinlpCutPoolType* pool, MinlpConstraintsMatrixType* rows, int force);
int UM_cuts_callback_mir(UM_context* ctx, UM_context* nodeCtx, const double* x, const double* lambda,
                         FILE* debugFile, MinlpCutPoolType* pool, MinlpConstraintsMatrixType* rows, int force);
int CUTSaddKnapsack(UM_context* ctx, const double* jacValues, int print, FILE* file, MinlpLinConsType* list,
                    int* examined, int* derived);
int CUTSaddClique(UM_context* ctx, const double* jacValues, int print, FILE* file, MinlpLinConsType* list,
                  int* examined, int* derived);
// Both counts are zeroed before any work, so an early return leaves them defined. jacValues runs
// parallel to jacIndexCons and jacIndexVars of ctx.
int CUTSaddZeroHalf(UM_context* ctx, const double* jacValues, int spare, void* sparePtr, MinlpLinConsType* list,
                    int* examined, int* derived);

// Gomory and lift-and-project cuts prepared by a node solve, moved into the pool.
void UM_cuts_callback_GGMI(UM_context* ctx, UM_context* nodeCtx, MinlpCutPoolType* pool);
void UM_cuts_callback_LiftProjectF(UM_context* ctx, UM_context* nodeCtx, MinlpCutPoolType* pool);
