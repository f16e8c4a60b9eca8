// The model store record: construction, release and the copy for a child.
#include "model/model_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/callback_dispatch.h"
#include "model/item_arrays.h"
#include "core/alloc.h"
#include "core/fatal.h"

namespace {

constexpr const char* kNoModelMemory = "ERROR: Out of memory -- cannot create Ulmora model instance.";

// Prints the one message either through the callback or to standard output. The callback variant
// carries its own newline because std::puts adds one by itself. The text lives on the stack, so it
// is valid only while the callback runs.
void reportNoMemory(UM_puts_callback putsCallback, void* putsUserData) {
  if (putsCallback != nullptr) {
    // The message has 60 characters, so with the newline and the terminator it needs 62 of the 96
    // bytes. A longer message would be cut short by snprintf.
    char text[96];
    std::snprintf(text, sizeof text, "%s\n", kNoModelMemory);
    putsCallback(text, putsUserData);
  } else {
    std::puts(kNoModelMemory);
  }
}

// Copies count elements of a term array into a fresh block of
// max(1, size) elements (a list that was never filled copies nothing).
template <class T>
void copyTerms(UM_context* ctx, T** to, const T* from, int64_t size, int64_t count) {
  // The block has at least one element, so an empty list still gets an allocation. With size 0 and
  // count 5 it holds one element and nothing is copied.
  um_resize(ctx, to, std::max<int64_t>(1, size));
  // The count comes from another store's tally and can exceed the list. With size 10 and count 12,
  // ten elements are copied; with count 6, six are copied and the block still has ten.
  count = std::min(count, size);
  if (from != nullptr && count > 0) std::memcpy(*to, from, static_cast<size_t>(count) * sizeof(T));
}

}  // namespace

UMMOD* UMMODconstruct(UM_context* ctx, UM_puts_callback putsCallback, void* putsUserData) {
  // Zeroed memory makes every pointer null and every count 0. UMMODdestruct depends on this when
  // one of the early returns below leaves the store partly built.
  auto* mod = static_cast<UMMOD*>(std::calloc(1, sizeof(UMMOD)));
  ctx->model = mod;
  if (mod == nullptr) {
    reportNoMemory(putsCallback, putsUserData);
    return nullptr;
  }
  mod->ctx = ctx;
  if (UMLINconstruct(ctx, mod) == nullptr || UMQUADconstruct(ctx, mod) == nullptr) {
    reportNoMemory(putsCallback, putsUserData);
    return nullptr;
  }
  // These allocations signal failure by throwing. The catch turns that into the same message and
  // null result as the other steps, so callers have one failure path.
  try {
    ulm_malloc_double(ctx, &mod->objConstant, 1);
    ulm_malloc_double(ctx, &mod->objConstantDelta, 1);
    ulm_malloc_int(ctx, &mod->objConstantDeleted, 1);
  } catch (const UlmFatal&) {
    reportNoMemory(putsCallback, putsUserData);
    return nullptr;
  }
  mod->cbScratch = UMCBScratchConstruct();
  if (mod->cbScratch == nullptr) {
    reportNoMemory(putsCallback, putsUserData);
    return nullptr;
  }
  return mod;
}

void UMMODdestruct(UMMOD** handle) {
  UMMOD* mod = *handle;
  if (mod == nullptr) return;
  UMCBScratchDestruct(&mod->cbScratch);
  UMLINdestruct(&mod->lin);
  UMQUADdestruct(&mod->quad);
  if (mod->cones != nullptr) {
    // The counts bound these loops, so they must never exceed the number of slots that were really
    // filled. The records go before the array that holds their pointers.
    for (int32_t i = 0; i < mod->numCones; ++i) UMCONICdestruct(&mod->cones[i]);
    ulm_free_any(&mod->cones);
  }
  if (mod->callbacks != nullptr) {
    for (int32_t i = 0; i < mod->numCallbacks; ++i) UMCBdestruct(&mod->callbacks[i]);
    ulm_free_any(&mod->callbacks);
  }
  ulm_free_double(&mod->objConstant);
  ulm_free_double(&mod->objConstantDelta);
  ulm_free_int(&mod->objConstantDeleted);
  ulm_free_double(&mod->conConstDelta);
  ulm_free_int(&mod->conConstDeleted);
  ulm_free_char(&mod->objGradKinds);
  ulm_free_int(&mod->jacTermCons);
  ulm_free_int(&mod->jacTermVars);
  ulm_free_double(&mod->jacTermValues);
  ulm_free_int(&mod->jacTermKinds);
  ulm_free_nnzint(&mod->jacTermPos);
  ulm_free_int(&mod->rsdJacTermRsds);
  ulm_free_int(&mod->rsdJacTermVars);
  ulm_free_double(&mod->rsdJacTermValues);
  ulm_free_int(&mod->rsdJacTermKinds);
  ulm_free_nnzint(&mod->rsdJacTermPos);
  ulm_free_int(&mod->hessTermVars1);
  ulm_free_int(&mod->hessTermVars2);
  ulm_free_double(&mod->hessTermValues);
  ulm_free_int(&mod->hessTermKinds);
  ulm_free_nnzint(&mod->hessTermPos);
  ulm_free_int(&mod->hessTermCons);
  std::free(mod);
  *handle = nullptr;
}

// Copies the plain fields first, then the term lists, the linear and quadratic stores, and last
// the cone and callback records, which are the only steps that report failure by a return value.
int UMMODcopy(UM_context* parent, const UMMOD* from, UMMOD* to) {
  to->varsAdded = from->varsAdded;
  to->consAdded = from->consAdded;
  to->objAdded = from->objAdded;
  to->rsdsAdded = from->rsdsAdded;
  to->numVars = from->numVars;
  to->numCons = from->numCons;
  to->numRsds = from->numRsds;
  to->numCones = from->numCones;
  to->numCallbacks = from->numCallbacks;
  to->fdMode = from->fdMode;
  to->hasExactDerivs = from->hasExactDerivs;
  // Written through the pointer, not replaced, so the one-element arrays of the target must
  // already exist, as they do after a successful UMMODconstruct.
  to->objConstant[0] = from->objConstant[0];
  to->objConstantDelta[0] = from->objConstantDelta[0];
  to->objConstantDeleted[0] = from->objConstantDeleted[0];
  to->objGradNnz = from->objGradNnz;

  if (from->objGradKinds != nullptr) copyTerms(parent, &to->objGradKinds, from->objGradKinds, from->numVars, from->numVars);

  const int64_t linNnz = UMLINconTermCount(from->lin);
  // Coefficients are copied for linear entries only, but constraints, variables and positions for
  // quadratic ones too. This relies on the list holding linear entries first and quadratic ones
  // next. With 5 linear, 3 quadratic and 10 entries in all, 5 values and 8 index pairs are copied
  // into blocks of 10.
  const int64_t linQuadNnz = linNnz + UMQUADjacEntryCount(from->quad);
  to->jacTermCount = from->jacTermCount;
  to->jacTermsLoaded = from->jacTermsLoaded;
  copyTerms(parent, &to->jacTermValues, from->jacTermValues, from->jacTermCount, linNnz);
  copyTerms(parent, &to->jacTermCons, from->jacTermCons, from->jacTermCount, linQuadNnz);
  copyTerms(parent, &to->jacTermVars, from->jacTermVars, from->jacTermCount, linQuadNnz);
  copyTerms(parent, &to->jacTermPos, from->jacTermPos, from->jacTermCount, linQuadNnz);

  if (from->numRsds > 0) {
    const int64_t rsdNnz = UMLINrsdTermCount(from->lin);
    to->rsdJacTermCount = from->rsdJacTermCount;
    copyTerms(parent, &to->rsdJacTermRsds, from->rsdJacTermRsds, from->rsdJacTermCount, rsdNnz);
    copyTerms(parent, &to->rsdJacTermVars, from->rsdJacTermVars, from->rsdJacTermCount, rsdNnz);
    copyTerms(parent, &to->rsdJacTermValues, from->rsdJacTermValues, from->rsdJacTermCount, rsdNnz);
    copyTerms(parent, &to->rsdJacTermPos, from->rsdJacTermPos, from->rsdJacTermCount, rsdNnz);
  }

  const int64_t quadNnz = UMQUADtermCount(from->quad);
  to->hessTermCount = from->hessTermCount;
  copyTerms(parent, &to->hessTermValues, from->hessTermValues, from->hessTermCount, quadNnz);
  copyTerms(parent, &to->hessTermVars1, from->hessTermVars1, from->hessTermCount, quadNnz);
  copyTerms(parent, &to->hessTermVars2, from->hessTermVars2, from->hessTermCount, quadNnz);
  copyTerms(parent, &to->hessTermPos, from->hessTermPos, from->hessTermCount, quadNnz);
  copyTerms(parent, &to->hessTermCons, from->hessTermCons, from->hessTermCount, quadNnz);

  UMLINcopy(parent, to, from->lin, to->lin);
  UMQUADcopy(parent, to, from->quad, to->quad);

  // The lists grow by one slot per added record, so they keep a spare slot.
  if (from->numCones > 0) {
    // The count restarts at 0 and rises only after a record is built. If the second of three
    // constructions fails, it stands at 1, and a later UMMODdestruct visits only the finished
    // record.
    to->numCones = 0;
    um_grow<UMCONIC*>(parent, &to->cones, 0, from->numCones + 1, nullptr);
    for (int32_t i = 0; i < from->numCones; ++i) {
      to->cones[i] = UMCONICconstruct(parent, to, 0, 0);
      if (to->cones[i] == nullptr) return 1;
      to->numCones = i + 1;
      UMCONICcopy(parent, from->cones[i], to->cones[i]);
    }
  }
  if (from->numCallbacks > 0) {
    // Same stepwise count as for the cones, so an early return leaves a list that can be released.
    to->numCallbacks = 0;
    um_grow<UMCB*>(parent, &to->callbacks, 0, from->numCallbacks + 1, nullptr);
    for (int32_t i = 0; i < from->numCallbacks; ++i) {
      to->callbacks[i] = UMCBconstruct(parent, to);
      if (to->callbacks[i] == nullptr) return 1;
      to->numCallbacks = i + 1;
      UMCBcopy(parent, from->callbacks[i], to->callbacks[i]);
    }
  }
  return 0;
}

// The name lists are released by their lengths n, m and numCompCons, so this must run while those
// still describe the lists. The model pointer is null afterwards, which makes a second release of
// the store do nothing.
void um_free_model(UM_context* ctx) {
  UMMODdestruct(&ctx->model);
  // The lists themselves go with the context's arrays; their strings are
  // owned one by one.
  um_free_names(&ctx->xNames, ctx->n);
  um_free_names(&ctx->cNames, ctx->m);
  um_free_names(&ctx->ccNames, ctx->modelHdr.numCompCons);
}

// Reads through ctx->model without a test, so the context must have a model store.
void UMMODfacts(const UM_context* ctx, int32_t* numCones, int32_t* hasExactDerivs, int32_t* fdMode) {
  const UMMOD* model = ctx->model;
  *numCones = model->numCones;
  *hasExactDerivs = model->hasExactDerivs;
  *fdMode = model->fdMode;
}
