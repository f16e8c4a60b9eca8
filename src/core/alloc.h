// Allocation wrappers: every block a context owns is taken, resized and
// released here. An allocation never fails towards its caller: on failure it
// records -503, prints the memory advice and throws to the call boundary.
#pragma once

#include <cstdint>

#include "core/context.h"

// Makes *p a block of bytes bytes: fresh blocks are zero-filled, existing
// blocks are resized keeping their content (a grown tail is not cleared) and a
// resize to 0 keeps the block. On failure the old block is freed and *p null.
void ulm_malloc(UM_context* ctx, void** p, uint64_t bytes);
void ulm_free(void** p);

// Element-typed forms; count is an element count. count times the element
// width is checked for overflow and fails as out of memory.
void ulm_malloc_sized(UM_context* ctx, void** p, uint64_t count, uint64_t width);

// The same without the zero fill of a fresh block, for workspace that is
// written before it is read: clearing it would cost more than its use.
void ulm_malloc_uncleared(UM_context* ctx, void** p, uint64_t count, uint64_t width);

// Lends a typed pointer to the untyped allocator and writes the block back
// on every way out, so *p follows the block even when the allocation throws
// (null after a failed one).
template <class T>
class UmTypedSlot {
 public:
  explicit UmTypedSlot(T** p) noexcept : p_(p), v_(*p) {}
  UmTypedSlot(const UmTypedSlot&) = delete;
  UmTypedSlot& operator=(const UmTypedSlot&) = delete;
  ~UmTypedSlot() { *p_ = static_cast<T*>(v_); }
  void** get() noexcept { return &v_; }

 private:
  T** p_;    // the caller's pointer
  void* v_;  // the block while the allocator holds it
};

// ulm_malloc_sized and ulm_malloc_uncleared on a typed pointer.
template <class T>
inline void ulm_malloc_typed(UM_context* ctx, T** p, uint64_t count) {
  UmTypedSlot<T> slot(p);
  ulm_malloc_sized(ctx, slot.get(), count, sizeof(T));  // NOLINT(bugprone-sizeof-expression): arrays of pointers
}
template <class T>
inline void ulm_malloc_typed_uncleared(UM_context* ctx, T** p, uint64_t count) {
  UmTypedSlot<T> slot(p);
  ulm_malloc_uncleared(ctx, slot.get(), count, sizeof(T));  // NOLINT(bugprone-sizeof-expression): as above
}

// Frees any typed pointer through the untyped release.
template <class T>
inline void ulm_free_any(T** p) {
  void* v = const_cast<void*>(static_cast<const void*>(*p));
  ulm_free(&v);
  *p = nullptr;
}

// The typed wrappers of the context's arrays.
inline void ulm_malloc_int(UM_context* ctx, int32_t** p, uint64_t count) { ulm_malloc_typed(ctx, p, count); }
inline void ulm_free_int(int32_t** p) { ulm_free_any(p); }
inline void ulm_malloc_long(UM_context* ctx, int64_t** p, uint64_t count) { ulm_malloc_typed(ctx, p, count); }
inline void ulm_free_long(int64_t** p) { ulm_free_any(p); }
inline void ulm_malloc_nnzint(UM_context* ctx, nnzint** p, uint64_t count) { ulm_malloc_typed(ctx, p, count); }
inline void ulm_free_nnzint(nnzint** p) { ulm_free_any(p); }
inline void ulm_malloc_hslint(UM_context* ctx, hslint** p, uint64_t count) { ulm_malloc_typed(ctx, p, count); }
inline void ulm_free_hslint(hslint** p) { ulm_free_any(p); }
inline void ulm_malloc_grvtint64(UM_context* ctx, grvtint64** p, uint64_t count) { ulm_malloc_typed(ctx, p, count); }
inline void ulm_free_grvtint64(grvtint64** p) { ulm_free_any(p); }
inline void ulm_malloc_double(UM_context* ctx, double** p, uint64_t count) { ulm_malloc_typed(ctx, p, count); }
inline void ulm_free_double(double** p) { ulm_free_any(p); }
inline void ulm_malloc_longdouble(UM_context* ctx, long double** p, uint64_t count) { ulm_malloc_typed(ctx, p, count); }
inline void ulm_free_longdouble(long double** p) { ulm_free_any(p); }
inline void ulm_malloc_char(UM_context* ctx, char** p, uint64_t count) { ulm_malloc_typed(ctx, p, count); }
inline void ulm_free_char(char** p) { ulm_free_any(p); }
inline void ulm_malloc_uvalue(UM_context* ctx, UValue** p, uint64_t count) { ulm_malloc_typed(ctx, p, count); }
inline void ulm_free_uvalue(UValue** p) { ulm_free_any(p); }

// Owned copy of a string through the context's allocator (null for null).
char* ulm_strdup(UM_context* ctx, const char* s);

// Prints "ERROR: Not enough memory." and the advice lines that fit the
// current settings (only when outlev > 0).
void ulm_print_memory_advice(UM_context* ctx);

// Advice printed after a solve when out_hints is 1.
void printHints(UM_context* ctx);

// Test support: make the k-th allocation from now fail (k >= 1); 0 switches
// the injection off.
void ulm_test_fail_allocation(UM_context* ctx, int64_t k);
