/*
 * Checks the real tick source: its fine counter runs at 10^9 counts per second. A 30 ms sleep must
 * advance both counters by at least 30 ms. The millisecond tick count must stay within one second
 * of the fine counter read in milliseconds.
 */
#include <gtest/gtest.h>

#include "platform/real_services.h"

namespace {

TEST(RealTicksTest, SleepWaitsAtLeastTheTimeAskedOnBothCounters) {
  platform::Ticks* ticks = platform::RealTicks();
  ASSERT_EQ(1000000000, ticks->PerformanceFrequency());
  const uint32_t start = ticks->GetTickCount();
  const int64_t fine_start = ticks->PerformanceCounter();
  ticks->Sleep(30);
  // Unsigned difference: right across a wrap of the 32-bit counter too.
  EXPECT_GE(static_cast<uint32_t>(ticks->GetTickCount() - start), 30u);
  // At the asserted 10^9 counts per second, 30 * 1000000 counts is 30 ms.
  EXPECT_GE(ticks->PerformanceCounter() - fine_start, 30 * 1000000);
}

TEST(RealTicksTest, TickCountFollowsTheFineCounter) {
  platform::Ticks* ticks = platform::RealTicks();
  // Counts divided by 10^6 give milliseconds, the unit GetTickCount uses.
  const uint64_t fine_ms = static_cast<uint64_t>(ticks->PerformanceCounter() / 1000000);
  const uint32_t tick = ticks->GetTickCount();
  // The difference is taken in 32 bits, so it also holds if the fine count in milliseconds has
  // wrapped past the 32-bit tick count.
  EXPECT_LE(static_cast<uint32_t>(tick - static_cast<uint32_t>(fine_ms)), 1000u);
}

}  // namespace
