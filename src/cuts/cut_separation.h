// Separation manager: which separators run at a node and in which order,
// the rows they work on (in "<=" form), the admission of their cuts into
// the node's pool, and the separation records of the main context. The
// tree search calls it from several workers at once on one main context:
// every update of the records is made under the context's separation mutex.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/context.h"
#include "core/owner.h"
#include "cuts/cut_pool.h"
#include "cuts/lincons_list.h"

// Separation records (index into UM_context::cutSeparationData).
enum : int {
  ULM_SEP_KNAPSACK = 0,
  ULM_SEP_ZEROHALF = 1,
  ULM_SEP_CLIQUE = 2,
  ULM_SEP_MIR = 3,
  ULM_SEP_LIFTPROJECT = 4,
  ULM_SEP_GOMORY = 5,
};

// Rows handed to the separators.
struct MinlpConstraintsMatrixType {
  int32_t rows;        // number of rows
  int32_t* lengths;    // rows: entries of each row; owned
  int32_t** indices;   // rows arrays: variable of each entry; owned
  double** coefs;      // rows arrays: coefficient of each entry; owned
  double* lbs;         // rows: lower bounds; owned
  double* ubs;         // rows: upper bounds; owned
};

// A separator's cuts a.x <= rhs in flat compressed rows.
struct MinlpConstraintsArrayType {
  int32_t rows;        // number of cuts
  int32_t numCoefs;    // number of entries
  int32_t* lengths;    // rows: entries of each cut; owned
  int32_t* indices;    // numCoefs: variable of each entry; owned
  int32_t* starts;     // rows: first entry of each cut; owned
  double* coefs;       // numCoefs: coefficient of each entry; owned
  double* rowValues;   // rows, optional: attached by a separator; owned
  double* rhs;         // rows: right-hand side of each cut; owned
  char* rowFlags;      // rows: separator's mark per cut; owned
  double* work1;       // n: separator's work per variable; owned
  double* work2;       // n: separator's work per variable; owned
};

// The same with integer coefficients and right-hand sides.
struct MinlpConstraintsIntArrayType {
  int32_t rows;        // number of cuts
  int32_t numCoefs;    // number of entries
  int32_t* lengths;    // rows; owned
  int32_t* indices;    // numCoefs; owned
  int32_t* starts;     // rows; owned
  int32_t* coefs;      // numCoefs; owned
  double* rowValues;   // rows, optional; owned
  int32_t* rhs;        // rows; owned
  char* rowFlags;      // rows; owned
  int32_t* work1;      // n; owned
  int32_t* work2;      // n; owned
};

void initConstraintsMatrixPointers(MinlpConstraintsMatrixType* rows);
void initConstraintsArrayPointers(MinlpConstraintsArrayType* set);
void initConstraintsIntArrayPointers(MinlpConstraintsIntArrayType* set);
void allocConstraintsArrayPointers(UM_context* ctx, MinlpConstraintsArrayType* set, int rows, int entries, int n);
void allocConstraintsIntArrayPointers(UM_context* ctx, MinlpConstraintsIntArrayType* set, int rows, int entries,
                                      int n);
void freeConstraintsMatrixPointers(MinlpConstraintsMatrixType* rows);
void freeConstraintsArrayPointers(MinlpConstraintsArrayType* set);
void freeConstraintsIntArrayPointers(MinlpConstraintsIntArrayType* set);

// Separation at a node: 0 when the separators ran, -1 when nothing ran.
int minlpCallCutSeparation(UM_context* ctx, UM_context* nodeCtx, int root, MinlpCutPoolType* pool, const double* x,
                           const double* lambda, FILE* debugFile, int force);
// Root separation into the root list; *flag tells whether separation at
// tree nodes is worth its calls. Returns 0.
int minlpCallRootCutSeparation(int n, int m, UM_context* ctx, const double* x, MinlpLinConsType* list, int print,
                               FILE* debugFile, int* flag);

// Rows: mode 1 model rows, 2 pool cuts, 3 both. -1 on a time limit.
int getConstraintsAndCuts(UM_context* ctx, UM_context* nodeCtx, MinlpConstraintsMatrixType* rows,
                          const MinlpCutPoolType* pool, const double* x, int mode);
int fixContinuousVariablesToBounds(UM_context* ctx, UM_context* nodeCtx, MinlpConstraintsMatrixType* rows,
                                   const double* x, int kind);
// 1 keeps row r of rows for separation, 0 drops it.
int filterConstraints(UM_context* ctx, const MinlpConstraintsMatrixType* rows, const double* x, int r);
// Adds the cuts violated at x by more than 1e-3 to the pool as local cuts.
void addCuts(UM_context* ctx, UM_context* nodeCtx, MinlpCutPoolType* pool, int family,
             const MinlpConstraintsArrayType* set, const double* x);
void addCutToRootNode(UM_context* ctx, MinlpLinConsType* list, int family, int L, int rowValue, const int* idx,
                      double rhs, const double* coefs);
void addCutsToRootNode(UM_context* ctx, MinlpLinConsType* list, int family, const MinlpConstraintsArrayType* set);
int computeSkipFactor(UM_context* ctx, const MinlpCutPoolType* pool, const double* x);
double averageEuclidianDistancePointFromCuts(const MinlpCutPoolType* pool, const double* x);
void initializeSeparationData(UM_context* ctx, MinlpSeparationDataType* record);
double gcdPair(double a, double b);
double findGCD(const double* values, int k);
// Entries and bounds of constraint j of ctx (bounds beyond infinity
// reported as they are stored).
void getConstraint(UM_context* ctx, int j, int* count, double* coefs, int* idx, double* lb, double infinity,
                   double* ub);

// Record of a cut family code (2..7), -1 for another code.
int separationRecordOfFamily(int family);
// Runs update on the main context's separation records under their mutex.
template <class Update>
void separationUpdate(UM_context* ctx, Update&& update) {
  pthread_mutex_lock(&ctx->cutSeparationMutex);
  const UmOwner unlock(&ctx->cutSeparationMutex, [](pthread_mutex_t* m) { pthread_mutex_unlock(m); });
  update(ctx->cutSeparationData);
}
// The same for a separation at node context nodeCtx: a node context that
// carries its own copy of the records (a task of the parallel search) is
// updated alone, so no call depends on what other workers did meanwhile.
template <class Update>
void separationUpdate(UM_context* ctx, UM_context* nodeCtx, Update&& update) {
  if (nodeCtx != nullptr && nodeCtx->ownSeparationData != 0) {
    update(nodeCtx->cutSeparationData);
    return;
  }
  separationUpdate(ctx, update);
}
// The context the manager allocates on: the main context on the caller's
// thread; none inside a worker of the parallel search, so that a failure
// there throws in that worker without touching the main context's state.
UM_context* separationAllocContext(UM_context* ctx);
