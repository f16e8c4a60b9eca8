// Growable vectors {data, size, capacity}: the building blocks of the
// presolve's post-solve storage. Records and data come from the context's
// allocators; out of memory leaves through the fatal path.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

struct IntVector {
  int32_t* data;     // capacity elements; owned
  int64_t size;      // elements in use
  int64_t capacity;  // elements allocated
};

struct DblVector {
  double* data;      // capacity elements; owned
  int64_t size;      // elements in use
  int64_t capacity;  // elements allocated
};

struct NNZIntVector {
  nnzint* data;      // capacity elements; owned
  int64_t size;      // elements in use
  int64_t capacity;  // elements allocated
};

struct UValueVector {
  UValue* data;      // capacity elements; owned
  int64_t size;      // elements in use
  int64_t capacity;  // elements allocated
};

// n elements all equal to fill; size = capacity = n.
IntVector* IntVectorConstruct(UM_context* ctx, int64_t n, int32_t fill);
DblVector* DblVectorConstruct(UM_context* ctx, int64_t n, double fill);
NNZIntVector* NNZIntVectorConstruct(UM_context* ctx, int64_t n, nnzint fill);
UValueVector* UValueVectorConstruct(UM_context* ctx, int64_t n, UValue fill);

// Free the data and the record and clear the caller's pointer; NULL is fine.
void IntVectorDestruct(IntVector** v);
void DblVectorDestruct(DblVector** v);
void NNZIntVectorDestruct(NNZIntVector** v);
void UValueVectorDestruct(UValueVector** v);

// Resizes the data to n elements (capacity = n). The size is kept, except
// that a shrink below it cuts the size to n so it never exceeds the capacity.
void IntVectorRealloc(UM_context* ctx, IntVector* v, int64_t n);
void DblVectorRealloc(UM_context* ctx, DblVector* v, int64_t n);
void NNZIntVectorRealloc(UM_context* ctx, NNZIntVector* v, int64_t n);
void UValueVectorRealloc(UM_context* ctx, UValueVector* v, int64_t n);

// Appends one element; a full vector doubles its capacity (0 grows to 1).
void IntVectorPushBack(UM_context* ctx, IntVector* v, int32_t value);
void DblVectorPushBack(UM_context* ctx, DblVector* v, double value);
void NNZIntVectorPushBack(UM_context* ctx, NNZIntVector* v, nnzint value);
void UValueVectorPushBack(UM_context* ctx, UValueVector* v, UValue value);
