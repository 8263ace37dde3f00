#pragma once

// Hidden message windows: an object with a window procedure that receives numbered
// messages posted from any thread, in the order they were posted, on the thread that
// created the window. Backed by a QObject (posting is QCoreApplication::postEvent);
// this header includes no Qt so that net/ can use it.
//
// A window is named by a WindowHandle, a number never reused within the process, so
// that posting to a window that is gone is harmless (it fails) rather than a crash.
// A QCoreApplication (or QApplication) must exist while windows exist.

#include <cstdint>
#include <exception>
#include <functional>

namespace platform {

using WindowHandle = uint64_t;
constexpr WindowHandle kNoWindow = 0;

// The first message number free for a program's own use (WM_USER).
constexpr uint32_t kWmUser = 0x400;

// Receives one message: its number and two parameters; the result goes back to a
// SendWindowMessage caller (posting drops it). Exceptions that escape go to
// HandleException; the window stays as it was.
using WindowProc = std::function<intptr_t(uint32_t message, uintptr_t wparam, intptr_t lparam)>;

class MessageWindowShell;  // the QObject behind a window (message_window.cpp)

class MessageWindow {
 public:
  // Creates the window on the calling thread, which dispatches its messages.
  explicit MessageWindow(WindowProc proc);
  // Destroys the window on its thread. Messages still pending for it are dropped; later
  // posts to its handle fail. Safe inside the window's own procedure: the procedure
  // runs to its end (and must touch nothing destroyed), then the window goes.
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  WindowHandle Handle() const { return handle_; }

 private:
  MessageWindowShell* shell_;  // owned; deleted here or, while dispatching, when the dispatch ends
  WindowHandle handle_;
};

// Queues a message for the window; any thread. False when the window does not exist.
bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Queues a task that runs on the window's thread in order with its messages (not
// through the window procedure); any thread. Dropped, unrun, if the window is
// destroyed first. False when the window does not exist.
bool PostWindowTask(WindowHandle window, std::function<void()> task);

// Calls the window procedure at once; only on the window's thread. Returns the
// procedure's result, or 0 when the window does not exist.
intptr_t SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wparam,
                           intptr_t lparam);

// True while the window exists.
bool IsWindow(WindowHandle window);

// Handles the events pending for the calling thread once (timers, sockets, posted
// messages) and returns; does not wait for new ones.
void PumpMessages();

// The application's display of an exception that left an event handler. The default
// writes the message to standard error; the program installs its error display here.
// Set at start-up, before windows dispatch.
using ExceptionHandler = std::function<void(const std::exception& error)>;
void SetExceptionHandler(ExceptionHandler handler);

// Passes an exception to the installed handler; never throws.
void HandleException(const std::exception& error);

}  // namespace platform
