// Scratch arrays of the sparse kernels: taken through the context's
// allocator (zero-filled; out of memory leaves through the fatal path) and
// released when the owner goes out of scope, also on that path.
#pragma once

#include <cstdint>

#include "core/alloc.h"

template <class T>
class SparseWork {
 public:
  SparseWork(UM_context* ctx, uint64_t count) {
    void* v = nullptr;
    ulm_malloc_sized(ctx, &v, count, sizeof(T));
    data_ = static_cast<T*>(v);
  }
  ~SparseWork() {
    void* v = data_;
    ulm_free(&v);
  }
  SparseWork(const SparseWork&) = delete;
  SparseWork& operator=(const SparseWork&) = delete;

  T* get() { return data_; }
  const T* get() const { return data_; }
  T& operator[](int64_t i) { return data_[i]; }
  const T& operator[](int64_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;  // count elements, owned; null for count 0
};
