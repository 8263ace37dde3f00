#pragma once

// Time values and their conversions: TDateTime (local time as days since
// 1899-12-30 with the time as the fraction of the day), calendar fields, NTP time
// stamps, the UTC bias, setting the clock, and the texts of time stamps.
// Everything reads the installed platform services (platform::Current()) afresh on
// each call; nothing is cached. Any thread, as far as the installed services allow.

#include <cstdint>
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
// milliseconds. A seconds word whose top bit is clear counts from 2036-02-07
// 06:28:16 UTC (the next era), so the stamps of 2036-2104 read right; stamps of
// 1968-2036 keep counting from 1900. Throws as UtcBias.
TDateTime NtpStampToDateTime(uint32_t seconds, uint32_t fraction);

// The word with its four bytes reversed.
uint32_t ByteSwap32(uint32_t value);

// Sets the local clock: raises the clock privilege, sets the value rounded to the
// millisecond, restores the privilege. True when the clock was set; false when the
// privilege is refused, the clock refuses, or the value names no valid time; then
// the clock is unchanged. Never throws.
bool SetLocalClock(TDateTime value);

// "yyyy.mm.dd-hh:mm:ss", 24-hour clock, e.g. "2004.03.07-09:05:31"; the separators
// do not depend on the locale.
std::string LogTimeStamp(TDateTime value);

// The user's short date, then, unless hour, minute and second are all zero, a space
// and the user's long time with seconds. No zone name.
std::string DefaultDateTimeText(TDateTime value);
