// Knapsack covers (family 2): the canonical 0-1 knapsack form of a row,
// cardinality covers of the model's rows at the root, and lifted covers
// separated at the nodes of the classic search.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/context.h"
#include "cuts/cut_pool.h"
#include "cuts/knapsack_solver.h"
#include "cuts/lincons_list.h"

// Canonical form sum w_k y_k <= capacity over the binaries of a row (y the
// variable, or 1 minus it when flagged), weights nondecreasing. 1 with the
// form (capacity -1, count 0 when the row cannot be satisfied), 0 when the
// row is no knapsack. Work arrays hold n entries.
int makeCanonicalKnapsack(UM_context* ctx, int n, const int32_t* vars, const double* coefs, const int32_t* xTypes,
                          const double* xLo, double rowLo, double rowUp, const double* xUp, double* capacity,
                          int* count, int32_t* outVars, double* outWeights, int32_t* outFlags, int32_t* kindWork,
                          double* coefWork, int32_t* flagWork);

// Extended dependent-set cover and dependent-set covers of a canonical
// knapsack into the root list; lines to file when print is 1. The scan
// stops once the list holds more than entryLimit entries.
void addDepSetCuts_noredcuts(UM_context* ctx, int n, const double* weights, const int32_t* vars,
                             const int32_t* flags, int print, double capacity, FILE* file, MinlpLinConsType* list,
                             int64_t entryLimit = INT64_MAX);

// The cover, lifting and mapping pipeline for model row r at a node; -1
// when the row is no knapsack. ws: the solver blocks of this separation call.
int CUTS_derive_knapsack_covercuts(UM_context* ctx, UM_context* nodeCtx, int r, const double* x, FILE* debugFile,
                                   MinlpCutPoolType* pool, KnapsackWorkspace* ws);

// Debugging aids: a row with its bounds (and, in the flipped form, each
// entry's complement flag), and the values of listed variables of a point.
void print_ctr(UM_context* ctx, int n, const double* coefs, const int32_t* vars, double lower, double upper);
void print_ctr_flipped(UM_context* ctx, int n, const double* coefs, const int32_t* vars, const int32_t* flags,
                       double lower, double upper);
void print_point(UM_context* ctx, int n, const int32_t* vars, const double* x);
