/*
 * Turns the two stop signals into a call on the event loop through a self-pipe: the handler writes
 * one byte, the notifier on the read end wakes the loop, and its slot drains the pipe and then
 * calls on_stop.
 */
#include "platform/qt/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <cerrno>

namespace platform {
namespace {

int g_signal_pipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
  const int saved = errno;  // a handler must leave errno as it found it
  const char byte = 1;
  (void)!::write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void WatchStopSignals(QObject* parent, std::function<void()> on_stop) {
  if (g_signal_pipe[0] < 0 && ::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                   [on_stop = std::move(on_stop)] {
                     char bytes[64];
                     // Reads until the pipe is empty, so several signals that arrive together give
                     // one on_stop.
                     while (::read(g_signal_pipe[0], bytes, sizeof bytes) > 0) {
                     }
                     on_stop();
                   });
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace platform
