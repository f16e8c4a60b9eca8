// Fatal failures and the boundary of every exported call.
//
// A fatal failure deep inside a call (out of memory, a linear-solver failure,
// an LP library that cannot be loaded, an internal error) records its code in
// the context and throws UlmFatal. Each exported call catches it once, at its
// boundary, releases the context mutex if it holds it and returns the code.
#pragma once

#include <new>
#include <utility>

#include "core/context.h"

struct UlmFatal {
  int code;  // the negative return code recorded in the context
};

// Records code in returnCode, sets requestCode to 5 and throws UlmFatal.
[[noreturn]] void ulm_raise_fatal(UM_context* ctx, int code);

// Stops a call that needs a part of the library not built yet: prints
// "ERROR: <what> is not available in this build." and raises -600.
[[noreturn]] void ulm_unavailable(UM_context* ctx, const char* what);

// Stops a call that met a broken internal invariant (a context put together
// outside the public constructors, say): prints "ERROR: Internal error:
// <what>." and raises -600.
[[noreturn]] void ulm_internal_error(UM_context* ctx, const char* what);

// Reports an allocation failure that happened outside the wrappers, exactly
// as a wrapper would, and throws.
[[noreturn]] void throwAllocError(UM_context* ctx);

// Turns an exception caught at a call boundary into the call's return code.
int ulm_boundary_code(UM_context* ctx) noexcept;

// Holds a context mutex; releases it exactly once.
class UlmLock {
 public:
  explicit UlmLock(UM_context* ctx) : ctx_(ctx) { pthread_mutex_lock(&ctx_->mutex); }
  ~UlmLock() { release(); }
  void release() {
    if (ctx_ != nullptr) {
      pthread_mutex_unlock(&ctx_->mutex);
      ctx_ = nullptr;
    }
  }
  UlmLock(const UlmLock&) = delete;
  UlmLock& operator=(const UlmLock&) = delete;

 private:
  UM_context* ctx_;
};

// Form 1: a call that changes the context. Takes the mutex, runs body and
// returns its code; a fatal failure in body stores the code in returnCode and
// is returned. The mutex is released on every path.
template <class Body>
int ulm_call_locked(UM_context* ctx, Body&& body) noexcept {
  UlmLock lock(ctx);
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return ulm_boundary_code(ctx);
  }
}

// Form 2: a call that only prepares arguments for a nested exported call.
// Covers its own allocations without taking the mutex.
template <class Body>
int ulm_call_unlocked(UM_context* ctx, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return ulm_boundary_code(ctx);
  }
}
