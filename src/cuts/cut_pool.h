// Hashed pool of linear cuts lb <= a.x <= ub over the variables of the
// problem as given, in compressed rows, with a family, a scope and a hash
// key per cut. Cuts are only appended. Entry storage grows with the entries
// actually stored, so a pool over many variables holding few short cuts
// stays small; entry counts and row starts are 64-bit.
#pragma once

#include <cstdint>

#include "core/context.h"

// Cut families, as written by the separators.
enum : int32_t {
  ULM_CUT_KNAPSACK = 2,
  ULM_CUT_ZEROHALF = 3,
  ULM_CUT_GOMORY = 4,
  ULM_CUT_CLIQUE = 5,
  ULM_CUT_MIR = 6,
  ULM_CUT_LIFTPROJECT = 7,
};
// Scopes: valid in the subtree of the node that found the cut, or everywhere.
enum : int32_t { ULM_CUT_LOCAL = 1, ULM_CUT_GLOBAL = 2 };
// Pool kinds: a node's load pool and its generated pool.
enum : int32_t { ULM_POOL_LOAD = 1, ULM_POOL_GENERATED = 2 };

// One bucket of the hash table; the first member lives in the table.
struct MinlpCutBucket {
  int32_t cut;           // cut index, -1 when the bucket is empty
  MinlpCutBucket* next;  // next member in insertion order, or null; chained entries owned by the pool
};

struct MinlpCutPoolType {
  UM_context* context;    // owner context: allocations and thread count; not owned
  void* node;             // owner node, or null; not owned
  int32_t kind;           // ULM_POOL_LOAD or ULM_POOL_GENERATED
  int32_t numCuts;        // cuts stored, indices 0 .. numCuts-1
  int32_t numGlobalCuts;  // cuts given scope 2
  int32_t numLocalCuts;   // cuts given scope 1
  int64_t numCoefs;       // entries stored; next free position of vars and coefs
  int64_t coefCapacity;   // entries vars and coefs can hold
  int32_t capacity;       // cuts the per-cut arrays can hold
  int32_t n;              // number of variables (n of the owner context at creation)
  int32_t* positions;     // capacity: position -> cut index; owned
  int32_t* order;         // capacity: cut index -> position; owned
  int32_t* vars;          // coefCapacity: variable of each stored entry; owned
  int64_t* starts;        // capacity+1: cut i owns entries starts[i] .. starts[i+1]-1, -1 until stored; owned
  int32_t* feasibility;   // capacity, by position: 1 satisfied, -1 violated, 0 not evaluated; owned
  uint64_t* hashKeys;     // capacity: key of each cut's row, all ones until stored; owned
  int32_t* family;        // capacity: family code, 0 until set; owned
  int32_t* scope;         // capacity: 1 local, 2 global, 0 until set; owned
  double* coefs;          // coefCapacity: coefficient of each stored entry; owned
  double* lbs;            // capacity: lower bounds, -DBL_MAX in a new slot; owned
  double* ubs;            // capacity: upper bounds, +DBL_MAX in a new slot; owned
  double* activity;       // capacity, by position: normalised distance at the last point; owned
  int32_t numBuckets;     // size of the hash table
  MinlpCutBucket* buckets;  // numBuckets entries; owned with their chains
  double* work;           // n: scratch of the duplicate test; owned
};

// Default number of buckets.
int poolGetDefaultHashTabSize();

// New pool on ctx with min(sizeHint, 100) buckets and ten times as many cut
// slots. Freed by poolFree and then ulm_free_any on the record.
MinlpCutPoolType* poolInit(UM_context* ctx, void* node, int kind, int sizeHint);
void poolInitImpl(UM_context* ctx, MinlpCutPoolType* pool, void* node, int kind, int sizeHint);
// Frees every array, chain and the table; not the record. Null: nothing.
void poolFree(MinlpCutPoolType* pool);

// Empty slots. 0, or -1 and nothing done for no pool.
int poolAddCutOne(MinlpCutPoolType* pool, int* index);
int poolAddCuts(MinlpCutPoolType* pool, int k, int* indices);
int poolAddCutOneHash(MinlpCutPoolType* pool, uint64_t key, int* index);
// Stores the row of cut i (length L) and its bounds; the key becomes the
// row's constraint hash key (all ones when the row has none).
int poolAddCutLinStructOne(MinlpCutPoolType* pool, int L, int i, const int* idx, const double* coef, double lb,
                           double ub);
void poolAddCutHashKeyValOne(MinlpCutPoolType* pool, int i, uint64_t key);
void poolDecrNumCuts(MinlpCutPoolType* pool);

void poolSetCutScope(MinlpCutPoolType* pool, int i, int scope);
int poolGetCutScope(const MinlpCutPoolType* pool, int i);
void poolSetCutFamily(MinlpCutPoolType* pool, int i, int family);
int poolGetCutFamily(const MinlpCutPoolType* pool, int i);
int32_t* poolGetCutFamilies(MinlpCutPoolType* pool);

int poolGetNumCuts(const MinlpCutPoolType* pool);
int poolGetNumLocalCuts(const MinlpCutPoolType* pool);
int poolGetNumGlobalCuts(const MinlpCutPoolType* pool);
int64_t poolGetNnz(const MinlpCutPoolType* pool);
int poolGetSizeCuts(const MinlpCutPoolType* pool);
int poolGetNumBuckets(const MinlpCutPoolType* pool);
// Entries the coefficient arrays can hold now.
int64_t poolGetCoefCapacity(const MinlpCutPoolType* pool);

int32_t* poolGetCutVars(MinlpCutPoolType* pool);
int64_t* poolGetCutPtrs(MinlpCutPoolType* pool);
double* poolGetCutValues(MinlpCutPoolType* pool);
double* poolGetCutLbs(MinlpCutPoolType* pool);
double* poolGetCutUbs(MinlpCutPoolType* pool);
int32_t* poolGetCutIds(MinlpCutPoolType* pool);
int32_t* poolGetCutScopes(MinlpCutPoolType* pool);
uint64_t* poolGetCutHashKVArray(MinlpCutPoolType* pool);
double poolGetCutLb(const MinlpCutPoolType* pool, int i);
double poolGetCutUb(const MinlpCutPoolType* pool, int i);
void poolSetCutUb(MinlpCutPoolType* pool, int i, double ub);
uint64_t poolGetCutHashKV(const MinlpCutPoolType* pool, int i);
// By cut index, also after a sort.
double poolGetCutActiv(const MinlpCutPoolType* pool, int i);
int poolGetCutFeasi(const MinlpCutPoolType* pool, int i);
UM_context* poolGetUc(const MinlpCutPoolType* pool);
UM_context* poolGetContext(const MinlpCutPoolType* pool);

// True when the key's bucket holds a cut.
bool poolTestHash(const MinlpCutPoolType* pool, uint64_t key);
// The members of the key's bucket in chain order in a new array (null and 0
// for an empty bucket); the caller frees it with ulm_free_int.
void poolGetBucketFromHash(const MinlpCutPoolType* pool, uint64_t key, int32_t** members, int* count);
// Duplicate test of rows A and B: equal bounds, equal lengths and equal
// coefficients variable by variable (raw values, tolerance 1e-16).
bool poolCheckCutCollision(MinlpCutPoolType* pool, UM_context* ctx, int n, int lenA, int lenB, const int* idxA,
                           double lbA, double lbB, double ubA, double ubB, double infBound, const int* idxB,
                           const double* coefA, const double* coefB);
bool poolCutBndEqual(double a, double b, double infBound);

// Writes cut i into a node problem's arrays: row type 1 and the bounds at
// row position q, row number r and the variables at entries e, e+1, ...
void poolAppendOneCut(const MinlpCutPoolType* pool, int i, int r, int q, int64_t e, int32_t* rowTypes, double* lbs,
                      double* ubs, int32_t* jacRows, int32_t* jacVars);
void poolAppendJacValues(const MinlpCutPoolType* pool, int i, int64_t offset, double* values);

double poolEvalCut2Norm(UM_context* ctx, int64_t start, int64_t end, const double* values);
// Evaluates one cut at x: writes its feasibility mark (1 or -1) and
// normalised distance.
void poolEvalCutFeasibility(const double* x, const int32_t* vars, const double* coefs, int64_t start, int64_t end,
                            double lb, double ub, double infBound, int32_t* feasible, double* activity);
// Evaluates every cut at x (in parallel) and orders them: violated cuts
// first in their order, then the others by ascending activity.
void poolSortCutsByActivity(MinlpCutPoolType* pool, int n, const double* x, double infBound);

void poolResizeHashTable(MinlpCutPoolType* pool, int numBuckets);
void poolFreeHashTable(MinlpCutPoolType* pool);
// Appends a cut index to a bucket.
void Push(UM_context* ctx, MinlpCutBucket* bucket, int cut);

void poolDisplay(const MinlpCutPoolType* pool);
void poolDisplayHash(const MinlpCutPoolType* pool);
