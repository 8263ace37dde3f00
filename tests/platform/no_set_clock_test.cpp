/*
 * Checks the no-set-clock pair that InstallNoSetClock puts over the current services. Setting the
 * clock writes one report line, holding the local fields and their UTC instant, and succeeds
 * without touching the clock underneath. Reading the time passes through to the services below. So
 * does any privilege other than the system-time one. Invalid fields are refused with nothing
 * reported, and the guard around the install puts the earlier services back.
 */
#include "platform/no_set_clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/fake_environment.h"
#include "support/fake_services.h"
#include "support/zoned_clock.h"

namespace {

using platform::Privilege;
using testing_support::FakePrivileges;
using testing_support::MakeSystemTime;

// The fakes stand for the system; the no-set-clock pair is installed on top of
// them inside a guard of its own, so that the test leaves the set as it found it.
class NoSetClockTest : public testing::Test {
 protected:
  NoSetClockTest() {
    // A fixed UTC+8 puts each reported instant eight hours behind the fields, so 09:05:31.250
    // becomes 01:05:31.250Z.
    environment_.Set("TZ", "Asia/Shanghai");  // UTC+8 all year
    platform::InstallNoSetClock(report_);
  }

  testing_support::ScopedEnvironment environment_;
  testing_support::ScopedFakeServices system_;
  // Members are built in order, so the fakes go in first and this guard finds them and later puts
  // them back. The empty set leaves the fakes in place below the pair.
  platform::ScopedServices guard_{{}};
  std::ostringstream report_;
};

TEST_F(NoSetClockTest, ReportsOneLinePerSetAndLeavesTheClockAlone) {
  ASSERT_TRUE(platform::Current().privileges->Raise(Privilege::kSystemTime));
  EXPECT_TRUE(platform::Current().clock->SetLocalTime(MakeSystemTime(2004, 3, 7, 9, 5, 31, 250)));
  platform::Current().privileges->Restore(Privilege::kSystemTime);
  EXPECT_TRUE(platform::Current().clock->SetLocalTime(MakeSystemTime(2036, 12, 1, 23, 0, 0, 7)));

  EXPECT_EQ(
      "would set the clock to 2004-03-07 09:05:31.250 (2004-03-07T01:05:31.250Z)\n"
      "would set the clock to 2036-12-01 23:00:00.007 (2036-12-01T15:00:00.007Z)\n",
      report_.str());
  // Each set succeeded whether or not the system-time privilege was raised. Yet the fake clock
  // recorded no set and the fake privileges saw no call, so raising and restoring that privilege
  // stays inside the pair.
  EXPECT_TRUE(system_.clock.Sets().empty());
  EXPECT_TRUE(system_.privileges.Calls().empty());
}

TEST_F(NoSetClockTest, RefusesFieldsThatNameNoTime) {
  EXPECT_FALSE(platform::Current().clock->SetLocalTime(MakeSystemTime(2004, 2, 30, 9, 5, 31, 0)));
  EXPECT_FALSE(platform::Current().clock->SetLocalTime(platform::SystemTime{}));
  EXPECT_EQ("", report_.str());
}

TEST_F(NoSetClockTest, ReadsTheTimeFromTheClockUnderneath) {
  system_.clock.SetLocal(2010, 5, 6, 7, 8, 9, 10);
  const platform::SystemTime now = platform::Current().clock->GetLocalTime();
  EXPECT_EQ(2010, now.wYear);
  EXPECT_EQ(9, now.wSecond);
  EXPECT_EQ(10, now.wMilliseconds);
}

TEST_F(NoSetClockTest, OtherPrivilegesStillGoToTheSystem) {
  system_.privileges.Refuse(Privilege::kBindService);
  EXPECT_FALSE(platform::Current().privileges->Raise(Privilege::kBindService));
  system_.privileges.Refuse(Privilege::kBindService, false);
  EXPECT_TRUE(platform::Current().privileges->Raise(Privilege::kBindService));
  platform::Current().privileges->Restore(Privilege::kBindService);
  using Call = FakePrivileges::Call;
  // Each call records its kind, the privilege and its result: the refused raise, the granted
  // raise, then the restore.
  EXPECT_EQ((std::vector<Call>{{Call::kRaise, Privilege::kBindService, false},
                               {Call::kRaise, Privilege::kBindService, true},
                               {Call::kRestore, Privilege::kBindService, true}}),
            system_.privileges.Calls());
}

// The instant reported is the one a real set would hand to the system: the fields
// taken back with the bias in force on the clock now, whatever the season of the
// fields' own date.
TEST(NoSetClockZoneTest, ReportsTheInstantOfTheBiasInForceNow) {
  if (!std::filesystem::exists("/usr/share/zoneinfo/America/New_York")) {
    GTEST_SKIP() << "America/New_York is not installed";
  }
  testing_support::ScopedEnvironment environment;
  environment.Set("TZ", "America/New_York");
  testing_support::ScopedFakeServices system;
  // The machine starts in summer at UTC-4, so 12:00 on 1 July reports 16:00Z. Once the clock moves
  // to December the bias is UTC-5, so 11:00 on that same July date also reports 16:00Z.
  testing_support::ZonedClock clock(testing_support::UtcMs(2026, 6, 20, 12, 0, 0));
  platform::ScopedServices zoned(clock.AsServices());
  std::ostringstream report;
  platform::InstallNoSetClock(report);
  const platform::SystemTime fields = MakeSystemTime(2026, 7, 1, 12, 0, 0);
  EXPECT_TRUE(platform::Current().clock->SetLocalTime(fields));  // summer machine
  clock.SetUtcMs(testing_support::UtcMs(2026, 12, 13, 12, 0, 0));
  EXPECT_TRUE(platform::Current().clock->SetLocalTime(MakeSystemTime(2026, 7, 1, 11, 0, 0)));
  EXPECT_EQ(
      "would set the clock to 2026-07-01 12:00:00.000 (2026-07-01T16:00:00.000Z)\n"
      "would set the clock to 2026-07-01 11:00:00.000 (2026-07-01T16:00:00.000Z)\n",
      report.str());
  // Neither set reached the zoned clock underneath.
  EXPECT_TRUE(clock.SetInstants().empty());
}

TEST(NoSetClockGuardTest, TheGuardPutsBackTheServicesItFound) {
  testing_support::ScopedFakeServices system;
  std::ostringstream report;
  {
    platform::ScopedServices guard({});
    platform::InstallNoSetClock(report);
    EXPECT_NE(&system.clock, platform::Current().clock);
  }
  EXPECT_EQ(&system.clock, platform::Current().clock);
  EXPECT_EQ(&system.privileges, platform::Current().privileges);
}

}  // namespace
