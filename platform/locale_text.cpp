#include "platform/locale_text.h"

#include <locale.h>

#include <ctime>

#include "platform/calendar.h"

namespace platform {
namespace {

// A locale object of our own rather than setlocale(), so that the process-wide
// locale (which other code may rely on) is left as it is.
locale_t UserTimeLocale() {
  static const locale_t locale = [] {
    locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    return user ? user : newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  }();
  return locale;
}

std::string Format(const char* format, const struct tm& fields) {
  char buffer[256];
  const locale_t locale = UserTimeLocale();
  const size_t n = locale ? strftime_l(buffer, sizeof buffer, format, &fields, locale)
                          : strftime(buffer, sizeof buffer, format, &fields);
  return std::string(buffer, n);
}

}  // namespace

std::string LocaleShortDate(int year, int month, int day) {
  struct tm fields {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  const int64_t days = DaysFromCivil(year, month, day);
  fields.tm_wday = DayOfWeek(days);
  fields.tm_yday = static_cast<int>(days - DaysFromCivil(year, 1, 1));
  fields.tm_isdst = -1;
  return Format("%x", fields);
}

std::string LocaleLongTime(int hour, int minute, int second) {
  struct tm fields {};
  fields.tm_year = 70;
  fields.tm_mday = 1;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  return Format("%X", fields);
}

}  // namespace platform
