/*
 * Implements a thread object whose system thread is made by the first Resume and whose body, Run,
 * calls Execute, then DoTerminate, then publishes the finished state and may delete the object.
 * One mutex guards the flags, with wake_ used for Resume, parking and the launched_ handshake, and
 * ended_ used for waiting on the end. A process-wide counter is raised before each thread is made
 * and lowered as the body's very last act. TIdThread builds a start/stop loop on this: Execute
 * runs ThreadStarting, then rounds of LoopStarting, LoopStep and LoopEnded, with ReleaseData after
 * each round, and parks while stopped. It runs ThreadEnding at the end and records any exception
 * that escapes.
 */
#include "net/id_thread.h"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <typeinfo>

#include "net/server_exceptions.h"

namespace {

// Never destroyed: self-freeing bodies may still count down while the process exits.
struct BodyCount {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
};

BodyCount& Bodies() {
  static BodyCount* count = new BodyCount;
  return *count;
}

// Every change notifies all waiters, so WaitForRunningBodies rechecks its limit after each start
// and after each body's last decrement.
void ChangeBodies(int delta) {
  BodyCount& b = Bodies();
  std::lock_guard<std::mutex> guard(b.mutex);
  b.running += delta;
  b.changed.notify_all();
}

// Runs f, then g, with g also running when f throws; the first exception wins.
template <class F, class G>
void RunThenAlways(F&& f, G&& g) {
  try {
    f();
  } catch (...) {
    try {
      g();
    } catch (...) {
    }
    throw;
  }
  // On the normal path g runs outside the try, so an exception from g itself does propagate.
  g();
}

}  // namespace

// ---- TThread ----------------------------------------------------------------------

TThread::~TThread() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!thread_.joinable()) return;  // never started, or self-freeing (detached)
  // The terminated flag is set and suspended_ is cleared, so a body parked in Suspend wakes and
  // can leave.
  terminated_.store(true);
  suspended_ = false;
  wake_.notify_all();
  // The lock is released before joining, because the body takes mutex_ to publish its end and
  // would otherwise never finish.
  lock.unlock();
  thread_.join();
}

void TThread::Resume() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A later call only wakes a parked body; a second system thread is never made.
  if (started_) {
    if (suspended_) {
      suspended_ = false;
      wake_.notify_all();
    }
    return;
  }
  started_ = true;
  // The system thread is made without the lock held: the new body takes it at once
  // (Suspended, Stopped), and would otherwise sleep until this call is done.
  lock.unlock();
  // The counter is raised before the thread exists, so the body's final decrement can never come
  // first; it is undone if creation fails.
  ChangeBodies(+1);
  std::thread body;
  try {
    body = std::thread(&TThread::Run, this);
  } catch (const std::system_error& e) {
    ChangeBodies(-1);
    lock.lock();
    // Resetting started_ makes Suspended report true again and lets a later Resume try once more.
    started_ = false;
    throw EThread(std::string("Thread creation error: ") + e.what());
  }
  lock.lock();
  thread_ = std::move(body);
  // Run waits for launched_ before it may detach thread_, so it never sees the std::thread still
  // empty.
  launched_ = true;
  wake_.notify_all();
}

void TThread::Suspend() {
  std::unique_lock<std::mutex> lock(mutex_);
  suspended_ = true;
  wake_.wait(lock, [this] { return !suspended_; });
}

void TThread::SuspendWhile(const std::function<bool()>& stay) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!stay()) return;
  suspended_ = true;
  // The predicate re-evaluates stay on every wake, so a notify that follows a change to what stay
  // reads ends the wait even if suspended_ is still set.
  wake_.wait(lock, [&] { return !suspended_ || !stay(); });
  // Cleared also when stay turned false without a Resume, so Suspended does not stay true
  // afterwards.
  suspended_ = false;
}

void TThread::Terminate() { terminated_.store(true); }

void TThread::WaitFor() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!started_) return;
  ended_.wait(lock, [this] { return finished_; });
}

bool TThread::WaitForEnd(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!started_) return true;
  // A negative timeout is clamped to 0, so for example -5 only checks finished_ once and returns
  // at once.
  return ended_.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 0)),
                         [this] { return finished_; });
}

bool TThread::Suspended() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return !started_ || suspended_;
}

bool TThread::Started() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return started_;
}

bool TThread::Finished() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return finished_;
}

void TThread::DoTerminate() {
  if (OnTerminate) OnTerminate(this);
}

void TThread::Run(TThread* self) {
  // Stored first, so IsCurrentThread already holds inside Execute.
  self->id_.store(std::this_thread::get_id());
  // Both calls swallow exceptions, so Run always reaches the code that publishes the end.
  try {
    self->Execute();
  } catch (...) {
  }
  try {
    self->DoTerminate();
  } catch (...) {
  }
  bool free_self;
  {
    std::unique_lock<std::mutex> lock(self->mutex_);
    // Resume may not have stored the std::thread yet (detach needs it).
    self->wake_.wait(lock, [self] { return self->launched_; });
    self->finished_ = true;
    free_self = self->free_on_terminate_.load();
    // Detaching leaves thread_ not joinable, so the destructor reached by the delete below skips
    // the join, which would otherwise wait on its own thread.
    if (free_self) self->thread_.detach();
    self->ended_.notify_all();
  }
  // Past this point an owner may destroy the object: touch no member.
  if (free_self) delete self;
  // This is the counter's last touch, after any deletion, and it reads no member.
  ChangeBodies(-1);
}

int TThread::RunningBodies() {
  BodyCount& b = Bodies();
  std::lock_guard<std::mutex> guard(b.mutex);
  return b.running;
}

bool TThread::WaitForRunningBodies(int count, int timeout_ms) {
  BodyCount& b = Bodies();
  std::unique_lock<std::mutex> lock(b.mutex);
  // The predicate's value is returned even when time runs out, so the result is true whenever
  // running is at most count at that moment.
  return b.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return b.running <= count; });
}

// ---- TIdThread --------------------------------------------------------------------

TIdThread::TIdThread(bool create_suspended) : stopped_(create_suspended) {}

TIdThread::~TIdThread() = default;

// Suspended is true before the first start, so a new thread counts as stopped even when it was
// made with create_suspended false.
bool TIdThread::Stopped() const { return Terminated() || stopped_.load() || Suspended(); }

void TIdThread::StartLoop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The check and the clearing share Lock, so of two concurrent StartLoop calls only one goes on
    // to Resume.
    if (!Stopped()) return;
    stopped_.store(false);
  }
  // Resumed outside Lock: a body that ends and frees itself at once may take Lock
  // with it, so nothing of this object is touched once Resume has started it.
  try {
    Resume();
  } catch (...) {
    stopped_.store(true);  // no thread was started: the object is still there
    throw;
  }
}

void TIdThread::StopLoop() {
  std::lock_guard<std::mutex> guard(lock_);
  if (Stopped()) return;
  // With smTerminate the terminated flag is also set and the body leaves. With smSuspend only
  // stopped_ is set, so the body parks in SuspendWhile until StartLoop.
  if (StopMode == smTerminate) Shutdown();
  stopped_.store(true);
}

void TIdThread::Shutdown() {
  stopped_.store(true);
  Terminate();
}

void TIdThread::TerminateAndWaitFor() {
  // This is refused because a self-freeing object may be deleted while WaitFor still uses it.
  if (FreeOnTerminate()) throw EIdThreadTerminateAndWaitFor();
  Shutdown();
  // A body that never started is started here. It skips the loop because terminated is set, runs
  // ThreadEnding and ends, and then WaitFor returns.
  if (Suspended()) Resume();
  WaitFor();
}

void TIdThread::ReleaseData() { Data.reset(); }

void TIdThread::ReportThreadException(const std::exception& e) {
  if (OnException) OnException(this, e);
}

void TIdThread::ReportStopped() {
  if (OnStopped) OnStopped(this);
}

void TIdThread::Execute() {
  try {
    RunThenAlways(
        [this] {
          ThreadStarting();
          while (!Terminated()) {
            if (Stopped()) {
              ReportStopped();
              // This is checked again because the OnStopped handler may already have restarted the
              // loop.
              if (Stopped()) {
                if (Terminated()) break;
                // The park ends when a wake arrives, from StartLoop's Resume or from the
                // destructor, and stopped_ is then clear or termination is seen.
                SuspendWhile([this] { return stopped_.load() && !Terminated(); });
                if (Terminated()) break;
              }
            }
            // The nesting runs LoopEnded even when LoopStep throws, then ReleaseData, then
            // ThreadEnding, and the first exception reaches the handlers below.
            RunThenAlways(
                [this] {
                  LoopStarting();
                  RunThenAlways(
                      [this] {
                        while (!Stopped()) LoopStep();
                      },
                      [this] { LoopEnded(); });
                },
                [this] { ReleaseData(); });
          }
        },
        [this] { ThreadEnding(); });
  } catch (const std::exception& e) {
    FailureClass = ExceptionClassName(e);
    FailureMessage = e.what();
    try {
      ReportThreadException(e);
    } catch (...) {
    }
    // The flags are left as stopped and terminated, so Stopped and Terminated report the end.
    Shutdown();
  } catch (...) {
    FailureClass = "unknown";
    Shutdown();
  }
}

std::string ExceptionClassName(const std::exception& e) {
  const char* raw = typeid(e).name();
  int status = 0;
  // Status 0 means success and readable is a malloc'd buffer. Otherwise the mangled name is kept,
  // and free on a null pointer does nothing.
  char* readable = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  std::string name = (status == 0 && readable) ? readable : raw;
  std::free(readable);
  return name;
}
