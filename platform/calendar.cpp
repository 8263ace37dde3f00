/*
 * Converts between calendar dates and day numbers counted from 1970-01-01, using a year that runs
 * from March to February and 400-year eras of 146097 days, so leap days fall at each year's end.
 * DaysFromCivil and CivilFromDays are inverses, while DayOfWeek and DaysInMonth stand alone.
 */
#include "platform/calendar.h"

namespace platform {

// Day counting on a calendar that starts each year on 1 March, so that the
// leap day is the last day of the year (after H. Hinnant's civil algorithms).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year += FloorDiv(month - 1, 12);
  month = FloorMod(month - 1, 12) + 1;
  // January and February belong to the previous March-based year. For example, 1970-01-01 becomes
  // month 1 of 1969.
  year -= month <= 2;
  const int64_t era = FloorDiv(year, 400);
  const int64_t year_of_era = year - era * 400;
  // This is the days from 1 March to the first of the month: March gives 0 and January gives
  // (153*10+2)/5 = 306.
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 719468 moves day 0 from 1 March of year 0 to 1970-01-01. Tracing 1970-01-01: era 4,
  // year_of_era 369, day_of_era 135080, and 584388 + 135080 - 719468 + 0 gives 0.
  return era * 146097 + day_of_era - 719468 + (day - 1);
}

void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  days += 719468;
  const int64_t era = FloorDiv(days, 146097);
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  // shifted_month counts from March as 0, so 10 and 11 become January and February.
  month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  year = year_of_era + era * 400 + (month <= 2);
}

int DayOfWeek(int64_t days) { return static_cast<int>(FloorMod(days + 4, 7)); }  // 1970-01-01: Thu

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Only February gains a day, and only in a leap year.
  return kDays[month - 1] + (month == 2 && leap);
}

}  // namespace platform
