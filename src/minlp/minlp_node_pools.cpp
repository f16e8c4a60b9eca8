// The two cut pools of a node.
#include "minlp/minlp_node_pools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/alloc.h"
#include "core/numeric_constants.h"
#include "core/print.h"
#include "cuts/lincons_list.h"
#include "minlp/minlp_node.h"

namespace {

// A lone coefficient of this size or smaller is treated as zero, so the fold below never divides
// by it.
constexpr double kZeroTol = kMachineEpsilon;

// The entries of cut i run from starts[i] up to starts[i + 1], so the offset after the last cut
// must be set too; offsets 5 and 9 give length 4.
int cutLength(const MinlpCutPoolType* pool, int i) { return static_cast<int>(pool->starts[i + 1] - pool->starts[i]); }

// The tolerance within which a folded bound that crosses the other one is
// taken as equal to it.
double foldTolerance(const UM_context* ctx) {
  // With feastol 1e-6, an error scale of 100 and feastolabs 1e-3 this gives 1e-4. A scale below 1
  // does not tighten it.
  return std::min(ctx->feastol * std::max(ctx->run.feasErrorScale, 1.0), ctx->feastolabs);
}

// Reads the cut as lb <= a * x <= ub and intersects the range of x with the variable's bounds,
// which can only tighten them.
void foldSingleCoefficientCut(const UM_context* ctx, const MinlpCutPoolType* pool, int i, double* varLo,
                              double* varUp) {
  const int64_t s = pool->starts[i];
  const double a = pool->coefs[s];
  if (std::fabs(a) <= kZeroTol) return;
  const int j = pool->vars[s];
  const double lb = pool->lbs[i], ub = pool->ubs[i];
  // A negative coefficient swaps the sides: -2x in [-6, 4] gives x in [-2, 3].
  const double newUp = a > 0 ? ub / a : lb / a;
  const double newLo = a > 0 ? lb / a : ub / a;
  const double tol = foldTolerance(ctx);
  double up = std::min(varUp[j], newUp);
  // A crossing within the tolerance is closed onto the lower bound, so rounding does not make the
  // variable infeasible; a wider one stays crossed and remains visible in the bounds.
  if (up < varLo[j] && varLo[j] - up <= tol) up = varLo[j];
  varUp[j] = up;
  // The lower side is compared with the upper bound just written, so the two halves must keep this
  // order.
  double lo = std::max(varLo[j], newLo);
  if (lo > varUp[j] && lo - varUp[j] <= tol) lo = varUp[j];
  varLo[j] = lo;
}

}  // namespace

MinlpCutPoolType* NODEgetCutPool(const MinlpNodeType* node) { return node->cutPool; }
MinlpCutPoolType* NODEgetGenCutPool(const MinlpNodeType* node) { return node != nullptr ? node->genCutPool : nullptr; }
int NODEgetNumPooledCuts(const MinlpNodeType* node) { return poolGetNumCuts(node->cutPool); }
int NODEgetNumGeneratedCuts(const MinlpNodeType* node) { return poolGetNumCuts(node->genCutPool); }

// The pointer is overwritten, so a load pool the node already holds has to go through
// NODEfreeCutPool first.
MinlpCutPoolType* NODEinitLoadPool(UM_context* ctx, MinlpNodeType* node, int sizeHint) {
  node->cutPool = poolInit(ctx, node, ULM_POOL_LOAD, sizeHint);
  return node->cutPool;
}

MinlpCutPoolType* NODEinitGenPool(UM_context* ctx, MinlpNodeType* node, int sizeHint) {
  node->genCutPool = poolInit(ctx, node, ULM_POOL_GENERATED, sizeHint);
  return node->genCutPool;
}

void NODEfreeCutPool(MinlpNodeType* node) {
  if (node->cutPool == nullptr) return;
  poolFree(node->cutPool);
  ulm_free_any(&node->cutPool);
}

void NODEloadCutPoolFromAncestorsList(UM_context* ctx, MinlpCutPoolType* dest, const MinlpNodeType* node,
                                      const double* point) {
  if (node->parent == nullptr) return;
  const MinlpNodeType* root = node;
  while (root->parent != nullptr) root = root->parent;
  // One status runs through all the loads: after a failure the later calls return at once, and
  // dest keeps what was added before it.
  int status = 0;
  NODEloadPoolFromPool(ctx, root->genCutPool, dest, point, &status);
  // The root was taken first and ends this walk, so its cuts are not offered twice; for a child of
  // the root the loop does nothing.
  for (const MinlpNodeType* p = node->parent; p != nullptr && p != root; p = p->parent)
    NODEloadPoolFromPool(ctx, p->genCutPool, dest, point, &status);
  if (point != nullptr) poolSortCutsByActivity(dest, ctx->n, point, ctx->bndrange);
}

void NODEloadPoolFromPool(UM_context* ctx, MinlpCutPoolType* src, MinlpCutPoolType* dest, const double* /*point*/,
                          int* status) {
  if (*status != 0 || src == nullptr || dest == nullptr) return;
  // The walk follows positions, the pool's current order, and not the slot numbers.
  for (int p = 0; p < src->numCuts; ++p) {
    const int i = src->positions[p];
    if (src->scope[i] == ULM_CUT_GLOBAL) continue;
    const uint64_t key = src->hashKeys[i];
    const int64_t s = src->starts[i];
    const int len = cutLength(src, i);
    const double lb = src->lbs[i], ub = src->ubs[i];
    int looser = -1;
    bool held = false;
    // An equal key only names candidates; poolCheckCutCollision decides whether a stored cut
    // really is the same.
    if (poolTestHash(dest, key)) {
      int32_t* members = nullptr;
      int count = 0;
      poolGetBucketFromHash(dest, key, &members, &count);
      for (int b = 0; b < count; ++b) {
        const int k = members[b];
        const int64_t t = dest->starts[k];
        // A negative start is no offset into the entries, so such a slot is passed over before it
        // is used.
        if (t < 0) continue;
        if (!poolCheckCutCollision(dest, ctx, ctx->n, len, cutLength(dest, k), src->vars + s, lb, dest->lbs[k], ub,
                                   dest->ubs[k], ctx->bndrange, dest->vars + t, src->coefs + s, dest->coefs + t))
          continue;
        // For a candidate with upper bound 5, a stored 4 makes it superfluous, while a stored 6 is
        // noted to be lowered later.
        if (dest->ubs[k] <= ub)
          held = true;
        else
          looser = k;
        break;
      }
      // The bucket's member list belongs to this function once it is fetched.
      ulm_free_int(&members);
    }
    if (held) continue;
    int slot = -1;
    if (poolAddCutOneHash(dest, key, &slot) != 0) {
      ulm_printf(ctx, "ERROR when adding cuts when loading from ancestor nodes.\n");
      *status = 2;
      return;
    }
    poolSetCutScope(dest, slot, src->scope[i]);
    if (poolAddCutLinStructOne(dest, len, slot, src->vars + s, src->coefs + s, lb, ub) != 0) {
      ulm_printf(ctx, "ERROR when adding cut linear structure when loading from ancestor nodes.\n");
      *status = 3;
      return;
    }
    // The looser cut stays in dest beside the new one and takes its upper bound. This waits until
    // the new cut is in, so a failed add leaves the old bound alone.
    if (looser >= 0) poolSetCutUb(dest, looser, ub);
  }
}

// Only reports and leaves the pool unchanged. tighterFlag and index are written on a match alone,
// so the caller presets them; on a tighter match addFlag stays 1, and the candidate is both added
// and used to lower the stored bound.
void manageCollision(MinlpCutPoolType* pool, int n, int* addFlag, int* tighterFlag, int* index, int length,
                     double lb, double ub, double infBound, const int64_t* poolStarts, const int* vars,
                     const int32_t* poolVars, const double* poolLbs, const double* poolUbs, const double* coefs,
                     const double* poolCoefs, uint64_t key) {
  *addFlag = 1;
  int32_t* members = nullptr;
  int count = 0;
  poolGetBucketFromHash(pool, key, &members, &count);
  for (int b = 0; b < count; ++b) {
    const int k = members[b];
    const int64_t t = poolStarts[k];
    if (t < 0) continue;
    const int lenK = static_cast<int>(poolStarts[k + 1] - t);
    if (!poolCheckCutCollision(pool, pool->context, n, length, lenK, vars, lb, poolLbs[k], ub, poolUbs[k], infBound,
                               poolVars + t, coefs, poolCoefs + t))
      continue;
    if (ub >= poolUbs[k])
      *addFlag = 0;
    else
      *tighterFlag = 1;
    *index = k;
    break;
  }
  ulm_free_int(&members);
}

void NODEincrCutChunkSize(UM_context* /*ctx*/, MinlpCutPoolType* pool, int scope, int limit, int* rows1,
                          int64_t* entries1, int* rows2, int64_t* entries2, int* count) {
  int counted = 0;
  int64_t entries = 0;
  if (pool != nullptr) {
    for (int p = 0; p < pool->numCuts && counted < limit; ++p) {
      const int i = pool->positions[p];
      // The functions that append rows and values select cuts by this same test, so a change here
      // must be made in all of them or the counts no longer fit the rows.
      if (pool->scope[i] != scope || cutLength(pool, i) < 2) continue;
      ++counted;
      entries += cutLength(pool, i);
    }
  }
  *rows1 += counted;
  *rows2 += counted;
  *entries1 += entries;
  *entries2 += entries;
  *count = counted;
}

// With cut lengths 4, 5 and 3 and a budget of 6, the first two are taken, as 0 and then 4 do not
// exceed 6; the third is refused at 9. A budget of 0 still admits one cut.
int NODEcutRowsWithinEntries(const MinlpCutPoolType* pool, int scope, int limit, int64_t budget) {
  int counted = 0;
  int64_t entries = 0;
  if (pool == nullptr) return 0;
  for (int p = 0; p < pool->numCuts && counted < limit; ++p) {
    const int i = pool->positions[p];
    if (pool->scope[i] != scope || cutLength(pool, i) < 2) continue;
    // The cut that crosses the budget is still taken, as in the tree search.
    if (entries > budget) break;
    ++counted;
    entries += cutLength(pool, i);
  }
  return counted;
}

void NODEapplyCutIdsFromPool(UM_context* ctx, MinlpCutPoolType* pool, int scope, int limit, int* row,
                             int64_t* entry, int32_t* rowTypes, int32_t* jacRows, int32_t* jacVars, double* rowLo,
                             double* rowUp, double* varLo, double* varUp, int* count) {
  int appended = 0;
  if (pool != nullptr) {
    // The loop does not end at the limit, because single-coefficient cuts further on must still be
    // folded into the bounds.
    for (int p = 0; p < pool->numCuts; ++p) {
      const int i = pool->positions[p];
      if (pool->scope[i] != scope) continue;
      const int len = cutLength(pool, i);
      if (len >= 2 && appended < limit) {
        poolAppendOneCut(pool, i, *row, *row, *entry, rowTypes, rowLo, rowUp, jacRows, jacVars);
        // Row and entry advance only after the append, which writes at their old values.
        ++*row;
        *entry += len;
        ++appended;
      } else if (len == 1) {
        foldSingleCoefficientCut(ctx, pool, i, varLo, varUp);
      }
    }
  }
  *count = appended;
}

// The pool must keep its cuts and their order since the rows were appended, and *entry must start
// where it did then; otherwise the values land under the wrong variables.
void NODEappendCutValuesFromPool(MinlpCutPoolType* pool, int scope, int limit, int64_t* entry, double* values) {
  if (pool == nullptr) return;
  int appended = 0;
  for (int p = 0; p < pool->numCuts && appended < limit; ++p) {
    const int i = pool->positions[p];
    if (pool->scope[i] != scope || cutLength(pool, i) < 2) continue;
    poolAppendJacValues(pool, i, *entry, values);
    *entry += cutLength(pool, i);
    ++appended;
  }
}

void minlpRootCutsIntoPool(UM_context* ctx, MinlpLinConsType* rootCuts, MinlpCutPoolType* pool) {
  if (rootCuts == nullptr || pool == nullptr) return;
  // The list is linked by index into the cuts array, and a negative nextId ends it.
  for (const MinlpCutType* cut = rootCuts->unapplied; cut != nullptr;
       cut = cut->nextId >= 0 ? &rootCuts->cuts[cut->nextId] : nullptr) {
    const uint64_t key = static_cast<uint64_t>(cut->hashKey);
    const int32_t* vars = rootCuts->jacVars + cut->varStart;
    const double* coefs = rootCuts->jacValues + cut->coefStart;
    const double lb = rootCuts->cLoBnds[cut->rowId], ub = rootCuts->cUpBnds[cut->rowId];
    // These defaults hold when the key is unknown to the pool: add the cut, lower nothing.
    int add = 1, tighter = 0, match = -1;
    if (poolTestHash(pool, key))
      manageCollision(pool, ctx->n, &add, &tighter, &match, cut->length, lb, ub, ctx->bndrange, pool->starts, vars,
                      pool->vars, pool->lbs, pool->ubs, coefs, pool->coefs, key);
    if (add == 1) {
      int slot = -1;
      poolAddCutOneHash(pool, key, &slot);
      if (poolAddCutLinStructOne(pool, cut->length, slot, vars, coefs, lb, ub) != 0)
        std::printf("Error when adding linear structure to cut %d in root node pool of generated cuts.\n", slot);
      // The global scope makes NODEloadPoolFromPool pass over these cuts, so they are not copied
      // into descendants' load pools.
      poolSetCutScope(pool, slot, ULM_CUT_GLOBAL);
    }
    if (tighter == 1 && match >= 0) poolSetCutUb(pool, match, ub);
  }
}
