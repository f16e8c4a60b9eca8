/*
 * Keeps linear cuts lb <= a.x <= ub in parallel arrays indexed by slot, with the entries of all
 * rows packed one after another in vars and coefs. A slot is reserved first, then its row, scope
 * and family are filled in, and later the cuts are ranked at a point or copied out as Jacobian
 * rows. A hash table of chained slot numbers narrows the search for duplicates, which a full
 * comparison then settles. Slot arrays and table grow together, and the table is rebuilt from the
 * stored keys, so a hashed slot needs its key in place before the next growth.
 */
#include "cuts/cut_pool.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <exception>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/fatal.h"
#include "core/owner.h"
#include "core/print.h"
#include "core/sorting.h"

namespace {

constexpr int kHashTabSize = 100;
// One growth step adds 1000 cuts and 100 buckets, which keeps the ten slots per bucket that
// poolInitImpl starts with.
constexpr int kCutGrowth = 1000;
constexpr int kBucketGrowth = 100;
// Marks a slot that has no computed key.
constexpr uint64_t kNoKey = ~uint64_t{0};

template <class T>
void allocArray(UM_context* ctx, T** p, uint64_t count) {
  ulm_malloc_typed(ctx, p, count);
}

// Growth calls this on a filled pool and copies nothing itself, so it relies on the allocator
// keeping the old entries. starts gets one element more than the others because row i ends at
// starts[i + 1], also for the last slot.
void resizeCutArrays(MinlpCutPoolType* pool, int capacity) {
  UM_context* ctx = pool->context;
  const auto c = static_cast<uint64_t>(capacity);
  allocArray(ctx, &pool->positions, c);
  allocArray(ctx, &pool->order, c);
  allocArray(ctx, &pool->starts, c + 1);
  allocArray(ctx, &pool->feasibility, c);
  allocArray(ctx, &pool->hashKeys, c);
  allocArray(ctx, &pool->family, c);
  allocArray(ctx, &pool->scope, c);
  allocArray(ctx, &pool->lbs, c);
  allocArray(ctx, &pool->ubs, c);
  allocArray(ctx, &pool->activity, c);
  pool->capacity = capacity;
}

// A cut of -1 marks an empty bucket, since 0 is a valid slot number.
void clearBuckets(MinlpCutBucket* table, int count) {
  for (int b = 0; b < count; ++b) table[b] = MinlpCutBucket{-1, nullptr};
}

// Frees only the linked entries. The first entry of each bucket lies in the table array itself and
// goes with it.
void freeChains(MinlpCutBucket* table, int count) {
  for (int b = 0; b < count; ++b) {
    MinlpCutBucket* e = table[b].next;
    while (e != nullptr) {
      MinlpCutBucket* next = e->next;
      ulm_free_any(&e);
      e = next;
    }
    table[b].next = nullptr;
  }
}

// Needs numBuckets > 0 for the modulo. A pool set up with no buckets also has no slots, so the
// first poolAddCutOne grows both before a key is pushed.
MinlpCutBucket& bucketOf(const MinlpCutPoolType* pool, uint64_t key) {
  return pool->buckets[key % static_cast<uint64_t>(pool->numBuckets)];
}

// Grows the per-cut arrays and the table by q steps.
void growPool(MinlpCutPoolType* pool, int64_t q) {
  const int64_t capacity = pool->capacity + kCutGrowth * q;
  const int64_t buckets = pool->numBuckets + kBucketGrowth * q;
  // The sums are made in 64 bits so that they cannot wrap before this test. The cut limit is one
  // lower so that capacity + 1, the length of starts, still fits an int.
  if (capacity > INT32_MAX - 1 || buckets > INT32_MAX) throwAllocError(pool->context);
  resizeCutArrays(pool, static_cast<int>(capacity));
  poolResizeHashTable(pool, static_cast<int>(buckets));
}

// Makes room for `needed` entries, growing geometrically.
void reserveCoefs(MinlpCutPoolType* pool, int64_t needed) {
  if (needed <= pool->coefCapacity) return;
  // Doubling keeps the number of reallocations low when rows arrive one by one: from an empty
  // pool, 100 entries lead to 16, 32, 64, 128.
  int64_t cap = pool->coefCapacity > 0 ? pool->coefCapacity : 16;
  while (cap < needed) cap = cap > INT64_MAX / 2 ? needed : 2 * cap;
  allocArray(pool->context, &pool->vars, static_cast<uint64_t>(cap));
  allocArray(pool->context, &pool->coefs, static_cast<uint64_t>(cap));
  pool->coefCapacity = cap;
}

// Resets everything a slot may still hold from an earlier use. Ranking permutes only the slots in
// use, so giving a new slot its own number in positions and order keeps both of them permutations.
void initSlot(MinlpCutPoolType* pool, int i) {
  pool->hashKeys[i] = kNoKey;
  pool->lbs[i] = -DBL_MAX;
  pool->ubs[i] = DBL_MAX;
  pool->activity[i] = DBL_MAX;
  pool->positions[i] = i;
  pool->order[i] = i;
  // -1 says that no row is stored yet. The same element is the end of row i - 1, so row i has to
  // be stored before row i - 1 is read again.
  pool->starts[i] = -1;
  pool->family[i] = 0;
  pool->scope[i] = 0;
  pool->feasibility[i] = 0;
}

}  // namespace

int poolGetDefaultHashTabSize() { return kHashTabSize; }

// Overwrites the struct without freeing, so a pool that still owns arrays must go through poolFree
// first.
void poolInitImpl(UM_context* ctx, MinlpCutPoolType* pool, void* node, int kind, int sizeHint) {
  *pool = MinlpCutPoolType{};
  pool->context = ctx;
  pool->node = node;
  pool->kind = kind;
  pool->n = ctx->n;
  // The hint is clamped to 0..100 buckets with ten cut slots each: 30 gives 30 buckets and 300
  // slots, 500 gives 100 and 1000.
  const int b = sizeHint < kHashTabSize ? (sizeHint > 0 ? sizeHint : 0) : kHashTabSize;
  resizeCutArrays(pool, 10 * b);
  allocArray(ctx, &pool->buckets, static_cast<uint64_t>(b));
  pool->numBuckets = b;
  clearBuckets(pool->buckets, b);
  // Dense scratch row, one element per variable, used by poolCheckCutCollision.
  allocArray(ctx, &pool->work, static_cast<uint64_t>(pool->n));
}

MinlpCutPoolType* poolInit(UM_context* ctx, void* node, int kind, int sizeHint) {
  // Until release the owner holds the pool, so an exception during the set-up frees the arrays
  // made so far and the struct.
  UmOwner pool(static_cast<MinlpCutPoolType*>(nullptr), [](MinlpCutPoolType** p) {
    poolFree(*p);
    ulm_free_any(p);
  });
  allocArray(ctx, pool.slot(), 1);
  poolInitImpl(ctx, pool.get(), node, kind, sizeHint);
  return pool.release();
}

// Frees what the pool owns but not the struct, which poolInit's owner frees separately. A null
// pool is accepted.
void poolFree(MinlpCutPoolType* pool) {
  if (pool == nullptr) return;
  poolFreeHashTable(pool);
  ulm_free_any(&pool->work);
  ulm_free_any(&pool->activity);
  ulm_free_any(&pool->ubs);
  ulm_free_any(&pool->lbs);
  ulm_free_any(&pool->coefs);
  ulm_free_any(&pool->scope);
  ulm_free_any(&pool->family);
  ulm_free_any(&pool->hashKeys);
  ulm_free_any(&pool->feasibility);
  ulm_free_any(&pool->starts);
  ulm_free_any(&pool->vars);
  ulm_free_any(&pool->order);
  ulm_free_any(&pool->positions);
  pool->numCuts = pool->capacity = pool->numBuckets = 0;
  pool->numCoefs = pool->coefCapacity = 0;
}

// Reserves the next slot and returns its number in index; the row is stored separately. Returns -1
// for a null pool.
int poolAddCutOne(MinlpCutPoolType* pool, int* index) {
  if (pool == nullptr) return -1;
  if (pool->numCuts >= pool->capacity) {
    // A full pool of 1000 slots gives q = (1000 - 1000 + 1000) / 1000 = 1, hence 2000 slots.
    int64_t q = (static_cast<int64_t>(pool->numCuts) - pool->capacity + kCutGrowth) / kCutGrowth;
    growPool(pool, q < 1 ? 1 : q);
  }
  const int i = pool->numCuts;
  initSlot(pool, i);
  pool->numCuts = i + 1;
  *index = i;
  return 0;
}

int poolAddCuts(MinlpCutPoolType* pool, int k, int* indices) {
  if (pool == nullptr) return -1;
  const int64_t need = static_cast<int64_t>(pool->numCuts) + k - pool->capacity;
  // Rounds the shortfall up to whole steps: 900 cuts in 1000 slots plus 1200 new ones lack 1100,
  // which takes 2 steps.
  if (need > 0) growPool(pool, (need + kCutGrowth - 1) / kCutGrowth);
  for (int j = 0; j < k; ++j) {
    const int i = pool->numCuts + j;
    initSlot(pool, i);
    indices[j] = i;
  }
  // A k of zero or less adds nothing and must not lower the count.
  pool->numCuts += k > 0 ? k : 0;
  return 0;
}

// Enters the slot in the table under key but does not store the key. hashKeys[i] has to receive
// the same key, through poolAddCutHashKeyValOne or the row's own computed key, or a later rebuild
// files the cut elsewhere.
int poolAddCutOneHash(MinlpCutPoolType* pool, uint64_t key, int* index) {
  const int rc = poolAddCutOne(pool, index);
  if (rc != 0) return rc;
  // The bucket is looked up after the slot is added, because adding may have replaced the table.
  Push(pool->context, &bucketOf(pool, key), *index);
  return 0;
}

// Appends the row at the end of the packed entries and points slot i at it. Rows must be stored in
// slot order, since starts[i + 1] is both the end of this row and the start of the next. The key
// is only recorded here, not entered in the table.
int poolAddCutLinStructOne(MinlpCutPoolType* pool, int L, int i, const int* idx, const double* coef, double lb,
                           double ub) {
  const int64_t s = pool->numCoefs;
  const int64_t len = L > 0 ? L : 0;
  reserveCoefs(pool, s + len);
  pool->starts[i] = s;
  pool->starts[i + 1] = s + len;
  pool->lbs[i] = lb;
  pool->ubs[i] = ub;
  if (len > 0) {
    std::memcpy(pool->vars + s, idx, static_cast<size_t>(len) * sizeof(int32_t));
    std::memcpy(pool->coefs + s, coef, static_cast<size_t>(len) * sizeof(double));
  }
  uint64_t key = kNoKey;
  if (!computeConstrHashKeyVal(pool->context, L, idx, coef, &key)) key = kNoKey;
  pool->hashKeys[i] = key;
  pool->numCoefs = s + len;
  return 0;
}

void poolAddCutHashKeyValOne(MinlpCutPoolType* pool, int i, uint64_t key) { pool->hashKeys[i] = key; }

// Takes back the newest slot by lowering the count alone; the next add hands out the same number
// and resets it.
void poolDecrNumCuts(MinlpCutPoolType* pool) {
  if (pool != nullptr && pool->numCuts > 0) --pool->numCuts;
}

// Each call raises a counter without taking off an earlier scope, so the totals hold only if it is
// called once per cut. An unknown scope is stored and reported but counted in neither total.
void poolSetCutScope(MinlpCutPoolType* pool, int i, int scope) {
  pool->scope[i] = scope;
  if (scope == ULM_CUT_LOCAL)
    ++pool->numLocalCuts;
  else if (scope == ULM_CUT_GLOBAL)
    ++pool->numGlobalCuts;
  else
    ulm_printf(pool->context, "ERROR: scope %d of cut %d is unknown.\n", scope, i);
}

int poolGetCutScope(const MinlpCutPoolType* pool, int i) { return pool->scope[i]; }
void poolSetCutFamily(MinlpCutPoolType* pool, int i, int family) { pool->family[i] = family; }
int poolGetCutFamily(const MinlpCutPoolType* pool, int i) { return pool->family[i]; }
int32_t* poolGetCutFamilies(MinlpCutPoolType* pool) { return pool != nullptr ? pool->family : nullptr; }

int poolGetNumCuts(const MinlpCutPoolType* pool) { return pool != nullptr ? pool->numCuts : 0; }
int poolGetNumLocalCuts(const MinlpCutPoolType* pool) { return pool != nullptr ? pool->numLocalCuts : 0; }
int poolGetNumGlobalCuts(const MinlpCutPoolType* pool) { return pool != nullptr ? pool->numGlobalCuts : 0; }
int64_t poolGetNnz(const MinlpCutPoolType* pool) { return pool != nullptr ? pool->numCoefs : 0; }
int poolGetSizeCuts(const MinlpCutPoolType* pool) { return pool != nullptr ? pool->capacity : 0; }
int poolGetNumBuckets(const MinlpCutPoolType* pool) { return pool != nullptr ? pool->numBuckets : 0; }
int64_t poolGetCoefCapacity(const MinlpCutPoolType* pool) { return pool != nullptr ? pool->coefCapacity : 0; }

// These pointers lead into the pool's own storage; adding cuts may reallocate it, so fetch them
// again afterwards.
int32_t* poolGetCutVars(MinlpCutPoolType* pool) { return pool != nullptr ? pool->vars : nullptr; }
int64_t* poolGetCutPtrs(MinlpCutPoolType* pool) { return pool != nullptr ? pool->starts : nullptr; }
double* poolGetCutValues(MinlpCutPoolType* pool) { return pool != nullptr ? pool->coefs : nullptr; }
double* poolGetCutLbs(MinlpCutPoolType* pool) { return pool != nullptr ? pool->lbs : nullptr; }
double* poolGetCutUbs(MinlpCutPoolType* pool) { return pool != nullptr ? pool->ubs : nullptr; }
int32_t* poolGetCutIds(MinlpCutPoolType* pool) { return pool != nullptr ? pool->positions : nullptr; }
int32_t* poolGetCutScopes(MinlpCutPoolType* pool) { return pool != nullptr ? pool->scope : nullptr; }
uint64_t* poolGetCutHashKVArray(MinlpCutPoolType* pool) { return pool != nullptr ? pool->hashKeys : nullptr; }
// The accessors by slot number check nothing: the pool must exist and i must be a slot in use.
double poolGetCutLb(const MinlpCutPoolType* pool, int i) { return pool->lbs[i]; }
double poolGetCutUb(const MinlpCutPoolType* pool, int i) { return pool->ubs[i]; }
void poolSetCutUb(MinlpCutPoolType* pool, int i, double ub) { pool->ubs[i] = ub; }
uint64_t poolGetCutHashKV(const MinlpCutPoolType* pool, int i) { return pool->hashKeys[i]; }
// order turns the slot number into its rank. A slot added since the last ranking has order[i] == i
// and reads DBL_MAX.
double poolGetCutActiv(const MinlpCutPoolType* pool, int i) { return pool->activity[pool->order[i]]; }
int poolGetCutFeasi(const MinlpCutPoolType* pool, int i) { return pool->feasibility[pool->order[i]]; }
UM_context* poolGetUc(const MinlpCutPoolType* pool) { return pool != nullptr ? pool->context : nullptr; }
UM_context* poolGetContext(const MinlpCutPoolType* pool) { return poolGetUc(pool); }

// Tells only that the bucket is occupied, not that the key is present: with 100 buckets, keys 5
// and 105 look alike. Checking the first entry is enough because Push fills it before it chains
// any other.
bool poolTestHash(const MinlpCutPoolType* pool, uint64_t key) {
  if (pool == nullptr || pool->numBuckets <= 0) return false;
  return bucketOf(pool, key).cut != -1;
}

// Counts the chain, allocates that many and fills them in a second walk. The array belongs to the
// caller, and its members may have other keys. An empty bucket gives a null array and count 0.
void poolGetBucketFromHash(const MinlpCutPoolType* pool, uint64_t key, int32_t** members, int* count) {
  *members = nullptr;
  *count = 0;
  if (!poolTestHash(pool, key)) return;
  const MinlpCutBucket* first = &bucketOf(pool, key);
  int k = 0;
  for (const MinlpCutBucket* e = first; e != nullptr; e = e->next) ++k;
  allocArray(pool->context, members, static_cast<uint64_t>(k));
  k = 0;
  for (const MinlpCutBucket* e = first; e != nullptr; e = e->next) (*members)[k++] = e->cut;
  *count = k;
}

// Two infinite bounds are equal whatever their sign, so compare lower with lower and upper with
// upper. The tolerance is absolute: from size 1 upwards it accepts only identical doubles.
bool poolCutBndEqual(double a, double b, double infBound) {
  const bool aInf = std::fabs(a) >= infBound, bInf = std::fabs(b) >= infBound;
  if (aInf || bInf) return aInf && bInf;
  return std::fabs(a - b) < 1e-16;
}

// Spreads row A over the dense scratch row and looks up each entry of B there, so the order of the
// entries does not matter. With equal lengths, distinct indices and nonzero coefficients, a match
// of all of B leaves no room for an extra entry in A. The scratch row belongs to the pool, so two
// threads must not compare in one pool at once, and n must not exceed the pool's n.
bool poolCheckCutCollision(MinlpCutPoolType* pool, UM_context*, int n, int lenA, int lenB, const int* idxA,
                           double lbA, double lbB, double ubA, double ubB, double infBound, const int* idxB,
                           const double* coefA, const double* coefB) {
  if (!poolCutBndEqual(lbA, lbB, infBound) || !poolCutBndEqual(ubA, ubB, infBound)) return false;
  if (lenA != lenB) return false;
  double* work = pool->work;
  for (int j = 0; j < n; ++j) work[j] = 0.0;
  for (int k = 0; k < lenA; ++k) work[idxA[k]] = coefA[k];
  for (int k = 0; k < lenB; ++k)
    if (std::fabs(coefB[k] - work[idxB[k]]) > 1e-16) return false;
  return true;
}

// Writes bounds and type at position q, and the entries from e on with row number r. The
// coefficients go separately through poolAppendJacValues, which needs the same offset for values
// and indices to line up. The caller moves e on by the row's length.
void poolAppendOneCut(const MinlpCutPoolType* pool, int i, int r, int q, int64_t e, int32_t* rowTypes, double* lbs,
                      double* ubs, int32_t* jacRows, int32_t* jacVars) {
  rowTypes[q] = 1;
  lbs[q] = pool->lbs[i];
  ubs[q] = pool->ubs[i];
  const int64_t s = pool->starts[i], t = pool->starts[i + 1];
  for (int64_t k = s; k < t; ++k) {
    jacRows[e + (k - s)] = r;
    jacVars[e + (k - s)] = pool->vars[k];
  }
}

void poolAppendJacValues(const MinlpCutPoolType* pool, int i, int64_t offset, double* values) {
  const int64_t s = pool->starts[i], t = pool->starts[i + 1];
  if (t > s) std::memcpy(values + offset, pool->coefs + s, static_cast<size_t>(t - s) * sizeof(double));
}

double poolEvalCut2Norm(UM_context*, int64_t start, int64_t end, const double* values) {
  double sum = 0.0;
  for (int64_t k = start; k < end; ++k) sum += values[k] * values[k];
  return std::sqrt(sum);
}

// Sets feasible to -1 for a violated cut, else 1, and activity to the distance from the bound
// divided by the norm of the row. For 3x + 4y <= 2 at (1, 1) the value is 7, so the distance is 5,
// the norm 5 and the activity 1. An empty row has norm 0, which the floor of 1e-6 keeps out of the
// division.
void poolEvalCutFeasibility(const double* x, const int32_t* vars, const double* coefs, int64_t start, int64_t end,
                            double lb, double ub, double infBound, int32_t* feasible, double* activity) {
  double v = 0.0;
  for (int64_t k = start; k < end; ++k) v += coefs[k] * x[vars[k]];
  const bool lbFinite = lb > -infBound, ubFinite = ub < infBound;
  bool violated = false;
  double dist = 0.0;
  if (lbFinite && !ubFinite) {
    violated = v < lb;
    dist = std::fabs(v - lb);
  } else if (!lbFinite && ubFinite) {
    violated = v > ub;
    dist = std::fabs(v - ub);
  } else {
    // With two finite bounds the nearer one gives the distance, on either side of it.
    violated = v > ub || v < lb;
    dist = std::min(std::fabs(v - lb), std::fabs(v - ub));
  }
  *feasible = violated ? -1 : 1;
  *activity = dist / std::max(poolEvalCut2Norm(nullptr, start, end, coefs), 1e-6);
}

void poolSortCutsByActivity(MinlpCutPoolType* pool, int, const double* x, double infBound) {
  const int N = pool->numCuts;
  if (N <= 0) return;
  const int team = pool->context->threadCount > 1 ? pool->context->threadCount : 1;
  // An exception must not leave an OpenMP region, so the first one is kept and rethrown after the
  // loop.
  std::exception_ptr failure;
#pragma omp parallel for schedule(static) num_threads(team)
  for (int p = 0; p < N; ++p) {
    try {
      // positions is a permutation, so each iteration writes a different slot and the threads need
      // no lock.
      const int i = pool->positions[p];
      if (pool->starts[i] < 0) {
        // A slot whose row was never stored evaluates as an empty row.
        poolEvalCutFeasibility(x, pool->vars, pool->coefs, 0, 0, pool->lbs[i], pool->ubs[i], infBound,
                               &pool->feasibility[i], &pool->activity[i]);
      } else {
        poolEvalCutFeasibility(x, pool->vars, pool->coefs, pool->starts[i], pool->starts[i + 1], pool->lbs[i],
                               pool->ubs[i], infBound, &pool->feasibility[i], &pool->activity[i]);
      }
    } catch (...) {
#pragma omp critical(ulm_cut_pool_failure)
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  // Violated cuts are moved to the front, in positions 0 to front - 1, and are not sorted among
  // themselves.
  int front = 0;
  for (int j = 0; j < N; ++j) {
    if (pool->feasibility[j] != -1) continue;
    if (j != front) {
      std::swap(pool->positions[j], pool->positions[front]);
      std::swap(pool->activity[j], pool->activity[front]);
      std::swap(pool->feasibility[j], pool->feasibility[front]);
    }
    ++front;
  }
  // Only the satisfied cuts are sorted. feasibility need not be moved along, because from front on
  // every entry is 1.
  quicksort(pool->activity, pool->positions, front, N - 1);
  // order becomes the inverse of positions, from slot number to rank.
  for (int p = 0; p < N; ++p) pool->order[pool->positions[p]] = p;
}

// The first cut goes into the bucket itself and later ones to the end of the chain, so a bucket
// lists its cuts in the order they were pushed.
void Push(UM_context* ctx, MinlpCutBucket* bucket, int cut) {
  if (bucket->cut == -1 && bucket->next == nullptr) {
    bucket->cut = cut;
    return;
  }
  MinlpCutBucket* entry = nullptr;
  // Allocated before the chain is touched, so a failure leaves the chain as it was.
  allocArray(ctx, &entry, 1);
  *entry = MinlpCutBucket{cut, nullptr};
  MinlpCutBucket* last = bucket;
  while (last->next != nullptr) last = last->next;
  last->next = entry;
}

// Builds the new table completely before the old one is freed, so a failed allocation leaves the
// pool with its old table. Each cut is filed again by its stored key: 105 moves from bucket 5 of
// 100 to bucket 105 of 200.
void poolResizeHashTable(MinlpCutPoolType* pool, int numBuckets) {
  UmOwner owner(static_cast<MinlpCutBucket*>(nullptr), [numBuckets](MinlpCutBucket** t) {
    freeChains(*t, numBuckets);
    ulm_free_any(t);
  });
  allocArray(pool->context, owner.slot(), static_cast<uint64_t>(numBuckets));
  MinlpCutBucket* table = owner.get();
  // Has to come before the first Push, which can throw: the owner would then follow these links to
  // free the chains.
  clearBuckets(table, numBuckets);
  for (int b = 0; b < pool->numBuckets; ++b) {
    for (const MinlpCutBucket* e = &pool->buckets[b]; e != nullptr; e = e->next) {
      if (e->cut == -1) continue;
      const uint64_t key = pool->hashKeys[e->cut];
      Push(pool->context, &table[key % static_cast<uint64_t>(numBuckets)], e->cut);
    }
  }
  poolFreeHashTable(pool);
  pool->buckets = owner.release();
  // Set last, since poolFreeHashTable has just put it to 0.
  pool->numBuckets = numBuckets;
}

void poolFreeHashTable(MinlpCutPoolType* pool) {
  if (pool->buckets != nullptr) freeChains(pool->buckets, pool->numBuckets);
  ulm_free_any(&pool->buckets);
  // With 0 buckets poolTestHash answers false instead of dividing by zero.
  pool->numBuckets = 0;
}

void poolDisplay(const MinlpCutPoolType* pool) {
  UM_context* ctx = pool->context;
  ulm_printf(ctx, "Cut pool: %d cuts (%d global, %d local), %lld entries\n", pool->numCuts, pool->numGlobalCuts,
             pool->numLocalCuts, static_cast<long long>(pool->numCoefs));
  for (int i = 0; i < pool->numCuts; ++i) {
    const uint64_t key = pool->hashKeys[i];
    const long long bucket = pool->numBuckets > 0 ? static_cast<long long>(key % pool->numBuckets) : -1;
    ulm_printf(ctx, "cut %d: scope %d, key %llu, bucket %lld, %g <= a.x <= %g\n", i, pool->scope[i],
               static_cast<unsigned long long>(key), bucket, pool->lbs[i], pool->ubs[i]);
    // A slot without a stored row shows only its header line.
    if (pool->starts[i] < 0) continue;
    for (int64_t k = pool->starts[i]; k < pool->starts[i + 1]; ++k)
      ulm_printf(ctx, "  x[%d] * %g\n", pool->vars[k], pool->coefs[k]);
  }
}

void poolDisplayHash(const MinlpCutPoolType* pool) {
  UM_context* ctx = pool->context;
  for (int b = 0; b < pool->numBuckets; ++b) {
    // An empty first entry means an empty bucket, so the chain need not be looked at.
    if (pool->buckets[b].cut == -1) continue;
    ulm_printf(ctx, "bucket %d:", b);
    for (const MinlpCutBucket* e = &pool->buckets[b]; e != nullptr; e = e->next) ulm_printf(ctx, " %d", e->cut);
    ulm_printf(ctx, "\n");
  }
}
