#pragma once

// Local calendar time <-> seconds since 1970-01-01 UTC, through the system's
// time-zone rules (TZ, /etc/localtime), so that a change of zone while the program
// runs applies: a change of TZ at the next call, a change of the zone file within
// kZoneRecheckMs. Used by the real clock; kept apart so that the conversions can be
// tested without touching the clock. Any thread.

#include <cstdint>

#include "platform/services.h"

namespace platform {

// True when the fields name a real local time: year 1601-30827, month 1-12, a day
// of that month, hour < 24, minute < 60, second < 60, milliseconds < 1000. The day of
// the week is not checked (it is derived from the date).
bool IsValidSystemTime(const SystemTime& time);

// How long the zone rules read from the zone file are trusted before the file is
// looked at again. Reading them is a file-system look-up; a server answering
// thousands of requests a second would otherwise do it for every answer.
constexpr int kZoneRecheckMs = 100;

// Brings the C library's zone rules up to date when TZ changed since the last call
// or kZoneRecheckMs have passed: the tzset() every conversion here starts with.
void RefreshTimeZone();

// The local time of an instant given as seconds and nanoseconds since the epoch.
// False when the system cannot convert it (out of range).
bool SystemTimeFromEpoch(int64_t seconds, int64_t nanoseconds, SystemTime* time);

// The instant of a local time, as seconds since the epoch plus the milliseconds of
// the fields. A local time that falls in a daylight-saving gap is taken as the
// system normalises it. False when the fields are invalid or the system refuses.
bool EpochFromSystemTime(const SystemTime& time, int64_t* seconds);

}  // namespace platform
