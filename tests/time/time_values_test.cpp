/*
 * Tests the date-time value functions against fixed expectations: calendar encoding and decoding,
 * rounding to the nearest millisecond, the UTC bias read from a time zone service, conversion to
 * and from NTP stamps with the choice of era, byte order, setting the local clock, and log and
 * display texts. Tests that touch the clock, time zone or privileges use a fixture whose
 * ScopedFakeServices gives each test fresh fakes, which the test configures before calling the
 * code. Most checks are parameterised: each row of a table is run through one shared test body,
 * and rows with a name use it as the test's suffix.
 */
#include "time/time_values.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include "net/id_exception.h"
#include "platform/no_set_clock.h"
#include "support/fake_environment.h"
#include "support/fake_services.h"
#include "time/time_client.h"

namespace {

using platform::kTimeZoneIdDaylight;
using platform::kTimeZoneIdStandard;
using platform::kTimeZoneIdUnknown;
using platform::Privilege;
using testing_support::FakePrivileges;
using testing_support::ScopedFakeServices;

// One millisecond as a fraction of a day (86,400,000 ms per day), so adding 999.6 * kMsInDays
// moves a value 999.6 ms later.
constexpr double kMsInDays = 1.0 / 86400000.0;

// Fields in the order that DecodeDateTime and EncodeDateTime take them, so one struct serves for
// inputs and expected results.
struct Civil {
  int year, month, day, hour, minute, second, ms;
};

// The empty braces zero every field, so a field that DecodeDateTime leaves unset compares as 0.
Civil Decode(TDateTime v) {
  Civil c{};
  DecodeDateTime(v, c.year, c.month, c.day, c.hour, c.minute, c.second, c.ms);
  return c;
}

TDateTime Encode(const Civil& c) {
  return EncodeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.ms);
}

// Field by field, so a failure names the field that differs.
void ExpectCivil(const Civil& want, const Civil& got) {
  EXPECT_EQ(want.year, got.year);
  EXPECT_EQ(want.month, got.month);
  EXPECT_EQ(want.day, got.day);
  EXPECT_EQ(want.hour, got.hour);
  EXPECT_EQ(want.minute, got.minute);
  EXPECT_EQ(want.second, got.second);
  EXPECT_EQ(want.ms, got.ms);
}

// ---- Calendar ----

struct CalendarRow {
  Civil civil;
  // Whole days counted from 1899-12-30, which is day 0; dates before it are negative.
  double day_number;  // the whole days of the value
  // 0 for Sunday, as the rows show: 2004-03-07 is 0 and 1899-12-30, a Saturday, is 6.
  int day_of_week;
};

class CalendarTest : public testing::TestWithParam<CalendarRow> {};

// Round trip: the encoded value must have the expected whole-day part, decode back to the same
// fields, and survive a trip through the system time record; EXPECT_DOUBLE_EQ allows the last few
// bits of the double to differ.
TEST_P(CalendarTest, EncodesDecodesAndFillsTheRecord) {
  const CalendarRow& row = GetParam();
  const TDateTime value = Encode(row.civil);
  EXPECT_EQ(row.day_number, std::floor(value));
  ExpectCivil(row.civil, Decode(value));

  const platform::SystemTime st = DateTimeToSystemTime(value);
  EXPECT_EQ(row.civil.year, st.wYear);
  EXPECT_EQ(row.civil.month, st.wMonth);
  EXPECT_EQ(row.civil.day, st.wDay);
  EXPECT_EQ(row.day_of_week, st.wDayOfWeek);
  EXPECT_EQ(row.civil.hour, st.wHour);
  EXPECT_EQ(row.civil.minute, st.wMinute);
  EXPECT_EQ(row.civil.second, st.wSecond);
  EXPECT_EQ(row.civil.ms, st.wMilliseconds);
  EXPECT_DOUBLE_EQ(value, SystemTimeToDateTime(st));
}

// Worked rule: 1900-02-28 is day 60 and 1900-03-01 is day 61, with no February 29 between them;
// 2000-02-29 exists because years divisible by 400 are leap years.
INSTANTIATE_TEST_SUITE_P(
    Dates, CalendarTest,
    testing::Values(CalendarRow{{1899, 12, 30, 0, 0, 0, 0}, 0, 6},
                    CalendarRow{{1900, 1, 1, 0, 0, 0, 0}, 2, 1},
                    CalendarRow{{1900, 2, 28, 23, 59, 59, 999}, 60, 3},  // 1900 is no leap year
                    CalendarRow{{1900, 3, 1, 0, 0, 0, 0}, 61, 4},
                    CalendarRow{{1970, 1, 1, 12, 0, 0, 0}, 25569, 4},
                    CalendarRow{{2000, 2, 29, 6, 30, 15, 500}, 36585, 2},  // 2000 is one
                    CalendarRow{{2004, 3, 7, 9, 5, 31, 0}, 38053, 0},
                    CalendarRow{{2036, 2, 7, 6, 28, 16, 0}, 49712, 4},
                    CalendarRow{{9999, 12, 31, 23, 59, 59, 999}, 2958465, 5},
                    CalendarRow{{1, 1, 1, 0, 0, 0, 0}, -693593, 1}));

// Fields past their range carry into the next larger one: month 13 of 2004 is January 2005,
// February 30 of 2004 is March 1 since that February has 29 days, and minute 60 is the next hour.
TEST(DateTimeTest, FieldsOutOfRangeCarryOver) {
  EXPECT_DOUBLE_EQ(EncodeDateTime(2005, 1, 1, 0, 0, 0, 0), EncodeDateTime(2004, 13, 1, 0, 0, 0, 0));
  EXPECT_DOUBLE_EQ(EncodeDateTime(2004, 3, 1, 0, 0, 0, 0), EncodeDateTime(2004, 2, 30, 0, 0, 0, 0));
  EXPECT_DOUBLE_EQ(EncodeDateTime(2004, 3, 7, 10, 0, 0, 0),
                   EncodeDateTime(2004, 3, 7, 9, 60, 0, 0));
}

// name becomes the test's suffix through the lambda below, so each must be unique and usable as an
// identifier.
struct RoundingRow {
  const char* name;
  TDateTime value;
  Civil expected;
};

class RoundingTest : public testing::TestWithParam<RoundingRow> {};

// Decoding and the system time record must round the same value the same way.
TEST_P(RoundingTest, RoundsToTheNearestMillisecond) {
  const RoundingRow& row = GetParam();
  ExpectCivil(row.expected, Decode(row.value));
  const platform::SystemTime st = DateTimeToSystemTime(row.value);
  EXPECT_EQ(row.expected.day, st.wDay);
  EXPECT_EQ(row.expected.second, st.wSecond);
  EXPECT_EQ(row.expected.ms, st.wMilliseconds);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RoundingTest,
    testing::Values(
        RoundingRow{"NoonUp",
                    EncodeDateTime(2004, 3, 7, 12, 0, 0, 0) + 999.6 * kMsInDays,
                    {2004, 3, 7, 12, 0, 1, 0}},
        RoundingRow{"NoonDown",
                    EncodeDateTime(2004, 3, 7, 12, 0, 0, 0) + 999.4 * kMsInDays,
                    {2004, 3, 7, 12, 0, 0, 999}},
        RoundingRow{"IntoNextDay",
                    EncodeDateTime(2004, 3, 7, 23, 59, 59, 999) + 0.6 * kMsInDays,
                    {2004, 3, 8, 0, 0, 0, 0}},
        // 1/2048 day is exactly 42187.5 ms, 3/2048 exactly 126562.5 ms: ties go to even.
        RoundingRow{"TieToEvenUp", 1.0 / 2048, {1899, 12, 30, 0, 0, 42, 188}},
        RoundingRow{"TieToEvenDown", 3.0 / 2048, {1899, 12, 30, 0, 2, 6, 562}}),
    [](const testing::TestParamInfo<RoundingRow>& info) { return info.param.name; });

// NaN, infinity, 1e300 and -700000 (before day -693593, year 1) have no calendar record;
// conversion gives a zeroed year and month and does not throw.
TEST(DateTimeTest, ValuesWithoutARecordGiveAnEmptyOne) {
  for (const TDateTime v : {std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(), 1e300, -700000.0}) {
    const platform::SystemTime st = DateTimeToSystemTime(v);
    EXPECT_EQ(0, st.wYear) << v;
    EXPECT_EQ(0, st.wMonth) << v;
  }
}

// ---- Fixture with the fake services ----

class TimeValuesTest : public testing::Test {
 protected:
  // Tests below rely on the fake clock starting at local 2004-03-07 09:05:31.000, the time they
  // expect whenever the clock was left unset.
  ScopedFakeServices fakes_;
};

// Advance takes milliseconds: 1000 moves the clock exactly one second.
TEST_F(TimeValuesTest, LocalNowReadsTheClockToTheMillisecond) {
  fakes_.clock.SetLocal(2004, 3, 7, 9, 5, 31, 250);
  ExpectCivil({2004, 3, 7, 9, 5, 31, 250}, Decode(LocalNow()));
  fakes_.clock.Advance(1000);
  ExpectCivil({2004, 3, 7, 9, 5, 32, 250}, Decode(LocalNow()));
}

// ---- UtcBias ----

struct BiasRow {
  const char* name;
  // Minutes with UTC = local + bias; result says which of the two extra biases, if any, is added.
  int32_t bias, standard_bias, daylight_bias;
  uint32_t result;
  int32_t expected_minutes;
};

class UtcBiasTest : public TimeValuesTest, public testing::WithParamInterface<BiasRow> {};

// Minutes divided by 1440 give a fraction of a day. From the rows: standard time gives 300 + 30 =
// 330, daylight 300 - 60 = 240, and an unknown result ignores both extras, leaving -480.
TEST_P(UtcBiasTest, AddsTheBiasInForce) {
  const BiasRow& row = GetParam();
  fakes_.time_zone.Set(row.bias, row.result, row.standard_bias, row.daylight_bias);
  EXPECT_DOUBLE_EQ(row.expected_minutes / 1440.0, UtcBias());
}

INSTANTIATE_TEST_SUITE_P(
    Zones, UtcBiasTest,
    testing::Values(BiasRow{"NoDaylightRules", -480, 30, -60, kTimeZoneIdUnknown, -480},
                    BiasRow{"Standard", 300, 30, -60, kTimeZoneIdStandard, 330},
                    BiasRow{"Daylight", 300, 30, -60, kTimeZoneIdDaylight, 240},
                    BiasRow{"HalfHourDaylight", 210, 0, -60, kTimeZoneIdDaylight, 150}),
    [](const testing::TestParamInfo<BiasRow>& info) { return info.param.name; });

// A failing service's text becomes the exception message; an undefined result such as 7 throws
// too, and both NTP conversions throw with it because each needs the bias.
TEST_F(TimeValuesTest, UtcBiasThrowsTheSystemTextOnAnyOtherResult) {
  fakes_.time_zone.Fail("No such file or directory");
  try {
    UtcBias();
    FAIL() << "no exception";
  } catch (const EIdException& e) {
    EXPECT_STREQ("No such file or directory", e.what());
  }
  fakes_.time_zone.Set(-480, 7);  // a result the zone service never defines
  EXPECT_THROW(UtcBias(), EIdException);
  uint32_t seconds = 0, fraction = 0;
  EXPECT_THROW(DateTimeToNtpStamp(38053.0, seconds, fraction), EIdException);
  EXPECT_THROW(NtpStampToDateTime(3287610331u, 0), EIdException);
}

// Two calls make two service reads and the second sees the changed zone: -60 plus a daylight bias
// of -60 gives -120.
TEST_F(TimeValuesTest, UtcBiasIsReadAfreshOnEveryCall) {
  fakes_.time_zone.Set(-480);
  EXPECT_DOUBLE_EQ(-480 / 1440.0, UtcBias());
  fakes_.time_zone.Set(-60, kTimeZoneIdDaylight, 0, -60);
  EXPECT_DOUBLE_EQ(-120 / 1440.0, UtcBias());
  EXPECT_EQ(2, fakes_.time_zone.Calls());
}

// ---- NTP time stamps ----

// One UTC instant, 2004-03-07 01:05:31, seen from several zones.
struct StampRow {
  const char* name;
  // No standard bias field: the test always passes 0 for it.
  int32_t bias, daylight_bias;
  uint32_t result;
  Civil local;
};

class NtpStampTest : public TimeValuesTest, public testing::WithParamInterface<StampRow> {};

// Each row's local time is the same UTC instant, so the seconds word is the same in every zone; it
// is checked in decimal and in hex.
TEST_P(NtpStampTest, AddsTheBiasOnTheWayOutAndSubtractsItOnTheWayBack) {
  const StampRow& row = GetParam();
  fakes_.time_zone.Set(row.bias, row.result, 0, row.daylight_bias);
  uint32_t seconds = 0, fraction = 0;
  DateTimeToNtpStamp(Encode(row.local), seconds, fraction);
  EXPECT_EQ(3287610331u, seconds);
  EXPECT_EQ(0xC3F4F3DBu, seconds);
  // 4295 is about 2^32 / 1,000,000, one microsecond in fraction units.
  EXPECT_LT(fraction, 4295u);  // below a microsecond: what a double holds of the time of day
  ExpectCivil(row.local, Decode(NtpStampToDateTime(seconds, fraction)));
}

INSTANTIATE_TEST_SUITE_P(
    Zones, NtpStampTest,
    testing::Values(
        StampRow{"Utc", 0, 0, kTimeZoneIdUnknown, {2004, 3, 7, 1, 5, 31, 0}},
        StampRow{"Beijing", -480, 0, kTimeZoneIdUnknown, {2004, 3, 7, 9, 5, 31, 0}},
        StampRow{"BerlinSummer", -60, -60, kTimeZoneIdDaylight, {2004, 3, 7, 3, 5, 31, 0}},
        StampRow{"NewYorkWinter", 300, -60, kTimeZoneIdStandard, {2004, 3, 6, 20, 5, 31, 0}}),
    [](const testing::TestParamInfo<StampRow>& info) { return info.param.name; });

// Outward the fraction keeps the sub-millisecond part: 500 ms is close to 2^31. Inward it is cut,
// not rounded, to milliseconds: 0xFFFFFFFF gives .999, not the next second, and 4294967 is just
// below 2^32 / 1000 = 4294967.296, so it gives .000.
TEST_F(NtpStampTest, FractionKeepsFullPrecisionOutAndIsCutToMillisecondsBack) {
  fakes_.time_zone.Set(-480);
  uint32_t seconds = 0, fraction = 0;
  DateTimeToNtpStamp(EncodeDateTime(2004, 3, 7, 9, 5, 31, 500), seconds, fraction);
  EXPECT_EQ(3287610331u, seconds);
  // Within a microsecond of half a second: not rounded to whole milliseconds.
  EXPECT_NEAR(2147483648.0, fraction, 4295.0);

  ExpectCivil({2004, 3, 7, 9, 5, 31, 999}, Decode(NtpStampToDateTime(3287610331u, 0xFFFFFFFFu)));
  ExpectCivil({2004, 3, 7, 9, 5, 31, 500}, Decode(NtpStampToDateTime(3287610331u, 0x80000000u)));
  ExpectCivil({2004, 3, 7, 9, 5, 31, 0}, Decode(NtpStampToDateTime(3287610331u, 4294967u)));
}

struct EraRow {
  uint32_t seconds;
  Civil utc;
};

class NtpEraTest : public TimeValuesTest, public testing::WithParamInterface<EraRow> {
 protected:
  // A zero bias makes local time equal UTC, so the rows can state UTC directly.
  void SetUp() override { fakes_.time_zone.Set(0); }
};

// A seconds word with its top bit clear belongs to the era that starts on
// 2036-02-07 06:28:16 UTC when that lies before the build date plus 60 years;
// otherwise, and with the top bit set, to the one that starts in 1900.
TEST_P(NtpEraTest, ReadsTheSecondsWordInTheRightEra) {
  // From the rows: 0xFFFFFFFF is the last second of the 1900 era, 06:28:15 on 2036-02-07, and 0
  // the first of the next.
  ExpectCivil(GetParam().utc, Decode(NtpStampToDateTime(GetParam().seconds, 0)));
}

INSTANTIATE_TEST_SUITE_P(Words, NtpEraTest,
                         testing::Values(EraRow{0x80000000u, {1968, 1, 20, 3, 14, 8, 0}},
                                         EraRow{3287610331u, {2004, 3, 7, 1, 5, 31, 0}},
                                         EraRow{0xFFFFFFFFu, {2036, 2, 7, 6, 28, 15, 0}},
                                         EraRow{0u, {2036, 2, 7, 6, 28, 16, 0}},
                                         EraRow{1u, {2036, 2, 7, 6, 28, 17, 0}},
                                         // Past any build date plus 60 years: 1968.
                                         EraRow{0x7FFFFFFFu, {1968, 1, 20, 3, 14, 7, 0}}));

// The bound of the next era is the build date plus 60 years: a count just before it
// is read in the next era, one at it in the first, for both protocols alike.
TEST_F(NtpEraTest, TheNextEraEndsSixtyYearsAfterTheBuild) {
  // The bound is a midnight at least 60 years past a build in 2025 or later.
  const TDateTime limit = LatestPlausibleTime();
  const Civil bound = Decode(limit);
  EXPECT_GE(bound.year, 2085);  // built in 2025 or later
  EXPECT_EQ(0, bound.hour + bound.minute + bound.second + bound.ms);
  // Seconds from the start of the next era to the limit.
  const double next_era_start = 2.0 + 4294967296.0 / 86400.0;
  // llround removes floating error from the seconds to the limit before the 1 is taken off,
  // leaving the last count read in the next era.
  const auto last = static_cast<uint32_t>(std::llround((limit - next_era_start) * 86400.0) - 1);
  // ServerCountSeconds gives seconds since the base as 64 bits: the last count gets 2^32 added,
  // one more does not and stays in the 1900 era.
  EXPECT_EQ(uint64_t{last} + (uint64_t{1} << 32), ServerCountSeconds(last, 2.0));
  EXPECT_EQ(uint64_t{last} + 1, ServerCountSeconds(last + 1, 2.0));
  EXPECT_NEAR(limit - 1.0 / 86400.0, NtpStampToDateTime(last, 0), 1e-9);
  // The Time protocol conversion with base 2.0 agrees with the NTP one, and one count later falls
  // back to the 1900 era, before 1969.
  EXPECT_NEAR(limit - 1.0 / 86400.0, TIdTime::SecondsToDateTime(last, 0, 2.0, 0), 1e-9);
  EXPECT_LT(TIdTime::SecondsToDateTime(last + 1, 0, 2.0, 0), EncodeDateTime(1969, 1, 1, 0, 0, 0, 0));
}

// A server that counts from 1970 sends about 0x6B1E0F32 in late 2026: read in the
// next era that would be 2093, beyond any plausible time; it reads as 1956 and the
// year test refuses it.
TEST_F(NtpEraTest, ACountFrom1970IsRefusedByTheYearTest) {
  // The top bit is clear, but the next era would put it past the limit, so it is read in 1900's
  // era, as 1956. The tests below set the plausible range from 2001-01-01 00:00:00 inclusive up to
  // the limit exclusive; 0, in 1899, is refused.
  const TDateTime read = NtpStampToDateTime(0x6B1E0F32u, 0);
  EXPECT_EQ(1956, Decode(read).year);
  EXPECT_FALSE(PlausibleServerTime(read));
  EXPECT_FALSE(PlausibleServerTime(TIdTime::SecondsToDateTime(0x6B1E0F32u, 0, 2.0, 0)));
  EXPECT_TRUE(PlausibleServerTime(NtpStampToDateTime(3287610331u, 0)));  // 2004
  EXPECT_FALSE(PlausibleServerTime(EncodeDateTime(2000, 12, 31, 23, 59, 59, 0)));
  EXPECT_TRUE(PlausibleServerTime(EncodeDateTime(2001, 1, 1, 0, 0, 0, 0)));
  EXPECT_FALSE(PlausibleServerTime(LatestPlausibleTime()));
  EXPECT_FALSE(PlausibleServerTime(0));
}

TEST_F(NtpEraTest, TimesFromTheNextEraAreWrittenFromZeroAndReadBack) {
  // Both outputs start at 99 so the checks show they are overwritten.
  uint32_t seconds = 99, fraction = 99;
  // From 2036-02-07 06:28:16 the seconds word restarts at 0; 250 ms later in the next second gives
  // a fraction near 0.25 * 2^32, and one second before the restart gives 0xFFFFFFFF.
  DateTimeToNtpStamp(EncodeDateTime(2036, 2, 7, 6, 28, 16, 0), seconds, fraction);
  EXPECT_EQ(0u, seconds);
  DateTimeToNtpStamp(EncodeDateTime(2036, 2, 7, 6, 28, 17, 250), seconds, fraction);
  EXPECT_EQ(1u, seconds);
  EXPECT_NEAR(0.25 * 4294967296.0, fraction, 4295.0);
  ExpectCivil({2036, 2, 7, 6, 28, 17, 250}, Decode(NtpStampToDateTime(seconds, fraction)));
  DateTimeToNtpStamp(EncodeDateTime(2036, 2, 7, 6, 28, 15, 0), seconds, fraction);
  EXPECT_EQ(0xFFFFFFFFu, seconds);
}

TEST(ByteSwap32Test, ReversesTheBytesOfTheWord) {
  // Reverses the byte order; applying it twice gives the value back, and 0 maps to 0.
  EXPECT_EQ(0xDBF3F4C3u, ByteSwap32(0xC3F4F3DBu));
  EXPECT_EQ(0x12345678u, ByteSwap32(ByteSwap32(0x12345678u)));
  EXPECT_EQ(0u, ByteSwap32(0u));
  // On a little-endian host the swapped word lies in memory most significant byte first, the order
  // of the word in network order.
  if constexpr (std::endian::native == std::endian::little) {
    const uint32_t wire = ByteSwap32(3287610331u);
    unsigned char bytes[4];
    std::memcpy(bytes, &wire, 4);
    EXPECT_EQ(0xC3, bytes[0]);
    EXPECT_EQ(0xF4, bytes[1]);
    EXPECT_EQ(0xF3, bytes[2]);
    EXPECT_EQ(0xDB, bytes[3]);
  }
}

// ---- SetLocalClock ----

using Call = FakePrivileges::Call;

// 999.6 ms past noon is set as 12:00:01.000. The OnSet hook records whether the privilege was
// raised during the set; the call log shows one successful raise, then one successful restore, and
// afterwards the fake clock reads the new time.
TEST_F(TimeValuesTest, SetLocalClockSetsTheRoundedTimeWithThePrivilegeRaised) {
  bool raised_while_setting = false;
  fakes_.clock.OnSet = [&](const platform::SystemTime&) {
    raised_while_setting = fakes_.privileges.IsRaised(Privilege::kSystemTime);
  };
  EXPECT_TRUE(SetLocalClock(EncodeDateTime(2004, 3, 7, 12, 0, 0, 0) + 999.6 * kMsInDays));

  ASSERT_EQ(1u, fakes_.clock.Sets().size());
  const platform::SystemTime set = fakes_.clock.Sets()[0];
  EXPECT_EQ(12, set.wHour);
  EXPECT_EQ(0, set.wMinute);
  EXPECT_EQ(1, set.wSecond);
  EXPECT_EQ(0, set.wMilliseconds);
  // The day of the week is filled in for the record, though the input is a TDateTime.
  EXPECT_EQ(0, set.wDayOfWeek);  // a Sunday
  EXPECT_TRUE(raised_while_setting);
  EXPECT_EQ((std::vector<Call>{{Call::kRaise, Privilege::kSystemTime, true},
                               {Call::kRestore, Privilege::kSystemTime, true}}),
            fakes_.privileges.Calls());
  EXPECT_FALSE(fakes_.privileges.IsRaised(Privilege::kSystemTime));
  ExpectCivil({2004, 3, 7, 12, 0, 1, 0}, Decode(LocalNow()));
}

// With the raise refused the clock is never set and no restore is logged, since nothing was
// raised; the clock keeps the fixture's starting time.
TEST_F(TimeValuesTest, SetLocalClockIsFalseAndTouchesNothingWhenThePrivilegeIsRefused) {
  fakes_.privileges.Refuse(Privilege::kSystemTime);
  EXPECT_FALSE(SetLocalClock(EncodeDateTime(2010, 1, 1, 0, 0, 0, 0)));
  EXPECT_TRUE(fakes_.clock.Sets().empty());
  EXPECT_EQ((std::vector<Call>{{Call::kRaise, Privilege::kSystemTime, false}}),
            fakes_.privileges.Calls());
  ExpectCivil({2004, 3, 7, 9, 5, 31, 0}, Decode(LocalNow()));
}

// A refusing clock still logs the attempt (one set) and the privilege is raised and restored (two
// calls). A NaN has no calendar record, so it also gives false without moving the clock or leaving
// the privilege raised.
TEST_F(TimeValuesTest, SetLocalClockIsFalseAndRestoresWhenTheClockRefuses) {
  fakes_.clock.RefuseSets(true);
  EXPECT_FALSE(SetLocalClock(EncodeDateTime(2010, 1, 1, 0, 0, 0, 0)));
  EXPECT_EQ(1u, fakes_.clock.Sets().size());
  EXPECT_EQ(2u, fakes_.privileges.Calls().size());
  EXPECT_FALSE(fakes_.privileges.IsRaised(Privilege::kSystemTime));
  ExpectCivil({2004, 3, 7, 9, 5, 31, 0}, Decode(LocalNow()));

  fakes_.clock.RefuseSets(false);
  EXPECT_FALSE(SetLocalClock(std::numeric_limits<double>::quiet_NaN()));
  ExpectCivil({2004, 3, 7, 9, 5, 31, 0}, Decode(LocalNow()));
  EXPECT_FALSE(fakes_.privileges.IsRaised(Privilege::kSystemTime));
}

// Inside the block, empty services are in force and InstallNoSetClock makes SetLocalClock write
// one line to report; after the block the fakes are back and show no set and no privilege call.
// With TZ at UTC+8, local 09:05:31.250 is 01:05:31.250Z.
TEST_F(TimeValuesTest, SetLocalClockWithoutSettingTheClockReportsOneLine) {
  testing_support::ScopedEnvironment environment;
  environment.Set("TZ", "Asia/Shanghai");  // the fake clock's fields taken at UTC+8
  std::ostringstream report;
  {
    platform::ScopedServices keep_installation_local({});
    platform::InstallNoSetClock(report);
    EXPECT_TRUE(SetLocalClock(EncodeDateTime(2004, 3, 7, 9, 5, 31, 250)));
  }
  EXPECT_EQ("would set the clock to 2004-03-07 09:05:31.250 (2004-03-07T01:05:31.250Z)\n",
            report.str());
  EXPECT_TRUE(fakes_.clock.Sets().empty());
  EXPECT_TRUE(fakes_.privileges.Calls().empty());
}

// ---- Texts ----

struct StampTextRow {
  TDateTime value;
  const char* text;
};

class LogTimeStampTest : public testing::TestWithParam<StampTextRow> {};

// Pattern yyyy.mm.dd-hh:nn:ss with a four-digit year (0001) and no milliseconds; a value 0.6 ms
// short of midnight rounds to the next millisecond, so it shows the next day, 2000.01.01.
TEST_P(LogTimeStampTest, FormatsTheLogPattern) {
  EXPECT_EQ(GetParam().text, LogTimeStamp(GetParam().value));
}

INSTANTIATE_TEST_SUITE_P(
    Values, LogTimeStampTest,
    testing::Values(StampTextRow{EncodeDateTime(2004, 3, 7, 9, 5, 31, 0), "2004.03.07-09:05:31"},
                    StampTextRow{EncodeDateTime(2004, 3, 7, 21, 5, 31, 499), "2004.03.07-21:05:31"},
                    StampTextRow{EncodeDateTime(1999, 12, 31, 23, 59, 59, 999) + 0.6 * kMsInDays,
                                 "2000.01.01-00:00:00"},
                    StampTextRow{0.0, "1899.12.30-00:00:00"},
                    StampTextRow{EncodeDateTime(9999, 12, 31, 23, 59, 59, 0),
                                 "9999.12.31-23:59:59"},
                    StampTextRow{EncodeDateTime(1, 1, 1, 0, 0, 0, 0), "0001.01.01-00:00:00"}));

// The user's regional settings are the C locale here, whatever the machine has.
class DefaultDateTimeTextTest : public testing::Test {
 protected:
  // Runs once before the suite's tests; LC_ALL=C fixes the month/day/two-digit-year form,
  // overwriting any value already set.
  static void SetUpTestSuite() { setenv("LC_ALL", "C", 1); }
};

// The time is left out only when the value is midnight to the second: 00:00:00.400 shows the date
// alone, while 00:00:01 shows the time.
TEST_F(DefaultDateTimeTextTest, ShowsTheTimeUnlessExactlyMidnight) {
  EXPECT_EQ("03/07/04 09:05:31", DefaultDateTimeText(EncodeDateTime(2004, 3, 7, 9, 5, 31, 0)));
  EXPECT_EQ("03/07/04 00:00:01", DefaultDateTimeText(EncodeDateTime(2004, 3, 7, 0, 0, 1, 0)));
  EXPECT_EQ("03/07/04", DefaultDateTimeText(EncodeDateTime(2004, 3, 7, 0, 0, 0, 0)));
  EXPECT_EQ("03/07/04", DefaultDateTimeText(EncodeDateTime(2004, 3, 7, 0, 0, 0, 400)));
  EXPECT_EQ("12/31/99 23:59:59", DefaultDateTimeText(EncodeDateTime(1999, 12, 31, 23, 59, 59, 0)));
}

}  // namespace
