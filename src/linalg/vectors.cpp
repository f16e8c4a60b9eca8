// Growable vectors.
#include "linalg/vectors.h"

#include "core/alloc.h"
#include "core/owner.h"

namespace {

// The owner holds the record until release(), so a data allocation that leaves through the fatal
// path does not leak it. For n <= 0 no block is requested, and size and capacity are both 0.
template <class Vec, class T>
Vec* construct(UM_context* ctx, int64_t n, T fill) {
  UmOwner owner(static_cast<Vec*>(nullptr), &ulm_free_any<Vec>);
  ulm_malloc_typed(ctx, owner.slot(), 1);
  Vec* v = owner.get();
  if (n > 0) {
    void* data = nullptr;
    ulm_malloc_sized(ctx, &data, static_cast<uint64_t>(n), sizeof(T));
    v->data = static_cast<T*>(data);
    for (int64_t i = 0; i < n; ++i) v->data[i] = fill;
  }
  v->size = n > 0 ? n : 0;
  v->capacity = v->size;
  return owner.release();
}

// The data goes first, because the record holds the pointer to it.
template <class Vec>
void destruct(Vec** v) {
  if (v == nullptr || *v == nullptr) return;
  ulm_free_any(&(*v)->data);
  ulm_free_any(v);
}

// A negative n counts as 0. With size 5 and capacity 8, n = 6 gives size 5 and capacity 6, while n
// = 3 gives 3 for both. Added elements are not filled here.
template <class Vec>
void resize(UM_context* ctx, Vec* v, int64_t n) {
  if (n < 0) n = 0;
  // A failed growth frees the old block (the data pointer follows it to
  // null): leave an empty, consistent vector.
  const UmOnUnwind empty([v] {
    v->size = 0;
    v->capacity = 0;
  });
  ulm_malloc_typed(ctx, &v->data, static_cast<uint64_t>(n));
  v->capacity = n;
  if (v->size > n) v->size = n;
}

// Starting empty, the capacity runs 1, 2, 4, 8, so the copying cost per append stays constant on
// average. The value is passed by copy, so an element of the same vector survives the resize.
template <class Vec, class T>
void pushBack(UM_context* ctx, Vec* v, T value) {
  if (v->size >= v->capacity) resize(ctx, v, v->capacity < 1 ? 1 : 2 * v->capacity);
  v->data[v->size++] = value;
}

}  // namespace

// T is deduced from fill, so its type must match the record's element type, or the assignment to
// data does not compile.
IntVector* IntVectorConstruct(UM_context* ctx, int64_t n, int32_t fill) { return construct<IntVector>(ctx, n, fill); }
DblVector* DblVectorConstruct(UM_context* ctx, int64_t n, double fill) { return construct<DblVector>(ctx, n, fill); }
NNZIntVector* NNZIntVectorConstruct(UM_context* ctx, int64_t n, nnzint fill) {
  return construct<NNZIntVector>(ctx, n, fill);
}
UValueVector* UValueVectorConstruct(UM_context* ctx, int64_t n, UValue fill) {
  return construct<UValueVector>(ctx, n, fill);
}

void IntVectorDestruct(IntVector** v) { destruct(v); }
void DblVectorDestruct(DblVector** v) { destruct(v); }
void NNZIntVectorDestruct(NNZIntVector** v) { destruct(v); }
void UValueVectorDestruct(UValueVector** v) { destruct(v); }

// Reserving a known final count here spares later appends the repeated doubling.
void IntVectorRealloc(UM_context* ctx, IntVector* v, int64_t n) { resize(ctx, v, n); }
void DblVectorRealloc(UM_context* ctx, DblVector* v, int64_t n) { resize(ctx, v, n); }
void NNZIntVectorRealloc(UM_context* ctx, NNZIntVector* v, int64_t n) { resize(ctx, v, n); }
void UValueVectorRealloc(UM_context* ctx, UValueVector* v, int64_t n) { resize(ctx, v, n); }

// An append may move the block, so element pointers taken earlier must be read again from data.
void IntVectorPushBack(UM_context* ctx, IntVector* v, int32_t value) { pushBack(ctx, v, value); }
void DblVectorPushBack(UM_context* ctx, DblVector* v, double value) { pushBack(ctx, v, value); }
void NNZIntVectorPushBack(UM_context* ctx, NNZIntVector* v, nnzint value) { pushBack(ctx, v, value); }
void UValueVectorPushBack(UM_context* ctx, UValueVector* v, UValue value) { pushBack(ctx, v, value); }
