// The presolve record and its operation stack.
#include "presolve/presolve_record.h"

#include <algorithm>
#include <cstdint>

#include "core/alloc.h"
#include "core/option_values.h"
#include "core/owner.h"
#include "core/print.h"
#include "presolve/presolve_activity.h"
#include "presolve/presolve_doubleton.h"
#include "presolve/presolve_duplicate_rows.h"
#include "presolve/presolve_fixed_var.h"
#include "presolve/presolve_forcing.h"
#include "presolve/presolve_implied_comp.h"
#include "presolve/presolve_redundant.h"
#include "presolve/presolve_simple_subst.h"
#include "presolve/presolve_sing_con.h"
#include "presolve/presolve_sing_var.h"
#include "presolve/presolve_streng_var_bnd.h"
#include "presolve/presolve_streng_var_coef.h"
#include "presolve/presolve_subst.h"

namespace {

// Fresh zeroed operations for slots first..last-1, taken as one block: a
// node solve of the tree search builds a stack per presolve, and a
// thousand separate small allocations (and frees) were a fair share of it.
// Each slot still points to an operation of its own.
void fillSlots(UM_context* ctx, PSVStack* s, int32_t first, int32_t last) {
  // An empty range asks for no block, as when a stack is built with capacity 0 for a problem with
  // no variables and no rows.
  if (last <= first) return;
  void* block = nullptr;
  ulm_malloc_sized(ctx, &block, static_cast<uint64_t>(last - first), sizeof(PSVOperation));
  auto* ops = static_cast<PSVOperation*>(block);
  // The first slot of a block holds the very address that was allocated, and PSVStackDestruct
  // frees the block through it, so slots must not be swapped or reordered.
  for (int32_t k = first; k < last; ++k) s->entries[k] = ops + (k - first);
}

// Slots of the block that holds slot k start at the returned slot: the
// first block has the construction capacity (at most one growth step), each
// later one a growth step.
int32_t blockStart(const PSVStack* s, int32_t k) {
  // Growth adds whole steps, so the remainder recovers the construction capacity. If the step were
  // 100 and the capacity 250, the first block would hold 50 slots and slot 170 would give 50 + 120
  // / 100 * 100 = 150. A construction capacity of exactly one step leaves remainder 0, and the
  // blocks then start at multiples of the step.
  const int32_t firstBlock = s->capacity % PSV_STACK_STEP;
  if (k < firstBlock) return 0;
  return firstBlock + (k - firstBlock) / PSV_STACK_STEP * PSV_STACK_STEP;
}

}  // namespace

// The capacity must not exceed PSV_STACK_STEP: blockStart would otherwise place a block start
// inside the single block allocated here, and the destructor would free an address that was never
// allocated.
PSVStack* PSVStackConstruct(UM_context* ctx, int32_t capacity) {
  UmOwner owner(static_cast<PSVStack*>(nullptr), &PSVStackDestruct);
  // Until release, the owner hands a partly built stack to PSVStackDestruct if a later allocation
  // unwinds.
  ulm_malloc_typed(ctx, owner.slot(), 1);
  PSVStack* s = owner.get();
  s->ctx = ctx;
  // top is the index of the last operation, so -1 means empty and a loop from top down to 0 does
  // nothing.
  s->top = -1;
  {
    void* entries = nullptr;
    ulm_malloc_sized(ctx, &entries, static_cast<uint64_t>(capacity), sizeof(PSVOperation*));
    s->entries = static_cast<PSVOperation**>(entries);
    s->capacity = capacity;
    fillSlots(ctx, s, 0, capacity);
  }
  return owner.release();
}

// Frees the operations, the pointer array and the stack, but not the records that the operations
// point to.
void PSVStackDestruct(PSVStack** stack) {
  if (stack == nullptr || *stack == nullptr) return;
  PSVStack* s = *stack;
  if (s->entries != nullptr) {
    // Blocks from the last one down; a block is freed through its first slot.
    for (int32_t k = s->capacity - 1; k >= 0; --k) {
      const int32_t start = blockStart(s, k);
      if (s->entries[start] != nullptr) ulm_free_any(&s->entries[start]);
      for (int32_t j = start; j <= k; ++j) s->entries[j] = nullptr;
      // The loop's own decrement then lands on the last slot of the preceding block, so each block
      // is visited once.
      k = start;
    }
  }
  ulm_free_any(&s->entries);
  ulm_free_any(stack);
}

// Appends one operation and returns 0. Only the record pointer is stored, so the record must stay
// in place while the stack is in use, and type must match it because the replay loops cast by
// type. Push order matters too: values are rebuilt from the last operation to the first.
int PSVStackAddOperation(PSVStack* stack, int32_t type, int32_t typeIndex, void* record) {
  UM_context* ctx = stack->ctx;
  // With capacity 4, a push at top 2 still fits in slot 3, while one at top 3 needs slot 4 and
  // grows the stack first.
  if (stack->top + 1 >= stack->capacity) {
    const int32_t old = stack->capacity;
    const int32_t grown = old + PSV_STACK_STEP;
    if (ctx->presolve_debug >= 2) ulm_printf(ctx, "Increasing presolve stack size from %d to %d\n", old, grown);
    {
      // A failed growth frees the old pointer array (entries follows it to
      // null): its operations cannot be reached any more.
      const UmOnUnwind lost([stack] {
        stack->capacity = 0;
        stack->top = -1;
      });
      ulm_malloc_typed(ctx, &stack->entries, static_cast<uint64_t>(grown));
    }
    // The new slots are nulled before the capacity covers them, so if fillSlots fails the
    // destructor finds null at the start of the new block and skips it.
    std::fill(stack->entries + old, stack->entries + grown, nullptr);
    stack->capacity = grown;
    fillSlots(ctx, stack, old, grown);
  }
  if (stack->top + 1 >= stack->capacity) return -1;
  PSVOperation* op = stack->entries[stack->top + 1];
  op->id = stack->top + 1;
  op->type = type;
  op->typeIndex = typeIndex;
  op->record = record;
  // Raised last, so the slots from 0 to top hold completed operations.
  ++stack->top;
  return 0;
}

UMPresolve* PresolveConstruct(UM_context* ctx) {
  UmOwner owner(static_cast<UMPresolve*>(nullptr), [ctx](UMPresolve** r) { PresolveDestructRecord(ctx, r); });
  ulm_malloc_typed(ctx, owner.slot(), 1);
  UMPresolve* rec = owner.get();
  rec->deducedIndex = -1;
  const int32_t n = ctx->n;
  const int32_t m = ctx->m;
  {
    // Summed in 64 bits, since 2 * (n + m) can pass the 32-bit range. The cap in the next line
    // makes the narrowing cast fit and keeps the first block within one growth step.
    const int64_t items = 2 * (static_cast<int64_t>(n) + m);
    rec->stack = PSVStackConstruct(ctx, static_cast<int32_t>(std::min<int64_t>(items, PSV_STACK_STEP)));
    rec->postsolve = PostSolveStorageConstruct(ctx);
    rec->fixedVars = PSVFixedConstruct(ctx, n);
    rec->singCons = PSVSingConConstruct(ctx, m);
    rec->forcingCons = PSVForcingConstruct(ctx, m);
    rec->doubletons = PSVDoubletonConstruct(ctx, m);
    rec->singVars = PSVSingVarConstruct(ctx, n);
    namespace tv = opt::presolveop_tighten;
    const int tighten = ctx->eff.presolveop_tighten;
    if (tighten == tv::Varbnd || tighten == tv::All || tighten == tv::Multipass) {
      // Two slots per variable, clamped to 32 bits: n = 1500000000 would ask for 3000000000 and
      // gets 2147483647.
      rec->varBndCapacity = static_cast<int32_t>(std::min<int64_t>(2 * static_cast<int64_t>(n), INT32_MAX));
      rec->varBndStrengthenings = PSVStrengthenVarBndConstruct(ctx, rec->varBndCapacity);
    }
    // The big-M option needs this storage whatever the tightening level is; Multipass alone does
    // not allocate it.
    if (tighten == tv::Coef || tighten == tv::All || ctx->presolveop_bigm == opt::presolveop_bigm::Yes) {
      rec->coefStrengthenings = PSVstrengthenVarCoeffConstruct(ctx, presolveCoefStrengtheningCapacity(ctx));
    }
    if (ctx->presolveop_redundant > 0) {
      rec->redundantCons = PSVRedundantConstraintConstruct(ctx, m);
      rec->redundantCapacity = m;
    }
    rec->simpleSubsts = PSVSimpleSubstitutionConstruct(ctx, m);
    rec->substs = PSVSubstitutionConstruct(ctx, m);
    ulm_malloc_double(ctx, &rec->objCoefs, static_cast<uint64_t>(n));
    if (ctx->objGrad != nullptr) std::copy(ctx->objGrad, ctx->objGrad + n, rec->objCoefs);
    ulm_malloc_double(ctx, &rec->objCoefsStart, static_cast<uint64_t>(n));
    // Copied from objCoefs rather than from the gradient, so both arrays start out equal even when
    // there is no gradient.
    std::copy(rec->objCoefs, rec->objCoefs + n, rec->objCoefsStart);
    // The builder reads a non-null value array even without entries, so
    // that every row still gets its spare room.
    static const double noValues[1] = {0.0};
    static const int32_t noIndices[1] = {0};
    const bool any = ctx->app_nnzJ > 0;
    rec->rowStorage = SparseStorageConstruct(ctx, m, n, ctx->app_nnzJ, any ? ctx->jac : noValues,
                                             any ? ctx->jacIndexVars : noIndices, PSV_STORAGE_SLACK,
                                             any ? ctx->jacIndexCons : noIndices, PSV_STORAGE_MIN_SLACK);
    // Built from the row storage, which must therefore be complete first.
    rec->colStorage = TransposeConstruct(ctx, rec->rowStorage);
    ulm_malloc_int(ctx, &rec->conModified, static_cast<uint64_t>(m));
    void* live = nullptr;
    // At least one element is requested, so a problem without rows does not ask for zero bytes.
    ulm_malloc(ctx, &live, static_cast<uint64_t>(m > 0 ? m : 1) * sizeof(int64_t));
    rec->rowLiveEntry = static_cast<int64_t*>(live);
  }
  return owner.release();
}

// Also runs on a half-built record when PresolveConstruct unwinds, so a field added to the record
// must be releasable before it is set. Several of the calls take the record itself, which is why
// it is freed last.
void PresolveDestructRecord(UM_context* /*ctx*/, UMPresolve** record) {
  if (record == nullptr || *record == nullptr) return;
  UMPresolve* rec = *record;
  PSVStackDestruct(&rec->stack);
  PSVFixedDestruct(&rec->fixedVars);
  PSVSingConDestruct(&rec->singCons);
  PSVForcingDestruct(&rec->forcingCons);
  PSVDoubletonDestruct(&rec->doubletons);
  PSVSingVarDestruct(rec, &rec->singVars);
  PSVStrengthenVarBndDestruct(&rec->varBndStrengthenings);
  PSVStrengthenVarCoeffDestruct(rec, &rec->coefStrengthenings);
  PSVImpliedCompDestruct(&rec->impliedComps);
  PSVRedundantConstraintDestruct(rec, &rec->redundantCons);
  PSVSimpleSubstitutionDestruct(rec, &rec->simpleSubsts);
  PSVSubstitutionDestruct(rec, &rec->substs);
  PSVImpliedEq_destruct(&rec->impliedEqs);
  ulm_free_double(&rec->objCoefs);
  ulm_free_double(&rec->objCoefsStart);
  PostSolveStorageDestruct(&rec->postsolve);
  SparseStorageDestruct(&rec->rowStorage);
  SparseStorageDestruct(&rec->colStorage);
  ulm_free_int(&rec->missingColBuffer);
  ulm_free_int(&rec->missingRowBuffer);
  ulm_free_int(&rec->conModified);
  ulm_free_any(&rec->rowLiveEntry);
  ulm_free_any(&rec->activities);
  ulm_free_any(record);
}

void PresolveDestruct(UM_context* ctx, void** presolveRec) {
  if (presolveRec == nullptr) return;
  auto* rec = static_cast<UMPresolve*>(*presolveRec);
  // A null handle passes through, as PresolveDestructRecord returns at once on it. The call works
  // on a local typed copy, so the caller's own pointer has to be cleared separately.
  PresolveDestructRecord(ctx, &rec);
  *presolveRec = nullptr;
}
