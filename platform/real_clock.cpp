// The system clock: reading with clock_gettime, setting with clock_settime. Setting
// needs CAP_SYS_TIME in effect (RealPrivileges raises it around SetLocalClock);
// without it the program goes to the desktop's time service instead.

#include <ctime>

#include "platform/local_time.h"
#include "platform/real_services.h"

namespace platform {

bool Clock::LocalToUtc(const SystemTime& time, int64_t* utc_ms) {
  return UtcFromLocalFields(time, static_cast<int64_t>(::time(nullptr)), utc_ms);
}

namespace {

constexpr long kNanosecondsPerMs = 1000000L;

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
    int64_t utc_ms = 0;
    if (!LocalToUtc(time, &utc_ms)) return false;
    struct timespec when {};
    when.tv_sec = static_cast<time_t>(utc_ms / 1000);
    when.tv_nsec = static_cast<long>(utc_ms % 1000) * kNanosecondsPerMs;
    return clock_settime(CLOCK_REALTIME, &when) == 0;
  }
};

class AbsentDesktopClock : public DesktopClock {
 public:
  bool SetTime(int64_t, bool, std::string* refusal) override {
    *refusal = "没有设置时钟的权限（CAP_SYS_TIME），也没有可用的桌面时间服务。";
    return false;
  }
  NtpActivity Ntp() override { return NtpActivity::kUnknown; }
};

}  // namespace

Clock* RealClock() {
  static LinuxClock clock;
  return &clock;
}

DesktopClock* NoDesktopClock() {
  static AbsentDesktopClock clock;
  return &clock;
}

}  // namespace platform
