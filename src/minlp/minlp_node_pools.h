// The two cut pools of a node of the classic branch and bound: the generated
// pool receives the cuts separated at the node, the load pool collects the
// cuts of the ancestors' generated pools before the node's relaxation is
// built. Global cuts are used from the root's generated pool only.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "cuts/cut_pool.h"

struct MinlpNodeType;
struct MinlpLinConsType;

MinlpCutPoolType* NODEgetCutPool(const MinlpNodeType* node);
MinlpCutPoolType* NODEgetGenCutPool(const MinlpNodeType* node);
// Cuts in the load pool, in the generated pool; 0 without a pool.
int NODEgetNumPooledCuts(const MinlpNodeType* node);
int NODEgetNumGeneratedCuts(const MinlpNodeType* node);
MinlpCutPoolType* NODEinitLoadPool(UM_context* ctx, MinlpNodeType* node, int sizeHint);
MinlpCutPoolType* NODEinitGenPool(UM_context* ctx, MinlpNodeType* node, int sizeHint);
// Frees the load pool and clears the pointer; nothing without one.
void NODEfreeCutPool(MinlpNodeType* node);

// Fills dest from the root's generated pool and then the generated pools of
// the parent, the grandparent, ... below the root; ordered by activity at
// point (model size) when one is given.
void NODEloadCutPoolFromAncestorsList(UM_context* ctx, MinlpCutPoolType* dest, const MinlpNodeType* node,
                                      const double* point);
// Copies the cuts of src that are not global into dest, skipping those dest
// already holds with an upper bound no larger; status 0 on entry to do
// anything, 2 or 3 after a failure.
void NODEloadPoolFromPool(UM_context* ctx, MinlpCutPoolType* src, MinlpCutPoolType* dest, const double* point,
                          int* status);
// Looks for a stored cut equal to a candidate outside the pool. addFlag 0:
// a match holds an upper bound no larger; tighterFlag 1: the match at index
// has a larger upper bound, which the caller lowers.
void manageCollision(MinlpCutPoolType* pool, int n, int* addFlag, int* tighterFlag, int* index, int length,
                     double lb, double ub, double infBound, const int64_t* poolStarts, const int* vars,
                     const int32_t* poolVars, const double* poolLbs, const double* poolUbs, const double* coefs,
                     const double* poolCoefs, uint64_t key);
// Counts the cuts of one scope with two or more coefficients, at most limit:
// their number is added to both row counters, their entries to both entry
// counters, and given in count.
// How many of the first limit cuts of one scope (those with two or more
// coefficients, in the order the three functions around it walk them) fit a
// budget of entries: cuts are taken while the entries taken so far do not
// exceed it. The relaxation builder passes the result on as their limit.
int NODEcutRowsWithinEntries(const MinlpCutPoolType* pool, int scope, int limit, int64_t budget);

void NODEincrCutChunkSize(UM_context* ctx, MinlpCutPoolType* pool, int scope, int limit, int* rows1,
                          int64_t* entries1, int* rows2, int64_t* entries2, int* count);
// Appends those cuts as rows at *row and *entry (both advanced) and folds
// the single-coefficient cuts of the scope into the variable bounds.
void NODEapplyCutIdsFromPool(UM_context* ctx, MinlpCutPoolType* pool, int scope, int limit, int* row,
                             int64_t* entry, int32_t* rowTypes, int32_t* jacRows, int32_t* jacVars, double* rowLo,
                             double* rowUp, double* varLo, double* varUp, int* count);
// Writes the coefficients of the rows NODEapplyCutIdsFromPool appended with
// the same scope and limit, from entry offset *entry (advanced).
void NODEappendCutValuesFromPool(MinlpCutPoolType* pool, int scope, int limit, int64_t* entry, double* values);

// The unapplied cuts of the root linear-constraint list into the root node's
// generated pool, each with global scope; a cut the pool already holds is
// added or not as manageCollision says.
void minlpRootCutsIntoPool(UM_context* ctx, MinlpLinConsType* rootCuts, MinlpCutPoolType* pool);
