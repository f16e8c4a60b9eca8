// The setters of the output, new-point, mixed-integer, multistart and
// linear-solver routines.
#include "model/other_callbacks.h"

#include <omp.h>

#include "api/api_frame.h"
#include "core/alloc.h"
#include "core/fatal.h"
#include "core/print.h"

namespace {

// The setters answer at any time after creation: only the handle and the
// latch are checked.
template <class Store>
int setRoutine(UM_context* ctx, const char* name, Store&& store) noexcept {
  // The handle is checked first because the next line already reads a field through ctx.
  if (ulm_magic_check(ctx, 0, name) != 0) return UM_RC_BAD_KCPTR;
  // Once a refusal has set the latch, the routine slots can no longer be changed through these
  // setters.
  if (ctx->illegalCallLatch == 1) return UM_RC_ILLEGAL_CALL;
  // The assignments run inside the locked call, so a routine and its user pointer are replaced
  // together.
  return ulm_call_locked(ctx, [&] {
    store();
    return 0;
  });
}

}  // namespace

// As with the other setters here, a null routine is stored as given and so empties the slot, along
// with whatever user pointer comes with it.
int UM_set_puts_callback(UM_context* ctx, UM_puts_callback putsCallback, void* userParams) {
  return setRoutine(ctx, "UM_set_puts_callback", [&] {
    ctx->putsCallback = putsCallback;
    ctx->putsUserData = userParams;
  });
}

// The older interface uses this same slot: ulmBuildOlderModel puts its adapter here if the slot is
// empty when it builds the store. A routine set earlier is kept, and one set afterwards replaces
// the adapter.
int UM_set_newpt_callback(UM_context* ctx, UM_newpt_callback newptCallback, void* userParams) {
  return setRoutine(ctx, "UM_set_newpt_callback", [&] {
    ctx->newptCallback = newptCallback;
    ctx->newptUserData = userParams;
  });
}

int UM_set_mip_node_callback(UM_context* ctx, UM_mip_node_callback nodeCallback, void* userParams) {
  return setRoutine(ctx, "UM_set_mip_node_callback", [&] {
    ctx->nodeCallback = nodeCallback;
    ctx->nodeUserData = userParams;
  });
}

int UM_set_mip_usercuts_callback(UM_context* ctx, UM_mip_usercuts_callback usercutsCallback, void* userParams) {
  return setRoutine(ctx, "UM_set_mip_usercuts_callback", [&] {
    ctx->usercutsCallback = usercutsCallback;
    ctx->usercutsUserData = userParams;
  });
}

// Lazy constraints and user cuts have separate slots and user pointers, so setting one leaves the
// other alone.
int UM_set_mip_lazyconstraints_callback(UM_context* ctx, UM_mip_lazyconstraints_callback lazyCallback,
                                        void* userParams) {
  return setRoutine(ctx, "UM_set_mip_lazyconstraints_callback", [&] {
    ctx->lazyCallback = lazyCallback;
    ctx->lazyUserData = userParams;
  });
}

int UM_set_ms_process_callback(UM_context* ctx, UM_ms_process_callback msProcessCallback, void* userParams) {
  return setRoutine(ctx, "UM_set_ms_process_callback", [&] {
    ctx->msProcessCallback = msProcessCallback;
    ctx->msProcessUserData = userParams;
  });
}

int UM_set_ms_initpt_callback(UM_context* ctx, UM_ms_initpt_callback msInitptCallback, void* userParams) {
  return setRoutine(ctx, "UM_set_ms_initpt_callback", [&] {
    ctx->msInitptCallback = msInitptCallback;
    ctx->msInitptUserData = userParams;
  });
}

// The user pointer is stored as a bare pointer, so what it refers to must outlive its use by the
// routine.
int UM_set_linsolver_callback(UM_context* ctx, UM_linsolver_callback linsolverCallback, void* userParams) {
  return setRoutine(ctx, "UM_set_linsolver_callback", [&] {
    ctx->linsolverCallback = linsolverCallback;
    ctx->linsolverUserData = userParams;
  });
}
