/*
 * Asks the operating system for the process's resident memory and the C library to return free
 * heap pages; a figure that cannot be obtained is 0.
 */
#include "core/memory_usage.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

size_t MemoryUsageGetPeakRSS() {
  rusage ru{};
  if (getrusage(RUSAGE_SELF, &ru) != 0 || ru.ru_maxrss < 0) return 0;
  // Linux reports the maximum resident set in kilobytes.
  return static_cast<size_t>(ru.ru_maxrss) * 1024u;
}

size_t MemoryUsageGetCurrentRSS() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  long pages = 0;
  // Skips the first field, the total program size, and reads the second, the resident pages.
  const int got = std::fscanf(f, "%*s%ld", &pages);
  std::fclose(f);
  if (got != 1 || pages < 0) return 0;
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return 0;
  return static_cast<size_t>(pages) * static_cast<size_t>(pageSize);
}

// Division truncates: 1,999,999 bytes give 1.
uint64_t MemoryUsageGetPeakRSS_Mb() { return static_cast<uint64_t>(MemoryUsageGetPeakRSS()) / 1000000u; }

uint64_t MemoryUsageGetCurrentRSS_Mb() { return static_cast<uint64_t>(MemoryUsageGetCurrentRSS()) / 1000000u; }

void MemoryUsageReleaseFreePages() {
#if defined(__GLIBC__)
  // A pad of 0 keeps no spare space at the heap's top.
  malloc_trim(0);
#endif
}
