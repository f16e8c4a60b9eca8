// The callback blocks of the model store: construction, release, copy and
// growth with the variables.
#include "model/eval_callbacks.h"

#include "core/alloc.h"
#include "model/model_store.h"
#include "model/term_lists.h"

// --- record ------------------------------------------------------------------

UMCB* UMCBconstruct(UM_context* ctx, UMMOD* model) {
  void* block = nullptr;
  ulm_malloc_sized(ctx, &block, 1, sizeof(UMCB));
  auto* cb = static_cast<UMCB*>(block);
  // The index is the current block count, so the block has to be appended to the list before
  // another one is constructed.
  cb->cbIndex = model->numCallbacks;
  return cb;
}

void UMCBdestruct(UMCB** handle) {
  UMCB* cb = *handle;
  if (cb == nullptr) return;
  ulm_free_double(&cb->cbStepSizes);
  ulm_free_int(&cb->varInPattern);
  ulm_free_nnzint(&cb->hessPos);
  ulm_free_nnzint(&cb->rsdJacPos);
  ulm_free_int(&cb->indexRsds);
  ulm_free_nnzint(&cb->jacPos);
  ulm_free_nnzint(&cb->jacListPos);
  ulm_free_int(&cb->indexCons);
  ulm_free_int(&cb->objGradIndexVars);
  // userParams is not freed: the block merely hands the user's pointer on to the routines.
  ulm_free_any(handle);
}

void UMCBcopy(UM_context* ctx, const UMCB* src, UMCB* dst) {
  // The per-variable arrays are copied with the variable count of ctx, so src must have been built
  // for the same n.
  const int64_t n = ctx->n;
  dst->cbIndex = src->cbIndex;
  dst->gradopt = src->gradopt;
  dst->evalObj = src->evalObj;
  dst->gradSet = src->gradSet;
  dst->nV = src->nV;
  dst->nC = src->nC;
  dst->nnzJ = src->nnzJ;
  dst->nR = src->nR;
  dst->rsdJacSet = src->rsdJacSet;
  dst->rsdNnzJ = src->rsdNnzJ;
  dst->hessSet = src->hessSet;
  dst->nnzH = src->nnzH;
  um_copy_array(ctx, &dst->objGradIndexVars, src->objGradIndexVars, src->nV);
  um_copy_array(ctx, &dst->indexCons, src->indexCons, src->nC);
  // Positions are indices and not pointers, so they keep their meaning as long as the copied term
  // lists have the same order as those of the source.
  um_copy_array(ctx, &dst->jacListPos, src->jacListPos, src->nnzJ);
  um_copy_array(ctx, &dst->jacPos, src->jacPos, src->nnzJ);
  um_copy_array(ctx, &dst->indexRsds, src->indexRsds, src->nR);
  um_copy_array(ctx, &dst->rsdJacPos, src->rsdJacPos, src->rsdNnzJ);
  um_copy_array(ctx, &dst->hessPos, src->hessPos, src->nnzH);
  um_copy_array(ctx, &dst->varInPattern, src->varInPattern, n);
  um_copy_array(ctx, &dst->cbStepSizes, src->cbStepSizes, n);
  // Routines and userParams are copied as plain pointers, so both blocks call the same code with
  // the same user data.
  dst->funcCallback = src->funcCallback;
  dst->gradCallback = src->gradCallback;
  dst->hessCallback = src->hessCallback;
  dst->rsdCallback = src->rsdCallback;
  dst->rsdJacCallback = src->rsdJacCallback;
  dst->userParams = src->userParams;
}

void UMCBaddVars(UM_context* ctx, UMCB* cb, int32_t oldN, int32_t newN) {
  // New variables are marked 1, as part of the pattern, and get step size 0.0, which selects the
  // global step. Arrays that were not created stay absent.
  um_grow_optional(ctx, &cb->varInPattern, oldN, newN, 1);
  um_grow_optional(ctx, &cb->cbStepSizes, oldN, newN, 0.0);
}

