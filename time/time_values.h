#pragma once

// Time values and their conversions: TDateTime (local time as days since
// 1899-12-30 with the time as the fraction of the day), calendar fields, NTP time
// stamps, the UTC bias, setting the clock, and the texts of time stamps.
// Everything reads the installed platform services (platform::Current()) afresh on
// each call; nothing is cached. Any thread, as far as the installed services allow.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/services.h"

using TDateTime = double;

// Calendar fields (proleptic Gregorian) to a value. Fields out of range carry over
// (month 13 is January of the next year, minute 60 the next hour); nothing throws.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms);

// A value to calendar fields, rounded to the nearest millisecond (ties to even), so
// 12:00:00.9996 decodes as 12:00:01.000. The whole day is floor(v): values before
// 1899-12-30 count their fraction forward from the start of that day. A value that
// is not finite decodes as 1899-12-30 00:00:00.000.
void DecodeDateTime(TDateTime v, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& ms);

TDateTime SystemTimeToDateTime(const platform::SystemTime& time);

// Rounded to the nearest millisecond (ties to even), day of week filled in. A value
// that is not finite, or whose year is outside 1-9999, gives an all-zero record
// (which no clock accepts).
platform::SystemTime DateTimeToSystemTime(TDateTime value);

// The current local time from the clock service, to the millisecond.
TDateTime LocalNow();

// The current bias (UTC = local + bias) in days: the time zone's Bias, plus
// StandardBias or DaylightBias by which is in force. Throws EIdException with the
// system's text when the zone cannot be read.
double UtcBias();

// Local time to an NTP time stamp (seconds since 1900-01-01 UTC and a fraction in
// units of 2^-32 s), in host order; times from 2036-02-07 06:28:16 UTC on count
// from 0 again (the low 32 bits). The fraction keeps full precision. Throws as UtcBias.
void DateTimeToNtpStamp(TDateTime value, uint32_t& seconds, uint32_t& fraction);

// An NTP time stamp (host order) to local time; the fraction is cut to whole
// milliseconds. The seconds word is read in its era by ServerCountSeconds. Throws
// as UtcBias.
TDateTime NtpStampToDateTime(uint32_t seconds, uint32_t fraction);

// The latest instant a server's time may name: the build date plus 60 years, UTC.
TDateTime LatestPlausibleTime();

// The era rule shared by the SNTP and RFC 868 clients. A server's 32-bit count of
// seconds since base_date (whole days used) wraps every 2^32 s. A count below 2^31
// is read in the next era (from base + 2^32 s: 2036-02-07 06:28:16 UTC for 1900)
// only when that instant lies before LatestPlausibleTime(); otherwise, and for
// counts from 2^31 on, it is read from base_date. So real times after early 2036
// read right, while a server that counts from 1970 (today about 0x6B000000) is read
// as the 1950s and refused by the year test instead of setting the clock decades
// ahead. Returns the seconds since the whole days of base_date.
uint64_t ServerCountSeconds(uint32_t count, TDateTime base_date);

// The year test for a server's time (local): its year is after 2000 and it lies
// before LatestPlausibleTime() (to within the zone's bias). 0, the failure value,
// fails it.
bool PlausibleServerTime(TDateTime value);

// The word with its four bytes reversed.
uint32_t ByteSwap32(uint32_t value);

// Sets the local clock to the value rounded to the millisecond; the platform takes
// the local fields back to UTC with the bias in force now (the bias that made
// them). With the clock privilege permitted: raises it, sets, restores it.
// Without it: asks the desktop's time service for the UTC instant, allowing it to
// ask the user for authorisation unless a QuietClockSets lives on this thread.
// True when the clock was set; false when it was refused or the value names no
// valid time; then the clock is unchanged. Tells the clock-set listener either
// way. Never throws.
bool SetLocalClock(TDateTime value);

// While an object of this class lives, SetLocalClock on this thread never asks the
// user for authorisation: a scheduled set must not pop up a password prompt. Nests.
class QuietClockSets {
 public:
  QuietClockSets();
  ~QuietClockSets();
  QuietClockSets(const QuietClockSets&) = delete;
  QuietClockSets& operator=(const QuietClockSets&) = delete;
};

// What became of one SetLocalClock.
struct ClockSetOutcome {
  bool set = false;
  bool quiet = false;   // made under QuietClockSets
  std::string refusal;  // why it was not set: one line, in Chinese; "" when set
};

// Called after every SetLocalClock, on its thread, when assigned (nullptr clears).
// Install at start-up, before any thread sets the clock.
void SetClockSetListener(std::function<void(const ClockSetOutcome&)> listener);

// "yyyy.mm.dd-hh:mm:ss", 24-hour clock, e.g. "2004.03.07-09:05:31"; the separators
// do not depend on the locale.
std::string LogTimeStamp(TDateTime value);

// The user's short date, then, unless hour, minute and second are all zero, a space
// and the user's long time with seconds. No zone name.
std::string DefaultDateTimeText(TDateTime value);
