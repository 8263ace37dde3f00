#pragma once

// Threads of the network library.
//
// TThread is the runtime's thread object on std::thread: created suspended or
// running, resumed, suspended by itself, asked to terminate, waited for, or left
// to free itself when its body returns (free-on-terminate).
//
// TIdThread adds the loop that the server's listener and peer threads run:
// ThreadStarting, then LoopStarting / LoopStep while not stopped / LoopEnded /
// ReleaseData, then ThreadEnding; StartLoop and StopLoop switch the loop on and
// off; an exception that escapes the body is recorded, reported and ends the thread.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/exception.h"

// The runtime's failure to start a thread ("Thread creation error: " + the system's text).
class EThread : public Exception {
 public:
  using Exception::Exception;
};

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The runtime thread object.
//
// Every thread object is created suspended: the system thread is made by the first
// Resume (a body must not start before the derived object is complete), so a thread
// that is made and discarded without running costs no system thread. Resume raises EThread when the system refuses a new thread; the
// object then stays suspended and can be destroyed.
//
// Ownership: without free-on-terminate the creator owns the object and destroys it
// only when it never started or has finished (TerminateAndWaitFor first: a derived
// object's members are gone before this destructor could stop its body). As a last
// guard the destructor still terminates, wakes and joins a body. With free-on-terminate set, the body deletes the object when it
// returns; nobody else may delete it or WaitFor it then.
class TThread {
 public:
  TThread() = default;
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts the thread, or wakes it from Suspend. Any thread.
  void Resume();
  // Parks the calling thread, which must be this object's own thread, until Resume.
  void Suspend();
  // Sets the terminated flag; the body decides when to leave.
  void Terminate();
  // Waits until the body has returned. Returns at once when the thread never started.
  // Not from the thread itself, and not on a free-on-terminate thread.
  void WaitFor();
  // WaitFor with a limit: true once the body has returned (or it never started),
  // false when timeout_ms passed first.
  bool WaitForEnd(int timeout_ms);

  bool Terminated() const { return terminated_.load(); }
  // True before the first start and while parked in Suspend (or about to park).
  bool Suspended() const;
  // True once the body has returned.
  bool Finished() const;
  // True once a system thread was made for the body (the first Resume).
  bool Started() const;
  // True when called on this object's own thread.
  bool IsCurrentThread() const { return std::this_thread::get_id() == id_.load(); }
  bool FreeOnTerminate() const { return free_on_terminate_.load(); }
  void SetFreeOnTerminate(bool value) { free_on_terminate_.store(value); }
  // Stored only: the system schedules every thread alike.
  TThreadPriority Priority() const { return priority_.load(); }
  void SetPriority(TThreadPriority value) { priority_.store(value); }

  // The end-notification: called on the thread after the body returned (exceptions
  // from it are swallowed).
  std::function<void(TThread* sender)> OnTerminate;

  // Bodies of TThread objects running right now, in the whole process. A body
  // counts until after its free-on-terminate deletion, so waiting for this to
  // drop is how a caller knows that no self-freeing thread is still on its way out.
  static int RunningBodies();
  // Waits up to timeout_ms for RunningBodies() to fall to at most count.
  static bool WaitForRunningBodies(int count, int timeout_ms);

 protected:
  // The thread's work. Exceptions escaping it are swallowed by the runtime.
  virtual void Execute() = 0;
  // Runs after Execute on the thread; calls OnTerminate when assigned.
  virtual void DoTerminate();
  // Suspend for the thread itself that leaves (or never parks) once stay() is false.
  // stay is tested under the object's lock, so a Resume after the caller changed
  // what stay reads is never lost.
  void SuspendWhile(const std::function<bool()>& stay);

 private:
  static void Run(TThread* self);

  std::thread thread_;                      // guarded by mutex_
  mutable std::mutex mutex_;                // guards thread_ and the flags below
  std::condition_variable wake_;            // Suspend waits here for Resume; Run for launched_
  std::condition_variable ended_;           // WaitFor waits here
  bool started_ = false;   // Resume began making the system thread
  bool launched_ = false;  // ... and stored it in thread_
  bool suspended_ = false;
  bool finished_ = false;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> free_on_terminate_{false};
  std::atomic<TThreadPriority> priority_{tpNormal};
  std::atomic<std::thread::id> id_{};  // the body's thread, once it runs
};

// The library's thread base (the runtime's thread with nothing added).
class TIdBaseThread : public TThread {
 public:
  using TThread::TThread;
};

// An object a TIdThread may own in Data; freed by ReleaseData.
class TIdThreadData {
 public:
  virtual ~TIdThreadData() = default;
};

enum TIdThreadStopMode { smTerminate, smSuspend };

class TIdThread : public TIdBaseThread {
 public:
  // Stopped starts equal to create_suspended. Either way the system thread starts
  // at the first Resume (StartLoop resumes a stopped thread; a thread made with
  // create_suspended false has its loop enabled and runs once Resume is called).
  explicit TIdThread(bool create_suspended = true);
  ~TIdThread() override;

  // When stopped, clears Stopped (under Lock) and resumes the thread (starting it the
  // first time). May raise EThread when the system has no thread to give. A
  // self-freeing thread may be gone as soon as this returns.
  virtual void StartLoop();
  // Under Lock: when not stopped already, stops the loop (with smTerminate by
  // Shutdown) and sets Stopped.
  virtual void StopLoop();
  // Sets Stopped and the terminated flag.
  virtual void Shutdown();
  // Shutdown, wake, wait for the end. Raises EIdThreadTerminateAndWaitFor on a
  // free-on-terminate thread.
  virtual void TerminateAndWaitFor();

  // Terminated, Stopped set, or suspended.
  bool Stopped() const;

  TIdThreadStopMode StopMode = smTerminate;
  std::unique_ptr<TIdThreadData> Data;
  // The exception that ended the body (class name and message); empty until then.
  std::string FailureClass;
  std::string FailureMessage;

  // Called on the thread when the body finds the loop stopped.
  std::function<void(TIdThread* sender)> OnStopped;
  // Called on the thread with an exception that escaped the body.
  std::function<void(TIdThread* sender, const std::exception& e)> OnException;

 protected:
  // The body: see the comment at the top of this file.
  void Execute() override;

  virtual void LoopEnded() {}
  virtual void ThreadEnding() {}
  virtual void ThreadStarting() {}
  virtual void LoopStarting() {}
  virtual void ReleaseData();
  virtual void ReportThreadException(const std::exception& e);
  virtual void ReportStopped();
  virtual void LoopStep() = 0;

  std::mutex& Lock() { return lock_; }

 private:
  std::mutex lock_;  // orders StartLoop and StopLoop
  std::atomic<bool> stopped_;
};

// The class name of an exception object, readable (for FailureClass and reports).
std::string ExceptionClassName(const std::exception& e);
