#pragma once

// The polite end on SIGTERM and SIGINT: on_stop runs on the GUI thread, in the event
// loop, when one of them arrives. The signal handler only writes a byte to a pipe
// that a socket notifier watches, so that an idle program sleeps until a signal comes
// instead of looking for one many times a second. Call once, on the GUI thread, after
// the application object exists; the watch lasts as long as parent.

#include <functional>

class QObject;

namespace platform {

void WatchStopSignals(QObject* parent, std::function<void()> on_stop);

}  // namespace platform
