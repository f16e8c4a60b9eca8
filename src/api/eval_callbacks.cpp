// Callback blocks: registration, derivative patterns, per-block settings and
// the count getters.
#include "model/eval_callbacks.h"

#include <vector>

#include "api/api_frame.h"
#include "model/model_store.h"
#include "api/structure_calls.h"
#include "model/term_lists.h"
#include "core/alloc.h"
#include "core/print.h"

namespace {

// Texts and limits of a Jacobian-like pattern: constraints of an ordinary
// block or residuals of a least-squares block.
struct JacPatternKind {
  const char* fn;          // the exported call whose pattern this is
  const char* negative;    // message of a negative count
  const char* nullItems;   // message of a null item list
  const char* nullVars;    // message of a null variable list
  const char* alreadySet;  // first line of the second-pattern refusal
  const char* itemLabel;   // "Constraint" or "Residual"
  int itemCode;            // code of a bad item
  const char* notInBlock;  // second line of an item outside the block
  // Unlike the other texts, this one is itself a printf format: its single %s receives fn.
  const char* ignored;     // first line of the warning for a block without items
};

// The values are positional and must follow the member order of JacPatternKind. Nearly all members
// are plain strings, so two swapped texts would still compile and only show up as a wrong message.
const JacPatternKind kConstraintPattern = {
    "UM_set_cb_grad",
    "ERROR: The number of nonzero elements nnzJ passed to UM_set_cb_grad() must be non-negative.\n",
    "ERROR: Parameter jacIndexCons passed to UM_set_cb_grad() is NULL, but nnzJ is positive\n",
    "ERROR: Parameter jacIndexVars passed to UM_set_cb_grad() is NULL, but nnzJ is positive\n",
    "ERROR: UM_set_cb_grad() has already been called for this callback structure,\n",
    "Constraint",
    UM_RC_BAD_CON_INDEX,
    "       as part of the callback through parameter indexCons passed to UM_add_eval_callback().\n",
    "WARNING: The constraints are not part of the callback in %s() (nC <= 0),\n",
};

// The residual counterpart, which lets checkJacPattern serve both kinds without branching on which
// one it has.
const JacPatternKind kResidualPattern = {
    "UM_set_cb_rsd_jac",
    "ERROR: The number of nonzero Jacobian elements passed to UM_set_cb_rsd_jac() must be non-negative.\n",
    "ERROR: Parameter jacIndexRsds passed to UM_set_cb_rsd_jac() is NULL, but nnzJ is positive.\n",
    "ERROR: Parameter jacIndexVars passed to UM_set_cb_rsd_jac() is NULL, but nnzJ is positive.\n",
    "ERROR: UM_set_cb_rsd_jac() has already been called for this callback structure,\n",
    "Residual",
    UM_RC_BAD_RSD_INDEX,
    "       as part of the callback through parameter indexRsds passed to UM_add_lsq_eval_callback().\n",
    "WARNING: The residuals are not part of the callback in %s() (nR <= 0),\n",
};

constexpr const char* kOnlyOnce = "       and should only be called once.\n";

// A checked pattern: its entries, either the caller's arrays or generated.
struct Pattern {
  int64_t nnz = 0;
  // Borrowed pointers: they refer either to the caller's arrays or to the two vectors below, so
  // they hold only while that storage lives. A copied Pattern would still point into the vectors
  // of the original.
  const int32_t* first = nullptr;
  const int32_t* second = nullptr;
  // Filled only when a dense code is expanded; a pattern given entry by entry leaves both empty.
  std::vector<int32_t> ownFirst, ownSecond;

  // Must run after the last push_back, because a growing vector can move its storage and leave
  // first and second dangling.
  void own() {
    nnz = static_cast<int64_t>(ownFirst.size());
    first = ownFirst.data();
    second = ownSecond.data();
  }
};

// Expands and checks a Jacobian-like pattern over the block's items (its
// constraints or residuals). Returns 0 (pattern.nnz 0: nothing to store) or
// the code of a printed failure.
int checkJacPattern(UM_context* ctx, const JacPatternKind& kind, int32_t blockCount, const int32_t* blockItems,
                    int32_t limit, bool alreadySet, int64_t nnz, const int32_t* items, const int32_t* vars,
                    Pattern& pattern) {
  const int32_t n = ctx->n;
  // A block without items has no rows to fill, so the pattern is dropped and the call still
  // succeeds. Only a positive count earns the warning; the dense codes and other negative counts
  // pass silently here.
  if (blockCount <= 0) {
    if (nnz > 0) {
      ulm_printf(ctx, kind.ignored, kind.fn);
      ulm_printf(ctx, "         however nnzJ is positive.  The Jacobian sparsity pattern will be ignored.\n");
    }
    return 0;
  }
  // With block items {4, 7} and n = 3, -2 yields (4,0) (4,1) (4,2) (7,0) (7,1) (7,2), while -3
  // yields (4,0) (7,0) (4,1) (7,1) (4,2) (7,2). The order matters, since it fixes which position
  // of the block's value array belongs to which entry.
  if (nnz == -2 || nnz == -3) {
    // Dense by rows (each item, every variable) or by columns.
    for (int32_t outer = 0; outer < (nnz == -2 ? blockCount : n); ++outer)
      for (int32_t inner = 0; inner < (nnz == -2 ? n : blockCount); ++inner) {
        // Whichever loop is the outer one, first receives the item and second the variable, so the
        // checks and the storing code need not know which layout was asked for.
        pattern.ownFirst.push_back(blockItems[nnz == -2 ? outer : inner]);
        pattern.ownSecond.push_back(nnz == -2 ? inner : outer);
      }
    pattern.own();
  } else {
    // Tested before the pointers, so null arrays are fine with a count of zero.
    if (nnz == 0) return 0;
    // -2 and -3 were taken above, so what arrives here is -1 or below -3.
    if (nnz < 0) {
      ulm_printf(ctx, "%s", kind.negative);
      return UM_RC_BAD_SIZE;
    }
    if (items == nullptr) {
      ulm_printf(ctx, "%s", kind.nullItems);
      return UM_RC_NULL_POINTER;
    }
    if (vars == nullptr) {
      ulm_printf(ctx, "%s", kind.nullVars);
      return UM_RC_NULL_POINTER;
    }
    // The caller's arrays are used in place and not copied; the storing function reads them before
    // it returns.
    pattern.nnz = nnz;
    pattern.first = items;
    pattern.second = vars;
  }
  // A dense code expands to nothing when the model has no variables.
  if (pattern.nnz == 0) return 0;
  // Placed after the exits for an empty pattern, so a repeated call that brings no entries is not
  // refused; only a second pattern with content is.
  if (alreadySet) {
    ulm_printf(ctx, "%s", kind.alreadySet);
    ulm_printf(ctx, "%s", kOnlyOnce);
    return UM_RC_ILLEGAL_CALL;
  }
  // One flag per constraint or residual of the model makes the membership test of an entry a
  // single lookup instead of a search through the block's items.
  std::vector<char> inBlock(static_cast<size_t>(limit), 0);
  // The items index the table unchecked: registerBlock has already verified that they lie in
  // 0..limit-1.
  for (int32_t i = 0; i < blockCount; ++i) inBlock[blockItems[i]] = 1;
  for (int64_t e = 0; e < pattern.nnz; ++e) {
    const long long pos = static_cast<long long>(e);
    const int32_t item = pattern.first[e];
    const int32_t var = pattern.second[e];
    // The variable is tested first, so an entry with both indices bad reports the variable code.
    if (var < 0 || var >= n) {
      ulm_printf(ctx, "ERROR: Variable index %d for sparse Jacobian element %lld outside of range.\n", var, pos);
      ulm_printf(ctx, "       The index should be less than %d and non-negative.\n", n);
      return UM_RC_BAD_VAR_INDEX;
    }
    // Has to come before the lookup in inBlock, which has exactly limit elements.
    if (item < 0 || item >= limit) {
      ulm_printf(ctx, "ERROR: %s index %d for sparse Jacobian element %lld outside of range.\n", kind.itemLabel, item,
                 pos);
      ulm_printf(ctx, "       The index should be less than %d and non-negative.\n", limit);
      return kind.itemCode;
    }
    // The index exists in the model but this block does not evaluate it: with block items {4, 7}
    // and limit 10, item 5 gets past the range test and is refused here.
    if (!inBlock[item]) {
      ulm_printf(ctx, "ERROR: %s index %d for sparse Jacobian element %lld was not set\n", kind.itemLabel, item, pos);
      ulm_printf(ctx, "%s", kind.notInBlock);
      return kind.itemCode;
    }
  }
  return 0;
}

// Registers a new block and fills it: the common work of the ordinary and
// the least-squares registration. A failure after the block exists leaves it
// registered (the context is latched then).
int registerBlock(UM_context* ctx, const UmCall& call, bool lsq, int evalObj, int count, const int32_t* index,
                  UM_eval_callback routine, UMCB** cb) {
  UMMOD* mod = ctx->model;
  // The pointer array gains its extra slot first, so that the new block can be stored at position
  // numCallbacks.
  um_resize_latched(ctx, &mod->callbacks, static_cast<int64_t>(mod->numCallbacks) + 1);
  UMCB* block = UMCBconstruct(ctx, mod);
  // The block is entered in the model before its arguments are checked, so the model holds it even
  // when one of the checks below fails.
  mod->callbacks[mod->numCallbacks++] = block;
  // Handed out at once as well: the caller has the block pointer even if this function goes on to
  // return an error.
  if (cb != nullptr) *cb = block;
  // Any nonzero evalObj is stored as 1. Least-squares blocks skip this step, so they never carry
  // the objective.
  if (!lsq && evalObj != 0) {
    block->evalObj = 1;
    ctx->modelHdr.objType = 0;
    mod->objAdded = 1;
  }

  const char* countName = lsq ? "nR" : "nC";
  const char* listName = lsq ? "indexRsds" : "indexCons";
  const int32_t limit = lsq ? ctx->nR : ctx->m;
  // Zero items is legal and makes index irrelevant, which is how a block for the objective alone
  // is registered with a null list.
  if (count != 0) {
    if (count < 0) {
      ulm_printf(ctx, "ERROR: The number of elements %s passed to %s() must be non-negative.\n", countName, call.name);
      return um_fail(ctx, call, UM_RC_BAD_SIZE);
    }
    // A longer list would have to repeat an index, so it is refused before anything is allocated
    // for it.
    if (count > limit) {
      ulm_printf(ctx, "ERROR: The number of elements %s passed to %s() cannot be greater than %d.\n", countName,
                 call.name, limit);
      return um_fail(ctx, call, UM_RC_BAD_SIZE);
    }
    if (index == nullptr) {
      ulm_printf(ctx, "ERROR: Parameter %s passed to %s() is NULL.\n", listName, call.name);
      return um_fail(ctx, call, UM_RC_NULL_POINTER);
    }
    // From here on one loop serves both kinds: these pointers select the block's list and the
    // model's type array that belong to constraints or to residuals.
    int32_t** items = lsq ? &block->indexRsds : &block->indexCons;
    int32_t* types = lsq ? ctx->rsdTypes : ctx->cTypes;
    const char* label = lsq ? "Residual" : "Constraint";
    const int code = lsq ? UM_RC_BAD_RSD_INDEX : UM_RC_BAD_CON_INDEX;
    um_resize(ctx, items, count);
    // Marks the indices met so far, so duplicates are found in one pass without sorting the
    // caller's list.
    std::vector<char> seen(static_cast<size_t>(limit), 0);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t j = index[i];
      // The range test guards the accesses to seen and types that follow.
      if (!um_index_ok(ctx, j, limit, label)) return um_fail(ctx, call, code);
      if (seen[j]) {
        ulm_printf(ctx, "ERROR: %s index %d is specified more than once\n", label, j);
        ulm_printf(ctx, "       in the array %s passed to %s().\n", listName, call.name);
        return um_fail(ctx, call, code);
      }
      seen[j] = 1;
      // The type is reset entry by entry, before the rest of the list is known to be good. With
      // {2, 5, 2} the types of 2 and 5 are already 0 when the second 2 is refused.
      types[j] = 0;
      (*items)[i] = j;
    }
    // The count is set only after the whole list has passed, so a block whose list was refused
    // does not claim items that were never filled in.
    if (lsq)
      block->nR = count;
    else
      block->nC = count;
  }
  // Checked last, when the item list is already stored; a null routine therefore leaves a
  // registered block with items but no routine.
  if (routine == nullptr) {
    ulm_printf(ctx, "ERROR: Function callback pointer %s passed to %s() is NULL.\n",
               lsq ? "rsdCallback" : "funcCallback", call.name);
    return um_fail(ctx, call, UM_RC_NULL_POINTER);
  }
  if (lsq)
    block->rsdCallback = routine;
  else
    block->funcCallback = routine;
  return 0;
}

// True when cb is one of the blocks of ctx's model. Compares addresses only:
// a block of another context (or one already freed) is never read. Searched
// from the newest block, the one a caller usually sets up next.
bool blockOfModel(const UM_context* ctx, const UMCB* cb) {
  const UMMOD* mod = ctx->model;
  if (mod == nullptr) return false;
  // The test compares i before lowering it, so three blocks are visited as 2, 1, 0 and an empty
  // list is not entered at all.
  for (int32_t i = mod->numCallbacks; i-- > 0;)
    if (mod->callbacks[i] == cb) return true;
  return false;
}

// Message of a block that is not this context's.
void reportForeignBlock(UM_context* ctx, const char* name) {
  ulm_printf(ctx, "ERROR: Callback structure cb passed to %s() does not belong to this context.\n", name);
  ulm_printf(ctx, "       A callback structure is only valid with the context that created it.\n");
}

// The block check of the calls taking a block, before the lock: not null
// and registered with this context's model.
int checkBlock(UM_context* ctx, const UmCall& call, const UMCB* cb, const char* registration) {
  // UM_GO tells the caller to carry on; other results are final codes that um_fail has already
  // recorded against the call.
  if (cb == nullptr) {
    ulm_printf(ctx, "ERROR: Callback structure cb passed to %s() is NULL.\n", call.name);
    // The hint names the registration call that fits the block kind; setters valid for both kinds
    // pass null and print no hint.
    if (registration != nullptr)
      ulm_printf(ctx, "       First call %s() to define a callback structure.\n", registration);
    return um_fail(ctx, call, UM_RC_NULL_POINTER);
  }
  // Membership is settled by address before any field of cb is touched, so the setters may
  // dereference it freely afterwards.
  if (blockOfModel(ctx, cb)) return UM_GO;
  reportForeignBlock(ctx, call.name);
  return um_fail(ctx, call, UM_RC_BAD_PARAMINPUT);
}

// A count getter of a block: no guard beyond the handle, and a null block
// or output spares the context.
template <class T, class Value>
int blockCount(UM_context* ctx, const UMCB* cb, const char* name, const char* param, Value&& value, T* out) {
  // The order of the checks matters: value reads the block only after blockOfModel has found it.
  // Errors are returned directly and not through um_fail, which is what leaves the context usable
  // after a bad query.
  if (ulm_magic_check(ctx, 0, name) != 0) return UM_RC_BAD_KCPTR;
  if (cb == nullptr) {
    ulm_printf(ctx, "ERROR: Callback structure cb passed to %s() is NULL.\n", name);
    return UM_RC_NULL_POINTER;
  }
  if (!blockOfModel(ctx, cb)) {
    reportForeignBlock(ctx, name);
    return UM_RC_BAD_PARAMINPUT;
  }
  if (out == nullptr) {
    ulm_printf(ctx, "ERROR: Parameter %s passed to %s() is NULL.\n", param, name);
    return UM_RC_NULL_POINTER;
  }
  *out = static_cast<T>(value(*cb));
  return 0;
}

}  // namespace

// --- patterns ----------------------------------------------------------------------

int um_set_cb_obj_grad_pattern(UM_context* ctx, UMCB* cb, int nV, const int32_t* vars) {
  const int32_t n = ctx->n;
  // The block does not evaluate the objective, so the list is ignored and the call succeeds. The
  // code -1 is dropped silently, because only a positive nV warns.
  if (cb->evalObj == 0) {
    if (nV > 0) {
      ulm_printf(ctx, "WARNING: The objective function is not part of the callback in %s() (evalObj is FALSE),\n",
                 "UM_set_cb_grad");
      ulm_printf(ctx, "         however nV is positive.  The objective gradient sparsity pattern will be ignored.\n");
    }
    return 0;
  }
  // Declared outside the branch because vars may point into it until the copy at the end of the
  // function.
  std::vector<int32_t> every;
  // -1 stands for a dense gradient: with n = 3 the list becomes 0, 1, 2. Replacing nV and vars
  // here lets the generated list run through the same checks as a caller's list.
  if (nV == -1) {
    for (int32_t v = 0; v < n; ++v) every.push_back(v);
    nV = n;
    vars = every.data();
  }
  // Leaves before the null and repeat tests, so an empty list needs no array and is accepted on a
  // second call.
  if (nV == 0) return 0;
  if (nV < 0) {
    ulm_printf(ctx, "ERROR: The number of elements nV passed to UM_set_cb_grad() must be non-negative.\n");
    return UM_RC_BAD_SIZE;
  }
  if (nV > n) {
    ulm_printf(ctx, "ERROR: The number of elements nV passed to UM_set_cb_grad() cannot be greater than %d.\n", n);
    return UM_RC_BAD_SIZE;
  }
  if (vars == nullptr) {
    ulm_printf(ctx, "ERROR: Parameter objGradIndexVars passed to UM_set_cb_grad() is NULL.\n");
    return UM_RC_NULL_POINTER;
  }
  // UM_set_cb_grad raises gradSet only after both of its patterns were handled, so during the
  // first call this test still sees it clear.
  if (cb->gradSet) {
    ulm_printf(ctx, "ERROR: UM_set_cb_grad() has already been called for this callback structure,\n");
    ulm_printf(ctx, "%s", kOnlyOnce);
    return UM_RC_ILLEGAL_CALL;
  }
  // Holds one flag per variable; a variable named twice would give the gradient two entries for
  // the same derivative.
  std::vector<char> seen(static_cast<size_t>(n), 0);
  for (int32_t i = 0; i < nV; ++i) {
    if (!um_index_ok(ctx, vars[i], n, "Variable")) return UM_RC_BAD_VAR_INDEX;
    if (seen[vars[i]]) {
      ulm_printf(ctx, "ERROR: Variable index %d is specified more than once\n", vars[i]);
      ulm_printf(ctx, "       in the array objGradIndexVars passed to UM_add_eval_callback().\n");
      return UM_RC_BAD_VAR_INDEX;
    }
    seen[vars[i]] = 1;
  }
  // The block needs its own copy, since vars can refer to the local list above, which ends with
  // this function.
  um_copy_array(ctx, &cb->objGradIndexVars, vars, nV);
  cb->nV = nV;
  return 0;
}

// Appends the block's constraint derivatives to the model's shared Jacobian term list and records
// where each one landed. The whole pattern is checked first, so a refused one leaves the term list
// as it was.
int um_set_cb_jac_pattern(UM_context* ctx, UMCB* cb, int64_t nnzJ, const int32_t* cons, const int32_t* vars) {
  Pattern pattern;
  const int rc = checkJacPattern(ctx, kConstraintPattern, cb->nC, cb->indexCons, ctx->m, cb->gradSet != 0, nnzJ, cons,
                                 vars, pattern);
  if (rc != 0 || pattern.nnz == 0) return rc;
  UMMOD* mod = ctx->model;
  um_resize(ctx, &cb->jacListPos, pattern.nnz);
  // New terms go behind those already present. With jacTermCount 10 and four entries they take
  // positions 10 to 13, jacListPos becomes {10, 11, 12, 13} and the count ends at 14.
  const int64_t base = mod->jacTermCount;
  um_grow_jac_terms(ctx, mod, base + pattern.nnz);
  for (int64_t e = 0; e < pattern.nnz; ++e) {
    mod->jacTermCons[base + e] = pattern.first[e];
    mod->jacTermVars[base + e] = pattern.second[e];
    // Only the structure is known at this point, so the value starts at 0; kind 3 is what all
    // three pattern functions give to terms that come from a callback.
    mod->jacTermValues[base + e] = 0.0;
    mod->jacTermKinds[base + e] = 3;
    // Entry e of the caller's pattern stays entry e of the block, and this map leads from it to
    // the shared list.
    cb->jacListPos[e] = base + e;
  }
  mod->jacTermCount = base + pattern.nnz;
  cb->nnzJ = pattern.nnz;
  return 0;
}

// Works like um_set_cb_jac_pattern but on the residual term list, with its own repeat flag,
// position map and counters, so that constraint and residual patterns do not interfere.
int um_set_cb_rsd_jac_pattern(UM_context* ctx, UMCB* cb, int64_t nnzJ, const int32_t* rsds, const int32_t* vars) {
  Pattern pattern;
  const int rc = checkJacPattern(ctx, kResidualPattern, cb->nR, cb->indexRsds, ctx->nR, cb->rsdJacSet != 0, nnzJ, rsds,
                                 vars, pattern);
  if (rc != 0 || pattern.nnz == 0) return rc;
  UMMOD* mod = ctx->model;
  um_resize(ctx, &cb->rsdJacPos, pattern.nnz);
  const int64_t base = mod->rsdJacTermCount;
  um_grow_rsd_jac_terms(ctx, mod, base + pattern.nnz);
  for (int64_t e = 0; e < pattern.nnz; ++e) {
    mod->rsdJacTermRsds[base + e] = pattern.first[e];
    mod->rsdJacTermVars[base + e] = pattern.second[e];
    mod->rsdJacTermValues[base + e] = 0.0;
    mod->rsdJacTermKinds[base + e] = 3;
    cb->rsdJacPos[e] = base + e;
  }
  mod->rsdJacTermCount = base + pattern.nnz;
  // Kept apart from nnzJ, which counts constraint entries only.
  cb->rsdNnzJ = pattern.nnz;
  return 0;
}

// Stores second-derivative positions as pairs of variables. Unlike the Jacobian patterns it does
// not depend on the items of the block: any pair of existing variables is accepted.
int um_set_cb_hess_pattern(UM_context* ctx, UMCB* cb, int64_t nnzH, const int32_t* vars1, const int32_t* vars2) {
  const int32_t n = ctx->n;
  Pattern pattern;
  // For n = 3, -2 yields (0,0) (0,1) (0,2) (1,1) (1,2) (2,2), and -3 yields (0,0) (0,1) (1,1)
  // (0,2) (1,2) (2,2). Both have n(n+1)/2 = 6 entries and differ only in order.
  if (nnzH == -2 || nnzH == -3) {
    // The upper triangle by rows or by columns.
    for (int32_t a = 0; a < n; ++a)
      for (int32_t b = (nnzH == -2 ? a : 0); b < (nnzH == -2 ? n : a + 1); ++b) {
        // For -3 the outer index a is the column, so the pair is swapped to keep the smaller index
        // first.
        pattern.ownFirst.push_back(nnzH == -2 ? a : b);
        pattern.ownSecond.push_back(nnzH == -2 ? b : a);
      }
    pattern.own();
  } else {
    if (nnzH == 0) return 0;
    if (nnzH < 0) {
      ulm_printf(ctx, "ERROR: The number of nonzero elements nnzH passed to UM_set_cb_hess() must be non-negative.\n");
      return UM_RC_BAD_SIZE;
    }
    if (vars1 == nullptr) {
      ulm_printf(ctx, "ERROR: Parameter hessIndexVars1 passed to UM_set_cb_hess() is NULL, but nnzH is positive.\n");
      return UM_RC_NULL_POINTER;
    }
    if (vars2 == nullptr) {
      ulm_printf(ctx, "ERROR: Parameter hessIndexVars2 passed to UM_set_cb_hess() is NULL, but nnzH is positive.\n");
      return UM_RC_NULL_POINTER;
    }
    pattern.nnz = nnzH;
    pattern.first = vars1;
    pattern.second = vars2;
  }
  if (pattern.nnz == 0) return 0;
  // As in the other patterns, only a second pattern with entries is refused; an empty one has
  // already returned.
  if (cb->hessSet) {
    ulm_printf(ctx, "ERROR: UM_set_cb_hess() has already been called for this callback structure,\n");
    ulm_printf(ctx, "%s", kOnlyOnce);
    return UM_RC_ILLEGAL_CALL;
  }
  for (int64_t e = 0; e < pattern.nnz; ++e) {
    // Both arrays go through one test, and which supplies the 1 or 2 that completes the array name
    // in the message.
    for (int which = 1; which <= 2; ++which) {
      const int32_t v = which == 1 ? pattern.first[e] : pattern.second[e];
      if (v < 0 || v >= n) {
        ulm_printf(ctx, "ERROR: Variable index %d in hessIndexVars%d[%lld] outside of range.\n", v, which,
                   static_cast<long long>(e));
        ulm_printf(ctx, "       The index should be less than %d and non-negative.\n", n);
        return UM_RC_BAD_VAR_INDEX;
      }
    }
  }
  UMMOD* mod = ctx->model;
  um_resize(ctx, &cb->hessPos, pattern.nnz);
  const int64_t base = mod->hessTermCount;
  um_grow_hess_terms(ctx, mod, base + pattern.nnz);
  for (int64_t e = 0; e < pattern.nnz; ++e) {
    // A lower-triangle entry is stored as its upper-triangle twin.
    const int32_t a = pattern.first[e];
    const int32_t b = pattern.second[e];
    // The pair (5,2) is stored as (2,5). Only the indices change places: the entry keeps its
    // position e, so the caller's value order is unaffected.
    mod->hessTermVars1[base + e] = a <= b ? a : b;
    mod->hessTermVars2[base + e] = a <= b ? b : a;
    mod->hessTermValues[base + e] = 0.0;
    mod->hessTermKinds[base + e] = 3;
    // Constraint indices are never negative, so -1 ties the term to no single constraint.
    mod->hessTermCons[base + e] = -1;
    cb->hessPos[e] = base + e;
  }
  mod->hessTermCount = base + pattern.nnz;
  cb->nnzH = pattern.nnz;
  return 0;
}

// --- registration ----------------------------------------------------------------------

int UM_add_eval_callback(UM_context* ctx, int evalObj, int nC, const int* indexCons, UM_eval_callback funcCallback,
                         UMCB** cb) {
  // The first function given to um_call has nothing to refuse here, as the argument checks sit in
  // registerBlock next to the steps that depend on them.
  const UmCall call = umSetter("UM_add_eval_callback", UM_NEED_VARS, UmState::unsolved);
  return um_call(
      ctx, call, [] { return UM_GO; },
      [&] { return registerBlock(ctx, call, false, evalObj, nC, indexCons, funcCallback, cb); });
}

// Passes evalObj as 1, so the block covers the objective together with the m constraints listed in
// idx.
int UM_add_eval_callback_all(UM_context* ctx, UM_eval_callback funcCallback, UMCB** cb) {
  return um_all_call(
      ctx, umForward("UM_add_eval_callback_all", UM_NEED_VARS, UmState::unsolved), umConstraints,
      [&](int32_t m, const int32_t* idx) { return UM_add_eval_callback(ctx, 1, m, idx, funcCallback, cb); });
}

int UM_add_eval_callback_one(UM_context* ctx, int index, UM_eval_callback funcCallback, UMCB** cb) {
  const UmCall call = umForwardLatched("UM_add_eval_callback_one", UM_NEED_VARS, UmState::unsolved);
  return um_call(
      ctx, call,
      [&]() -> int {
        // The lower bound is -1 and not 0, because -1 selects the objective here.
        if (index >= -1 && index < ctx->m) return UM_GO;
        ulm_printf(ctx, "ERROR: Index %d passed to %s() outside of range.\n", index, call.name);
        ulm_printf(ctx, "       The index should be less than %d and greater than or equal to -1.\n", ctx->m);
        return um_fail(ctx, call, UM_RC_BAD_CON_INDEX);
      },
      [&] {
        // -1 registers an objective-only block.
        if (index == -1) return UM_add_eval_callback(ctx, 1, 0, nullptr, funcCallback, cb);
        // The address of the parameter is enough for a one-element list: registerBlock copies the
        // index and does not keep the pointer.
        return UM_add_eval_callback(ctx, 0, 1, &index, funcCallback, cb);
      });
}

int UM_add_lsq_eval_callback(UM_context* ctx, int nR, const int* indexRsds, UM_eval_callback rsdCallback, UMCB** cb) {
  // Residuals must exist beforehand, hence the additional requirement flag next to the one for
  // variables.
  const UmCall call = umSetter("UM_add_lsq_eval_callback", UM_NEED_VARS | UM_NEED_RSDS, UmState::unsolved);
  return um_call(
      ctx, call, [] { return UM_GO; },
      [&] { return registerBlock(ctx, call, true, 0, nR, indexRsds, rsdCallback, cb); });
}

int UM_add_lsq_eval_callback_all(UM_context* ctx, UM_eval_callback rsdCallback, UMCB** cb) {
  return um_all_call(
      ctx, umForward("UM_add_lsq_eval_callback_all", UM_NEED_VARS | UM_NEED_RSDS, UmState::unsolved), umResiduals,
      [&](int32_t nR, const int32_t* idx) { return UM_add_lsq_eval_callback(ctx, nR, idx, rsdCallback, cb); });
}

int UM_add_lsq_eval_callback_one(UM_context* ctx, int index, UM_eval_callback rsdCallback, UMCB** cb) {
  const UmCall call = umForwardLatched("UM_add_lsq_eval_callback_one", UM_NEED_VARS | UM_NEED_RSDS, UmState::unsolved);
  return um_call(
      ctx, call,
      [&]() -> int {
        // No -1 here, in contrast to the constraint version: a least-squares block has no
        // objective part to select.
        if (index >= 0 && index < ctx->nR) return UM_GO;
        ulm_printf(ctx, "ERROR: Index %d passed to %s() outside of range.\n", index, call.name);
        ulm_printf(ctx, "       The index should be less than %d and non-negative.\n", ctx->nR);
        return um_fail(ctx, call, UM_RC_BAD_RSD_INDEX);
      },
      [&] { return UM_add_lsq_eval_callback(ctx, 1, &index, rsdCallback, cb); });
}

// --- patterns and routines -----------------------------------------------------------

int UM_set_cb_grad(UM_context* ctx, UMCB* cb, int nV, const int* objGradIndexVars, int64_t nnzJ,
                   const int* jacIndexCons, const int* jacIndexVars, UM_eval_callback gradCallback) {
  const UmCall call = umSetter("UM_set_cb_grad", UM_NEED_VARS, UmState::unsolved);
  return um_call(
      ctx, call, [&] { return checkBlock(ctx, call, cb, "UM_add_eval_callback"); },
      [&] {
        // The two patterns are stored one after the other. If the Jacobian is refused, the
        // objective pattern accepted before it stays in the block.
        int rc = um_set_cb_obj_grad_pattern(ctx, cb, nV, objGradIndexVars);
        if (rc == 0) rc = um_set_cb_jac_pattern(ctx, cb, nnzJ, jacIndexCons, jacIndexVars);
        // Must come after both patterns, since each of them tests this flag and would otherwise
        // refuse the first call. It is raised on failure too, so one call uses up the block's
        // single chance.
        cb->gradSet = 1;
        if (rc != 0) return um_fail(ctx, call, rc);
        // The routine is attached only when the patterns were accepted, and is stored as given,
        // null included.
        cb->gradCallback = gradCallback;
        return 0;
      });
}

int UM_set_cb_hess(UM_context* ctx, UMCB* cb, int64_t nnzH, const int* hessIndexVars1, const int* hessIndexVars2,
                   UM_eval_callback hessCallback) {
  const UmCall call = umSetter("UM_set_cb_hess", UM_NEED_VARS, UmState::unsolved);
  return um_call(
      ctx, call, [&] { return checkBlock(ctx, call, cb, "UM_add_eval_callback"); },
      [&] {
        const int rc = um_set_cb_hess_pattern(ctx, cb, nnzH, hessIndexVars1, hessIndexVars2);
        // Set whatever the outcome, but only after the pattern function has tested it.
        cb->hessSet = 1;
        if (rc != 0) return um_fail(ctx, call, rc);
        cb->hessCallback = hessCallback;
        return 0;
      });
}

int UM_set_cb_rsd_jac(UM_context* ctx, UMCB* cb, int64_t nnzJ, const int* jacIndexRsds, const int* jacIndexVars,
                      UM_eval_callback rsdJacCallback) {
  const UmCall call = umSetter("UM_set_cb_rsd_jac", UM_NEED_VARS | UM_NEED_RSDS, UmState::unsolved);
  return um_call(
      ctx, call, [&] { return checkBlock(ctx, call, cb, "UM_add_lsq_eval_callback"); },
      [&] {
        const int rc = um_set_cb_rsd_jac_pattern(ctx, cb, nnzJ, jacIndexRsds, jacIndexVars);
        // Same order as in the other two setters: test inside the pattern function, then raise the
        // flag, then attach the routine.
        cb->rsdJacSet = 1;
        if (rc != 0) return um_fail(ctx, call, rc);
        cb->rsdJacCallback = rsdJacCallback;
        return 0;
      });
}

int UM_set_cb_user_params(UM_context* ctx, UMCB* cb, void* userParams) {
  const UmCall call = umSetter("UM_set_cb_user_params", UM_NEED_VARS);
  return um_call(
      ctx, call,
      [&]() -> int {
        const int rc = checkBlock(ctx, call, cb, nullptr);
        if (rc != UM_GO) return rc;
        // A null pointer is worth a warning but is stored all the same, so it can be used to clear
        // an earlier one.
        if (userParams == nullptr)
          ulm_printf(ctx, "WARNING: userParams structure passed to %s() is NULL.\n", call.name);
        return UM_GO;
      },
      [&] {
        // Only the pointer is kept; the caller owns the structure and must keep it alive for as
        // long as the routines use it.
        cb->userParams = userParams;
        return 0;
      });
}

int UM_set_cb_gradopt(UM_context* ctx, UMCB* cb, int gradopt) {
  const UmCall call = umSetter("UM_set_cb_gradopt", UM_NEED_VARS);
  return um_call(
      ctx, call,
      [&]() -> int {
        const int rc = checkBlock(ctx, call, cb, nullptr);
        if (rc != UM_GO) return rc;
        // Six settings, 0 to 5, are accepted; the block keeps its former one when the value is
        // refused.
        if (gradopt >= 0 && gradopt <= 5) return UM_GO;
        ulm_printf(ctx, "ERROR: Value gradopt=%d passed to %s() is invalid.\n", gradopt, call.name);
        return um_fail(ctx, call, UM_RC_BAD_PARAMINPUT);
      },
      [&] {
        cb->gradopt = gradopt;
        return 0;
      });
}

// --- finite-difference step sizes ---------------------------------------------------------

int UM_set_cb_relstepsizes(UM_context* ctx, UMCB* cb, int nV, const int* indexVars, const double* xRelStepSizes) {
  const UmCall call = umSetter("UM_set_cb_relstepsizes", UM_NEED_VARS);
  return um_call(
      ctx, call,
      [&]() -> int {
        // An empty list ends the check before the block and the arrays are looked at, so these may
        // be null.
        if (nV == 0) return 0;
        if (nV < 0) {
          ulm_printf(ctx, "ERROR: The number of elements nV passed to %s() must be non-negative.\n", call.name);
          return um_fail(ctx, call, UM_RC_BAD_SIZE);
        }
        if (nV > ctx->n) {
          ulm_printf(ctx, "ERROR: The number of elements nV passed to %s() cannot be greater than %d.\n", call.name,
                     ctx->n);
          return um_fail(ctx, call, UM_RC_BAD_SIZE);
        }
        // Each later check runs only while the earlier ones passed, so the first problem found
        // decides the code.
        int rc = checkBlock(ctx, call, cb, nullptr);
        if (rc == UM_GO) rc = um_check_null(ctx, call, indexVars, "indexVars");
        if (rc == UM_GO) rc = um_check_null(ctx, call, xRelStepSizes, "xRelStepSizes");
        return rc;
      },
      [&]() -> int {
        const int32_t n = ctx->n;
        um_create_optional(ctx, &cb->cbStepSizes, n, 0.0);
        // Lives for this call only: a variable may not appear twice in one list, but a later call
        // may name it again.
        std::vector<char> seen(static_cast<size_t>(n), 0);
        for (int32_t i = 0; i < nV; ++i) {
          const int32_t v = indexVars[i];
          if (!um_index_ok(ctx, v, n, "Variable")) return um_fail(ctx, call, UM_RC_BAD_VAR_INDEX);
          if (seen[v]) {
            ulm_printf(ctx, "ERROR: Variable index %d is specified more than once\n", v);
            ulm_printf(ctx, "       in the array indexVars passed to %s().\n", call.name);
            return um_fail(ctx, call, UM_RC_BAD_VAR_INDEX);
          }
          seen[v] = 1;
          // Rejects only values that are not finite; neither sign nor size is restricted here.
          if (!um_finite(xRelStepSizes[i])) {
            ulm_printf(ctx, "ERROR: Parameter xRelStepSizes[%d] corresponding to variable %d.\n", i, v);
            ulm_printf(ctx, "       is undefined.\n");
            return um_fail(ctx, call, UM_RC_BAD_PARAMINPUT);
          }
          // Indexed by variable, not by list position: indexVars {4, 1} with steps {1e-6, 1e-4}
          // sets entry 4 to 1e-6 and entry 1 to 1e-4. Entries ahead of a refused one are already
          // stored.
          cb->cbStepSizes[v] = xRelStepSizes[i];
        }
        return 0;
      });
}

// The list of variables comes from um_all_call, so xRelStepSizes must hold one step for each
// variable, in index order.
int UM_set_cb_relstepsizes_all(UM_context* ctx, UMCB* cb, const double* xRelStepSizes) {
  return um_all_call(
      ctx, umForward("UM_set_cb_relstepsizes_all", UM_NEED_VARS), umVariables,
      [&](int32_t n, const int32_t* idx) { return UM_set_cb_relstepsizes(ctx, cb, n, idx, xRelStepSizes); });
}

// Treats its two values as lists of length one, so the messages name UM_set_cb_relstepsizes.
int UM_set_cb_relstepsize(UM_context* ctx, UMCB* cb, int indexVar, double xRelStepSize) {
  return UM_set_cb_relstepsizes(ctx, cb, 1, &indexVar, &xRelStepSize);
}

// --- getters --------------------------------------------------------------------------------

int UM_get_cb_number_cons(UM_context* ctx, const UMCB* cb, int* nC) {
  return blockCount(ctx, cb, "UM_get_cb_number_cons", "nC", [](const UMCB& b) { return b.nC; }, nC);
}

int UM_get_cb_number_rsds(UM_context* ctx, const UMCB* cb, int* nR) {
  return blockCount(ctx, cb, "UM_get_cb_number_rsds", "nR", [](const UMCB& b) { return b.nR; }, nR);
}

int UM_get_cb_objgrad_nnz(UM_context* ctx, const UMCB* cb, int* nV) {
  return blockCount(ctx, cb, "UM_get_cb_objgrad_nnz", "nV", [](const UMCB& b) { return b.nV; }, nV);
}

// Counts the stored entries and not the code that was passed: a block of two constraints set with
// -2 in a model of three variables reports 6.
int UM_get_cb_jacobian_nnz(UM_context* ctx, const UMCB* cb, int64_t* nnzJ) {
  return blockCount(ctx, cb, "UM_get_cb_jacobian_nnz", "nnzJ", [](const UMCB& b) { return b.nnzJ; }, nnzJ);
}

int UM_get_cb_rsd_jacobian_nnz(UM_context* ctx, const UMCB* cb, int64_t* nnzJ) {
  return blockCount(ctx, cb, "UM_get_cb_rsd_jacobian_nnz", "nnzJ", [](const UMCB& b) { return b.rsdNnzJ; }, nnzJ);
}

// Counts upper-triangle entries for the dense codes, so a dense Hessian over three variables gives
// 6 and not 9.
int UM_get_cb_hessian_nnz(UM_context* ctx, const UMCB* cb, int64_t* nnzH) {
  return blockCount(ctx, cb, "UM_get_cb_hessian_nnz", "nnzH", [](const UMCB& b) { return b.nnzH; }, nnzH);
}
