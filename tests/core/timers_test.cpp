/*
 * Checks the wall and CPU timers, which keep a start mark and a running total per timer number in
 * one UMTimerSet. Each timer test works on its own zeroed set and reads results straight from its
 * totals. Known spans come from writing a start mark that lies in the past instead of sleeping, so
 * expectations on them carry wide tolerances for the time the test itself takes.
 */
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cmath>
#include <cstring>

#include "core/timers.h"
#include "support/tolerance.h"

namespace {


UMTimeMark secondsAgo(int64_t s) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return {static_cast<int64_t>(tv.tv_sec) - s, static_cast<int64_t>(tv.tv_usec)};
}

TEST(Timers, MarkDifferenceBorrowsMicroseconds) {
  struct Case {
    const char* name;
    UMTimeMark now, start;
    float expected;
  } cases[] = {
      {"no borrow", {5, 200000}, {3, 100000}, 2.1f},
      {"borrow", {5, 100000}, {3, 900000}, 1.2f},
      {"one microsecond across a second", {10, 0}, {9, 999999}, 1.0e-6f},
      {"equal marks", {7, 5}, {7, 5}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the borrow case the parts differ by 2 s and -800000 us, which together make 1.2 s.
    const float d = ulm_mark_difference(c.now, c.start);
    EXPECT_TRUE(near(d, c.expected, 1e-9, 1e-6)) << d;
  }
}

TEST(Timers, StopAccumulatesSinceTheLastStart) {
  UMTimerSet set{};
  set.wallStart[12] = secondsAgo(2);
  EXPECT_TRUE(near(getElapsedTime(&set, 12), 2.0, 0.5, 0.0));
  EXPECT_EQ(set.wallTotal[12], 0.0f);  // reading changes nothing

  // Stopping adds the span but leaves the start mark, so the second stop adds about 2 s again.
  stopTimer(&set, 12);
  EXPECT_TRUE(near(set.wallTotal[12], 2.0, 0.5, 0.0));
  stopTimer(&set, 12);  // no fresh start: the same span again
  EXPECT_TRUE(near(set.wallTotal[12], 4.0, 1.0, 0.0));

  startTimer(&set, 12);
  stopTimer(&set, 12);
  EXPECT_TRUE(near(set.wallTotal[12], 4.0, 1.0, 0.0));
  for (int i = 0; i < ULM_NUM_WALL_TIMERS; ++i) {
    if (i == 12) continue;
    EXPECT_EQ(set.wallTotal[i], 0.0f) << i;
  }
}

// "Time left" = limit - elapsed: a clock that never ran must not read as
// the seconds since the epoch, or every such limit is spent at once.
TEST(Timers, ATimerNeverStartedReadsZero) {
  UMTimerSet set{};
  EXPECT_EQ(getElapsedTime(&set, 3), 0.0f);
  EXPECT_EQ(getElapsedTimeCPU(&set, 3), 0.0f);
  stopTimer(&set, 3);
  stopTimerCPU(&set, 3);
  EXPECT_EQ(set.wallTotal[3], 0.0f);
  EXPECT_EQ(set.cpuTotal[3], 0.0f);
  startTimer(&set, 3);
  EXPECT_LT(getElapsedTime(&set, 3), 60.0f);
}

TEST(Timers, CpuTimerCountsProcessTime) {
  UMTimerSet set{};
  startTimerCPU(&set, 4);
  volatile double sink = 0.0;
  // The volatile sink keeps the compiler from removing the loop, so CPU time really passes.
  for (int k = 0; k < 20000000; ++k) sink = sink + std::sqrt(static_cast<double>(k));
  stopTimerCPU(&set, 4);
  EXPECT_GT(set.cpuTotal[4], 0.0f);
  EXPECT_LT(set.cpuTotal[4], 60.0f);
  EXPECT_GE(getElapsedTimeCPU(&set, 4), set.cpuTotal[4] * 0.5f);
}

TEST(Timers, NumbersOutOfRangeAreIgnored) {
  UMTimerSet set{};
  set.wallStart[0] = secondsAgo(1);
  UMTimerSet before = set;
  startTimer(&set, ULM_NUM_WALL_TIMERS);
  stopTimer(&set, -1);
  startTimerCPU(&set, ULM_NUM_CPU_TIMERS);
  stopTimerCPU(&set, -1);
  EXPECT_EQ(getElapsedTime(&set, ULM_NUM_WALL_TIMERS), 0.0f);
  EXPECT_EQ(getElapsedTimeCPU(&set, -1), 0.0f);
  // Comparing all bytes also catches a write that lands in a neighbouring timer.
  EXPECT_EQ(std::memcmp(&before, &set, sizeof set), 0);
}

}  // namespace
