#include "platform/local_time.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/calendar.h"

namespace platform {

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

bool EpochFromSystemTime(const SystemTime& time, int64_t* seconds) {
  if (!IsValidSystemTime(time)) return false;
  RefreshTimeZone();
  struct tm local {};
  local.tm_year = time.wYear - 1900;
  local.tm_mon = time.wMonth - 1;
  local.tm_mday = time.wDay;
  local.tm_hour = time.wHour;
  local.tm_min = time.wMinute;
  local.tm_sec = time.wSecond;
  local.tm_isdst = -1;  // let the zone rules decide, as the fields carry no flag
  errno = 0;
  const time_t result = mktime(&local);
  // -1 is also a valid instant (1969-12-31 23:59:59 UTC); errno tells them apart.
  if (result == static_cast<time_t>(-1) && errno != 0) return false;
  *seconds = static_cast<int64_t>(result);
  return true;
}

}  // namespace platform
