#include "core/timers.h"

#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

UMTimeMark ulm_wall_now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return {static_cast<int64_t>(tv.tv_sec), static_cast<int64_t>(tv.tv_usec)};
}

namespace {

// User plus system time, carrying a second when the microseconds overflow.
UMTimeMark cpuNow() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  int64_t sec = static_cast<int64_t>(ru.ru_utime.tv_sec) + ru.ru_stime.tv_sec;
  int64_t usec = static_cast<int64_t>(ru.ru_utime.tv_usec) + ru.ru_stime.tv_usec;
  if (usec > 1000000) {
    sec += 1;
    usec -= 1000000;
  }
  return {sec, usec};
}

double steadySeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Processors the process could ever run on; 0 when unknown.
double configuredProcessors() {
  static const long count = sysconf(_SC_NPROCESSORS_CONF);
  return count > 0 ? static_cast<double>(count) : 0.0;
}

// Out-of-range numbers are caller errors; they must not write past the
// arrays, so they are ignored (and read as 0 seconds).
bool wallIndexOk(int i) { return i >= 0 && i < ULM_NUM_WALL_TIMERS; }
bool cpuIndexOk(int i) { return i >= 0 && i < ULM_NUM_CPU_TIMERS; }

// A timer never started reads 0 seconds, not the time since the epoch (a
// child given "the time left" of a search whose clock never ran got 1 ms).
float sinceStart(const UMTimeMark& now, const UMTimeMark& start) {
  return start.sec == 0 && start.usec == 0 ? 0.0f : ulm_mark_difference(now, start);
}

}  // namespace

float ulm_mark_difference(const UMTimeMark& now, const UMTimeMark& start) {
  int64_t sec = now.sec - start.sec;
  int64_t usec = now.usec - start.usec;
  if (now.usec < start.usec) {
    sec -= 1;
    usec += 1000000;
  }
  // Each part in single precision, the sum rounded once to single precision.
  const float s = static_cast<float>(sec);
  const float us = static_cast<float>(usec);
  return static_cast<float>(static_cast<double>(s) + static_cast<double>(us) * 1.0e-6);
}

void startTimer(UMTimerSet* set, int i) {
  if (wallIndexOk(i)) set->wallStart[i] = ulm_wall_now();
}

void stopTimer(UMTimerSet* set, int i) {
  if (wallIndexOk(i)) set->wallTotal[i] += sinceStart(ulm_wall_now(), set->wallStart[i]);
}

float getElapsedTime(const UMTimerSet* set, int i) {
  return wallIndexOk(i) ? sinceStart(ulm_wall_now(), set->wallStart[i]) : 0.0f;
}

void startTimerCPU(UMTimerSet* set, int i) {
  if (!cpuIndexOk(i)) return;
  set->cpuStartSteady[i] = steadySeconds();
  set->cpuStart[i] = cpuNow();
}

void stopTimerCPU(UMTimerSet* set, int i) {
  if (cpuIndexOk(i)) set->cpuTotal[i] += sinceStart(cpuNow(), set->cpuStart[i]);
}

float getElapsedTimeCPU(const UMTimerSet* set, int i) {
  return cpuIndexOk(i) ? sinceStart(cpuNow(), set->cpuStart[i]) : 0.0f;
}

bool cpuTimeReached(const UMTimerSet* set, int i, double limit) {
  // A time-limit test sits in the inner loops of the solvers (CG steps, QP
  // iterations), and reading the processor clock is a system call that
  // sums every thread's time. Since the start no more processor time can
  // have passed than the monotonic time elapsed on every processor; the
  // bound is doubled and given a second so that single-precision rounding
  // of the exact reading can never make it the tighter one.
  const double procs = configuredProcessors();
  if (cpuIndexOk(i) && procs > 0.0 && limit > 0.0) {
    const double started = set->cpuStartSteady[i];
    const double elapsed = started > 0.0 ? steadySeconds() - started : 0.0;
    if (elapsed >= 0.0 && 2.0 * (elapsed + 1.0) * procs < limit) return false;
  }
  return static_cast<double>(getElapsedTimeCPU(set, i)) >= limit;
}
