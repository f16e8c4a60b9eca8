// The processor-time limit test that reads the processor clock only when the
// limit could have been reached must decide as the exact reading does.
#include <gtest/gtest.h>

#include <cmath>

#include "core/timers.h"

namespace {

TEST(CpuTimeReached, DecidesAsTheExactReading) {
  UMTimerSet set{};
  // Never started: the timer reads 0 seconds.
  EXPECT_TRUE(cpuTimeReached(&set, 2, 0.0));
  EXPECT_FALSE(cpuTimeReached(&set, 2, 1e-6));
  startTimerCPU(&set, 2);
  volatile double sink = 0.0;
  while (getElapsedTimeCPU(&set, 2) < 0.02f)
    for (int k = 0; k < 100000; ++k) sink = sink + std::sqrt(static_cast<double>(k));
  const struct {
    const char* name;
    double limit;
    bool reached;
  } cases[] = {
      {"no limit", 0.0, true},
      {"a limit already passed", 0.01, true},
      {"the default limit", 1e8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cpuTimeReached(&set, 2, c.limit), c.reached);
  }
  // A timer number out of range reads 0 seconds, as getElapsedTimeCPU does.
  EXPECT_FALSE(cpuTimeReached(&set, 99, 1e-6));
}

}  // namespace
