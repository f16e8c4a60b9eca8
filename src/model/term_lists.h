// Growth of the model store's term lists and of the structure stores' own
// arrays, and the views the linear and quadratic stores keep into the lists.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/owner.h"
#include "model/item_arrays.h"

struct UMMOD;

// Resizes *p to count elements. A failed resize loses the old block, so the
// model can no longer be trusted: the context is latched before the failure
// goes on to the call boundary.
template <class T>
void um_resize_latched(UM_context* ctx, T** p, int64_t count) {
  const UmOnUnwind latch([ctx] { ctx->illegalCallLatch = 1; });
  um_resize(ctx, p, count);
}

// Makes *dst a fresh copy of count elements of src (left null when there is
// nothing to copy).
template <class T>
void um_copy_array(UM_context* ctx, T** dst, const T* src, int64_t count) {
  if (src == nullptr || count <= 0) return;
  um_resize(ctx, dst, count);
  for (int64_t k = 0; k < count; ++k) (*dst)[k] = src[k];
}

// Grow the Jacobian, residual-Jacobian and Hessian term lists to count
// entries; entries beyond the current count are the caller's to fill (their
// positions start at 0). The views are re-pointed afterwards.
void um_grow_jac_terms(UM_context* ctx, UMMOD* mod, int64_t count);
void um_grow_rsd_jac_terms(UM_context* ctx, UMMOD* mod, int64_t count);
void um_grow_hess_terms(UM_context* ctx, UMMOD* mod, int64_t count);

// Points the views of the linear and quadratic stores at the current arrays
// of the term lists. Loaders call it after every reallocation.
void um_point_term_views(UMMOD* mod);
