#include "support/qt/msg_pump.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace testing_support {
namespace {

// Handles what is pending, or waits for the next event but no longer than ms.
void WaitAndProcess(int ms) {
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(ms);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace

void EnsureQtApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "chronode-test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
}

bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  QDeadlineTimer deadline(timeout_ms);
  while (!done()) {
    if (deadline.hasExpired()) return done();
    // At most 10 ms per wait, so a condition set by another thread is seen soon.
    WaitAndProcess(10);
  }
  return true;
}

void PumpFor(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    WaitAndProcess(static_cast<int>(deadline.remainingTime()));
  }
}

}  // namespace testing_support
