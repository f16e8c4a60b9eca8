// A replacement of the global operator new for one test program: once armed
// with k, the k-th allocation from then on, in any thread and any library of
// the process (the LP and cut libraries included), throws std::bad_alloc.
// The nothrow forms are not counted and never fail.
#pragma once

#include <cstdint>

namespace failing_new {

// Arms the k-th allocation from now (k >= 1); 0 disarms, keeping fired().
void arm(int64_t k);
// Whether the armed allocation has failed since the last arm.
bool fired();
// Counted allocations made in the process so far, armed or not.
int64_t taken();

}  // namespace failing_new
