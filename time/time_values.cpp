/*
 * Converts TDateTime values to and from calendar fields, platform SystemTime records, NTP stamps
 * and log or display text, with decoding going through Split's millisecond rounding.
 * ServerCountSeconds and LatestPlausibleTime, fixed by the build date, decide which 32-bit era a
 * server's count belongs to. SetLocalClock tries the raised clock privilege first, falls back to
 * the desktop time service, and then hands the outcome to the listener, which is shared under
 * listener_mutex. QuietClockSets raises a per-thread depth that stops the fallback from prompting.
 */
#include "time/time_values.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>

#include "net/id_exception.h"
#include "platform/calendar.h"
#include "platform/locale_text.h"

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kMinutesPerDay = 1440.0;
constexpr double kTwoTo32 = 4294967296.0;
constexpr int64_t kMicrosecondsPerMs = 1000;
// TDateTime 0.0 is 1899-12-30; day 0 of the platform calendar is 1970-01-01.
constexpr int64_t kDaysFrom1899To1970 = 25569;
// TDateTime of 1900-01-01 00:00:00, the origin of NTP seconds.
constexpr double kNtpOrigin = 2.0;
// Counts below 2^31 may belong to the next era, which starts 2^32 s after the base.
constexpr uint32_t kEraPivot = 0x80000000u;
// The length of one era of a 32-bit seconds count: 2^32 s, about 136 years.
constexpr uint64_t kEraSeconds = uint64_t{1} << 32;
// A server's time is trusted this many years past the build date, no further.
constexpr int kPlausibleYearsAfterBuild = 60;
// PlausibleServerTime requires a decoded year strictly greater than this.
constexpr int kLastImplausibleYear = 2000;
#ifndef CHRONODE_BUILD_EPOCH_DAYS
#error "CHRONODE_BUILD_EPOCH_DAYS (days from 1970-01-01 to the build date) is set by CMake"
#endif
// Days from 1970-01-01 to the build date. LatestPlausibleTime is therefore fixed for each build
// and never read from the clock that is about to be set.
constexpr int64_t kBuildEpochDays = CHRONODE_BUILD_EPOCH_DAYS;

// Who hears of clock sets, and whether this thread's sets are quiet.
std::mutex listener_mutex;
std::function<void(const ClockSetOutcome&)> clock_set_listener;  // guarded by listener_mutex
// Nesting count per thread. QuietClockSets adds and removes 1, and SetLocalClock treats any value
// above 0 as quiet.
thread_local int quiet_depth = 0;

// Copies the listener under the lock and calls the copy after the lock is released. A listener
// that calls SetClockSetListener therefore does not block on this non-recursive mutex, and a
// replacement made meanwhile does not cut a running call short.
void TellListener(const ClockSetOutcome& outcome) {
  std::function<void(const ClockSetOutcome&)> listener;
  {
    std::lock_guard<std::mutex> lock(listener_mutex);
    listener = clock_set_listener;
  }
  if (listener) listener(outcome);
}

// The clock privilege route: raise, set, restore. Nothing when it is not permitted.
std::optional<bool> SetWithPrivilege(const platform::Services& services,
                                     const platform::SystemTime& fields) {
  // An empty result tells SetLocalClock to try the desktop time service instead. A raised
  // privilege is always restored after the attempt, including when SetLocalTime throws a
  // std::exception.
  if (!services.privileges->Raise(platform::Privilege::kSystemTime)) return std::nullopt;
  bool set = false;
  try {
    set = services.clock->SetLocalTime(fields);
  } catch (const std::exception&) {
    set = false;  // a clock that fails loudly is still a clock that was not set
  }
  services.privileges->Restore(platform::Privilege::kSystemTime);
  return set;
}

struct Fields {
  int64_t year;
  int month, day, hour, minute, second, ms, day_of_week;
};

// Splits a value into fields after rounding to the nearest millisecond. False when
// the value is not finite or too large to hold in milliseconds.
bool Split(TDateTime value, Fields* f) {
  // Rounds to whole milliseconds of the default rounding mode. For example, 0.5 becomes 43,200,000
  // ms, which is 12:00:00.000.
  const double total_ms = std::nearbyint(value * static_cast<double>(kMsPerDay));
  // The 9.0e15 limit stays below 2^53, so every millisecond count here is an exact integer and the
  // cast to int64_t is defined.
  if (!std::isfinite(total_ms) || std::fabs(total_ms) > 9.0e15) return false;
  const int64_t total = static_cast<int64_t>(total_ms);
  // Floor division keeps the time of day non-negative. For example, -0.25 gives -21,600,000 ms,
  // which is day -1 (1899-12-29) at 64,800,000 ms, or 18:00.
  const int64_t days = platform::FloorDiv(total, kMsPerDay) - kDaysFrom1899To1970;
  int64_t ms_of_day = platform::FloorMod(total, kMsPerDay);
  platform::CivilFromDays(days, f->year, f->month, f->day);
  f->day_of_week = platform::DayOfWeek(days);
  // ms_of_day is below 86,400,000, so peeling off milliseconds, seconds and minutes leaves an hour
  // from 0 to 23.
  f->ms = static_cast<int>(ms_of_day % 1000);
  ms_of_day /= 1000;
  f->second = static_cast<int>(ms_of_day % 60);
  ms_of_day /= 60;
  f->minute = static_cast<int>(ms_of_day % 60);
  f->hour = static_cast<int>(ms_of_day / 60);
  return true;
}

// Keeps the low 32 bits of a truncated number of seconds, as two's complement.
uint32_t Low32(double truncated) {
  // 9.2e18 is below 2^63, so the cast to int64_t is defined; larger or non-finite inputs give 0.
  if (!std::isfinite(truncated) || std::fabs(truncated) >= 9.2e18) return 0;
  // The int64_t to uint64_t conversion wraps modulo 2^64, and the narrowing keeps the low 32 bits,
  // so -1 becomes 0xFFFFFFFF.
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(truncated)));
}

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms) {
  const int64_t days = platform::DaysFromCivil(year, month, day) + kDaysFrom1899To1970;
  // Out-of-range fields simply add up in milliseconds. For example, hour 25 gives 90,000,000 ms,
  // or 1.0417 days, which lands at 01:00 of the next day.
  const int64_t time_ms = ((static_cast<int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + ms;
  return static_cast<double>(days) + static_cast<double>(time_ms) / kMsPerDay;
}

void DecodeDateTime(TDateTime v, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& ms) {
  Fields f{};
  // A value Split rejects decodes as TDateTime 0, which is 1899-12-30 at midnight. The day of week
  // set here is not passed out.
  if (!Split(v, &f)) f = Fields{1899, 12, 30, 0, 0, 0, 0, 6};
  year = static_cast<int>(f.year);
  month = f.month;
  day = f.day;
  hour = f.hour;
  minute = f.minute;
  second = f.second;
  ms = f.ms;
}

TDateTime SystemTimeToDateTime(const platform::SystemTime& t) {
  return EncodeDateTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

platform::SystemTime DateTimeToSystemTime(TDateTime value) {
  platform::SystemTime t;
  Fields f{};
  // A failed split, or a year outside 1-9999, returns the record exactly as it was
  // default-constructed.
  if (!Split(value, &f) || f.year < 1 || f.year > 9999) return t;
  t.wYear = static_cast<uint16_t>(f.year);
  t.wMonth = static_cast<uint16_t>(f.month);
  t.wDayOfWeek = static_cast<uint16_t>(f.day_of_week);
  t.wDay = static_cast<uint16_t>(f.day);
  t.wHour = static_cast<uint16_t>(f.hour);
  t.wMinute = static_cast<uint16_t>(f.minute);
  t.wSecond = static_cast<uint16_t>(f.second);
  t.wMilliseconds = static_cast<uint16_t>(f.ms);
  return t;
}

TDateTime LocalNow() { return SystemTimeToDateTime(platform::Current().clock->GetLocalTime()); }

double UtcBias() {
  platform::TimeZone* zone = platform::Current().time_zone;
  platform::TimeZoneInformation info;
  int32_t minutes = 0;
  // The zone's reported state decides which extra bias is added to Bias. Any other return means
  // the zone could not be read, so the system's error text is thrown.
  switch (zone->GetTimeZoneInformation(&info)) {
    case platform::kTimeZoneIdUnknown:
      minutes = info.Bias;
      break;
    case platform::kTimeZoneIdStandard:
      minutes = info.Bias + info.StandardBias;
      break;
    case platform::kTimeZoneIdDaylight:
      minutes = info.Bias + info.DaylightBias;
      break;
    default:
      throw EIdException(zone->LastErrorText());
  }
  // Minutes become days. For example, -480 minutes gives -0.3333 days.
  return minutes / kMinutesPerDay;
}

void DateTimeToNtpStamp(TDateTime value, uint32_t& seconds, uint32_t& fraction) {
  // Adding the bias turns local time into UTC, and taking away 1900-01-01 leaves seconds since the
  // NTP origin. For example, 2.0 at bias 0 gives 0 s.
  double s = (value + UtcBias() - kNtpOrigin) * kSecondsPerDay;
  // One subtraction brings a time in the second era back to counting from 0. Low32 below keeps
  // only the low 32 bits of anything larger, and of negative counts before 1900.
  if (s > kTwoTo32) s -= kTwoTo32;
  const double whole = std::trunc(s);
  seconds = Low32(whole);
  // For a non-negative s, the leftover part of a second is in [0, 1), and scaling it by 2^32 turns
  // 0.5 s into 0x80000000.
  fraction = Low32(std::trunc((s - whole) * kTwoTo32));
}

TDateTime LatestPlausibleTime() {
  int64_t year = 0;
  int month = 0;
  int day = 0;
  platform::CivilFromDays(kBuildEpochDays, year, month, day);
  year += kPlausibleYearsAfterBuild;
  if (month == 2 && day == 29) day = 28;  // no leap day in the year sixty years on
  // The result is a whole day, that date at midnight, measured against UTC.
  return static_cast<double>(platform::DaysFromCivil(year, month, day) + kDaysFrom1899To1970);
}

uint64_t ServerCountSeconds(uint32_t count, TDateTime base_date) {
  // Counts of 2^31 and above are always read from base_date itself.
  if (count >= kEraPivot) return count;
  const uint64_t next_era = count + kEraSeconds;
  const double base_day = std::trunc(base_date);
  // For example, with base 2.0 and count 16, next_era is 4,294,967,312 s, or 49,710.27 days, so
  // the instant is about 49,712.27, early on 2036-02-07. It is chosen only if that lies before the
  // latest plausible time.
  const double instant = base_day + static_cast<double>(next_era) / kSecondsPerDay;
  return instant < LatestPlausibleTime() ? next_era : count;
}

bool PlausibleServerTime(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  // The failure value 0 decodes to year 1899 and so always fails.
  return y > kLastImplausibleYear && value < LatestPlausibleTime();
}

TDateTime NtpStampToDateTime(uint32_t seconds, uint32_t fraction) {
  const double whole = static_cast<double>(ServerCountSeconds(seconds, kNtpOrigin));
  // The fraction is cut down to whole milliseconds. 0x80000000 gives 500 ms, and 0xFFFFFFFF gives
  // 999.9999998, which becomes 999.
  const double ms = std::trunc(fraction / kTwoTo32 * 1000.0);
  // Seconds become days, taking away the bias turns UTC into local time, and the origin moves the
  // count onto the TDateTime scale.
  return (whole + ms / 1000.0) / kSecondsPerDay - UtcBias() + kNtpOrigin;
}

uint32_t ByteSwap32(uint32_t value) {
  // For example, 0x11223344 becomes 0x44332211.
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
         (value << 24);
}

bool SetLocalClock(TDateTime value) {
  const platform::Services& services = platform::Current();
  const platform::SystemTime fields = DateTimeToSystemTime(value);
  ClockSetOutcome outcome;
  // The quiet flag is taken once, before either route runs. The desktop route receives its
  // negation as its permission to prompt.
  outcome.quiet = quiet_depth > 0;
  if (const std::optional<bool> set = SetWithPrivilege(services, fields)) {
    outcome.set = *set;
    // A fixed refusal text is used when the platform reports that the privileged set failed.
    if (!outcome.set) outcome.refusal = "系统拒绝设置时钟。";
  } else {
    // No clock privilege: the desktop's time service sets the instant, if the user
    // (or the service's policy) allows it.
    int64_t utc_ms = 0;
    // Conversion fails for fields the platform does not accept, such as the record
    // DateTimeToSystemTime returns for an out-of-range value; then neither route sets the clock.
    if (!services.clock->LocalToUtc(fields, &utc_ms)) {
      outcome.refusal = "要设置的时间无效。";
    } else {
      try {
        // Milliseconds are scaled to microseconds, so 1,500 ms becomes 1,500,000. The service may
        // write its own reason into refusal.
        outcome.set =
            services.desktop_clock->SetTime(utc_ms * kMicrosecondsPerMs, !outcome.quiet,
                                            &outcome.refusal);
      } catch (const std::exception& e) {
        outcome.set = false;
        // An exception from the desktop service becomes the refusal text, which keeps
        // SetLocalClock from throwing.
        outcome.refusal = e.what();
      }
    }
  }
  // On success, any text the service left in refusal is cleared, so the listener sees an empty
  // reason exactly when the clock was set.
  if (outcome.set) outcome.refusal.clear();
  // The listener is called on the caller's thread after every attempt, whether it succeeded or
  // not.
  TellListener(outcome);
  return outcome.set;
}

// Nested objects each add one, so prompting returns only after the outermost object is destroyed.
QuietClockSets::QuietClockSets() { ++quiet_depth; }
QuietClockSets::~QuietClockSets() { --quiet_depth; }

void SetClockSetListener(std::function<void(const ClockSetOutcome&)> listener) {
  std::lock_guard<std::mutex> lock(listener_mutex);
  // A TellListener call that already holds its copy keeps using the old listener.
  clock_set_listener = std::move(listener);
}

std::string LogTimeStamp(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  // Years that do not fit in four digits go through snprintf, which prints them with extra digits
  // or a minus sign. The digit writer below handles only 0-9999.
  if (y < 0 || y > 9999) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d.%02d.%02d-%02d:%02d:%02d", y, mo, d, h, mi, s);
    return text;
  }
  // Every log line starts with a stamp: written digit by digit, not through printf.
  char text[] = "0000.00.00-00:00:00";
  auto put = [&text](int at, int digits, int number) {
    // Digits are written from right to left, starting with the least significant. Unused places
    // keep the template's zeros, so month 3 becomes "03" and year 2004 becomes "2004".
    for (int i = at + digits - 1; i >= at; --i, number /= 10) text[i] = static_cast<char>('0' + number % 10);
  };
  put(0, 4, y);
  put(5, 2, mo);
  put(8, 2, d);
  put(11, 2, h);
  put(14, 2, mi);
  put(17, 2, s);
  // Leaves out the terminating NUL, giving exactly 19 characters.
  return std::string(text, sizeof text - 1);
}

std::string DefaultDateTimeText(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  std::string text = platform::LocaleShortDate(y, mo, d);
  // A value at exactly midnight shows only the date.
  if (h != 0 || mi != 0 || s != 0) {
    text += ' ';
    text += platform::LocaleLongTime(h, mi, s);
  }
  return text;
}
