// Setting the clock from a server's time, through the real zone rules: the instant
// set must be the server's instant whatever daylight-saving rule lies between now
// and then; without the clock privilege the desktop's time service gets that
// instant, quietly for scheduled sets.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/fake_environment.h"
#include "support/fake_services.h"
#include "support/zoned_clock.h"
#include "time/time_client.h"
#include "time/time_values.h"

namespace {

using platform::Privilege;
using testing_support::UtcMs;

constexpr int64_t kSecondsFrom1900To1970 = 2208988800;

struct ZoneRow {
  const char* name;
  const char* zone;
  int64_t machine_now_ms;  // the machine's clock before the set (UTC)
  int64_t server_ms;       // the server's instant (UTC)
};

void PrintTo(const ZoneRow& row, std::ostream* os) { *os << row.name; }

bool ZoneInstalled(const char* zone) {
  return std::filesystem::exists(std::string("/usr/share/zoneinfo/") + zone);
}

// The server's instant as an NTP stamp; the fraction is rounded up so that cutting
// it to milliseconds gives the milliseconds back.
void NtpStamp(int64_t utc_ms, uint32_t* seconds, uint32_t* fraction) {
  *seconds = static_cast<uint32_t>(utc_ms / 1000 + kSecondsFrom1900To1970);
  *fraction = static_cast<uint32_t>(((utc_ms % 1000) * 4294967296LL + 999) / 1000);
}

class ClockSettingZoneTest : public testing::TestWithParam<ZoneRow> {
 protected:
  void SetUp() override {
    if (!ZoneInstalled(GetParam().zone)) GTEST_SKIP() << GetParam().zone << " is not installed";
    environment_.Set("TZ", GetParam().zone);
    clock_.SetUtcMs(GetParam().machine_now_ms);
  }

  testing_support::ScopedFakeServices fakes_;  // privileges permitted
  testing_support::ZonedClock clock_;
  platform::ScopedServices zoned_{clock_.AsServices()};
  testing_support::ScopedEnvironment environment_;
};

TEST_P(ClockSettingZoneTest, SntpTimeSetsTheServersInstant) {
  const ZoneRow& row = GetParam();
  uint32_t seconds = 0;
  uint32_t fraction = 0;
  NtpStamp(row.server_ms + 250, &seconds, &fraction);
  ASSERT_TRUE(SetLocalClock(NtpStampToDateTime(seconds, fraction)));
  EXPECT_EQ(std::vector<int64_t>{row.server_ms + 250}, clock_.SetInstants());
}

TEST_P(ClockSettingZoneTest, Rfc868TimeSetsTheServersInstant) {
  const ZoneRow& row = GetParam();
  const auto count = static_cast<uint32_t>(row.server_ms / 1000 + kSecondsFrom1900To1970);
  ASSERT_TRUE(SetLocalClock(TIdTime::SecondsToDateTime(count, 0, 2.0, UtcBias())));
  EXPECT_EQ(std::vector<int64_t>{row.server_ms}, clock_.SetInstants());
}

// The fields handed to the clock are those of the bias in force now; the platform
// must take them back with that bias, not the one of their own date.
INSTANTIATE_TEST_SUITE_P(
    Crossings, ClockSettingZoneTest,
    testing::Values(
        ZoneRow{"NewYorkWinterMachineSummerServer", "America/New_York",
                UtcMs(2026, 12, 13, 12, 0, 0), UtcMs(2026, 7, 1, 16, 0, 0)},
        ZoneRow{"NewYorkSummerMachineWinterServer", "America/New_York",
                UtcMs(2026, 7, 1, 12, 0, 0), UtcMs(2026, 12, 15, 16, 0, 0)},
        // 01:30 EST; the server's 07:30 UTC makes the fields 02:30, an hour that the
        // night of 2026-03-08 skips.
        ZoneRow{"NewYorkSkippedHour", "America/New_York", UtcMs(2026, 3, 8, 6, 30, 0),
                UtcMs(2026, 3, 8, 7, 30, 0)},
        // 01:10 EST after the fall-back; fields 01:40, an hour that comes twice.
        ZoneRow{"NewYorkRepeatedHourAfterFallBack", "America/New_York",
                UtcMs(2026, 11, 1, 6, 10, 0), UtcMs(2026, 11, 1, 6, 40, 0)},
        // 01:10 EDT before it; the server already in EST, fields 02:20.
        ZoneRow{"NewYorkAcrossFallBack", "America/New_York", UtcMs(2026, 11, 1, 5, 10, 0),
                UtcMs(2026, 11, 1, 6, 20, 0)},
        ZoneRow{"SydneyWinterMachineSummerServer", "Australia/Sydney",
                UtcMs(2026, 7, 1, 0, 0, 0), UtcMs(2027, 1, 10, 5, 0, 0)},
        ZoneRow{"SydneySummerMachineWinterServer", "Australia/Sydney",
                UtcMs(2026, 1, 10, 0, 0, 0), UtcMs(2026, 7, 1, 5, 0, 0)},
        // 02:10 AEST after daylight time ended; fields 02:40 come twice that night.
        ZoneRow{"SydneyRepeatedHour", "Australia/Sydney", UtcMs(2026, 4, 4, 16, 10, 0),
                UtcMs(2026, 4, 4, 16, 40, 0)},
        // 01:30 AEST; fields 02:30 on the night that skips from 02:00 to 03:00.
        ZoneRow{"SydneySkippedHour", "Australia/Sydney", UtcMs(2026, 10, 3, 15, 30, 0),
                UtcMs(2026, 10, 3, 16, 30, 0)}),
    [](const testing::TestParamInfo<ZoneRow>& info) { return info.param.name; });

// ---- Without the clock privilege: the desktop's time service ----

class FakeDesktopClock : public platform::DesktopClock {
 public:
  struct Call {
    int64_t utc_us;
    bool interactive;
  };
  bool SetTime(int64_t utc_us, bool interactive, std::string* refusal) override {
    calls.push_back({utc_us, interactive});
    if (!refusal_text.empty()) *refusal = refusal_text;
    return refusal_text.empty();
  }
  platform::NtpActivity Ntp() override { return platform::NtpActivity::kUnknown; }

  std::string refusal_text;  // "" accepts
  std::vector<Call> calls;
};

class DesktopClockSettingTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!ZoneInstalled("America/New_York")) GTEST_SKIP() << "America/New_York is not installed";
    environment_.Set("TZ", "America/New_York");
    fakes_.privileges.Refuse(Privilege::kSystemTime);
    SetClockSetListener([this](const ClockSetOutcome& outcome) { outcomes_.push_back(outcome); });
  }
  void TearDown() override { SetClockSetListener(nullptr); }

  // The server in summer, the machine in winter.
  TDateTime SummerServerTime() {
    uint32_t seconds = 0;
    uint32_t fraction = 0;
    NtpStamp(kServerMs, &seconds, &fraction);
    return NtpStampToDateTime(seconds, fraction);
  }

  const int64_t kServerMs = UtcMs(2026, 7, 1, 16, 0, 0) + 125;
  testing_support::ScopedFakeServices fakes_;
  testing_support::ZonedClock clock_{UtcMs(2026, 12, 13, 12, 0, 0)};
  FakeDesktopClock desktop_;
  platform::ScopedServices installed_{[this] {
    platform::Services services = clock_.AsServices();
    services.desktop_clock = &desktop_;
    return services;
  }()};
  testing_support::ScopedEnvironment environment_;
  std::vector<ClockSetOutcome> outcomes_;
};

TEST_F(DesktopClockSettingTest, AsksTheServiceForTheServersInstantWithAuthorisation) {
  EXPECT_TRUE(SetLocalClock(SummerServerTime()));
  ASSERT_EQ(1u, desktop_.calls.size());
  EXPECT_EQ(kServerMs * 1000, desktop_.calls[0].utc_us);
  EXPECT_TRUE(desktop_.calls[0].interactive);
  EXPECT_TRUE(clock_.SetInstants().empty());  // the privileged route was not taken
  ASSERT_EQ(1u, outcomes_.size());
  EXPECT_TRUE(outcomes_[0].set);
  EXPECT_FALSE(outcomes_[0].quiet);
  EXPECT_EQ("", outcomes_[0].refusal);
}

TEST_F(DesktopClockSettingTest, ScheduledSetsNeverAskTheUserAndCarryTheRefusal) {
  desktop_.refusal_text = "需要用户授权";
  {
    const QuietClockSets quiet;
    const QuietClockSets nested;
    EXPECT_FALSE(SetLocalClock(SummerServerTime()));
  }
  EXPECT_FALSE(SetLocalClock(SummerServerTime()));  // the scope has ended
  ASSERT_EQ(2u, desktop_.calls.size());
  EXPECT_FALSE(desktop_.calls[0].interactive);
  EXPECT_TRUE(desktop_.calls[1].interactive);
  ASSERT_EQ(2u, outcomes_.size());
  EXPECT_TRUE(outcomes_[0].quiet);
  EXPECT_FALSE(outcomes_[1].quiet);
  for (const ClockSetOutcome& outcome : outcomes_) {
    EXPECT_FALSE(outcome.set);
    EXPECT_EQ("需要用户授权", outcome.refusal);
  }
}

TEST_F(DesktopClockSettingTest, WithThePrivilegeTheClockIsSetDirectly) {
  fakes_.privileges.Refuse(Privilege::kSystemTime, false);
  EXPECT_TRUE(SetLocalClock(SummerServerTime()));
  EXPECT_TRUE(desktop_.calls.empty());
  EXPECT_EQ(std::vector<int64_t>{kServerMs}, clock_.SetInstants());
  EXPECT_FALSE(fakes_.privileges.IsRaised(Privilege::kSystemTime));
}

TEST_F(DesktopClockSettingTest, AValueThatNamesNoTimeReachesNoService) {
  EXPECT_FALSE(SetLocalClock(std::nan("")));
  EXPECT_TRUE(desktop_.calls.empty());
  ASSERT_EQ(1u, outcomes_.size());
  EXPECT_FALSE(outcomes_[0].refusal.empty());
}

}  // namespace
