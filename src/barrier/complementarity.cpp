// Complementarity pairs: x_a >= 0, x_b >= 0, x_a * x_b = 0.
#include <cstdint>
#include <vector>

#include "model/item_arrays.h"
#include "core/alloc.h"
#include "core/fatal.h"
#include "core/print.h"

namespace {

// Appends the pairs once every check has passed; a refused call leaves the
// pair lists and partner marks as they were.
int addPairsLocked(UM_context* ctx, int32_t count, const int32_t* list1, const int32_t* list2) {
  const int32_t n = ctx->n;
  // A variable may sit in one pair only, so a list longer than n cannot be valid. A count of zero
  // passes even with null lists.
  if (count < 0 || count > n) return UM_RC_BAD_CONSTRAINT;
  if (count > 0 && (list1 == nullptr || list2 == nullptr)) {
    ulm_printf(ctx, "ERROR: Parameter %s passed to ULM_addcompcons() is NULL.\n",
               list1 == nullptr ? "indexList1" : "indexList2");
    return UM_RC_NULL_POINTER;
  }
  // Both lists are checked in full before anything is resized or written. Only the first bad pair
  // is reported, and within it a negative index is named before one that is too large.
  for (int32_t i = 0; i < count; ++i) {
    const int32_t a = list1[i];
    const int32_t b = list2[i];
    if (a >= 0 && b >= 0 && a < n && b < n) continue;
    if (a < 0) {
      ulm_printf(ctx, "ERROR: A negative variable index was passed to ULM_addcompcons.\n");
      ulm_printf(ctx, "       indexList1[%d]=%d.\n", i, a);
    } else if (b < 0) {
      ulm_printf(ctx, "ERROR: A negative variable index was passed to ULM_addcompcons.\n");
      ulm_printf(ctx, "       indexList2[%d]=%d.\n", i, b);
    } else if (a >= n) {
      ulm_printf(ctx, "ERROR: Variable index passed to ULM_addcompcons is out of bounds.\n");
      ulm_printf(ctx, "       indexList1[%d]=%d (must be less than %d).\n", i, a, n);
    } else {
      ulm_printf(ctx, "ERROR: Variable index passed to ULM_addcompcons is out of bounds.\n");
      ulm_printf(ctx, "       indexList2[%d]=%d (must be less than %d).\n", i, b, n);
    }
    return UM_RC_BAD_CON_INDEX;
  }

  const int32_t old = ctx->modelHdr.numCompCons;
  // The sum is taken in 64 bits because repeated variables are not yet excluded here, so old +
  // count may still exceed the 32-bit range.
  const int64_t total = static_cast<int64_t>(old) + count;
  // The lists get room before the duplicate test below. If that test refuses the call, numCompCons
  // still holds the old count, so the extra slots are not read as pairs.
  um_resize(ctx, &ctx->ccIndexVars1, total);
  um_resize(ctx, &ctx->ccIndexVars2, total);
  // The value -1 marks a variable without a partner, which is what the pairing loop tests for.
  if (old == 0 || ctx->ccPartner == nullptr) um_grow(ctx, &ctx->ccPartner, 0, n, -1);
  // Per-pair settings that exist follow the pair count.
  um_grow_optional(ctx, &ctx->ccFeasTols, old, total, 0.0);
  um_grow_optional(ctx, &ctx->ccScaleFactors, old, total, 1.0);
  um_grow_optional<char*>(ctx, &ctx->ccNames, old, total, nullptr);

  // Pair the variables on a scratch copy first.
  std::vector<int32_t> partner(ctx->ccPartner, ctx->ccPartner + n);
  // Each pair marks the scratch copy at once, so repeats are found within this call as well as
  // against earlier ones. With pairs (0,1) and (2,0), the first sets partner[0] = 1; the second
  // then finds variable 0 taken and is refused. A variable paired with itself is refused too.
  for (int32_t i = 0; i < count; ++i) {
    const int32_t a = list1[i];
    const int32_t b = list2[i];
    int32_t repeated = -1;
    if (partner[a] != -1 || a == b)
      repeated = a;
    else if (partner[b] != -1)
      repeated = b;
    if (repeated >= 0) {
      ulm_printf(ctx, "ERROR: Ulmora only allows a variable to appear once in a complementarity constraint.\n");
      ulm_printf(ctx, "Variable %d appears more than once.  Please reformulate.\n", repeated);
      return UM_RC_BAD_CON_INDEX;
    }
    partner[a] = b;
    partner[b] = a;
  }

  // From here on nothing can be refused, so the lists, the marks and the count change together.
  for (int32_t i = 0; i < count; ++i) {
    ctx->ccIndexVars1[old + i] = list1[i];
    ctx->ccIndexVars2[old + i] = list2[i];
  }
  for (int32_t j = 0; j < n; ++j) ctx->ccPartner[j] = partner[j];
  // Accepted pairs are disjoint, so the total is at most n / 2 and the cast loses nothing.
  ctx->modelHdr.numCompCons = static_cast<int32_t>(total);
  ctx->modelHdr.compConsGiven = 1;
  // New pairs change the presolved problem: the next analysis runs again.
  ctx->problemReloaded = 1;
  return 0;
}

}  // namespace

// The handle is checked before any of its fields is read. The state checks follow, and only then
// does the pairing run inside the locked call.
int ULM_addcompcons(UM_context* ctx, int nCC, const int* indexList1, const int* indexList2) {
  if (ulm_magic_check(ctx, 0, "ULM_addcompcons") != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch == 1) return UM_RC_ILLEGAL_CALL;
  if (ctx->problemInitialized == 0) {
    ulm_printf(ctx, "ERROR: Cannot call ULM_addcompcons before ULM_init_problem.\n");
    return UM_RC_ILLEGAL_CALL;
  }
  if (ctx->solving == 1) {
    ulm_printf(ctx, "ERROR: Cannot call ULM_addcompcons while solving.\n");
    return UM_RC_ILLEGAL_CALL;
  }
  return ulm_call_locked(ctx, [&] { return addPairsLocked(ctx, nCC, indexList1, indexList2); });
}

// Works only while no pair is stored. A call that was refused or passed zero pairs leaves the
// count at zero, so another call is still accepted.
int ULM_set_compcons(UM_context* ctx, int nCC, const int* indexList1, const int* indexList2) {
  if (ulm_magic_check(ctx, 0, "ULM_set_compcons") != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch == 1) return UM_RC_ILLEGAL_CALL;
  if (ctx->modelHdr.numCompCons > 0) {
    ulm_printf(ctx, "ERROR: Can only call ULM_set_compcons once to set all complementarities.\n");
    return UM_RC_ILLEGAL_CALL;
  }
  return ULM_addcompcons(ctx, nCC, indexList1, indexList2);
}
