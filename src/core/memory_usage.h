// Memory figures of the process.
#pragma once

#include <cstddef>
#include <cstdint>

// Peak resident size in bytes (0 when unknown).
size_t MemoryUsageGetPeakRSS();
// Current resident size in bytes (0 when /proc/self/statm cannot be read).
size_t MemoryUsageGetCurrentRSS();
// The same in decimal megabytes, truncated.
uint64_t MemoryUsageGetPeakRSS_Mb();
uint64_t MemoryUsageGetCurrentRSS_Mb();
// Hands the whole free pages the allocator holds back to the system (where
// the C library can); contents of live blocks are untouched.
void MemoryUsageReleaseFreePages();
