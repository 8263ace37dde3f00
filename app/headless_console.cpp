#include "app/headless_console.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/time_service_app.h"
#include "net/id_component.h"
#include "platform/qt/stop_signals.h"

// State shared with the reader thread, which may outlive the console: the thread
// posts lines only while alive is set, under the mutex.
struct HeadlessConsole::Shared {
  std::mutex mutex;
  bool alive = true;
  QPointer<HeadlessConsole> target;
};

HeadlessConsole::HeadlessConsole(TimeServiceApp* app)
    : app_(app), shared_(std::make_shared<Shared>()) {
  shared_->target = this;
}

HeadlessConsole::~HeadlessConsole() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->alive = false;
}

void HeadlessConsole::StartReading() {
  // The thread blocks in a read of standard input, which cannot be interrupted
  // portably; it is detached and ends with the process.
  std::thread([shared = shared_] {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (!shared->alive) return;
      HeadlessConsole* target = shared->target.data();
      QMetaObject::invokeMethod(
          target, [target, line] { target->app_->RunCommandLine(line); }, Qt::QueuedConnection);
    }
  }).detach();
}

namespace {

QtMessageHandler g_previous_qt_handler = nullptr;

void QuietQtHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtCriticalMsg && type != QtFatalMsg) return;
  if (g_previous_qt_handler != nullptr) return g_previous_qt_handler(type, context, text);
  std::cerr << qPrintable(qFormatLogMessage(type, context, text)) << std::endl;
}

}  // namespace

void HeadlessConsole::QuietQtMessages() {
  QtMessageHandler previous = qInstallMessageHandler(QuietQtHandler);
  if (previous != QuietQtHandler) g_previous_qt_handler = previous;
}

namespace {
bool g_stop_requested = false;
}  // namespace

bool HeadlessConsole::StopRequested() { return g_stop_requested; }

void HeadlessConsole::InstallStopSignals() {
  platform::WatchStopSignals(QCoreApplication::instance(), [] {
    // Remembered: a signal handled in a pump before the event loop runs would
    // otherwise quit a loop that has not started.
    g_stop_requested = true;
    // A network wait on the stack gives up, so that the loop can end at once.
    TIdAntiFreezeBase::AbandonWaits();
    QCoreApplication::quit();
  });
}
