/*
 * Checks the millisecond tick counter against the system's monotonic clock. Since the 32-bit count
 * wraps, times are compared through TickCountDiff and never by their raw values.
 */
#include "platform/rtl/Ticks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace velmora::rtl {
namespace {

Cardinal monotonicMSecs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The sum is formed in 64 bits and then cut to 32, so it wraps just as the tick count does.
  return static_cast<Cardinal>(static_cast<UInt64>(now.tv_sec) * 1000 + static_cast<UInt64>(now.tv_nsec) / 1000000);
}

TEST(TickCount, DifferencesSurviveTheWrap) {
  struct Case {
    Cardinal start, finish, elapsed;
  };
  // In the second row 0x100 minus 0xFFFFFF00 gives 0x200 modulo 2^32.
  const Case cases[] = {
      {1000, 1500, 500},
      {0xFFFFFF00u, 0x00000100u, 0x200},  // across the wrap
      {0xFFFFFFFFu, 0, 1},
      {7, 7, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TickCountDiff(c.start, c.finish), c.elapsed) << c.start << " " << c.finish;
}

TEST(TickCount, FollowsTheMonotonicClockInMilliseconds) {
  const Cardinal before = monotonicMSecs();
  const Cardinal ticks = GetTickCount();
  const Cardinal after = monotonicMSecs();
  // Both sides are measured from before, so the order check holds even if the counter wraps
  // between the readings.
  EXPECT_LE(TickCountDiff(before, ticks), TickCountDiff(before, after));
}

TEST(TickCount, SleepWaitsAtLeastTheGivenTime) {
  const auto start = std::chrono::steady_clock::now();
  const Cardinal startTicks = GetTickCount();
  Sleep(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_GE(TickCountDiff(startTicks, GetTickCount()), 29u);  // whole milliseconds on both ends
}

}  // namespace
}  // namespace velmora::rtl
