#pragma once

// Dates and times in the formats of the user's regional settings (the LC_TIME
// category of the environment: LC_ALL, LC_TIME, LANG), falling back to the C
// locale when that locale is not installed. The locale is read once, on first use.
// Any thread. Fields are not checked; they are formatted as given.

#include <string>

namespace platform {

// The short date format (strftime %x), e.g. "03/07/04" in C, "2004年03月07日" in zh_CN.
std::string LocaleShortDate(int year, int month, int day);

// The long time format with seconds (strftime %X), e.g. "09:05:31".
std::string LocaleLongTime(int hour, int minute, int second);

}  // namespace platform
