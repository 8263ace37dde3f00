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
#include <utility>

class QObject;
class QWidget;

namespace platform {

void RunWhenIdle(QObject* owner, std::function<void()> work);

// Runs the work put off so far now (work that it adds waits for the next idle).
void RunIdleWorkNow();

// A control's work that matters only to what is seen (sizing a label to its caption):
// Request() does it at once while the control's updates are on, and otherwise puts
// it off until the loop is idle, once however often it is requested meanwhile. A
// member of the control it works for.
class WorkWhenSeen {
 public:
  WorkWhenSeen(QWidget* control, std::function<void()> work)
      : control_(control), work_(std::move(work)) {}
  WorkWhenSeen(const WorkWhenSeen&) = delete;
  WorkWhenSeen& operator=(const WorkWhenSeen&) = delete;

  void Request();
  // Put off and not yet done.
  bool Pending() const { return pending_; }

 private:
  void Run();

  QWidget* control_;
  std::function<void()> work_;
  bool pending_ = false;
};

}  // namespace platform
