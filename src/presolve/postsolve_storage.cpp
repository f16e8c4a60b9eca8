// Post-solve storage: copies of rows and columns that post-solve reads back,
// and the requests for more room in the presolve copies of the Jacobian.
#include <algorithm>

#include "core/alloc.h"
#include "core/owner.h"
#include "core/print.h"
#include "model/model_store.h"
#include "presolve/objective_sense.h"
#include "presolve/presolve_record.h"

namespace {

// Both vectors grow together, so one index addresses the key and the value of an item, and a
// single offset in opStarts is enough to find an operation in both.
void pushItem(UM_context* ctx, PostSolveStorage* s, int32_t key, UValue value) {
  IntVectorPushBack(ctx, s->ints, key);
  UValueVectorPushBack(ctx, s->values, value);
}

UValue asDouble(double d) {
  UValue v;
  v.d = d;
  return v;
}

// Counts and Jacobian positions go in through i, coefficients through d; a reader must tell from
// an item's place in the layout which member to use.
UValue asInteger(int64_t i) {
  UValue v;
  v.i = i;
  return v;
}

// Position of variable j in constraint i of the user's Jacobian, or -1.
nnzint userJacobianPosition(const UM_context* ctx, int32_t i, int32_t j) {
  if (ctx->jacRowStarts == nullptr) return -1;
  const int32_t* first = ctx->jacIndexVars + ctx->jacRowStarts[i];
  const int32_t* last = ctx->jacIndexVars + ctx->jacRowStarts[i + 1];
  // The search needs ascending variable indices within the row. The result counts from the start
  // of the whole Jacobian, not of the row: with a row starting at 4 and holding variables 2, 5, 9,
  // variable 5 gives 5 and variable 6 gives -1.
  const int32_t* at = std::lower_bound(first, last, j);
  return at != last && *at == j ? static_cast<nnzint>(at - ctx->jacIndexVars) : -1;
}

// 1 when j's objective coefficient can be stored: the variable is linear
// everywhere, or its objective term is at most linear.
bool objectiveCoefStorable(const UM_context* ctx, int32_t j) {
  if (appIsLinearVariable(ctx, j)) return true;
  const UMMOD* mod = ctx->model;
  // Without gradient kinds nothing shows the term to be linear, so the coefficient counts as not
  // storable.
  if (mod == nullptr || mod->objGradKinds == nullptr) return false;
  return mod->objGradKinds[j] == 0 || mod->objGradKinds[j] == 1;
}

}  // namespace

PostSolveStorage* PostSolveStorageConstruct(UM_context* ctx) {
  UmOwner owner(static_cast<PostSolveStorage*>(nullptr), &PostSolveStorageDestruct);
  ulm_malloc_typed(ctx, owner.slot(), 1);
  PostSolveStorage* s = owner.get();
  s->ints = IntVectorConstruct(ctx, 0, 0);
  s->values = UValueVectorConstruct(ctx, 0, asInteger(0));
  // The leading 0 is the start of the first operation, so operation k spans the items from
  // opStarts[k] up to opStarts[k + 1].
  s->opStarts = IntVectorConstruct(ctx, 1, 0);
  return owner.release();
}

void PostSolveStorageDestruct(PostSolveStorage** storage) {
  if (storage == nullptr || *storage == nullptr) return;
  PostSolveStorage* s = *storage;
  IntVectorDestruct(&s->opStarts);
  UValueVectorDestruct(&s->values);
  IntVectorDestruct(&s->ints);
  ulm_free_any(storage);
}

// Appends a header of row index and live count, then one item per live entry. Row 3 with columns
// 1, -1, 4, 6, where 4 is removed, gives (3, 2), (1, a), (6, b). The count precedes the entries,
// hence two passes, which must see the same xRemoved flags.
void postSolveStoreLinearRow(UM_context* ctx, UMPresolve* rec, int32_t i) {
  const SparseStorage* rows = rec->rowStorage;
  const int64_t b = rows->rows[i].begin;
  const int64_t e = rows->rows[i].end;
  int32_t live = 0;
  for (int64_t p = b; p < e; ++p) {
    const int32_t j = rows->columns[p];
    if (j >= 0 && !ctx->xRemoved[j]) ++live;
  }
  PostSolveStorage* s = rec->postsolve;
  pushItem(ctx, s, i, asInteger(live));
  for (int64_t p = b; p < e; ++p) {
    const int32_t j = rows->columns[p];
    if (j >= 0 && !ctx->xRemoved[j]) pushItem(ctx, s, j, asDouble(rows->values[p]));
  }
}

// Appends the objective item, a count item with the linear count as key and the nonlinear count as
// value, the linear entries, then the nonlinear ones. With objective coefficient 3.0, linear rows
// 2 and 7, and nonlinear row 5 at user position 17, the items are (1, 3.0), (2, 1), (2, a), (7,
// b), (5, 17).
void postSolveStoreCol(UM_context* ctx, UMPresolve* rec, int32_t j) {
  const SparseStorage* cols = rec->colStorage;
  const SparseStorage* rows = rec->rowStorage;
  // In the column-wise copy the roles swap: rows is indexed by variable and columns holds
  // constraint indices.
  const int64_t b = cols->rows[j].begin;
  const int64_t e = cols->rows[j].end;
  const bool linearVar = appIsLinearVariable(ctx, j) != 0;
  // An entry is linear unless the variable, the constraint and the user's
  // Jacobian nonzero all say otherwise; the nonlinear ones are read back
  // from the user's Jacobian at post-solve time.
  auto isLinear = [&](int32_t i, nnzint* pos) {
    *pos = -1;
    if (linearVar || ctx->cTypes[i] == 1) return true;
    const SparseRowRange& r = rows->rows[i];
    if (!std::binary_search(rows->columns + r.begin, rows->columns + r.end, j)) return true;
    *pos = userJacobianPosition(ctx, i, j);
    // With no user nonzero there is no position to read back later, so the value at hand is
    // stored. A nonlinear entry therefore has a position of 0 or more.
    if (*pos < 0) return true;
    return ctx->jacNzKinds != nullptr && ctx->jacNzKinds[*pos] == 1;
  };
  int64_t nLin = 0;
  int64_t nNonlin = 0;
  for (int64_t p = b; p < e; ++p) {
    const int32_t i = cols->columns[p];
    if (i < 0 || ctx->cRemoved[i]) continue;
    nnzint pos = 0;
    if (isLinear(i, &pos)) {
      ++nLin;
    } else {
      ++nNonlin;
    }
  }
  PostSolveStorage* s = rec->postsolve;
  if (objectiveCoefStorable(ctx, j)) {
    pushItem(ctx, s, 1, asDouble(rec->objCoefs[j]));
  } else {
    // The gradient is read at post-solve time; what substitutions moved
    // into the coefficient so far belongs to rows whose multipliers
    // post-solve sets only after this column's.
    pushItem(ctx, s, -1, asDouble(rec->objCoefs[j] - rec->objCoefsStart[j]));
  }
  pushItem(ctx, s, static_cast<int32_t>(nLin), asInteger(nNonlin));
  for (int64_t p = b; p < e; ++p) {
    const int32_t i = cols->columns[p];
    if (i < 0 || ctx->cRemoved[i]) continue;
    nnzint pos = 0;
    if (isLinear(i, &pos)) pushItem(ctx, s, i, asDouble(cols->values[p]));
  }
  if (linearVar) return;
  for (int64_t p = b; p < e; ++p) {
    const int32_t i = cols->columns[p];
    if (i < 0 || ctx->cRemoved[i]) continue;
    nnzint pos = 0;
    if (!isLinear(i, &pos)) pushItem(ctx, s, i, asInteger(pos));
  }
}

// Closes the operation whose items were pushed since the last call and returns its index. If the
// first operation has 3 items and the second 5, opStarts goes from 0 to 0, 3 to 0, 3, 8, and the
// calls return 0 and 1.
int postSolveFinalizeOp(UM_context* ctx, PostSolveStorage* storage) {
  IntVectorPushBack(ctx, storage->opStarts, static_cast<int32_t>(storage->ints->size));
  return static_cast<int>(storage->opStarts->size - 2);
}

void setMissingColRowBuffer(UM_context* ctx, int32_t index, int32_t k, int32_t** requests, int32_t length) {
  // A null array means no request is pending, which is what checkMissingBuffers tests; length
  // matters only on the first request.
  if (*requests == nullptr) ulm_malloc_int(ctx, requests, static_cast<uint64_t>(length));
  (*requests)[index] += k;
}

void setMissingColBuffer(UM_context* ctx, UMPresolve* rec, int32_t j, int32_t k) {
  setMissingColRowBuffer(ctx, j, k, &rec->missingColBuffer, rec->colStorage->nrows);
}

void setMissingRowBuffer(UM_context* ctx, UMPresolve* rec, int32_t i, int32_t k) {
  setMissingColRowBuffer(ctx, i, k, &rec->missingRowBuffer, rec->rowStorage->nrows);
}

int checkMissingBuffers(UM_context* ctx, UMPresolve* rec) {
  int untouched = 1;
  if (rec->missingColBuffer != nullptr) {
    const int64_t before = rec->colStorage->capacity;
    resetBuffers(ctx, rec->colStorage, rec->missingColBuffer);
    if (ctx->presolve_debug > 1) {
      ulm_printf(ctx, "Resetting CW-jacobian buffers: %d -> %d\n", static_cast<int>(before),
                 static_cast<int>(rec->colStorage->capacity));
    }
    // The pointer has to be null again after this, since the next request allocates only when it
    // finds null.
    ulm_free_int(&rec->missingColBuffer);
    untouched = 0;
  }
  if (rec->missingRowBuffer != nullptr) {
    const int64_t before = rec->rowStorage->capacity;
    resetBuffers(ctx, rec->rowStorage, rec->missingRowBuffer);
    if (ctx->presolve_debug > 1) {
      ulm_printf(ctx, "Resetting RW-jacobian buffers: %d -> %d\n", static_cast<int>(before),
                 static_cast<int>(rec->rowStorage->capacity));
    }
    ulm_free_int(&rec->missingRowBuffer);
    untouched = 0;
  }
  return untouched;
}
