// Ownership by type. What a function must give back on every way out (a
// record, a block, a file, a child context) is held in an owner whose
// destructor releases it, so a throw on the way to the call boundary needs
// no hand-written unwinding.
#pragma once

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "ulmora.h"

// Owns one pointer and releases it on destruction with release(&p) (the
// records' XDestruct(X**) form) or release(p). Move-only; release() hands the
// pointer on, as a construct function does when it returns its record.
template <class T, class Release>
class UmOwner {
 public:
  UmOwner(T* p, Release how) noexcept : p_(p), release_(std::move(how)) {}
  UmOwner(UmOwner&& other) noexcept : p_(std::exchange(other.p_, nullptr)), release_(std::move(other.release_)) {}
  UmOwner(const UmOwner&) = delete;
  UmOwner& operator=(const UmOwner&) = delete;
  UmOwner& operator=(UmOwner&&) = delete;
  ~UmOwner() { reset(); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  // The owned slot, for an allocation or construct call that writes it.
  T** slot() noexcept { return &p_; }
  T* release() noexcept { return std::exchange(p_, nullptr); }
  void reset() noexcept {
    if (p_ == nullptr) return;
    if constexpr (std::is_invocable_v<Release&, T**>)
      release_(&p_);
    else
      release_(p_);
    p_ = nullptr;
  }

 private:
  T* p_;             // the owned pointer; null when empty
  Release release_;  // how it is given back
};

// Child contexts: released through the public call, as a user would.
struct UmContextFree {
  void operator()(UM_context* child) const noexcept { UM_free(&child); }
};
using UmChildContext = std::unique_ptr<UM_context, UmContextFree>;

// Runs action when its scope is left by an exception, and only then: for the
// marks a failure leaves behind (a latched context, a restored setting),
// which are not releases and so have no owner.
template <class Action>
class UmOnUnwind {
 public:
  explicit UmOnUnwind(Action action) noexcept : action_(std::move(action)), pending_(std::uncaught_exceptions()) {}
  UmOnUnwind(const UmOnUnwind&) = delete;
  UmOnUnwind& operator=(const UmOnUnwind&) = delete;
  ~UmOnUnwind() {
    if (std::uncaught_exceptions() > pending_) action_();
  }

 private:
  Action action_;  // what the failure leaves behind
  int pending_;    // exceptions in flight when the scope began
};
