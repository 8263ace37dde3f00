// A stand-in for the desktop's time service on a test's private bus: owns
// org.freedesktop.timedate1, answers SetTime and the NTP property, and writes one
// line per SetTime call to standard output:
//   SetTime <usec_utc> <relative 0|1> <interactive 0|1> <may-prompt flag 0|1>
// Usage: fake_timedated BUS_ADDRESS [--ntp] [--refuse ERROR_NAME MESSAGE]
// Prints "ready" once the name is owned. Ends on SIGTERM.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kInterface = "org.freedesktop.timedate1";

class FakeTimedated : public QDBusVirtualObject {
 public:
  bool ntp = false;
  QString refuse_name;
  QString refuse_message;

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() == QLatin1String(kInterface) &&
        message.member() == QLatin1String("SetTime")) {
      const QList<QVariant> args = message.arguments();
      if (args.size() == 3) {
        std::printf("SetTime %lld %d %d %d\n", args[0].toLongLong(), args[1].toBool() ? 1 : 0,
                    args[2].toBool() ? 1 : 0,
                    message.isInteractiveAuthorizationAllowed() ? 1 : 0);
        std::fflush(stdout);
      }
      connection.send(refuse_name.isEmpty()
                          ? message.createReply()
                          : message.createErrorReply(refuse_name, refuse_message));
      return true;
    }
    if (message.member() == QLatin1String("Get")) {
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(ntp))));
      return true;
    }
    connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                             message.member()));
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  FakeTimedated service;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ntp") {
      service.ntp = true;
    } else if (arg == "--refuse" && i + 2 < argc) {
      service.refuse_name = QString::fromUtf8(argv[++i]);
      service.refuse_message = QString::fromUtf8(argv[++i]);
    }
  }
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(argv[1]), "fake");
  if (!bus.isConnected() ||
      !bus.registerVirtualObject(QStringLiteral("/org/freedesktop/timedate1"), &service) ||
      !bus.registerService(QString::fromLatin1(kInterface))) {
    std::fprintf(stderr, "fake_timedated: cannot serve on %s\n", argv[1]);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return QCoreApplication::exec();
}
