#include "platform/no_set_clock.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/local_time.h"
#include "platform/service_wrappers.h"

namespace platform {
namespace {

class ReportingClock : public ClockWrapper {
 public:
  ReportingClock(Clock* target, std::ostream& report) : ClockWrapper(target), report_(report) {}

  bool SetLocalTime(const SystemTime& t) override {
    // The instant comes from the same conversion a real set makes.
    int64_t utc_ms = 0;
    if (!LocalToUtc(t, &utc_ms)) return false;
    char line[96];
    std::snprintf(line, sizeof line, "would set the clock to %04u-%02u-%02u %02u:%02u:%02u.%03u",
                  t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    const std::string instant = FormatUtcInstant(utc_ms);
    std::lock_guard<std::mutex> lock(mutex_);
    report_ << line << " (" << instant << ')' << std::endl;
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
  // Kept for the rest of the program; a second call installs a fresh pair on top. The
  // pairs stay reachable from here (never destroyed: the clock may be read until exit).
  struct Pair {
    std::unique_ptr<ReportingClock> clock;
    std::unique_ptr<NoClockPrivilege> privileges;
  };
  static auto* kept = new std::vector<Pair>();
  Pair pair{std::make_unique<ReportingClock>(Current().clock, report),
            std::make_unique<NoClockPrivilege>(Current().privileges)};
  Services replacement;
  replacement.clock = pair.clock.get();
  replacement.privileges = pair.privileges.get();
  kept->push_back(std::move(pair));
  Install(replacement);
}

}  // namespace platform
