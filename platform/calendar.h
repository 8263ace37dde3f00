#pragma once

// Proleptic Gregorian calendar arithmetic on day numbers counted from 1970-01-01
// (day 0). Pure functions, no time zone, safe from any thread.

#include <cstdint>

namespace platform {

// The day number of year-month-day. Months outside 1-12 carry into the year
// (month 13 is January of the next year, month 0 December of the previous one);
// days outside the month carry linearly (day 0 is the last day of the month before).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day);

// The calendar date of a day number.
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day);

// 0 = Sunday ... 6 = Saturday.
int DayOfWeek(int64_t days);

// Days of month (1-12) in year; 0 for a month out of range.
int DaysInMonth(int64_t year, int month);

// Floor division and the matching non-negative remainder (divisor > 0).
constexpr int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && (a < 0)); }
constexpr int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

}  // namespace platform
