// Growth of the per-item arrays of the context: the required arrays grow
// with every added item; the optional ones exist from their first setter on
// and then follow every later growth.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/alloc.h"
#include "core/context.h"

// Resizes *p to count elements through the context's allocator.
template <class T>
void um_resize(UM_context* ctx, T** p, int64_t count) {
  ulm_malloc_typed(ctx, p, static_cast<uint64_t>(count));
}

// Grows *p from oldCount to newCount elements and fills the new ones.
template <class T>
void um_grow(UM_context* ctx, T** p, int64_t oldCount, int64_t newCount, T fill) {
  um_resize(ctx, p, newCount);
  for (int64_t i = oldCount; i < newCount; ++i) (*p)[i] = fill;
}

// Grows an optional array only when it exists.
template <class T>
void um_grow_optional(UM_context* ctx, T** p, int64_t oldCount, int64_t newCount, T fill) {
  if (*p != nullptr) um_grow(ctx, p, oldCount, newCount, fill);
}

// Creates an optional array of count elements filled with fill, unless it
// already exists.
template <class T>
void um_create_optional(UM_context* ctx, T** p, int64_t count, T fill) {
  if (*p == nullptr) um_grow(ctx, p, 0, count, fill);
}

// Replaces *p by a new array of count elements filled with fill; none when
// count is not positive.
template <class T>
void um_fresh_array(UM_context* ctx, T** p, int64_t count, T fill) {
  ulm_free_any(p);
  if (count > 0) um_grow(ctx, p, 0, count, fill);
}

// Frees count owned strings of a name list and the list itself.
void um_free_names(char*** names, int64_t count);

// Stores a copy of name in the slot, in a buffer of bufferSize bytes (the
// existing buffer is resized).
void um_store_name(UM_context* ctx, char** slot, const char* name, size_t bufferSize);

// Copies the stored name into a caller buffer of bufferSize bytes. Returns 0,
// or 1 when the name and its terminating NUL do not fit. A missing name
// leaves the buffer untouched.
int um_copy_name(const char* stored, int bufferSize, char* out);
