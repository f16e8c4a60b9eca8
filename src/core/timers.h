// Numbered wall-clock and CPU timers of a context.
#pragma once

#include <cstdint>

constexpr int ULM_NUM_CPU_TIMERS = 6;
constexpr int ULM_NUM_WALL_TIMERS = 61;
// Wall timer of all BLAS-style calls while debug is 1.
constexpr int ULM_BLAS_TIMER = 8;

struct UMTimeMark {
  int64_t sec;   // seconds
  int64_t usec;  // microseconds
};

struct UMTimerSet {
  UMTimeMark cpuStart[ULM_NUM_CPU_TIMERS];    // CPU start marks (user + system time)
  UMTimeMark wallStart[ULM_NUM_WALL_TIMERS];  // wall-clock start marks
  float cpuTotal[ULM_NUM_CPU_TIMERS];         // accumulated CPU seconds
  float wallTotal[ULM_NUM_WALL_TIMERS];       // accumulated wall seconds
};

// Timer numbers outside 0..60 (0..5 for the CPU timers) are ignored.
void startTimer(UMTimerSet* set, int i);
void stopTimer(UMTimerSet* set, int i);
float getElapsedTime(const UMTimerSet* set, int i);
void startTimerCPU(UMTimerSet* set, int i);
void stopTimerCPU(UMTimerSet* set, int i);
float getElapsedTimeCPU(const UMTimerSet* set, int i);

// The wall clock now, as a timer start mark.
UMTimeMark ulm_wall_now();

// Elapsed seconds between two marks, computed as the timers do (borrow on
// the microseconds, single-precision parts).
float ulm_mark_difference(const UMTimeMark& now, const UMTimeMark& start);
