#include "failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int64_t> countdown{0};  // allocations until the failing one; 0: none armed
std::atomic<bool> has_fired{false};
std::atomic<int64_t> counted{0};

void* take(std::size_t size) {
  counted.fetch_add(1, std::memory_order_relaxed);
  if (countdown.load(std::memory_order_relaxed) > 0 && countdown.fetch_sub(1) == 1) {
    has_fired.store(true);
    throw std::bad_alloc();
  }
  // Through malloc, so a sanitizer still sees every block.
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace failing_new {

void arm(int64_t k) {
  if (k > 0) has_fired.store(false);
  countdown.store(k > 0 ? k : 0);
}

bool fired() { return has_fired.load(); }

int64_t taken() { return counted.load(std::memory_order_relaxed); }

}  // namespace failing_new

void* operator new(std::size_t size) { return take(size); }
void* operator new[](std::size_t size) { return take(size); }
// Code that asks for memory without an exception has its own answer to a
// failure (a standard sort falls back to a slower order): these never fail.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
