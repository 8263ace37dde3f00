#include "platform/no_set_clock.h"

#include <cstdio>
#include <mutex>

#include "platform/local_time.h"
#include "platform/service_wrappers.h"

namespace platform {
namespace {

class ReportingClock : public ClockWrapper {
 public:
  ReportingClock(Clock* target, std::ostream& report) : ClockWrapper(target), report_(report) {}

  bool SetLocalTime(const SystemTime& t) override {
    if (!IsValidSystemTime(t)) return false;
    char line[96];
    std::snprintf(line, sizeof line, "would set the clock to %04u-%02u-%02u %02u:%02u:%02u.%03u",
                  t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    std::lock_guard<std::mutex> lock(mutex_);
    report_ << line << std::endl;
    return true;
  }

 private:
  std::ostream& report_;  // guarded by mutex_
  std::mutex mutex_;
};

class NoClockPrivilege : public PrivilegesWrapper {
 public:
  using PrivilegesWrapper::PrivilegesWrapper;

  bool Raise(Privilege privilege) override {
    return privilege == Privilege::kSystemTime || PrivilegesWrapper::Raise(privilege);
  }
  void Restore(Privilege privilege) override {
    if (privilege != Privilege::kSystemTime) PrivilegesWrapper::Restore(privilege);
  }
};

}  // namespace

void InstallNoSetClock(std::ostream& report) {
  // Kept for the rest of the program; a second call installs a fresh pair on top.
  Services replacement;
  replacement.clock = new ReportingClock(Current().clock, report);
  replacement.privileges = new NoClockPrivilege(Current().privileges);
  Install(replacement);
}

}  // namespace platform
