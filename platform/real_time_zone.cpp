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

thread_local std::string last_error_text;

class LinuxTimeZone : public TimeZone {
 public:
  uint32_t GetTimeZoneInformation(TimeZoneInformation* info) override {
    const time_t now = time(nullptr);
    int error = EOVERFLOW;
    const uint32_t result =
        now == static_cast<time_t>(-1) ? kTimeZoneIdInvalid : ZoneInformationAt(now, info, &error);
    if (result == kTimeZoneIdInvalid) last_error_text = std::strerror(error);
    return result;
  }

  std::string LastErrorText() override { return last_error_text; }
};

}  // namespace

TimeZone* RealTimeZone() {
  static LinuxTimeZone zone;
  return &zone;
}

}  // namespace platform
