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
