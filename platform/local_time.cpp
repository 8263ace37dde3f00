#include "platform/local_time.h"

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/calendar.h"

namespace platform {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kSecondsPerMinute = 60;
constexpr time_t kProbeStepSeconds = 15 * 24 * 3600;
constexpr int kProbeCount = 26;  // a little more than a year ahead
constexpr int32_t kUsualDaylightBias = -60;

// The extra bias of daylight time: what tm_gmtoff shows while daylight time is in
// force, relative to the standard bias. When daylight time is not in force at the
// instant, the year after it is probed for a moment when it is.
int32_t DaylightBias(time_t when, const struct tm& when_local, int32_t bias) {
  struct tm probe = when_local;
  for (int i = 0; i <= kProbeCount; ++i) {
    if (i > 0) {
      const time_t at = when + i * kProbeStepSeconds;
      if (localtime_r(&at, &probe) == nullptr) break;
    }
    if (probe.tm_isdst > 0) {
      return static_cast<int32_t>(-probe.tm_gmtoff / kSecondsPerMinute) - bias;
    }
  }
  return kUsualDaylightBias;
}

}  // namespace

bool IsValidSystemTime(const SystemTime& t) {
  return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= DaysInMonth(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 &&
         t.wSecond < 60 && t.wMilliseconds < 1000;
}

void RefreshTimeZone() {
  static std::mutex lock;
  static bool checked = false;
  static bool had_tz = false;
  static std::string last_tz;
  static std::chrono::steady_clock::time_point last_check;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> guard(lock);
  const char* tz = std::getenv("TZ");
  const bool tz_changed = (tz != nullptr) != had_tz || (tz != nullptr && last_tz != tz);
  if (checked && !tz_changed && now - last_check < std::chrono::milliseconds(kZoneRecheckMs)) {
    return;
  }
  tzset();
  checked = true;
  had_tz = tz != nullptr;
  last_tz = tz != nullptr ? tz : "";
  last_check = now;
}

bool SystemTimeFromEpoch(int64_t seconds, int64_t nanoseconds, SystemTime* time) {
  RefreshTimeZone();  // the zone may have changed since the last call
  const time_t when = static_cast<time_t>(seconds);
  struct tm local {};
  if (localtime_r(&when, &local) == nullptr) return false;
  const int64_t year = static_cast<int64_t>(local.tm_year) + 1900;
  if (year < 0 || year > 0xFFFF) return false;
  time->wYear = static_cast<uint16_t>(year);
  time->wMonth = static_cast<uint16_t>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
  time->wDay = static_cast<uint16_t>(local.tm_mday);
  time->wHour = static_cast<uint16_t>(local.tm_hour);
  time->wMinute = static_cast<uint16_t>(local.tm_min);
  // A leap second (60) is shown as the last second of the minute.
  time->wSecond = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  time->wMilliseconds = static_cast<uint16_t>(FloorMod(nanoseconds, 1000000000) / 1000000);
  return true;
}

bool BiasAt(int64_t when_seconds, int64_t* bias_seconds) {
  RefreshTimeZone();
  const time_t when = static_cast<time_t>(when_seconds);
  struct tm local {};
  if (localtime_r(&when, &local) == nullptr) return false;
  *bias_seconds = -static_cast<int64_t>(local.tm_gmtoff);
  return true;
}

bool UtcFromLocalFields(const SystemTime& fields, int64_t now_seconds, int64_t* utc_ms) {
  if (!IsValidSystemTime(fields)) return false;
  int64_t bias = 0;
  if (!BiasAt(now_seconds, &bias)) return false;
  // Not mktime: it would apply the daylight rule of the fields' own date.
  const int64_t days = DaysFromCivil(fields.wYear, fields.wMonth, fields.wDay);
  const int64_t local_seconds =
      days * kSecondsPerDay + (fields.wHour * 60 + fields.wMinute) * 60 + fields.wSecond;
  *utc_ms = (local_seconds + bias) * 1000 + fields.wMilliseconds;
  return true;
}

uint32_t ZoneInformationAt(int64_t when_seconds, TimeZoneInformation* info, int* error) {
  RefreshTimeZone();
  const time_t when = static_cast<time_t>(when_seconds);
  struct tm local {};
  errno = 0;
  if (localtime_r(&when, &local) == nullptr) {
    *error = errno != 0 ? errno : EOVERFLOW;
    return kTimeZoneIdInvalid;
  }
  TimeZoneInformation result;
  // glibc's `timezone` is the standard offset in seconds west of UTC.
  result.Bias = static_cast<int32_t>(timezone / kSecondsPerMinute);
  result.StandardBias = 0;
  if (daylight == 0) {
    *info = result;
    return kTimeZoneIdUnknown;
  }
  result.DaylightBias = DaylightBias(when, local, result.Bias);
  *info = result;
  return local.tm_isdst > 0 ? kTimeZoneIdDaylight : kTimeZoneIdStandard;
}

std::string FormatUtcInstant(int64_t utc_ms) {
  const int64_t days = FloorDiv(utc_ms, kSecondsPerDay * 1000);
  int64_t ms_of_day = FloorMod(utc_ms, kSecondsPerDay * 1000);
  int64_t year = 0;
  int month = 0;
  int day = 0;
  CivilFromDays(days, year, month, day);
  const int ms = static_cast<int>(ms_of_day % 1000);
  ms_of_day /= 1000;
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ",
                static_cast<long long>(year), month, day, static_cast<int>(ms_of_day / 3600),
                static_cast<int>(ms_of_day / 60 % 60), static_cast<int>(ms_of_day % 60), ms);
  return text;
}

}  // namespace platform
