#include "platform/qt/message_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace platform {
namespace {

QEvent::Type MessageEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// One posted message, or a task when task is set.
class MessageEvent : public QEvent {
 public:
  MessageEvent(uint32_t message, uintptr_t wparam, intptr_t lparam)
      : QEvent(MessageEventType()), message_(message), wparam_(wparam), lparam_(lparam) {}
  explicit MessageEvent(std::function<void()> task)
      : QEvent(MessageEventType()), task_(std::move(task)) {}

  uint32_t message_ = 0;
  uintptr_t wparam_ = 0;
  intptr_t lparam_ = 0;
  std::function<void()> task_;
};

std::mutex& HandlerMutex() {
  static std::mutex mutex;
  return mutex;
}

ExceptionHandler& InstalledHandler() {
  static ExceptionHandler handler;
  return handler;
}

void HandleCurrentException() {
  try {
    throw;
  } catch (const std::exception& error) {
    HandleException(error);
  } catch (...) {
    HandleException(std::runtime_error("Unknown exception"));
  }
}

}  // namespace

class MessageWindowShell : public QObject {
 public:
  explicit MessageWindowShell(WindowProc proc) : proc_(std::move(proc)) {}

  // Runs the procedure, or a task, with the depth counted so that a destruction from
  // inside only marks the shell; the outermost dispatch then deletes it. Deleting a
  // QObject from inside its own event() is allowed by Qt (deferred deletion does it).
  intptr_t Dispatch(const MessageEvent& message) {
    if (doomed_) return 0;
    ++depth_;
    intptr_t result = 0;
    try {
      if (message.task_) {
        message.task_();
      } else if (proc_) {
        result = proc_(message.message_, message.wparam_, message.lparam_);
      }
    } catch (...) {
      HandleCurrentException();
    }
    --depth_;
    if (doomed_ && depth_ == 0) delete this;
    return result;
  }

  bool event(QEvent* event) override {
    if (event->type() != MessageEventType()) return QObject::event(event);
    Dispatch(*static_cast<MessageEvent*>(event));
    return true;
  }

  // Called by the owner's destructor: delete now, or when the running dispatch ends.
  void Destroy() {
    QCoreApplication::removePostedEvents(this, MessageEventType());
    if (depth_ > 0) {
      doomed_ = true;
    } else {
      delete this;
    }
  }

 private:
  WindowProc proc_;
  int depth_ = 0;
  bool doomed_ = false;
};

namespace {

// Live windows by handle. Posting looks the shell up and queues the event under the
// lock, and a window leaves the table under the same lock before its shell goes, so
// a post can never reach a deleted shell.
struct Registry {
  std::mutex mutex;
  std::unordered_map<WindowHandle, MessageWindowShell*> windows;  // guarded by mutex
  std::atomic<WindowHandle> next{1};
};

Registry& Windows() {
  static Registry* registry = new Registry;  // outlives static windows at exit
  return *registry;
}

bool Post(WindowHandle window, MessageEvent* event) {
  Registry& registry = Windows();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.windows.find(window);
  if (it == registry.windows.end()) {
    delete event;
    return false;
  }
  QCoreApplication::postEvent(it->second, event);
  return true;
}

}  // namespace

MessageWindow::MessageWindow(WindowProc proc)
    : shell_(new MessageWindowShell(std::move(proc))), handle_(Windows().next++) {
  std::lock_guard<std::mutex> lock(Windows().mutex);
  Windows().windows.emplace(handle_, shell_);
}

MessageWindow::~MessageWindow() {
  {
    std::lock_guard<std::mutex> lock(Windows().mutex);
    Windows().windows.erase(handle_);
  }
  shell_->Destroy();
}

bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return Post(window, new MessageEvent(message, wparam, lparam));
}

bool PostWindowTask(WindowHandle window, std::function<void()> task) {
  if (!task) return false;
  return Post(window, new MessageEvent(std::move(task)));
}

intptr_t SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wparam,
                           intptr_t lparam) {
  MessageWindowShell* shell = nullptr;
  {
    std::lock_guard<std::mutex> lock(Windows().mutex);
    auto it = Windows().windows.find(window);
    if (it == Windows().windows.end()) return 0;
    shell = it->second;
  }
  // Only the window's own thread may destroy it, and that is this thread.
  return shell->Dispatch(MessageEvent(message, wparam, lparam));
}

bool IsWindow(WindowHandle window) {
  std::lock_guard<std::mutex> lock(Windows().mutex);
  return Windows().windows.count(window) != 0;
}

void PumpMessages() { QCoreApplication::processEvents(); }

void SetExceptionHandler(ExceptionHandler handler) {
  std::lock_guard<std::mutex> lock(HandlerMutex());
  InstalledHandler() = std::move(handler);
}

void HandleException(const std::exception& error) {
  ExceptionHandler handler;
  {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    handler = InstalledHandler();
  }
  try {
    if (handler) {
      handler(error);
    } else {
      std::fprintf(stderr, "%s\n", error.what());
    }
  } catch (...) {
    std::fprintf(stderr, "%s\n", error.what());
  }
}

}  // namespace platform
