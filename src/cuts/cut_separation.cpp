/*
 * Gathers linear rows for the cut separators, runs the enabled ones at a search node or at the
 * root, and provides arithmetic and bookkeeping helpers for them. At a node,
 * minlpCallCutSeparation copies constraints and pool cuts into a temporary row set, gives it to
 * MIR as gathered, then eliminates continuous variables in place before zero-half and clique see
 * it, so the order of these calls matters. Derived rows held in a MinlpConstraintsArrayType go
 * through addCuts into a node's pool, or through addCutsToRootNode into the root's constraint
 * list. Row sets must be initialised before they are allocated or freed, since the init functions
 * reset their pointers.
 */
#include "cuts/cut_separation.h"

#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/numeric_constants.h"
#include "core/owner.h"
#include "core/print.h"
#include "core/sorting.h"
#include "core/timers.h"
#include "cuts/separators.h"

namespace {

constexpr double kEps = kMachineEpsilon;

template <class T>
void allocArray(UM_context* ctx, T** p, uint64_t count) {
  ulm_malloc_typed(ctx, p, count);
}

bool isGomoryOn(const UM_context* ctx) {
  return ctx->mip_gomory == opt::mip_gomory::Root || ctx->mip_gomory == opt::mip_gomory::Tree;
}

bool isIntegerType(int32_t t) { return t == 1 || t == 2; }

// Either limit, CPU or wall clock, is enough. Without timers no limit is ever reported.
bool timeLimitReached(const UM_context* ctx) {
  if (ctx->timers == nullptr) return false;
  return cpuTimeReached(ctx->timers, ULM_CT_MIP, ctx->mip_maxtimecpu) ||
         getElapsedTime(ctx->timers, ULM_WT_MIP) >= ctx->mip_maxtimereal;
}

// One gathered row (entries copied; negated when asked).
void fillRow(UM_context* actx, MinlpConstraintsMatrixType* rows, int r, int len, const int32_t* vars,
             const double* vals, double lb, double ub, bool negate) {
  // The copies belong to the row set and are freed row by row in freeConstraintsMatrixPointers.
  // Copying matters because fixContinuousVariablesToBounds later overwrites coefficients, which
  // must not reach the Jacobian or the pool. The bounds are stored as passed, so a caller that
  // asks for negation has to negate and swap them itself.
  rows->lengths[r] = len;
  allocArray(actx, &rows->indices[r], static_cast<uint64_t>(len));
  allocArray(actx, &rows->coefs[r], static_cast<uint64_t>(len));
  for (int k = 0; k < len; ++k) {
    rows->indices[r][k] = vars[k];
    rows->coefs[r][k] = negate ? -vals[k] : vals[k];
  }
  rows->lbs[r] = lb;
  rows->ubs[r] = ub;
}

// Integer and fractional counts of x (tolerance mip_integer_tol).
void countIntegers(const UM_context* ctx, const double* x, int* numInt, int* numFrac) {
  // Only variables of integer type count, so without a type array both results are 0. The integral
  // test is needed just for its return value; the rounded number is discarded.
  int N = 0, F = 0;
  for (int j = 0; j < ctx->n; ++j) {
    if (ctx->xTypes == nullptr || !isIntegerType(ctx->xTypes[j])) continue;
    ++N;
    int v = 0;
    if (isNumberIntegral(&v, ctx->mip_integer_tol, x[j]) == 0) ++F;
  }
  *numInt = N;
  *numFrac = F;
}

// The noun must be passed in the singular, since an s is appended unless derived is 1. With 2
// clique cuts from 1 row the two prints join into "derived 2 clique cuts after examining 1
// constraint".
void printRootLine(UM_context* ctx, const char* what, int derived, int examined) {
  ulm_printf(ctx, derived == 1 ? "Ulmora derived %d %s" : "Ulmora derived %d %ss", derived, what);
  ulm_printf(ctx, examined == 1 ? " after examining %d constraint\n" : " after examining %d constraints\n",
             examined);
}

}  // namespace

// Translates a pool family code into the index of that family's separation record. The two
// numberings are separate, so a family code must not be used as a record index directly.
int separationRecordOfFamily(int family) {
  switch (family) {
    case ULM_CUT_KNAPSACK:
      return ULM_SEP_KNAPSACK;
    case ULM_CUT_ZEROHALF:
      return ULM_SEP_ZEROHALF;
    case ULM_CUT_CLIQUE:
      return ULM_SEP_CLIQUE;
    case ULM_CUT_MIR:
      return ULM_SEP_MIR;
    case ULM_CUT_LIFTPROJECT:
      return ULM_SEP_LIFTPROJECT;
    case ULM_CUT_GOMORY:
      return ULM_SEP_GOMORY;
    default:
      // Callers have to test for -1 before indexing; addCuts then leaves the statistics alone.
      return -1;
  }
}

// omp_get_level counts enclosing parallel regions even when they run on one thread, so such a
// region also yields null. Callers pass the result to the allocator in place of ctx.
UM_context* separationAllocContext(UM_context* ctx) { return omp_get_level() > 0 ? nullptr : ctx; }

// ---- row-set records ---------------------------------------------------------

void initConstraintsMatrixPointers(MinlpConstraintsMatrixType* rows) { *rows = MinlpConstraintsMatrixType{}; }
void initConstraintsArrayPointers(MinlpConstraintsArrayType* set) { *set = MinlpConstraintsArrayType{}; }
void initConstraintsIntArrayPointers(MinlpConstraintsIntArrayType* set) { *set = MinlpConstraintsIntArrayType{}; }

// Expects a set that went through the init function. The entries of all rows share the indices and
// coefs arrays, with starts and lengths delimiting each row, while the two work arrays hold one
// value per variable. rowValues is not allocated here but is released with the rest.
void allocConstraintsArrayPointers(UM_context* ctx, MinlpConstraintsArrayType* set, int rows, int entries, int n) {
  set->rows = rows;
  set->numCoefs = entries;
  allocArray(ctx, &set->lengths, static_cast<uint64_t>(rows));
  allocArray(ctx, &set->indices, static_cast<uint64_t>(entries));
  allocArray(ctx, &set->starts, static_cast<uint64_t>(rows));
  allocArray(ctx, &set->coefs, static_cast<uint64_t>(entries));
  allocArray(ctx, &set->rhs, static_cast<uint64_t>(rows));
  allocArray(ctx, &set->rowFlags, static_cast<uint64_t>(rows));
  allocArray(ctx, &set->work1, static_cast<uint64_t>(n));
  allocArray(ctx, &set->work2, static_cast<uint64_t>(n));
}

// Same layout and preconditions as allocConstraintsArrayPointers, for the integer variant of the
// set.
void allocConstraintsIntArrayPointers(UM_context* ctx, MinlpConstraintsIntArrayType* set, int rows, int entries,
                                      int n) {
  set->rows = rows;
  set->numCoefs = entries;
  allocArray(ctx, &set->lengths, static_cast<uint64_t>(rows));
  allocArray(ctx, &set->indices, static_cast<uint64_t>(entries));
  allocArray(ctx, &set->starts, static_cast<uint64_t>(rows));
  allocArray(ctx, &set->coefs, static_cast<uint64_t>(entries));
  allocArray(ctx, &set->rhs, static_cast<uint64_t>(rows));
  allocArray(ctx, &set->rowFlags, static_cast<uint64_t>(rows));
  allocArray(ctx, &set->work1, static_cast<uint64_t>(n));
  allocArray(ctx, &set->work2, static_cast<uint64_t>(n));
}

void freeConstraintsMatrixPointers(MinlpConstraintsMatrixType* rows) {
  // The per-row arrays go first, because their addresses are lost once the outer arrays are freed.
  // The loops depend on rows->rows still holding the allocated count, so it is reset last.
  if (rows->indices != nullptr)
    for (int r = 0; r < rows->rows; ++r) ulm_free_any(&rows->indices[r]);
  if (rows->coefs != nullptr)
    for (int r = 0; r < rows->rows; ++r) ulm_free_any(&rows->coefs[r]);
  ulm_free_any(&rows->ubs);
  ulm_free_any(&rows->lbs);
  ulm_free_any(&rows->coefs);
  ulm_free_any(&rows->indices);
  ulm_free_any(&rows->lengths);
  rows->rows = 0;
}

void freeConstraintsArrayPointers(MinlpConstraintsArrayType* set) {
  ulm_free_any(&set->work2);
  ulm_free_any(&set->work1);
  ulm_free_any(&set->rowFlags);
  ulm_free_any(&set->rhs);
  ulm_free_any(&set->rowValues);
  ulm_free_any(&set->coefs);
  ulm_free_any(&set->starts);
  ulm_free_any(&set->indices);
  ulm_free_any(&set->lengths);
  set->rows = set->numCoefs = 0;
}

void freeConstraintsIntArrayPointers(MinlpConstraintsIntArrayType* set) {
  ulm_free_any(&set->work2);
  ulm_free_any(&set->work1);
  ulm_free_any(&set->rowFlags);
  ulm_free_any(&set->rhs);
  ulm_free_any(&set->rowValues);
  ulm_free_any(&set->coefs);
  ulm_free_any(&set->starts);
  ulm_free_any(&set->indices);
  ulm_free_any(&set->lengths);
  set->rows = set->numCoefs = 0;
}

// ---- separation at a node --------------------------------------------------------

int minlpCallCutSeparation(UM_context* ctx, UM_context* nodeCtx, int root, MinlpCutPoolType* pool, const double* x,
                           const double* lambda, FILE* debugFile, int force) {
  // Knapsack, clique and MIR tree separators run only in the classic search.
  const bool classic = ctx->mip_method == opt::mip_method::ClassicBb;
  // Knapsack runs before rows are gathered and gets null for them, so it still takes part when the
  // function returns -1 further down.
  if (classic && ctx->mip_knapsack == opt::mip_knapsack::Tree)
    UM_cuts_callback_knapsack(ctx, nodeCtx, x, lambda, debugFile, pool, nullptr, force);

  if (ctx->mip_zerohalf == opt::mip_zerohalf::Tree) {
    bool skip = false;
    separationUpdate(ctx, nodeCtx, [&](MinlpSeparationDataType* rec) {
      // The round is skipped only if the call is not forced, clique and MIR are also set to tree
      // mode, and all three counters are below their factors. The counters then advance together.
      // With factor 2 and counters at 0, two rounds are skipped and the third goes on; a factor of
      // 0 never skips.
      if (force == 0 && rec[ULM_SEP_ZEROHALF].skipCounter < rec[ULM_SEP_ZEROHALF].skipFactor &&
          ctx->mip_clique == opt::mip_clique::Tree && ctx->mip_mir == opt::mip_mir::Tree &&
          rec[ULM_SEP_MIR].skipCounter < rec[ULM_SEP_MIR].skipFactor &&
          rec[ULM_SEP_CLIQUE].skipCounter < rec[ULM_SEP_CLIQUE].skipFactor) {
        ++rec[ULM_SEP_ZEROHALF].skipCounter;
        ++rec[ULM_SEP_MIR].skipCounter;
        ++rec[ULM_SEP_CLIQUE].skipCounter;
        skip = true;
      }
    });
    if (skip) return -1;
  } else {
    // Gathering rows is costly, so it is avoided when none of the separators below could be
    // enabled. Gomory and lift-and-project count only while their cuts have not been taken yet.
    const bool goOn = ctx->mip_mir == opt::mip_mir::Tree || (isGomoryOn(ctx) && ctx->run.gomoryCutsTaken == 0) ||
                      (ctx->mip_liftproject == opt::mip_liftproject::Root && ctx->run.liftProjectCutsTaken == 0) ||
                      ctx->mip_clique == opt::mip_clique::Tree;
    if (!goOn) return -1;
  }

  MinlpConstraintsMatrixType rows;
  initConstraintsMatrixPointers(&rows);
  // Frees the row set on every exit, including the return after a time limit in the middle of
  // gathering.
  const UmOwner release(&rows, &freeConstraintsMatrixPointers);
  // Mode 1 takes model rows only, mode 3 adds the pool cuts. The root therefore separates from the
  // model alone.
  if (getConstraintsAndCuts(ctx, nodeCtx, &rows, pool, x, root != 0 ? 1 : 3) == -1) return -1;
  // MIR has to run before the next call, which zeroes the coefficients of continuous variables in
  // the shared rows.
  if (classic && ctx->mip_mir == opt::mip_mir::Tree)
    UM_cuts_callback_mir(ctx, nodeCtx, x, lambda, debugFile, pool, &rows, force);
  // From here on the rows involve integer variables only, apart from entries left in place with
  // coefficient 0.
  fixContinuousVariablesToBounds(ctx, nodeCtx, &rows, x, root != 0 ? 1 : 3);
  if (ctx->mip_zerohalf == opt::mip_zerohalf::Tree)
    UM_cuts_callback_zero_half(ctx, nodeCtx, x, lambda, nullptr, pool, 0, &rows, force);
  if (classic && ctx->mip_clique == opt::mip_clique::Tree)
    UM_cuts_callback_clique(ctx, nodeCtx, x, lambda, debugFile, pool, &rows, force);
  if (isGomoryOn(ctx) && nodeCtx->useGomoryCuts != 0 && nodeCtx->run.gomoryCutsTaken == 0)
    UM_cuts_callback_GGMI(ctx, nodeCtx, pool);
  if (ctx->mip_liftproject == opt::mip_liftproject::Root && nodeCtx->useLiftProjectCuts != 0 &&
      nodeCtx->run.liftProjectCutsTaken == 0)
    UM_cuts_callback_LiftProjectF(ctx, nodeCtx, pool);
  return 0;
}

// Mode 1 gathers model rows, 2 pool cuts, 3 both. Returns 0, or -1 when the time limit strikes, in
// which case the set is partly filled and the caller still has to free it.
int getConstraintsAndCuts(UM_context* ctx, UM_context* nodeCtx, MinlpConstraintsMatrixType* rows,
                          const MinlpCutPoolType* pool, const double* x, int mode) {
  (void)x;
  UM_context* actx = separationAllocContext(ctx);
  if (ctx->debug == opt::debug::Execution)
    separationUpdate(ctx, [&](MinlpSeparationDataType*) { ulm_store_checksum(ctx); });
  const double B = ctx->bndrange;
  const bool withModel = mode == 1 || mode == 3, withPool = mode == 2 || mode == 3;
  const int m = ctx->m;
  std::vector<double> slack;
  std::vector<int> sorted;
  int modelRows = 0;
  if (withModel && m > 0) {
    slack.resize(static_cast<size_t>(m));
    sorted.resize(static_cast<size_t>(m));
    for (int j = 0; j < m; ++j) {
      const double c = ctx->c != nullptr ? ctx->c[j] : 0.0;
      // Distance of the constraint value to its nearer bound. A value of 4 with bounds 1 and 6
      // gives min(2, 3) = 2. Constraint values that are absent count as 0.
      slack[j] = std::min(std::fabs(c - nodeCtx->cUpBnds[j]), std::fabs(c - nodeCtx->cLoBnds[j]));
      sorted[j] = j;
    }
    // Orders the constraints by this distance, with sorted carrying the row numbers along, so that
    // the limit below cuts off by closeness rather than by model order.
    quicksort(slack.data(), sorted.data(), 0, m - 1);
    for (int k = 0; k < m; ++k) {
      // The limit is tested before a constraint is added and a two-sided one adds 2, so the count
      // can end one above it: with limit 3, two such constraints give 4.
      if (modelRows >= ctx->mip_maxsepcons) break;
      const int j = sorted[k];
      if (ctx->cTypes[j] != 1) continue;
      modelRows += nodeCtx->cLoBnds[j] > -B && nodeCtx->cUpBnds[j] < B ? 2 : 1;
    }
  }
  const int total = modelRows + (withPool ? poolGetNumCuts(pool) : 0);
  // Set before any row is filled, because freeing walks this many row pointers.
  rows->rows = total;
  allocArray(actx, &rows->lengths, static_cast<uint64_t>(total));
  allocArray(actx, &rows->indices, static_cast<uint64_t>(total));
  allocArray(actx, &rows->coefs, static_cast<uint64_t>(total));
  allocArray(actx, &rows->lbs, static_cast<uint64_t>(total));
  allocArray(actx, &rows->ubs, static_cast<uint64_t>(total));

  int r = 0;
  // Must visit the constraints in the same order and with the same tests as the counting pass, so
  // that r ends exactly at modelRows and the pool cuts follow without a gap. Without model rows,
  // modelRows is 0 and sorted is never read.
  for (int k = 0; k < m && r < modelRows; ++k) {
    if (timeLimitReached(ctx)) return -1;
    const int j = sorted[k];
    if (ctx->cTypes[j] != 1) continue;
    const double lb = nodeCtx->cLoBnds[j], ub = nodeCtx->cUpBnds[j];
    const int len = nodeCtx->jacRowCounts[j];
    const int32_t* vars = nodeCtx->jacIndexVars + nodeCtx->jacRowStarts[j];
    const double* vals = nodeCtx->jac + nodeCtx->jacRowStarts[j];
    if (lb > -B && ub < B) {
      // A two-sided row is stored as it is and once more negated, so both sides are available as
      // upper bounds. For 2 <= x + y <= 5 the second row is -x - y <= -2.
      fillRow(actx, rows, r++, len, vars, vals, lb, ub, false);
      fillRow(actx, rows, r++, len, vars, vals, -B, -lb, true);
    } else if (ub < B) {
      fillRow(actx, rows, r++, len, vars, vals, lb, ub, false);
    } else {
      fillRow(actx, rows, r++, len, vars, vals, -B, -lb, true);
    }
  }
  if (withPool) {
    const int numCuts = poolGetNumCuts(pool);
    for (int i = 0; i < numCuts; ++i) {
      if (timeLimitReached(ctx)) return -1;
      // A slot whose row was never stored has start -1 and becomes an empty row, which keeps the
      // row count equal to the number of cuts.
      const int64_t s = pool->starts[i] < 0 ? 0 : pool->starts[i];
      const int len = pool->starts[i] < 0 ? 0 : static_cast<int>(pool->starts[i + 1] - s);
      fillRow(actx, rows, r++, len, pool->vars + s, pool->coefs + s, pool->lbs[i], pool->ubs[i], false);
    }
  }
  return 0;
}

// Rewrites each row in place as a relaxation over the integer variables that are not fixed: every
// removed term moves into the bounds. Coefficients become 0 while lengths and indices stay, so
// users of the rows must expect zero entries.
int fixContinuousVariablesToBounds(UM_context* ctx, UM_context* nodeCtx, MinlpConstraintsMatrixType* rows,
                                   const double* x, int) {
  const double B = ctx->bndrange;
  for (int r = 0; r < rows->rows; ++r) {
    double& l = rows->lbs[r];
    double& u = rows->ubs[r];
    // A row without a finite bound has nothing to shift and is left untouched.
    if (!(l > -B) && !(u < B)) continue;
    for (int k = 0; k < rows->lengths[r]; ++k) {
      const int v = rows->indices[r][k];
      const double a = rows->coefs[r][k];
      if (isIntegerType(ctx->xTypes[v])) {
        // An integer variable is removed only if the node has fixed it and x sits at that value.
        // With y fixed at 2, 3y + 4z <= 10 becomes 4z <= 4. This holds only below the node, in
        // line with the local scope that addCuts assigns.
        if (equalFloats(nodeCtx->xLoBnds[v], nodeCtx->xUpBnds[v], kEps) != 0 &&
            equalFloats(nodeCtx->xLoBnds[v], x[v], kEps) != 0) {
          if (l > -B) l -= a * x[v];
          if (u < B) u -= a * x[v];
          rows->coefs[r][k] = 0.0;
        }
        continue;
      }
      // Continuous variables use the bounds of ctx, not those of the node.
      const double lbv = ctx->xLoBnds[v], ubv = ctx->xUpBnds[v];
      // The upper bound must hold for every value of the variable, so the smallest possible a*x is
      // subtracted, and the largest from the lower bound. For 2x + 3y <= 10 with x in [1, 4], 3y
      // <= 10 - 2*1 = 8. If the bound needed is infinite, that side of the row becomes infinite
      // too.
      if (a > 0.0) {
        if (u < B) u = lbv <= -B ? B : u - a * lbv;
        if (l > -B) l = ubv >= B ? -B : l - a * ubv;
      } else {
        // For a negative coefficient the extremes swap: -2x with x in [1, 4] is smallest at x = 4,
        // so an upper bound of 10 becomes 18.
        if (u < B) u = ubv >= B ? B : u - a * ubv;
        if (l > -B) l = lbv <= -B ? -B : l - a * lbv;
      }
      rows->coefs[r][k] = 0.0;
    }
  }
  return 0;
}

// Returns 1 for a row worth separating and 0 for one to leave out. Rows that are empty, have only
// zero coefficients or are violated at x beyond the tolerance are left out.
int filterConstraints(UM_context* ctx, const MinlpConstraintsMatrixType* rows, const double* x, int r) {
  const int len = rows->lengths[r];
  const int32_t* idx = rows->indices[r];
  const double* a = rows->coefs[r];
  bool anyNonzero = false;
  double v = 0.0;
  for (int k = 0; k < len; ++k) {
    if (equalFloats(a[k], 0.0, kEps) == 0) anyNonzero = true;
    v += a[k] * x[idx[k]];
  }
  if (len == 0 || !anyNonzero) return 0;
  if (v < rows->lbs[r] - kEps || v > rows->ubs[r] + kEps) return 0;
  const int v0 = idx[0];
  if (a[0] >= 0.0 && a[0] <= kEps && ctx->xLoBnds[v0] >= 0.0 && ctx->xUpBnds[v0] <= kEps && rows->ubs[r] >= -kEps)
    return 0;
  return 1;
}

// Stores those rows of the set that x violates as cuts of the form a.x <= rhs, all with local
// scope and the given family.
void addCuts(UM_context* ctx, UM_context* nodeCtx, MinlpCutPoolType* pool, int family, const MinlpConstraintsArrayType* set,
             const double* x) {
  const int rec = separationRecordOfFamily(family);
  int added = 0;
  for (int r = 0; r < set->rows; ++r) {
    const int s = set->starts[r], len = set->lengths[r];
    double v = 0.0;
    for (int k = 0; k < len; ++k) v += set->coefs[s + k] * x[set->indices[s + k]];
    // A cut needs a violation of more than 0.001: with rhs 3, a value of 3.002 is stored and
    // 3.0005 is not. Written as a negation so that a NaN also skips the row.
    if (!(set->rhs[r] - v < -0.001)) continue;
    int i = -1;
    // The slot has to exist first, since the setters and the row store address it by the index
    // returned here.
    poolAddCutOne(pool, &i);
    poolSetCutScope(pool, i, ULM_CUT_LOCAL);
    poolSetCutFamily(pool, i, family);
    poolAddCutLinStructOne(pool, len, i, set->indices + s, set->coefs + s, -DBL_MAX, set->rhs[r]);
    ++added;
  }
  // The statistics are updated once per call with the total, not once per cut.
  if (rec >= 0 && added > 0)
    separationUpdate(ctx, nodeCtx, [&](MinlpSeparationDataType* records) { records[rec].treeCuts += added; });
}

void addCutToRootNode(UM_context* ctx, MinlpLinConsType* list, int family, int L, int rowValue, const int* idx,
                      double rhs, const double* coefs) {
  // A row without a nonzero coefficient is dropped before the manager is told of it, so no id is
  // used up.
  bool anyNonzero = false;
  for (int k = 0; k < L; ++k)
    if (equalFloats(coefs[k], 0.0, kEps) == 0) anyNonzero = true;
  if (!anyNonzero) return;
  // Registration comes first because its id is what the hash key is attached to after the row is
  // stored.
  const int id = MIPupdateCutsManager(list, family, L);
  // Every entry carries the same row number. One constraint is added at a time, which is why
  // addCutsToRootNode passes 0.
  std::vector<int32_t> rowsRel(static_cast<size_t>(L), rowValue);
  const double lb = -DBL_MAX;
  MIPLCaddConstraints(1, &lb, &rhs, L, rowsRel.data(), idx, coefs, list);
  MIPsetHashKeyVal(list, id, L, idx, coefs);
  (void)ctx;
}

void addCutsToRootNode(UM_context* ctx, MinlpLinConsType* list, int family, const MinlpConstraintsArrayType* set) {
  for (int r = 0; r < set->rows; ++r)
    addCutToRootNode(ctx, list, family, set->lengths[r], 0, set->indices + set->starts[r], set->rhs[r],
                     set->coefs + set->starts[r]);
}

// Runs the root versions of the separators; tree mode includes them. The flag is only ever raised
// here, never cleared, so the caller sets its initial value.
int minlpCallRootCutSeparation(int, int, UM_context* ctx, const double*, MinlpLinConsType* list, int print,
                               FILE* debugFile, int* flag) {
  int examined = 0, derived = 0;
  if (ctx->mip_knapsack == opt::mip_knapsack::Root || ctx->mip_knapsack == opt::mip_knapsack::Tree) {
    CUTSaddKnapsack(ctx, ctx->jac, print, debugFile, list, &examined, &derived);
    if (derived != 0) *flag = 1;
    printRootLine(ctx, "knapsack cover", derived, examined);
  }
  if (ctx->mip_clique == opt::mip_clique::Root || ctx->mip_clique == opt::mip_clique::Tree) {
    CUTSaddClique(ctx, ctx->jac, print, debugFile, list, &examined, &derived);
    if (derived != 0) *flag = 1;
    printRootLine(ctx, "clique cut", derived, examined);
  }
  if (ctx->mip_zerohalf == opt::mip_zerohalf::Root || ctx->mip_zerohalf == opt::mip_zerohalf::Tree) {
    CUTSaddZeroHalf(ctx, ctx->jac, 0, nullptr, list, &examined, &derived);
    printRootLine(ctx, "zero-half cut", derived, examined);
  }
  const bool anyTree = ctx->mip_zerohalf == opt::mip_zerohalf::Tree || ctx->mip_knapsack == opt::mip_knapsack::Tree ||
                       ctx->mip_mir == opt::mip_mir::Tree || ctx->mip_clique == opt::mip_clique::Tree;
  // Tree separators need linear constraints to work on, so they raise the flag only when the model
  // has at least one.
  if (anyTree && *flag == 0 && ctx->pclass.pre_numLinEqCons + ctx->pclass.pre_numLinIneqCons > 0) *flag = 1;
  // Gomory and lift-and-project raise the flag without having produced a cut here, since they are
  // called later from minlpCallCutSeparation.
  if (isGomoryOn(ctx) || ctx->mip_liftproject == opt::mip_liftproject::Root) *flag = 1;
  return 0;
}

// Mean over the pool of |ub - a.x| divided by the norm of a, measured against upper bounds only.
// Returns -1 for an empty pool, which no real mean can equal.
double averageEuclidianDistancePointFromCuts(const MinlpCutPoolType* pool, const double* x) {
  const int N = poolGetNumCuts(pool);
  if (N <= 0) return -1.0;
  double sum = 0.0;
  for (int i = 0; i < N; ++i) {
    const int64_t s = pool->starts[i] < 0 ? 0 : pool->starts[i];
    const int64_t t = pool->starts[i] < 0 ? 0 : pool->starts[i + 1];
    double v = 0.0;
    for (int64_t k = s; k < t; ++k) v += pool->coefs[k] * x[pool->vars[k]];
    sum += std::fabs(pool->ubs[i] - v) / poolEvalCut2Norm(nullptr, s, t, pool->coefs);
  }
  return sum / N;
}

int computeSkipFactor(UM_context* ctx, const MinlpCutPoolType* pool, const double* x) {
  const double d = averageEuclidianDistancePointFromCuts(pool, x);
  int N = 0, F = 0;
  countIntegers(ctx, x, &N, &F);
  // The order of these tests matters. An empty pool arrives here as d = -1 and gives the maximum
  // of 32 even if x is integral; only after that does an integral x give 0, meaning no skipping.
  if (d <= 0.0 || N < 1) return 32;
  if (F == 0) return 0;
  // log10(1) is 0 and would make the divisor below 0.
  if (N == 1) return 32;
  // More fractional variables raise the factor, more distant cuts lower it. With F = 30, d = 0.25
  // and N = 100 the divisor is 15 * 0.25 * 2 = 7.5 and the factor is 4. The cap of 32 is applied
  // before the conversion to int.
  const double f = std::fabs(std::ceil(F / (15.0 * d * std::log10(static_cast<double>(N)))));
  return static_cast<int>(std::min(32.0, f));
}

void initializeSeparationData(UM_context* ctx, MinlpSeparationDataType* record) {
  record->rootCuts = 0;
  record->treeCuts = 0;
  record->calls = 0;
  record->skipCounter = 0;
  // A setting of -1 starts at factor 0, under which minlpCallCutSeparation skips no round.
  record->skipFactor = ctx->mip_skipfactor == -1 ? 0 : ctx->mip_skipfactor;
}

// Euclid's algorithm on absolute values, with anything below the tolerance taken as 0. Two zeros
// give 1, so the result can be used as a divisor. For 6 and 4 the remainders are 2 and 0, giving
// 2.
double gcdPair(double a, double b) {
  a = std::fabs(a) < kEps ? 0.0 : std::fabs(a);
  b = std::fabs(b) < kEps ? 0.0 : std::fabs(b);
  if (a == 0.0 && b == 0.0) return 1.0;
  if (a == 0.0) return b;
  if (b == 0.0) return a;
  while (b >= kEps) {
    const double r = std::fmod(a, b);
    a = b;
    b = r;
  }
  return a;
}

// Folds the values into a running divisor, skipping zeros: 6, 0, 9 starts at 6, ignores the 0 and
// ends at 3. No values, or only zeros, give 1.
double findGCD(const double* values, int k) {
  if (k <= 0) return 1.0;
  if (k == 1) return std::fabs(values[0]) < kEps ? 1.0 : std::fabs(values[0]);
  double g = 0.0;
  for (int i = 0; i < k; ++i) {
    double b = std::fabs(values[i]);
    if (b <= kEps) continue;
    if (g == 0.0) {
      g = b;
      continue;
    }
    double a = g;
    // A pair in ascending order needs no swap, as the first remainder exchanges the two: 6 and 9
    // become 9 and 6.
    while (b >= kEps) {
      const double r = std::fmod(a, b);
      a = b;
      b = r;
    }
    g = a;
  }
  return g < kEps ? 1.0 : g;
}

// Copies linear row j out of the Jacobian of ctx. The caller's arrays must hold jacRowCounts[j]
// entries, and the bounds are those of ctx, without any tightening made at a node.
void getConstraint(UM_context* ctx, int j, int* count, double* coefs, int* idx, double* lb, double, double* ub) {
  const int len = ctx->jacRowCounts[j];
  const nnzint s = ctx->jacRowStarts[j];
  for (int k = 0; k < len; ++k) {
    coefs[k] = ctx->jac[s + k];
    idx[k] = ctx->jacIndexVars[s + k];
  }
  *count = len;
  *lb = ctx->cLoBnds[j];
  *ub = ctx->cUpBnds[j];
}
