/*
 * Checks local-time handling under the TZ setting. IsValidSystemTime accepts only fields that name
 * a real time. UtcFromLocalFields turns local fields into UTC milliseconds, using the bias in
 * force at a given instant, and SystemTimeFromEpoch goes the other way. FormatUtcInstant writes
 * milliseconds since 1970 in ISO form. Zone rows skip where the zone file is absent, and the real
 * clock is checked by bracketing its reading between two system clock reads.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/real_services.h"
#include "support/fake_environment.h"
#include "support/fake_services.h"

namespace {

using testing_support::MakeSystemTime;

using platform::SystemTime;

struct ValidityRow {
  const char* name;
  SystemTime time;
  bool valid;
};

class ValidityTest : public testing::TestWithParam<ValidityRow> {};

TEST_P(ValidityTest, AcceptsOnlyRealLocalTimes) {
  EXPECT_EQ(GetParam().valid, platform::IsValidSystemTime(GetParam().time));
  int64_t utc_ms = 0;
  // Fields refused as invalid must also be refused by the conversion, whatever instant picks the
  // bias.
  if (!GetParam().valid) {
    EXPECT_FALSE(platform::UtcFromLocalFields(GetParam().time, 0, &utc_ms));
  }
}

// Each bad row puts one field one step past its range. 1600 is refused even on a real date, and
// all-zero fields have month 0 and day 0.
INSTANTIATE_TEST_SUITE_P(
    Fields, ValidityTest,
    testing::Values(ValidityRow{"Ordinary", MakeSystemTime(2004, 3, 7, 9, 5, 31, 999), true},
                    ValidityRow{"LeapDay", MakeSystemTime(2004, 2, 29, 0, 0, 0), true},
                    ValidityRow{"NoLeapDay", MakeSystemTime(1900, 2, 29, 0, 0, 0), false},
                    ValidityRow{"April31", MakeSystemTime(2004, 4, 31, 0, 0, 0), false},
                    ValidityRow{"Month0", MakeSystemTime(2004, 0, 1, 0, 0, 0), false},
                    ValidityRow{"Month13", MakeSystemTime(2004, 13, 1, 0, 0, 0), false},
                    ValidityRow{"Day0", MakeSystemTime(2004, 3, 0, 0, 0, 0), false},
                    ValidityRow{"Hour24", MakeSystemTime(2004, 3, 7, 24, 0, 0), false},
                    ValidityRow{"Minute60", MakeSystemTime(2004, 3, 7, 9, 60, 0), false},
                    ValidityRow{"Second60", MakeSystemTime(2004, 3, 7, 9, 5, 60), false},
                    ValidityRow{"Ms1000", MakeSystemTime(2004, 3, 7, 9, 5, 31, 1000), false},
                    ValidityRow{"Year1600", MakeSystemTime(1600, 12, 31, 0, 0, 0), false},
                    ValidityRow{"AllZero", SystemTime{}, false}),
    [](const testing::TestParamInfo<ValidityRow>& info) { return info.param.name; });

// One instant or local time per zone; the zone's file must be installed.
struct ZoneRow {
  const char* zone;
  SystemTime local;
  int day_of_week;
  int64_t epoch;
};

class LocalTimeZoneTest : public testing::TestWithParam<ZoneRow> {
 protected:
  void SetUp() override {
    // TZ is set only after the zone file is known to exist, and the member keeps that setting for
    // the whole test.
    if (!std::filesystem::exists(std::string("/usr/share/zoneinfo/") + GetParam().zone)) {
      GTEST_SKIP() << "time zone data for " << GetParam().zone << " is not installed";
    }
    environment_.Set("TZ", GetParam().zone);
  }
  testing_support::ScopedEnvironment environment_;
};

TEST_P(LocalTimeZoneTest, ConvertsThroughTheZoneRules) {
  const ZoneRow& row = GetParam();
  // Taken back with the bias in force at that very instant.
  int64_t utc_ms = 0;
  ASSERT_TRUE(platform::UtcFromLocalFields(row.local, row.epoch, &utc_ms));
  EXPECT_EQ(row.epoch * 1000, utc_ms);

  SystemTime back;
  // The fraction 250000000 comes back as 250 ms.
  ASSERT_TRUE(platform::SystemTimeFromEpoch(row.epoch, 250000000, &back));
  EXPECT_EQ(row.local.wYear, back.wYear);
  EXPECT_EQ(row.local.wMonth, back.wMonth);
  EXPECT_EQ(row.local.wDay, back.wDay);
  EXPECT_EQ(row.day_of_week, back.wDayOfWeek);
  EXPECT_EQ(row.local.wHour, back.wHour);
  EXPECT_EQ(row.local.wMinute, back.wMinute);
  EXPECT_EQ(row.local.wSecond, back.wSecond);
  EXPECT_EQ(250, back.wMilliseconds);
}

// The same instant 1078621531 reads 01:05:31 in UTC and 09:05:31 at UTC+8. In Berlin, noon on 15
// January is 11:00 UTC (1074164400), while noon on 1 July is 10:00 UTC (1088676000), an hour more
// in summer.
INSTANTIATE_TEST_SUITE_P(
    Zones, LocalTimeZoneTest,
    testing::Values(ZoneRow{"UTC", MakeSystemTime(2004, 3, 7, 1, 5, 31), 0, 1078621531},
                    ZoneRow{"Asia/Shanghai", MakeSystemTime(2004, 3, 7, 9, 5, 31), 0, 1078621531},
                    ZoneRow{"Europe/Berlin", MakeSystemTime(2004, 1, 15, 12, 0, 0), 4, 1074164400},
                    ZoneRow{"Europe/Berlin", MakeSystemTime(2004, 7, 1, 12, 0, 0), 4, 1088676000}));

TEST(RealClockTest, ReadsTheLocalTimeOfNow) {
  testing_support::ScopedEnvironment environment;
  environment.Set("TZ", "UTC");
  const auto before = std::chrono::system_clock::now();
  const SystemTime now = platform::RealClock()->GetLocalTime();
  const auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(platform::IsValidSystemTime(now));
  int64_t utc_ms = 0;
  ASSERT_TRUE(platform::RealClock()->LocalToUtc(now, &utc_ms));
  // Milliseconds drop the part below a millisecond, so the lower bound is cut to milliseconds too.
  // The upper bound needs no cut.
  const auto read = std::chrono::system_clock::time_point(std::chrono::milliseconds(utc_ms));
  EXPECT_GE(read, std::chrono::time_point_cast<std::chrono::milliseconds>(before));
  EXPECT_LE(read, after);
}

TEST(FormatUtcInstantTest, WritesTheInstantInIsoFormWithMilliseconds) {
  EXPECT_EQ("1970-01-01T00:00:00.000Z", platform::FormatUtcInstant(0));
  EXPECT_EQ("2026-07-01T16:00:00.000Z", platform::FormatUtcInstant(1782921600000));
  EXPECT_EQ("2004-03-07T01:05:31.250Z", platform::FormatUtcInstant(1078621531250));
  // -1 ms is the last millisecond of 1969, because the fraction rounds down, not toward zero.
  EXPECT_EQ("1969-12-31T23:59:59.999Z", platform::FormatUtcInstant(-1));
}

}  // namespace
