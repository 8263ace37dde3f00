#pragma once

// Local calendar time <-> seconds since 1970-01-01 UTC, through the system's
// time-zone rules (TZ, /etc/localtime), so that a change of zone while the program
// runs applies: a change of TZ at the next call, a change of the zone file within
// kZoneRecheckMs. Used by the real clock; kept apart so that the conversions can be
// tested without touching the clock. Any thread.

#include <cstdint>
#include <string>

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

// The bias in force at an instant (seconds since the epoch), in the seam's sign
// rule: UTC = local time + bias, in seconds (UTC+8 gives -28800; New York in
// summer 14400). False when the system cannot convert the instant.
bool BiasAt(int64_t when_seconds, int64_t* bias_seconds);

// The UTC instant, in milliseconds since the epoch, of local fields that were made
// with the bias in force at now_seconds, taken back with that same bias. This is
// how a clock is set: the fields of a time just read from a server were made with
// the bias of now, so the daylight-saving rule of the target date plays no part
// (a server in summer seen from a machine in winter, a time in the skipped or the
// repeated hour all give the server's instant). False when the fields are invalid
// or the bias of now cannot be read.
bool UtcFromLocalFields(const SystemTime& fields, int64_t now_seconds, int64_t* utc_ms);

// The zone's information at an instant, as the time-zone service reports it for
// now: Bias (standard, minutes), DaylightBias (the extra bias of daylight time) and
// one of the kTimeZoneId* results. kTimeZoneIdInvalid when the instant cannot be
// converted; then *error holds errno.
uint32_t ZoneInformationAt(int64_t when_seconds, TimeZoneInformation* info, int* error);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" of milliseconds since the epoch (proleptic Gregorian).
std::string FormatUtcInstant(int64_t utc_ms);

}  // namespace platform
