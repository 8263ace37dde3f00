// The fakes are used by the tests of every layer; these cases pin the behaviour
// that those tests rely on and that is easy to get wrong.

#include "support/fake_services.h"

#include <gtest/gtest.h>

namespace {

using platform::RegistryHive;
using testing_support::FakeClock;
using testing_support::FakeRegistry;
using testing_support::FakeTicks;
using testing_support::ScopedFakeServices;

// The clock starts at 23:59:59.900 on 31 December 2003, and 200 ms brings it to 00:00:00.100 on
// Thursday 1 January 2004 (4). Going back two whole days then lands on Tuesday 30 December (2). So
// the fake carries across a year end in both directions and keeps the weekday in step.
TEST(FakeClockTest, AdvancesAcrossDaysMonthsAndYearsWithTheDayOfWeek) {
  FakeClock clock;
  clock.SetLocal(2003, 12, 31, 23, 59, 59, 900);
  clock.Advance(200);
  platform::SystemTime t = clock.GetLocalTime();
  EXPECT_EQ(2004, t.wYear);
  EXPECT_EQ(1, t.wMonth);
  EXPECT_EQ(1, t.wDay);
  EXPECT_EQ(4, t.wDayOfWeek);  // Thursday
  EXPECT_EQ(0, t.wSecond);
  EXPECT_EQ(100, t.wMilliseconds);
  clock.Advance(-86400000LL * 2);
  t = clock.GetLocalTime();
  EXPECT_EQ(2003, t.wYear);
  EXPECT_EQ(30, t.wDay);
  EXPECT_EQ(2, t.wDayOfWeek);
}

// A fresh fake reads hour 9. Three sets are tried: one while sets are refused, one with month 13,
// and one valid. Only the last changes the time, yet Sets() holds all three.
TEST(FakeClockTest, RecordsEverySetAndAppliesOnlyAcceptedOnes) {
  FakeClock clock;
  platform::SystemTime t = clock.GetLocalTime();
  t.wHour = 12;
  clock.RefuseSets(true);
  EXPECT_FALSE(clock.SetLocalTime(t));
  EXPECT_EQ(9, clock.GetLocalTime().wHour);
  clock.RefuseSets(false);
  platform::SystemTime bad = t;
  bad.wMonth = 13;
  EXPECT_FALSE(clock.SetLocalTime(bad));
  EXPECT_TRUE(clock.SetLocalTime(t));
  EXPECT_EQ(12, clock.GetLocalTime().wHour);
  EXPECT_EQ(3u, clock.Sets().size());
}

// The count starts 16 ms short of the 32-bit limit, so a 32 ms sleep wraps it to 0x10. Unsigned
// subtraction still gives the elapsed 0x20. The fine counter moves a million per millisecond and
// does not wrap. Advance moves the time but is not recorded as a sleep.
TEST(FakeTicksTest, WrapsAt32BitsWhileTheFineCounterKeepsGoing) {
  FakeTicks ticks;
  ticks.Set(0xFFFFFFF0u);
  const uint32_t start = ticks.GetTickCount();
  const int64_t fine = ticks.PerformanceCounter();
  ticks.Sleep(0x20);
  EXPECT_EQ(0x10u, ticks.GetTickCount());
  EXPECT_EQ(0x20u, ticks.GetTickCount() - start);
  EXPECT_EQ(0x20 * 1000000LL, ticks.PerformanceCounter() - fine);
  ticks.Advance(5);
  EXPECT_EQ(0x15u, ticks.GetTickCount());
  EXPECT_EQ(std::vector<uint32_t>{0x20}, ticks.Sleeps());
}

// A missing key opens only when asked to create it. Paths match whatever their case and with or
// without a leading backslash, and the two hives keep separate keys.
TEST(FakeRegistryTest, KeysCompareLikeRegistryPaths) {
  FakeRegistry registry;
  EXPECT_EQ(nullptr, registry.OpenKey(RegistryHive::kLocalMachine, "\\Software\\Run", false));
  auto key = registry.OpenKey(RegistryHive::kLocalMachine, "\\Software\\Run", true);
  ASSERT_NE(nullptr, key);
  ASSERT_TRUE(key->WriteString("chronode", "/usr/bin/chronode"));
  EXPECT_EQ("/usr/bin/chronode",
            registry.Value(RegistryHive::kLocalMachine, "software\\RUN", "chronode"));
  EXPECT_FALSE(registry.Value(RegistryHive::kCurrentUser, "software\\run", "chronode"));
  std::string data;
  EXPECT_TRUE(registry.OpenKey(RegistryHive::kLocalMachine, "SOFTWARE\\run", false)
                  ->ReadString("chronode", &data));
  EXPECT_EQ("/usr/bin/chronode", data);
}

// While writes fail, WriteString returns false and stores nothing. An unopenable registry refuses
// even a create.
TEST(FakeRegistryTest, ErrorSwitchesFailOpeningAndWriting) {
  FakeRegistry registry;
  auto key = registry.OpenKey(RegistryHive::kLocalMachine, "\\Software\\Run", true);
  registry.SetWritesFail(true);
  EXPECT_FALSE(key->WriteString("chronode", "x"));
  EXPECT_FALSE(registry.Value(RegistryHive::kLocalMachine, "\\Software\\Run", "chronode"));
  registry.SetUnopenable(true);
  EXPECT_EQ(nullptr, registry.OpenKey(RegistryHive::kLocalMachine, "\\Software\\Run", true));
}

// The guard swaps in five fakes and leaves sockets as they were. On leaving scope it puts back the
// earlier clock and registry.
TEST(ScopedFakeServicesTest, InstallsTheFakesAndPutsBackWhatWasThere) {
  const platform::Services before = platform::Current();
  {
    ScopedFakeServices fakes;
    EXPECT_EQ(&fakes.clock, platform::Current().clock);
    EXPECT_EQ(&fakes.time_zone, platform::Current().time_zone);
    EXPECT_EQ(&fakes.privileges, platform::Current().privileges);
    EXPECT_EQ(&fakes.ticks, platform::Current().ticks);
    EXPECT_EQ(&fakes.registry, platform::Current().registry);
    EXPECT_EQ(before.sockets, platform::Current().sockets);
  }
  EXPECT_EQ(before.clock, platform::Current().clock);
  EXPECT_EQ(before.registry, platform::Current().registry);
}

}  // namespace
