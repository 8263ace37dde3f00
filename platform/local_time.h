#pragma once

// Local calendar time <-> seconds since 1970-01-01 UTC, through the system's
// time-zone rules (TZ, /etc/localtime), read afresh on each call, so that a change of
// zone while the program runs applies at once. Used by the real clock; kept apart so that
// the conversions can be tested without touching the clock. Any thread.

#include <cstdint>

#include "platform/services.h"

namespace platform {

// True when the fields name a real local time: year 1601-30827, month 1-12, a day
// of that month, hour < 24, minute < 60, second < 60, milliseconds < 1000. The day of
// the week is not checked (it is derived from the date).
bool IsValidSystemTime(const SystemTime& time);

// The local time of an instant given as seconds and nanoseconds since the epoch.
// False when the system cannot convert it (out of range).
bool SystemTimeFromEpoch(int64_t seconds, int64_t nanoseconds, SystemTime* time);

// The instant of a local time, as seconds since the epoch plus the milliseconds of
// the fields. A local time that falls in a daylight-saving gap is taken as the
// system normalises it. False when the fields are invalid or the system refuses.
bool EpochFromSystemTime(const SystemTime& time, int64_t* seconds);

}  // namespace platform
