/*
 * Each method reads utc_ms_ once through UtcMs() under the mutex, then converts outside the lock
 * with the platform's zone functions. A concurrent SetUtcMs is therefore seen wholly or not at all
 * within one call. SetLocalTime converts first and locks only to record the instant and move the
 * clock.
 */
#include "tests/support/zoned_clock.h"

#include "platform/calendar.h"
#include "platform/local_time.h"

namespace testing_support {

ZonedClock::ZonedClock(int64_t utc_ms) : utc_ms_(utc_ms) {}

platform::SystemTime ZonedClock::GetLocalTime() {
  const int64_t now = UtcMs();
  platform::SystemTime local;
  // Floor division keeps the sub-second part non-negative before 1970. For example, -1 ms becomes
  // second -1 with 999000000 ns.
  platform::SystemTimeFromEpoch(platform::FloorDiv(now, 1000),
                                platform::FloorMod(now, 1000) * 1000000, &local);
  return local;
}

bool ZonedClock::LocalToUtc(const platform::SystemTime& time, int64_t* utc_ms) {
  // The conversion receives the current second as well as the fields.
  return platform::UtcFromLocalFields(time, platform::FloorDiv(UtcMs(), 1000), utc_ms);
}

bool ZonedClock::SetLocalTime(const platform::SystemTime& time) {
  int64_t instant = 0;
  if (!LocalToUtc(time, &instant)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  set_instants_.push_back(instant);
  utc_ms_ = instant;
  return true;
}

uint32_t ZonedClock::GetTimeZoneInformation(platform::TimeZoneInformation* info) {
  int error = 0;
  return platform::ZoneInformationAt(platform::FloorDiv(UtcMs(), 1000), info, &error);
}

void ZonedClock::SetUtcMs(int64_t utc_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  utc_ms_ = utc_ms;
}

int64_t ZonedClock::UtcMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return utc_ms_;
}

std::vector<int64_t> ZonedClock::SetInstants() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_instants_;
}

platform::Services ZonedClock::AsServices() {
  platform::Services services;
  services.clock = this;
  services.time_zone = this;
  return services;
}

int64_t UtcMs(int year, int month, int day, int hour, int minute, int second, int ms) {
  // Example: (1970, 1, 2, 0, 0, 1, 500) gives 1 day × 86400000 + 1000 + 500 = 86401500.
  return ((platform::DaysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60000 +
         second * 1000 + ms;
}

}  // namespace testing_support
