#pragma once

// A clock and time zone that go through the platform's real zone rules (TZ of the
// test process) at an instant the test holds: the local time is localtime of that
// instant, the zone's biases and daylight state are those in force at it, and a set
// takes the local fields back to UTC with the platform's own conversion
// (platform::UtcFromLocalFields) and records the instant. A daylight-saving fault in
// setting the clock therefore shows as a wrong recorded instant, which the plain
// FakeClock (local fields as a count) cannot show. Time moves only when the test
// moves it. Safe from several threads (one mutex).

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/services.h"

namespace testing_support {

class ZonedClock : public platform::Clock, public platform::TimeZone {
 public:
  explicit ZonedClock(int64_t utc_ms = 0);

  platform::SystemTime GetLocalTime() override;
  // Records the instant and moves the clock there; false (nothing recorded) when
  // the fields name no valid time.
  bool SetLocalTime(const platform::SystemTime& time) override;
  bool LocalToUtc(const platform::SystemTime& time, int64_t* utc_ms) override;

  uint32_t GetTimeZoneInformation(platform::TimeZoneInformation* info) override;
  std::string LastErrorText() override { return "the zone cannot be read"; }

  void SetUtcMs(int64_t utc_ms);
  int64_t UtcMs() const;
  // Every instant set, in milliseconds since 1970 UTC, in order.
  std::vector<int64_t> SetInstants() const;

  // As a service set: clock and time zone.
  platform::Services AsServices();

 private:
  mutable std::mutex mutex_;
  int64_t utc_ms_;  // guarded by mutex_
  std::vector<int64_t> set_instants_;
};

// Milliseconds since 1970 of a UTC calendar time.
int64_t UtcMs(int year, int month, int day, int hour, int minute, int second, int ms = 0);

}  // namespace testing_support
