// The time zone from the C library's zone rules (TZ, /etc/localtime), in the
// bias convention of the seam: UTC = local time + bias, in minutes.

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/local_time.h"
#include "platform/real_services.h"

namespace platform {
namespace {

constexpr int kSecondsPerMinute = 60;
constexpr time_t kProbeStepSeconds = 15 * 24 * 3600;
constexpr int kProbeCount = 26;  // a little more than a year ahead
constexpr int32_t kUsualDaylightBias = -60;

thread_local std::string last_error_text;

class LinuxTimeZone : public TimeZone {
 public:
  uint32_t GetTimeZoneInformation(TimeZoneInformation* info) override {
    RefreshTimeZone();  // the zone may have changed
    const time_t now = time(nullptr);
    struct tm local {};
    errno = 0;
    if (now == static_cast<time_t>(-1) || localtime_r(&now, &local) == nullptr) {
      return Fail(errno != 0 ? errno : EOVERFLOW);
    }
    TimeZoneInformation result;
    // glibc's `timezone` is the standard offset in seconds west of UTC.
    result.Bias = static_cast<int32_t>(timezone / kSecondsPerMinute);
    result.StandardBias = 0;
    if (daylight == 0) {
      *info = result;
      return kTimeZoneIdUnknown;
    }
    result.DaylightBias = DaylightBias(now, local, result.Bias);
    *info = result;
    return local.tm_isdst > 0 ? kTimeZoneIdDaylight : kTimeZoneIdStandard;
  }

  std::string LastErrorText() override { return last_error_text; }

 private:
  static uint32_t Fail(int error) {
    last_error_text = std::strerror(error);
    return kTimeZoneIdInvalid;
  }

  // The extra bias of daylight time: what tm_gmtoff shows while daylight time is in
  // force, relative to the standard bias. When daylight time is not in force now,
  // the coming year is probed for a moment when it is.
  static int32_t DaylightBias(time_t now, const struct tm& now_local, int32_t bias) {
    struct tm probe = now_local;
    for (int i = 0; i <= kProbeCount; ++i) {
      if (i > 0) {
        const time_t when = now + i * kProbeStepSeconds;
        if (localtime_r(&when, &probe) == nullptr) break;
      }
      if (probe.tm_isdst > 0) {
        return static_cast<int32_t>(-probe.tm_gmtoff / kSecondsPerMinute) - bias;
      }
    }
    return kUsualDaylightBias;
  }
};

}  // namespace

TimeZone* RealTimeZone() {
  static LinuxTimeZone zone;
  return &zone;
}

}  // namespace platform
