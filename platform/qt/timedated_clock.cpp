/*
 * Sets the clock and reads the NTP flag through blocking calls to the time service over a kept
 * D-Bus connection. SetTime picks its timeout by whether a password prompt is allowed. It turns
 * any error into one operator line through RefusalText. It remembers a declined prompt by
 * steady-clock time, so that attempts soon after do not prompt again. Ntp reads the property
 * through the standard Properties interface and gives kUnknown for anything but a boolean answer.
 */
#include "platform/qt/timedated_clock.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QList>
#include <QVariant>
#include <chrono>

namespace platform {
namespace {

constexpr const char* kInterface = "org.freedesktop.timedate1";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

// A steady clock, so that a wall-clock change, which SetTime itself makes, cannot stretch or
// shrink the quiet period.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A D-Bus message may hold line breaks; the operator gets one line.
std::string OneLine(const QString& text) {
  // simplified() trims the ends and turns each run of whitespace, line breaks included, into one
  // space.
  QString line = text.simplified();
  return line.toStdString();
}

// Error names meaning that no service answered at all: a name unknown or without an owner, no bus,
// or a lost connection.
bool IsAbsent(const QString& name) {
  return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
         name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
         name == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
         name == QLatin1String("org.freedesktop.DBus.Error.FileNotFound") ||
         name == QLatin1String("org.freedesktop.DBus.Error.NoServer");
}

}  // namespace

// The copy lives on the heap, so the header can keep QDBusConnection only forward-declared.
TimedatedClock::TimedatedClock(const QDBusConnection& bus)
    : bus_(std::make_unique<QDBusConnection>(bus)) {}

TimedatedClock::~TimedatedClock() = default;

std::string TimedatedClock::RefusalText(const QString& error_name, const QString& message) {
  // An empty message adds nothing; otherwise it follows the main text in full-width parentheses.
  const std::string detail = message.isEmpty() ? "" : "（" + OneLine(message) + "）";
  if (error_name == QLatin1String("org.freedesktop.timedate1.AutomaticTimeSyncEnabled")) {
    return "桌面时间服务拒绝设置时钟：系统已开启自动时间同步（NTP），手动设置须先关闭它" + detail +
           "。";
  }
  if (error_name == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")) {
    return "桌面时间服务拒绝设置时钟：需要用户授权，定时校时不弹出授权窗口" + detail + "。";
  }
  if (error_name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied")) {
    return "桌面时间服务拒绝设置时钟：没有得到授权" + detail + "。";
  }
  if (IsAbsent(error_name)) {
    return "找不到桌面时间服务（org.freedesktop.timedate1），时钟未设置" + detail + "。";
  }
  if (error_name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
      error_name == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
    return "桌面时间服务没有回答，时钟未设置" + detail + "。";
  }
  return "桌面时间服务拒绝设置时钟：" + OneLine(error_name) + detail + "。";
}

bool TimedatedClock::SetTime(int64_t utc_us, bool interactive, std::string* refusal) {
  // A connection that never came up is reported as no server, with the connection's last error as
  // the detail.
  if (!bus_->isConnected()) {
    *refusal = RefusalText(QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
                           bus_->lastError().message());
    return false;
  }
  // One refusal at the prompt answers the attempts that follow it closely.
  if (interactive && declined_at_ms_ >= 0 && SteadyMs() - declined_at_ms_ < kDeclinedQuietMs) {
    // Example: after a decline at 1000 ms steady time, an interactive set at 9000 ms goes quiet
    // because 8000 < 15000, while one at 17000 may prompt again.
    interactive = false;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
      QStringLiteral("SetTime"));
  // SetTime(usec_utc, relative, interactive): an absolute instant.
  call << static_cast<qlonglong>(utc_us) << false << interactive;
  call.setInteractiveAuthorizationAllowed(interactive);
  const QDBusMessage reply = bus_->call(
      call, QDBus::BlockWithGui, interactive ? kInteractiveCallTimeoutMs : kQuietCallTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage) return true;
  // Any reply type other than an error is reported as no reply, so RefusalText always receives a
  // name.
  const QString name = reply.type() == QDBusMessage::ErrorMessage
                           ? reply.errorName()
                           : QStringLiteral("org.freedesktop.DBus.Error.NoReply");
  // Only an interactive AccessDenied counts as a decline; a quiet refusal starts no quiet period.
  if (interactive && name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied")) {
    declined_at_ms_ = SteadyMs();
  }
  *refusal = RefusalText(name, reply.errorMessage());
  return false;
}

NtpActivity TimedatedClock::Ntp() {
  if (!bus_->isConnected()) return NtpActivity::kUnknown;
  QDBusMessage get = QDBusMessage::createMethodCall(
      QString::fromLatin1(kService), QString::fromLatin1(kPath),
      QString::fromLatin1(kPropertiesInterface), QStringLiteral("Get"));
  get << QString::fromLatin1(kInterface) << QStringLiteral("NTP");
  const QDBusMessage reply = bus_->call(get, QDBus::Block, kPropertyTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return NtpActivity::kUnknown;
  }
  // The property arrives wrapped in a D-Bus variant, which is unwrapped before its type is
  // checked.
  const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
  if (value.typeId() != QMetaType::Bool) return NtpActivity::kUnknown;
  return value.toBool() ? NtpActivity::kActive : NtpActivity::kInactive;
}

TimedatedClock* SystemTimedatedClock() {
  // Kept to the end of the program: the clock may be set until then.
  static auto* clock = new TimedatedClock(QDBusConnection::systemBus());
  return clock;
}

std::unique_ptr<TimedatedClock> TimedatedClockAt(const QString& address, const QString& name) {
  return std::make_unique<TimedatedClock>(QDBusConnection::connectToBus(address, name));
}

}  // namespace platform
