#pragma once

// Event-loop helpers for tests of message windows and socket notifications.

#include <functional>

namespace testing_support {

// Creates the process's QCoreApplication on first use (offscreen tests need no GUI)
// unless an application exists already. Call on the main thread.
void EnsureQtApplication();

// Pumps the calling thread's events until done() holds or timeout_ms passes; returns
// done()'s last value. Waits for events between checks, so it does not spin.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 5000);

// Pumps for about ms milliseconds (for checking that nothing more arrives).
void PumpFor(int ms);

}  // namespace testing_support
