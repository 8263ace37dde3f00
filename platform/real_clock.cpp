// The system clock: reading with clock_gettime, setting with clock_settime. Setting
// needs CAP_SYS_TIME in effect (RealPrivileges raises it around SetLocalClock).

#include <ctime>

#include "platform/local_time.h"
#include "platform/real_services.h"

namespace platform {
namespace {

class LinuxClock : public Clock {
 public:
  SystemTime GetLocalTime() override {
    struct timespec now {};
    SystemTime result;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return result;
    SystemTimeFromEpoch(now.tv_sec, now.tv_nsec, &result);
    return result;
  }

  bool SetLocalTime(const SystemTime& time) override {
    int64_t seconds = 0;
    if (!EpochFromSystemTime(time, &seconds)) return false;
    struct timespec when {};
    when.tv_sec = static_cast<time_t>(seconds);
    when.tv_nsec = static_cast<long>(time.wMilliseconds) * 1000000L;
    return clock_settime(CLOCK_REALTIME, &when) == 0;
  }
};

}  // namespace

Clock* RealClock() {
  static LinuxClock clock;
  return &clock;
}

}  // namespace platform
