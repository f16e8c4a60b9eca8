/*
 * Turns the model store's term lists into the sparse Jacobian, residual Jacobian, Hessian and
 * objective gradient pattern. The matrix loads sort triplets, let equal pairs share a nonzero
 * number (for the Hessian in exact mode), pass the numbers to terms and callback blocks, and cut
 * the callback entries off the lists. A later load puts those entries back from what the last one
 * left behind. umCheckConstantCons needs the constants and constraint types of the loads, while
 * umInitForResolve and umRecordLoad must follow them, because they clear the pending changes and
 * set the state the next load branches on.
 */
#include "model/model_load.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <vector>

#include "model/eval_callbacks.h"
#include "model/item_arrays.h"
#include "model/linear_structure.h"
#include "model/model_store.h"
#include "model/quadratic_structure.h"
#include "model/term_lists.h"
#include "core/alloc.h"
#include "core/print.h"
#include "core/sorting.h"

namespace {

// Decides how the Jacobian list is prepared before sorting. The residual and Hessian loads just
// look at firstLoadDone.
enum class LoadKind {
  first,    // the term lists hold every entry as it was added
  full,     // loaded before, never solved: put the taken-out entries back
  rebuild,  // solved (or copied): merge the pending linear changes
};

LoadKind loadKind(const UM_context* ctx) {
  // Tested first, so a copied model or one with a nonzero solveState is rebuilt even when
  // firstLoadDone is still 0.
  if (umIsCopiedModelChild(ctx) || ctx->solveState != 0) return LoadKind::rebuild;
  return ctx->firstLoadDone ? LoadKind::full : LoadKind::first;
}

// Entries of block b that the last load took out of the term lists (its
// later entries are still in the lists).
nnzint loadedEntries(const UM_context* ctx, const nnzint* counts, int32_t b) {
  // Blocks registered after the last load lie at or beyond loadedCbCount and have nothing taken
  // out, so they report 0.
  return (counts != nullptr && b < ctx->loadedCbCount) ? counts[b] : 0;
}

// Applies a permutation given as order[new position] = old position.
template <class T>
void gather(T* a, const std::vector<nnzint>& order) {
  // Reads from a copy because the targets overwrite sources still needed. Order {2, 0, 1} turns
  // {a, b, c} into {c, a, b}.
  std::vector<T> old(a, a + order.size());
  for (size_t k = 0; k < order.size(); ++k) a[k] = old[static_cast<size_t>(order[k])];
}

// Applies a permutation given as perm[old position] = new position.
template <class T>
void scatter(T* a, const std::vector<nnzint>& perm) {
  // The opposite direction of gather: the same numbers {2, 0, 1} turn {a, b, c} into {b, c, a}.
  std::vector<T> old(a, a + perm.size());
  for (size_t k = 0; k < perm.size(); ++k) a[perm[k]] = old[k];
}

// Sorts count triplets into row order in place (values follow) and returns
// perm[old position] = new position.
std::vector<nnzint> sortTriplets(UM_context* ctx, int rows, int cols, nnzint count, int32_t* rowIdx, int32_t* colIdx,
                                 double* values) {
  std::vector<nnzint> perm(static_cast<size_t>(count));
  // Starts as the identity. Callers need the resulting permutation to carry along kinds and
  // callback positions, which the sort does not see.
  for (nnzint k = 0; k < count; ++k) perm[static_cast<size_t>(k)] = k;
  nnzint n = count;
  COOsortRowOrder(ctx, 0, rows, cols, &n, rowIdx, colIdx, values, perm.data());
  return perm;
}

// Nonzero index of each sorted entry: equal neighbouring pairs share one.
// Returns the number of distinct pairs.
nnzint mergePairs(nnzint count, const int32_t* a, const int32_t* b, std::vector<nnzint>& nz) {
  // Needs sorted input, since just neighbours are compared. The pairs (0,1), (0,1), (2,0) get the
  // numbers 0, 0, 1 and the result is 2.
  nz.assign(static_cast<size_t>(count), 0);
  nnzint distinct = 0;
  for (nnzint k = 0; k < count; ++k) {
    if (k > 0 && a[k] == a[k - 1] && b[k] == b[k - 1])
      nz[static_cast<size_t>(k)] = distinct - 1;
    else
      nz[static_cast<size_t>(k)] = distinct++;
  }
  return distinct;
}

// order[new position] = old position of a stable counting sort on keys in
// 0..range-1.
std::vector<nnzint> stableOrder(const int32_t* keys, nnzint count, int range) {
  std::vector<nnzint> order(static_cast<size_t>(count));
  if (count == 0) return order;
  std::vector<int> sortedKeys(static_cast<size_t>(count));
  std::vector<nnzint> counts(static_cast<size_t>(range));
  // Stability matters: entries with equal keys keep the order of the earlier sort. The sorted keys
  // themselves are not used.
  icountingsort0_nnz(keys, sortedKeys.data(), order.data(), counts.data(), range, count);
  return order;
}

// --- Jacobian term list ---------------------------------------------------------

// Moves the Jacobian term-list entries [from, from+count) to start at to.
void moveJacEntries(UMMOD* mod, int64_t from, int64_t to, int64_t count) {
  // The arrays must already have room for to + count entries. Source and target may overlap, hence
  // memmove, and the five arrays move together so that an index keeps naming one entry.
  if (count <= 0 || from == to) return;
  auto move = [&](auto* a) { std::memmove(a + to, a + from, static_cast<size_t>(count) * sizeof(*a)); };
  move(mod->jacTermCons);
  move(mod->jacTermVars);
  move(mod->jacTermValues);
  move(mod->jacTermKinds);
  move(mod->jacTermPos);
}

// Puts the loaded callback entries (the first `loaded(b)` of each block)
// back into the Jacobian term list at position at, reading their pairs from
// the loaded arrays.
template <class Loaded>
void restoreCallbackJacEntries(UM_context* ctx, UMMOD* mod, int64_t at, Loaded&& loaded) {
  for (int32_t b = 0; b < mod->numCallbacks; ++b) {
    UMCB* cb = mod->callbacks[b];
    // The place runs on across blocks, so the restored entries lie block after block without gaps.
    const nnzint old = loaded(b);
    for (nnzint e = 0; e < old; ++e, ++at) {
      // jacPos still holds nonzero numbers of the last load here, so this must happen before
      // umLoadJacobian replaces jacPos and the index arrays.
      const nnzint nz = cb->jacPos[e];
      mod->jacTermCons[at] = ctx->jacIndexCons[nz];
      mod->jacTermVars[at] = ctx->jacIndexVars[nz];
      mod->jacTermValues[at] = 0.0;
      mod->jacTermKinds[at] = 3;
      mod->jacTermPos[at] = 0;
      // The block points into the list again, which is what the coming sort translates into new
      // nonzero numbers.
      cb->jacListPos[e] = at;
    }
  }
}

nnzint countLoaded(UMMOD* mod, const std::vector<nnzint>& perBlock) {
  nnzint total = 0;
  for (int32_t b = 0; b < mod->numCallbacks; ++b) total += perBlock[static_cast<size_t>(b)];
  return total;
}

// Full reload: the old quadratic entries go (they are regenerated), the
// entries appended since move down behind the linear ones, and the loaded
// callback entries are put back at the end.
void prepareFullJacReload(UM_context* ctx, UMMOD* mod) {
  UMLIN* lin = mod->lin;
  UMQUAD* quad = mod->quad;
  const int64_t linOld = lin->conNnzAtLoad;
  const int64_t from = mod->jacTermsLoaded;
  const int64_t appended = mod->jacTermCount - from;
  // The shift is the number of old quadratic entries being dropped. With 3 linear and 2 quadratic
  // entries loaded and 2 appended, entries 5 and 6 move to 3 and 4 and the count becomes 5.
  const int64_t shift = from - linOld;
  moveJacEntries(mod, from, linOld, appended);
  // Blocks registered since the last load point into the moved entries.
  for (int32_t b = 0; b < mod->numCallbacks; ++b) {
    UMCB* cb = mod->callbacks[b];
    // Starts behind the loaded entries: those are not in the list now and get their places further
    // down.
    for (nnzint e = loadedEntries(ctx, ctx->loadedCbJacCounts, b); e < cb->nnzJ; ++e) cb->jacListPos[e] -= shift;
  }
  for (int64_t k = 0; k < linOld; ++k) mod->jacTermKinds[k] = 1;
  mod->jacTermCount = linOld + appended;
  // Reset because UMQUADprocessJac, called right after this function, produces the quadratic
  // entries anew.
  quad->jacEntryNnz = 0;

  std::vector<nnzint> perBlock(static_cast<size_t>(mod->numCallbacks));
  for (int32_t b = 0; b < mod->numCallbacks; ++b)
    perBlock[static_cast<size_t>(b)] = loadedEntries(ctx, ctx->loadedCbJacCounts, b);
  const nnzint restored = countLoaded(mod, perBlock);
  const int64_t at = mod->jacTermCount;
  um_grow_jac_terms(ctx, mod, at + restored);
  restoreCallbackJacEntries(ctx, mod, at, [&](int32_t b) { return perBlock[static_cast<size_t>(b)]; });
  mod->jacTermCount = at + restored;
  // Growing can move the arrays, so the views of the linear and quadratic stores are set again.
  um_point_term_views(mod);
}

// Rebuild: linear entries, quadratic entries, every callback entry, then the
// linear entries added since; the linear store then merges its changes.
void prepareJacRebuild(UM_context* ctx, UMMOD* mod) {
  UMLIN* lin = mod->lin;
  UMQUAD* quad = mod->quad;
  // Builds the layout UMLINprocessJac expects. With 3 linear, 2 quadratic, 4 callback and 1
  // appended entry, the appended one moves from place 5 to 9, the callback entries fill 5 to 8,
  // and the count becomes 10.
  const int64_t linOld = lin->conNnzAtLoad;
  const int64_t quadEnd = linOld + quad->jacEntryNnz;
  const int64_t from = mod->jacTermsLoaded;
  const int64_t appended = mod->jacTermCount - from;
  nnzint callbackEntries = 0;
  // Counts all entries of a block and not just the loaded ones, so the jacPos of every block must
  // be filled by a load or a copy.
  for (int32_t b = 0; b < mod->numCallbacks; ++b) callbackEntries += mod->callbacks[b]->nnzJ;

  // A copied store comes without kinds.
  um_resize(ctx, &mod->jacTermKinds, std::max<int64_t>(1, mod->jacTermCount));
  um_grow_jac_terms(ctx, mod, mod->jacTermCount + callbackEntries);
  // The appended entries have to leave before the callback entries are written, since these take
  // over their places.
  moveJacEntries(mod, from, quadEnd + callbackEntries, appended);
  for (int64_t k = 0; k < linOld; ++k) mod->jacTermKinds[k] = 1;
  for (int64_t k = linOld; k < quadEnd; ++k) mod->jacTermKinds[k] = 2;
  restoreCallbackJacEntries(ctx, mod, quadEnd, [&](int32_t b) { return mod->callbacks[b]->nnzJ; });
  // Tells UMLINprocessJac where the added entries begin, so it is set before that call.
  mod->jacTermsLoaded = quadEnd + callbackEntries;
  mod->jacTermCount = quadEnd + callbackEntries + appended;
  UMLINprocessJac(lin);
}

// Shrinks the five Jacobian term arrays to keep entries (plus one slot).
void shrinkJacTerms(UM_context* ctx, UMMOD* mod, int64_t keep) {
  // The extra slot keeps the arrays allocated when no entry is kept.
  const int64_t size = keep + 1;
  um_resize(ctx, &mod->jacTermCons, size);
  um_resize(ctx, &mod->jacTermVars, size);
  um_resize(ctx, &mod->jacTermValues, size);
  um_resize(ctx, &mod->jacTermKinds, size);
  um_resize(ctx, &mod->jacTermPos, size);
  mod->jacTermCount = keep;
  um_point_term_views(mod);
}

}  // namespace

int umIsCopiedModelChild(const UM_context* ctx) {
  return (ctx->isMipNodeSubproblem != 0 || ctx->isModelSubproblem != 0) ? 1 : 0;
}

void umLoadConstants(UM_context* ctx, UMMOD* mod) {
  // Deletion comes before the delta, so replacing a constant works as both together: 5 deleted
  // with delta 3 gives 3, while delta 3 alone gives 8.
  if (mod->objConstantDeleted[0] != 0) mod->objConstant[0] = 0.0;
  const int32_t m = ctx->m;
  // A missing array means that no constraint constant was deleted; the delta array is optional in
  // the same way.
  if (mod->conConstDeleted != nullptr)
    for (int32_t i = 0; i < m; ++i)
      if (mod->conConstDeleted[i] != 0) ctx->cConstants[i] = 0.0;
  mod->objConstant[0] += mod->objConstantDelta[0];
  if (mod->conConstDelta != nullptr)
    for (int32_t i = 0; i < m; ++i) ctx->cConstants[i] += mod->conConstDelta[i];
}

void umLoadJacobian(UM_context* ctx, UMMOD* mod, void* /*reserved*/, int updateCallbackPositions) {
  const int32_t m = ctx->m;
  const int32_t n = ctx->n;
  // Without constraints just the nonzero count is set, and the list and the index arrays are left
  // alone.
  if (m == 0) {
    ctx->app_nnzJ = 0;
    return;
  }
  UMLIN* lin = mod->lin;
  UMQUAD* quad = mod->quad;
  switch (loadKind(ctx)) {
    case LoadKind::first:
      UMQUADprocessJac(quad);
      break;
    case LoadKind::full:
      prepareFullJacReload(ctx, mod);
      UMQUADprocessJac(quad);
      break;
    // The quadratic entries of the last load are still in the list here, so they are not generated
    // again.
    case LoadKind::rebuild:
      prepareJacRebuild(ctx, mod);
      break;
  }

  // Read after the preparation, which changes the number of entries.
  const nnzint count = mod->jacTermCount;
  std::vector<nnzint> perm = sortTriplets(ctx, m, n, count, mod->jacTermCons, mod->jacTermVars, mod->jacTermValues);
  // The sort moves rows, columns and values; kinds must follow by hand. jacTermPos is not carried
  // along because it is rewritten below.
  scatter(mod->jacTermKinds, perm);
  // Callback positions are translated in two steps: first to the place in the sorted list, then to
  // the nonzero number. An entry at list place 7 that sorts to 4, with nz[4] = 3, ends with jacPos
  // 3.
  if (updateCallbackPositions) {
    for (int32_t b = 0; b < mod->numCallbacks; ++b) {
      UMCB* cb = mod->callbacks[b];
      if (cb->nnzJ == 0) continue;
      um_resize(ctx, &cb->jacPos, cb->nnzJ);
      for (nnzint e = 0; e < cb->nnzJ; ++e) cb->jacPos[e] = perm[static_cast<size_t>(cb->jacListPos[e])];
    }
  }

  std::vector<nnzint> nz;
  const nnzint distinct = mergePairs(count, mod->jacTermCons, mod->jacTermVars, nz);
  ctx->app_nnzJ = distinct;
  if (updateCallbackPositions)
    for (int32_t b = 0; b < mod->numCallbacks; ++b) {
      UMCB* cb = mod->callbacks[b];
      for (nnzint e = 0; e < cb->nnzJ; ++e) cb->jacPos[e] = nz[static_cast<size_t>(cb->jacPos[e])];
    }
  for (nnzint k = 0; k < count; ++k) mod->jacTermPos[k] = nz[static_cast<size_t>(k)];

  // The old index arrays may go now, because the callback entries were already restored from them.
  um_fresh_array(ctx, &ctx->jacIndexVars, distinct, 0);
  um_fresh_array(ctx, &ctx->jacIndexCons, distinct, 0);
  um_fresh_array(ctx, &ctx->jacNzKinds, distinct, static_cast<char>(0));
  um_fresh_array(ctx, &ctx->jacRowCounts, m, 0);
  um_fresh_array<nnzint>(ctx, &ctx->jacRowStarts, static_cast<int64_t>(m) + 1, 0);
  for (nnzint k = 0; k < count; ++k) {
    const nnzint d = nz[static_cast<size_t>(k)];
    // The first entry of a group describes the nonzero, and its row is counted once however many
    // terms share the pair.
    if (k == 0 || d != nz[static_cast<size_t>(k - 1)]) {
      ctx->jacIndexCons[d] = mod->jacTermCons[k];
      ctx->jacIndexVars[d] = mod->jacTermVars[k];
      ++ctx->jacRowCounts[mod->jacTermCons[k]];
    }
    // The highest kind wins, so a nonzero with a linear (1) and a callback (3) entry is marked 3.
    ctx->jacNzKinds[d] = std::max(ctx->jacNzKinds[d], static_cast<char>(mod->jacTermKinds[k]));
  }
  // Running sum over the row counts: 2, 0, 1 gives the starts 0, 2, 2, 3.
  for (int32_t i = 0; i < m; ++i) ctx->jacRowStarts[i + 1] = ctx->jacRowStarts[i] + ctx->jacRowCounts[i];

  // Linear entries first, then quadratic, then callback, each group still
  // in constraint and variable order.
  const int64_t linCount = lin->conNnz;
  const int64_t quadCount = quad->jacEntryNnz;
  // With neither linear nor quadratic entries the list is emptied below, so grouping would be
  // wasted.
  if (linCount + quadCount > 0 && count > 0) {
    // Kinds are 1 to 3, so a range of 4 covers them.
    const std::vector<nnzint> order = stableOrder(mod->jacTermKinds, count, 4);
    gather(mod->jacTermCons, order);
    gather(mod->jacTermVars, order);
    gather(mod->jacTermValues, order);
    gather(mod->jacTermKinds, order);
    gather(mod->jacTermPos, order);
  }
  // Cuts off the callback entries at the end. The blocks can do without them, since jacPos refers
  // to nonzeros and not to list places.
  shrinkJacTerms(ctx, mod, linCount + quadCount);

  um_fresh_array(ctx, &ctx->jac, distinct, 0.0);
  // UMLINinitJacRowPtrs walks the first conNnz entries through the views, so grouping, shrinking
  // and setting the views must be done before.
  UMQUADinitJacRowPtrs(ctx, quad);
  UMLINinitJacRowPtrs(ctx, lin);
}

void umLoadResJacobian(UM_context* ctx, UMMOD* mod) {
  const int32_t nR = ctx->nR;
  const int32_t n = ctx->n;
  if (nR == 0) {
    ctx->rsd_nnzJ = 0;
    return;
  }
  if (ctx->firstLoadDone) {
    // Put the loaded callback entries back behind the linear ones.
    nnzint restored = 0;
    for (int32_t b = 0; b < mod->numCallbacks; ++b) restored += loadedEntries(ctx, ctx->loadedCbRsdJacCounts, b);
    // Linear terms added since the last load are already in the list, so the restored entries
    // start behind them.
    int64_t at = mod->rsdJacTermCount;
    um_grow_rsd_jac_terms(ctx, mod, at + restored);
    for (int32_t b = 0; b < mod->numCallbacks; ++b) {
      UMCB* cb = mod->callbacks[b];
      const nnzint old = loadedEntries(ctx, ctx->loadedCbRsdJacCounts, b);
      for (nnzint e = 0; e < old; ++e, ++at) {
        // rsdJacPos serves two purposes: it is read here as a nonzero number of the last load and
        // overwritten below with the list place.
        const nnzint nz = cb->rsdJacPos[e];
        mod->rsdJacTermRsds[at] = static_cast<int32_t>(ctx->rsdJacIndexRsds[nz]);
        mod->rsdJacTermVars[at] = static_cast<int32_t>(ctx->rsdJacIndexVars[nz]);
        mod->rsdJacTermValues[at] = 0.0;
        mod->rsdJacTermKinds[at] = 3;
        cb->rsdJacPos[e] = at;
      }
    }
    mod->rsdJacTermCount = at;
    um_point_term_views(mod);
  }

  const nnzint count = mod->rsdJacTermCount;
  std::vector<nnzint> perm =
      sortTriplets(ctx, nR, n, count, mod->rsdJacTermRsds, mod->rsdJacTermVars, mod->rsdJacTermValues);
  scatter(mod->rsdJacTermKinds, perm);
  std::vector<nnzint> nz;
  const nnzint distinct = mergePairs(count, mod->rsdJacTermRsds, mod->rsdJacTermVars, nz);
  ctx->rsd_nnzJ = distinct;
  // Goes from list place to sorted place to nonzero number in one step, so place 5 sorting to 2
  // with nz[2] = 1 gives 1.
  for (int32_t b = 0; b < mod->numCallbacks; ++b) {
    UMCB* cb = mod->callbacks[b];
    for (nnzint e = 0; e < cb->rsdNnzJ; ++e)
      cb->rsdJacPos[e] = nz[static_cast<size_t>(perm[static_cast<size_t>(cb->rsdJacPos[e])])];
  }
  for (nnzint k = 0; k < count; ++k) mod->rsdJacTermPos[k] = nz[static_cast<size_t>(k)];

  um_fresh_array<nnzint>(ctx, &ctx->rsdJacIndexRsds, distinct, 0);
  um_fresh_array<nnzint>(ctx, &ctx->rsdJacIndexVars, distinct, 0);
  // Entries of one nonzero write the same pair, so no test for the first one is needed.
  for (nnzint k = 0; k < count; ++k) {
    const nnzint d = nz[static_cast<size_t>(k)];
    ctx->rsdJacIndexRsds[d] = mod->rsdJacTermRsds[k];
    ctx->rsdJacIndexVars[d] = mod->rsdJacTermVars[k];
  }

  // Just linear terms stay in this list, so the callback entries have to be grouped behind them
  // before the arrays are cut.
  const int64_t linCount = mod->lin->rsdNnz;
  if (linCount > 0 && count > 0) {
    const std::vector<nnzint> order = stableOrder(mod->rsdJacTermKinds, count, 4);
    gather(mod->rsdJacTermRsds, order);
    gather(mod->rsdJacTermVars, order);
    gather(mod->rsdJacTermValues, order);
    gather(mod->rsdJacTermKinds, order);
    gather(mod->rsdJacTermPos, order);
  }
  // One slot remains even without linear terms, so the resize is not asked for zero elements.
  const int64_t size = std::max<int64_t>(1, linCount);
  um_resize(ctx, &mod->rsdJacTermRsds, size);
  um_resize(ctx, &mod->rsdJacTermVars, size);
  um_resize(ctx, &mod->rsdJacTermValues, size);
  um_resize(ctx, &mod->rsdJacTermKinds, size);
  um_resize(ctx, &mod->rsdJacTermPos, size);
  mod->rsdJacTermCount = linCount;
  um_point_term_views(mod);

  um_fresh_array(ctx, &ctx->rsdJac, distinct, 1.0);
}

void umLoadHessian(UM_context* ctx, UMMOD* mod) {
  const int32_t n = ctx->n;
  const int32_t m = ctx->m;
  UMQUAD* quad = mod->quad;

  if (ctx->firstLoadDone) {
    // Put the callback entries the last load took out back at the end.
    int64_t at = mod->hessTermCount;
    // The pairs come from separately saved lists, because the Hessian index arrays exist in exact
    // mode only.
    um_grow_hess_terms(ctx, mod, at + ctx->loadedCbHessTotal);
    nnzint kept = 0;
    for (int32_t b = 0; b < mod->numCallbacks; ++b) {
      UMCB* cb = mod->callbacks[b];
      const nnzint old = loadedEntries(ctx, ctx->loadedCbHessCounts, b);
      // kept runs through the saved pairs across blocks, in the same order in which they are saved
      // further down.
      for (nnzint e = 0; e < old; ++e, ++at, ++kept) {
        mod->hessTermVars1[at] = ctx->loadedCbHessVars1[kept];
        mod->hessTermVars2[at] = ctx->loadedCbHessVars2[kept];
        mod->hessTermValues[at] = 0.0;
        mod->hessTermKinds[at] = 3;
        cb->hessPos[e] = at;
      }
    }
    mod->hessTermCount = at;
  }

  // Keep the callback pairs for a later full reload: this load takes them
  // out of the list.
  nnzint cbTotal = 0;
  for (int32_t b = 0; b < mod->numCallbacks; ++b) cbTotal += mod->callbacks[b]->nnzH;
  // The saved lists may be replaced only now, after the restore above has read them.
  um_fresh_array<nnzint>(ctx, &ctx->loadedCbHessCounts, mod->numCallbacks, 0);
  um_fresh_array(ctx, &ctx->loadedCbHessVars1, cbTotal, 0);
  um_fresh_array(ctx, &ctx->loadedCbHessVars2, cbTotal, 0);
  ctx->loadedCbHessTotal = cbTotal;
  {
    nnzint kept = 0;
    for (int32_t b = 0; b < mod->numCallbacks; ++b) {
      UMCB* cb = mod->callbacks[b];
      ctx->loadedCbHessCounts[b] = cb->nnzH;
      for (nnzint e = 0; e < cb->nnzH; ++e, ++kept) {
        // hessPos must still hold list places here, so the pairs are saved before the sort
        // renumbers them.
        ctx->loadedCbHessVars1[kept] = mod->hessTermVars1[cb->hessPos[e]];
        ctx->loadedCbHessVars2[kept] = mod->hessTermVars2[cb->hessPos[e]];
      }
    }
  }

  const nnzint count = mod->hessTermCount;
  // Freed ahead of the branches, so an empty Hessian or a mode without an explicit one leaves no
  // stale arrays.
  ulm_free_int(&ctx->hessIndexVars1);
  ulm_free_int(&ctx->hessIndexVars2);
  ulm_free_double(&ctx->hess);
  if (count == 0) {
    ctx->app_nnzH = 0;
    UMQUADinitTermRanges(quad);
    return;
  }

  // Callback entries sort behind every constraint's terms.
  for (nnzint k = 0; k < count; ++k)
    if (mod->hessTermKinds[k] == 3) mod->hessTermCons[k] = m;
  std::vector<nnzint> perm =
      sortTriplets(ctx, n, n, count, mod->hessTermVars1, mod->hessTermVars2, mod->hessTermValues);
  // Kinds and constraint indices are unknown to the sort and have to follow its permutation.
  scatter(mod->hessTermKinds, perm);
  scatter(mod->hessTermCons, perm);
  for (int32_t b = 0; b < mod->numCallbacks; ++b) {
    UMCB* cb = mod->callbacks[b];
    for (nnzint e = 0; e < cb->nnzH; ++e) cb->hessPos[e] = perm[static_cast<size_t>(cb->hessPos[e])];
  }

  bool duplicates = false;
  // Nonzero numbers are formed in exact mode only. In the other modes hessPos stays at the sorted
  // place and terms keep their own number.
  if (ctx->eff.hessopt == opt::hessopt::Exact) {
    std::vector<nnzint> nz;
    const nnzint distinct = mergePairs(count, mod->hessTermVars1, mod->hessTermVars2, nz);
    duplicates = distinct < count;
    ctx->app_nnzH = distinct;
    um_fresh_array(ctx, &ctx->hessIndexVars1, distinct, 0);
    um_fresh_array(ctx, &ctx->hessIndexVars2, distinct, 0);
    for (nnzint k = 0; k < count; ++k) {
      const nnzint d = nz[static_cast<size_t>(k)];
      ctx->hessIndexVars1[d] = mod->hessTermVars1[k];
      ctx->hessIndexVars2[d] = mod->hessTermVars2[k];
      mod->hessTermPos[k] = d;
    }
    for (int32_t b = 0; b < mod->numCallbacks; ++b) {
      UMCB* cb = mod->callbacks[b];
      for (nnzint e = 0; e < cb->nnzH; ++e) cb->hessPos[e] = nz[static_cast<size_t>(cb->hessPos[e])];
    }
  } else {
    // No explicit Hessian in the other modes.
    ctx->app_nnzH = 0;
    for (nnzint k = 0; k < count; ++k) mod->hessTermPos[k] = k;
  }

  nnzint quadCount = 0;
  for (nnzint k = 0; k < count; ++k)
    if (mod->hessTermKinds[k] == 2) ++quadCount;
  if (quadCount > 0) {
    // By constraint: the objective's terms first, callback entries last.
    std::vector<int32_t> keys(static_cast<size_t>(count));
    // The objective has index -1, so adding 1 makes the keys start at 0. For m = 2, objective,
    // constraints 0 and 1, and callback entries get the keys 0, 1, 2 and 3, hence the range m + 2.
    for (nnzint k = 0; k < count; ++k) keys[static_cast<size_t>(k)] = mod->hessTermCons[k] + 1;
    // Being stable, the sort keeps the variable order within a constraint, which makes equal pairs
    // neighbours for the merge below.
    const std::vector<nnzint> order = stableOrder(keys.data(), count, m + 2);
    gather(mod->hessTermVars1, order);
    gather(mod->hessTermVars2, order);
    gather(mod->hessTermValues, order);
    gather(mod->hessTermKinds, order);
    gather(mod->hessTermPos, order);
    gather(mod->hessTermCons, order);
    if (duplicates) {
      // Terms of one constraint on one pair become a single term.
      nnzint last = 0;
      // Compares with the last kept term. Two terms of constraint 0 on the pair (1, 2) with values
      // 3 and 4 become one term of 7. Stopping at quadCount leaves out the callback entries, which
      // lie behind.
      for (nnzint k = 1; k < quadCount; ++k) {
        if (mod->hessTermCons[k] == mod->hessTermCons[last] && mod->hessTermVars1[k] == mod->hessTermVars1[last] &&
            mod->hessTermVars2[k] == mod->hessTermVars2[last]) {
          mod->hessTermValues[last] += mod->hessTermValues[k];
          continue;
        }
        ++last;
        mod->hessTermVars1[last] = mod->hessTermVars1[k];
        mod->hessTermVars2[last] = mod->hessTermVars2[k];
        mod->hessTermValues[last] = mod->hessTermValues[k];
        mod->hessTermKinds[last] = mod->hessTermKinds[k];
        mod->hessTermPos[last] = mod->hessTermPos[k];
        mod->hessTermCons[last] = mod->hessTermCons[k];
      }
      quadCount = last + 1;
    }
  }
  quad->termNnz = quadCount;
  quad->objTermNnz = 0;
  // Objective terms carry a negative constraint index; the remaining quadratic terms belong to
  // constraints.
  for (nnzint k = 0; k < quadCount; ++k)
    if (mod->hessTermCons[k] < 0) ++quad->objTermNnz;
  quad->conTermNnz = quadCount - quad->objTermNnz;

  const int64_t size = std::max<int64_t>(1, quadCount);
  um_resize(ctx, &mod->hessTermVars1, size);
  um_resize(ctx, &mod->hessTermVars2, size);
  um_resize(ctx, &mod->hessTermValues, size);
  um_resize(ctx, &mod->hessTermKinds, size);
  um_resize(ctx, &mod->hessTermPos, size);
  um_resize(ctx, &mod->hessTermCons, size);
  mod->hessTermCount = quadCount;
  um_point_term_views(mod);
  UMQUADinitTermRanges(quad);

  um_fresh_array(ctx, &ctx->hess, ctx->app_nnzH, 0.0);
}

void umLoadObjGrad(UM_context* ctx, UMMOD* mod) {
  const int32_t n = ctx->n;
  UMLIN* lin = mod->lin;
  UMQUAD* quad = mod->quad;
  um_fresh_array(ctx, &mod->objGradKinds, n, static_cast<char>(0));
  // Cleared because the linear coefficients are added up below, and a variable can occur in
  // several terms.
  for (int32_t j = 0; j < n; ++j) ctx->objGrad[j] = 0.0;

  // Deletions apply to the terms of the last load; terms added since (a
  // change is a deletion plus an addition) stay.
  if (lin->objDelNnz > 0) {
    std::vector<char> deleted(static_cast<size_t>(n), 0);
    for (int64_t k = 0; k < lin->objDelNnz; ++k) deleted[static_cast<size_t>(lin->objDelIndexVars[k])] = 1;
    int64_t kept = 0;
    for (int64_t k = 0; k < lin->objNnz; ++k) {
      // The index test protects terms added since the last load. With x0 and x2 loaded and x2
      // changed, the old x2 at place 1 is dropped while its new term at place 2 stays.
      if (k < lin->objNnzAtLoad && deleted[static_cast<size_t>(lin->objIndexVars[k])]) continue;
      lin->objIndexVars[kept] = lin->objIndexVars[k];
      lin->objCoefs[kept] = lin->objCoefs[k];
      ++kept;
    }
    lin->objNnz = kept;
  }
  lin->objHasLinear = lin->objNnz > 0 ? 1 : 0;

  // Marks are written in rising order, so a variable that is linear and also quadratic or computed
  // by a callback ends with the higher kind.
  for (int64_t k = 0; k < lin->objNnz; ++k) {
    mod->objGradKinds[lin->objIndexVars[k]] = 1;
    ctx->objGrad[lin->objIndexVars[k]] += lin->objCoefs[k];
  }
  for (int64_t t = quad->objTermRange[0]; t < quad->objTermRange[1]; ++t) {
    mod->objGradKinds[quad->termIndexVars1[t]] = 2;
    mod->objGradKinds[quad->termIndexVars2[t]] = 2;
  }
  for (int32_t b = 0; b < mod->numCallbacks; ++b) {
    const UMCB* cb = mod->callbacks[b];
    for (int64_t e = 0; e < cb->nV; ++e) mod->objGradKinds[cb->objGradIndexVars[e]] = 3;
  }
  // Counting marks instead of terms makes a variable shared by several terms count once.
  int64_t marked = 0;
  for (int32_t j = 0; j < n; ++j)
    if (mod->objGradKinds[j] != 0) ++marked;
  mod->objGradNnz = marked;
  // A linear objective that lost its last term becomes type -1, except in a QP subproblem.
  if (ctx->modelHdr.objType == 1 && lin->objNnz == 0 && ctx->isQpSubproblem == 0) ctx->modelHdr.objType = -1;
}

int umCheckConstantCons(UM_context* ctx) {
  // The smaller of the two tolerances is used, so the stricter one decides.
  const double tol = std::min(ctx->feastol, ctx->feastolabs);
  int32_t ignored = 0;
  for (int32_t i = 0; i < ctx->m; ++i) {
    if (ctx->cTypes[i] != -1) continue;
    const double constant = ctx->cConstants[i];
    const double lo = ctx->cLoBnds[i];
    const double up = ctx->cUpBnds[i];
    // A bound at or beyond DBL_MAX in size counts as infinite and cannot be violated. With lower
    // bound 6, constant 5 and tolerance 1e-6, the test 5.999999 > 5 reports a violation.
    const bool lowViolated = lo > -DBL_MAX && lo - tol > constant;
    const bool upViolated = up < DBL_MAX && constant - up > tol;
    if (lowViolated || upViolated) {
      if (ctx->modelHdr.namesSet && ctx->cNames != nullptr && ctx->cNames[i] != nullptr)
        ulm_printf(ctx, "ERROR: Constraint %s is constant and\n", ctx->cNames[i]);
      else
        ulm_printf(ctx, "ERROR: Constraint c[%d] is constant and\n", i);
      // If both bounds are violated, just the lower one is reported.
      if (lowViolated)
        ulm_printf(ctx, "       violates the constraint lower bound = %24.14e\n", lo);
      else
        ulm_printf(ctx, "       violates the constraint upper bound = %24.14e\n", up);
      // The first violation ends the check, so constraints behind it keep type -1.
      ctx->returnCode = UM_RC_INFEAS_CON_BOUNDS;
      ctx->requestCode = ULM_REQ_FINISHED;
      return UM_RC_INFEAS_CON_BOUNDS;
    }
    // A constraint whose constant meets its bounds becomes an ordinary linear one, and a later
    // call passes over it unless it is marked -1 again.
    ctx->cTypes[i] = 1;
    ++ignored;
  }
  if (ignored == 1)
    ulm_printf(ctx, "WARNING: %d constraint is constant or undefined and will be ignored.\n", ignored);
  else if (ignored > 1)
    ulm_printf(ctx, "WARNING: %d constraints are constant or undefined and will be ignored.\n", ignored);
  return 0;
}

void umInitForResolve(UM_context* /*ctx*/, UMMOD* mod) {
  UMLIN* lin = mod->lin;
  // The present counts become the border between loaded and added terms, and zero deletion counts
  // discard the applied changes. Clearing them before the loads would lose those changes.
  lin->conNnzAtLoad = lin->conNnz;
  lin->objNnzAtLoad = lin->objNnz;
  lin->conDelNnz = 0;
  lin->objDelNnz = 0;
  mod->objConstantDelta[0] = 0.0;
  mod->objConstantDeleted[0] = 0;
  // Freed and not zeroed: umLoadConstants takes missing arrays as no change.
  ulm_free_int(&mod->conConstDeleted);
  ulm_free_double(&mod->conConstDelta);
  // Entries from this place on count as added at the next load.
  mod->jacTermsLoaded = mod->jacTermCount;
}

void umRecordLoad(UM_context* ctx, UMMOD* mod) {
  const int32_t blocks = mod->numCallbacks;
  // Remembers how many entries of each block this load took out, so that entries a block gains
  // later can be told apart. The Hessian counts are kept by umLoadHessian itself.
  um_fresh_array<nnzint>(ctx, &ctx->loadedCbJacCounts, blocks, 0);
  um_fresh_array<nnzint>(ctx, &ctx->loadedCbRsdJacCounts, blocks, 0);
  for (int32_t b = 0; b < blocks; ++b) {
    ctx->loadedCbJacCounts[b] = mod->callbacks[b]->nnzJ;
    ctx->loadedCbRsdJacCounts[b] = mod->callbacks[b]->rsdNnzJ;
  }
  ctx->loadedCbCount = blocks;
  // Switches the next load to restoring the callback entries, so the counts above must be in place
  // by then.
  ctx->firstLoadDone = 1;
  ctx->loadedN = ctx->n;
  ctx->loadedM = ctx->m;
  ctx->loadedNnzJ = ctx->app_nnzJ;
}
