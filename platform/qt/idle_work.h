#pragma once

// Work put off until the GUI thread's event loop has nothing left to do: each piece
// runs once, just before the loop next waits for events, in the order given. A piece
// whose owner has been destroyed meanwhile is dropped. This is how controls that
// nobody can see skip work a burst of changes would repeat (sizing a label to each
// of a hundred captions in turn), yet are up to date whenever the program is idle.
//
// GUI thread only. Without an event dispatcher (no application yet) the work runs at
// once.

#include <functional>

class QObject;

namespace platform {

void RunWhenIdle(QObject* owner, std::function<void()> work);

// Runs the work put off so far now (work that it adds waits for the next idle).
void RunIdleWorkNow();

}  // namespace platform
