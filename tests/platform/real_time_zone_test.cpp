/*
 * Sets TZ for each row through a scoped environment and checks the biases and result that the real
 * time zone service reports. Rows that name a zone are skipped when the zoneinfo file is missing,
 * while POSIX rule strings need no file. A separate test changes TZ between two calls and expects
 * the second call to see the new zone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/real_services.h"
#include "support/fake_environment.h"

namespace {

using platform::kTimeZoneIdDaylight;
using platform::kTimeZoneIdStandard;
using platform::kTimeZoneIdUnknown;

// Rules given as POSIX TZ strings hold the whole year; zone names need their files.
struct ZoneRow {
  const char* name;
  const char* tz;
  bool needs_file;
  // Minutes of UTC minus local time: Shanghai at UTC+8 gives -480, St John's at UTC-3:30 gives
  // 210, and XST-3 gives -180.
  int32_t bias;
  // Added to bias while daylight time is in force: -60 for one hour ahead, and -120 where XDT-3 is
  // two hours past XST-1.
  int32_t daylight_bias;
  uint32_t result;  // kTimeZoneIdInvalid: standard or daylight, by today's date
};

class RealTimeZoneTest : public testing::TestWithParam<ZoneRow> {
 protected:
  void SetUp() override {
    // Only rows with needs_file look for the zone's file, so the POSIX rule rows always run.
    if (GetParam().needs_file &&
        !std::filesystem::exists(std::string("/usr/share/zoneinfo/") + GetParam().tz)) {
      GTEST_SKIP() << "time zone data for " << GetParam().tz << " is not installed";
    }
    // The scoped environment keeps this TZ only for the life of the fixture.
    environment_.Set("TZ", GetParam().tz);
  }
  testing_support::ScopedEnvironment environment_;
};

TEST_P(RealTimeZoneTest, ReportsTheBiasesAndWhichTimeIsInForce) {
  const ZoneRow& row = GetParam();
  platform::TimeZoneInformation info;
  // Preset to a non-zero value, so the check below proves that the call writes StandardBias as 0.
  info.StandardBias = 99;
  const uint32_t result = platform::RealTimeZone()->GetTimeZoneInformation(&info);
  EXPECT_EQ(row.bias, info.Bias);
  EXPECT_EQ(0, info.StandardBias);
  EXPECT_EQ(row.daylight_bias, info.DaylightBias);
  // Zones with daylight rules change over the year, so either answer is accepted for them.
  if (row.result == platform::kTimeZoneIdInvalid) {
    EXPECT_TRUE(result == kTimeZoneIdStandard || result == kTimeZoneIdDaylight) << result;
  } else {
    EXPECT_EQ(row.result, result);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Zones, RealTimeZoneTest,
    testing::Values(
        ZoneRow{"Shanghai", "Asia/Shanghai", true, -480, 0, kTimeZoneIdUnknown},
        ZoneRow{"Utc", "UTC", true, 0, 0, kTimeZoneIdUnknown},
        ZoneRow{"Berlin", "Europe/Berlin", true, -60, -60, platform::kTimeZoneIdInvalid},
        ZoneRow{"StJohns", "America/St_Johns", true, 210, -60, platform::kTimeZoneIdInvalid},
        ZoneRow{"FixedRuleNoDaylight", "XST-3", false, -180, 0, kTimeZoneIdUnknown},
        // Daylight time from 1 January 00:00 to 31 December 24:00: always in force,
        // two hours ahead of standard time.
        ZoneRow{"AlwaysDaylight", "XST-1XDT-3,J1/0,J365/24", false, -60, -120,
                kTimeZoneIdDaylight}),
    [](const testing::TestParamInfo<ZoneRow>& info) { return info.param.name; });

TEST(RealTimeZoneChangeTest, FollowsAChangeOfZoneAtTheNextCall) {
  testing_support::ScopedEnvironment environment;
  platform::TimeZoneInformation info;
  environment.Set("TZ", "XST-3");
  platform::RealTimeZone()->GetTimeZoneInformation(&info);
  EXPECT_EQ(-180, info.Bias);
  // YST+5 is five hours behind UTC, hence a bias of +300 minutes, read at once by the next call.
  environment.Set("TZ", "YST+5");
  platform::RealTimeZone()->GetTimeZoneInformation(&info);
  EXPECT_EQ(300, info.Bias);
}

}  // namespace
