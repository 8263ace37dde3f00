#include "net/id_thread.h"

#include <cxxabi.h>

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
  g();
}

}  // namespace

// ---- TThread ----------------------------------------------------------------------

TThread::~TThread() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!thread_.joinable()) return;  // never started, or self-freeing (detached)
  terminated_.store(true);
  suspended_ = false;
  wake_.notify_all();
  lock.unlock();
  thread_.join();
}

void TThread::StartLocked() {
  ChangeBodies(+1);
  try {
    thread_ = std::thread(&TThread::Run, this);
  } catch (const std::system_error& e) {
    ChangeBodies(-1);
    throw EThread(std::string("Thread creation error: ") + e.what());
  }
  started_ = true;
}

void TThread::Resume() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!started_) {
    StartLocked();
  } else if (suspended_) {
    suspended_ = false;
    wake_.notify_all();
  }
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
  wake_.wait(lock, [&] { return !suspended_ || !stay(); });
  suspended_ = false;
}

void TThread::Terminate() { terminated_.store(true); }

void TThread::WaitFor() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!started_) return;
  ended_.wait(lock, [this] { return finished_; });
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
  self->id_.store(std::this_thread::get_id());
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
    std::lock_guard<std::mutex> guard(self->mutex_);
    self->finished_ = true;
    free_self = self->free_on_terminate_.load();
    if (free_self) self->thread_.detach();
    self->ended_.notify_all();
  }
  // Past this point an owner may destroy the object: touch no member.
  if (free_self) delete self;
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
  return b.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return b.running <= count; });
}

// ---- TIdThread --------------------------------------------------------------------

TIdThread::TIdThread(bool create_suspended) : stopped_(create_suspended) {}

TIdThread::~TIdThread() = default;

bool TIdThread::Stopped() const { return Terminated() || stopped_.load() || Suspended(); }

void TIdThread::StartLoop() {
  std::lock_guard<std::mutex> guard(lock_);
  if (Stopped()) {
    stopped_.store(false);
    try {
      Resume();
    } catch (...) {
      stopped_.store(true);
      throw;
    }
  }
}

void TIdThread::StopLoop() {
  std::lock_guard<std::mutex> guard(lock_);
  if (Stopped()) return;
  if (StopMode == smTerminate) Shutdown();
  stopped_.store(true);
}

void TIdThread::Shutdown() {
  stopped_.store(true);
  Terminate();
}

void TIdThread::TerminateAndWaitFor() {
  if (FreeOnTerminate()) throw EIdThreadTerminateAndWaitFor();
  Shutdown();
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
  // Waits until a StartLoop that started this body has let go of Lock: a body that
  // ends and frees itself at once must not take the mutex away from under it.
  { std::lock_guard<std::mutex> started(lock_); }
  try {
    RunThenAlways(
        [this] {
          ThreadStarting();
          while (!Terminated()) {
            if (Stopped()) {
              ReportStopped();
              if (Stopped()) {
                if (Terminated()) break;
                SuspendWhile([this] { return stopped_.load() && !Terminated(); });
                if (Terminated()) break;
              }
            }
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
    Shutdown();
  } catch (...) {
    FailureClass = "unknown";
    Shutdown();
  }
}

std::string ExceptionClassName(const std::exception& e) {
  const char* raw = typeid(e).name();
  int status = 0;
  char* readable = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  std::string name = (status == 0 && readable) ? readable : raw;
  std::free(readable);
  return name;
}
