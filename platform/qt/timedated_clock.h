#pragma once

// The desktop's time service, systemd-timedated (org.freedesktop.timedate1), over
// D-Bus: SetTime for a process without the clock privilege, whose authorisation
// polkit asks of the user; the NTP property for whether automatic synchronisation
// is on. GUI thread only (a call waits in a local event loop that leaves user input
// alone, so that the window is still drawn while a password prompt is open).

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/services.h"

class QDBusConnection;

namespace platform {

class TimedatedClock : public DesktopClock {
 public:
  static constexpr const char* kService = "org.freedesktop.timedate1";
  static constexpr const char* kPath = "/org/freedesktop/timedate1";
  // The longest wait for an answer: a quiet set is answered at once; an interactive
  // one waits for the user at the password prompt.
  static constexpr int kQuietCallTimeoutMs = 25000;
  static constexpr int kInteractiveCallTimeoutMs = 120000;
  static constexpr int kPropertyTimeoutMs = 2000;
  // After the user declined a prompt, sets within this time do not prompt again
  // (one click makes three attempts; one refusal is the user's answer to them all).
  static constexpr int kDeclinedQuietMs = 15000;

  // Talks to the service on bus (a copy of the connection is kept).
  explicit TimedatedClock(const QDBusConnection& bus);
  ~TimedatedClock() override;

  bool SetTime(int64_t utc_us, bool interactive, std::string* refusal) override;
  NtpActivity Ntp() override;

  // The operator's one line for a D-Bus error of SetTime (name and message).
  static std::string RefusalText(const QString& error_name, const QString& message);

 private:
  std::unique_ptr<QDBusConnection> bus_;
  int64_t declined_at_ms_ = -1;  // steady-clock ms of the last declined prompt
};

// The service on the system bus (DBUS_SYSTEM_BUS_ADDRESS, when set, names the bus),
// for the life of the program. Call after the QCoreApplication exists.
TimedatedClock* SystemTimedatedClock();

// The service on the bus at address (a test's private bus), connected under name.
std::unique_ptr<TimedatedClock> TimedatedClockAt(const QString& address, const QString& name);

}  // namespace platform
