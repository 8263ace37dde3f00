/*
 * Checks the day-number calendar. DaysFromCivil maps a year, month and day to a count of days from
 * 1970-01-01, which is day 0. CivilFromDays maps a day number back to its date. DayOfWeek gives 0
 * for Sunday, as the row for Sunday 2004-03-07 shows. A table pins fixed dates, a loop walks four
 * centuries, and smaller tests pin carrying of out-of-range fields, month lengths and floor
 * division.
 */
#include "platform/calendar.h"

#include <gtest/gtest.h>

namespace {

using platform::CivilFromDays;
using platform::DayOfWeek;
using platform::DaysFromCivil;
using platform::DaysInMonth;

struct DayRow {
  int64_t year;
  int month, day;
  int64_t days;
  int day_of_week;
};

class CalendarDaysTest : public testing::TestWithParam<DayRow> {};

TEST_P(CalendarDaysTest, MapsDatesToDayNumbersAndBack) {
  const DayRow& row = GetParam();
  EXPECT_EQ(row.days, DaysFromCivil(row.year, row.month, row.day));
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(row.days, year, month, day);
  EXPECT_EQ(row.year, year);
  EXPECT_EQ(row.month, month);
  EXPECT_EQ(row.day, day);
  EXPECT_EQ(row.day_of_week, DayOfWeek(row.days));
}

// The rows sit on edges. Day -1 needs floor arithmetic. 1900-03-01 is -25508, which is 61 days
// after -25569: 2 days of December, 31 of January and 28 of February. So 1900 has no leap day,
// while 2000 has 29 February. Years 1 and 9999 bound the range.
INSTANTIATE_TEST_SUITE_P(Dates, CalendarDaysTest,
                         testing::Values(DayRow{1970, 1, 1, 0, 4}, DayRow{1969, 12, 31, -1, 3},
                                         DayRow{1899, 12, 30, -25569, 6},
                                         DayRow{1900, 3, 1, -25508, 4},
                                         DayRow{2000, 2, 29, 11016, 2},
                                         DayRow{2000, 3, 1, 11017, 3}, DayRow{2004, 3, 7, 12484, 0},
                                         DayRow{1, 1, 1, -719162, 1},
                                         DayRow{9999, 12, 31, 2932896, 5}));

// Every day of four centuries, either side of a 400-year cycle, must follow the
// day before it: the next day of the month, or the first of the next month.
TEST(CalendarTest, ConsecutiveDayNumbersAreConsecutiveDates) {
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(DaysFromCivil(1799, 12, 31), year, month, day);
  // The range from 1800 to 2200 passes three century years without a leap day and 2000 with one.
  // Each step also checks that the day number maps back.
  for (int64_t n = DaysFromCivil(1800, 1, 1); n < DaysFromCivil(2201, 1, 1); ++n) {
    int64_t next_year = 0;
    int next_month = 0, next_day = 0;
    CivilFromDays(n, next_year, next_month, next_day);
    if (day < DaysInMonth(year, month)) {
      ASSERT_EQ(year, next_year) << n;
      ASSERT_EQ(month, next_month) << n;
      ASSERT_EQ(day + 1, next_day) << n;
    } else {
      ASSERT_EQ(1, next_day) << n;
      ASSERT_EQ(month == 12 ? 1 : month + 1, next_month) << n;
      ASSERT_EQ(month == 12 ? year + 1 : year, next_year) << n;
    }
    ASSERT_EQ(n, DaysFromCivil(next_year, next_month, next_day));
    year = next_year;
    month = next_month;
    day = next_day;
  }
}

// Month 13 carries into January of the next year, and month 0 borrows December of the year before.
// Day 0 is the last day of the previous month. Because 2004 is a leap year, 30 February lands on 1
// March.
TEST(CalendarTest, MonthsAndDaysOutOfRangeCarry) {
  EXPECT_EQ(DaysFromCivil(2005, 1, 1), DaysFromCivil(2004, 13, 1));
  EXPECT_EQ(DaysFromCivil(2003, 12, 1), DaysFromCivil(2004, 0, 1));
  EXPECT_EQ(DaysFromCivil(2004, 2, 29), DaysFromCivil(2004, 3, 0));
  EXPECT_EQ(DaysFromCivil(2004, 3, 1), DaysFromCivil(2004, 2, 30));
}

TEST(CalendarTest, DaysInMonthKnowsTheLeapYears) {
  EXPECT_EQ(29, DaysInMonth(2000, 2));
  EXPECT_EQ(28, DaysInMonth(1900, 2));
  EXPECT_EQ(29, DaysInMonth(2004, 2));
  EXPECT_EQ(28, DaysInMonth(2003, 2));
  EXPECT_EQ(30, DaysInMonth(2003, 4));
  // A month past 12 yields 0 rather than a length.
  EXPECT_EQ(0, DaysInMonth(2003, 13));
}

TEST(CalendarTest, FloorDivisionRoundsTowardMinusInfinity) {
  // This is floor division, not truncation: -1 / 7 is -1 with remainder 6, where C++ integer
  // division gives 0 and -1.
  EXPECT_EQ(-1, platform::FloorDiv(-1, 7));
  EXPECT_EQ(6, platform::FloorMod(-1, 7));
  EXPECT_EQ(-1, platform::FloorDiv(-7, 7));
  EXPECT_EQ(0, platform::FloorMod(-7, 7));
  EXPECT_EQ(1, platform::FloorDiv(7, 7));
}

}  // namespace
