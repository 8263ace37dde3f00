/*
 * Tests the life cycle of TIdThread: a thread created suspended, a body that calls its hooks in a
 * fixed order around repeated LoopStep calls, the two stop modes, recording of exceptions,
 * self-freeing threads and terminate-and-wait. RecordingThread logs each hook under a mutex,
 * because the body runs on the worker while tests read Events() from the main thread. Steps are an
 * atomic counter, and WaitUntil polls such counters, since the tests get no other signal from the
 * body.
 */
#include "net/id_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/server_exceptions.h"

namespace {

using std::chrono::milliseconds;

// Polls cond until it holds or the deadline passes.
template <class Cond>
bool WaitUntil(Cond cond, int timeout_ms = 3000) {
  // Checks cond every millisecond; once the deadline passes with cond still false, it returns
  // false.
  auto deadline = std::chrono::steady_clock::now() + milliseconds(timeout_ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// Records the hooks of the thread body; LoopStep and LoopStarting can be told to fail
// or to stop the loop after a number of steps.
class RecordingThread : public TIdThread {
 public:
  // destroyed is optional; the destructor sets it, so a test can see when a self-freeing thread
  // deletes itself.
  explicit RecordingThread(std::atomic<bool>* destroyed = nullptr) : destroyed_(destroyed) {}
  ~RecordingThread() override {
    if (destroyed_) destroyed_->store(true);
  }

  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }
  int Steps() const { return steps_.load(); }

  int stop_after_steps = -1;   // StopLoop from inside after this many steps
  int fail_at_step = -1;       // LoopStep throws at this step
  bool fail_starting = false;  // LoopStarting throws

 protected:
  void ThreadStarting() override { Record("ThreadStarting"); }
  void LoopStarting() override {
    Record("LoopStarting");
    if (fail_starting) throw std::runtime_error("starting failed");
  }
  void LoopStep() override {
    // Steps count from 1, so fail_at_step 2 throws on the second call.
    int n = ++steps_;
    if (n == fail_at_step) throw std::logic_error("step failed");
    if (n == stop_after_steps) {
      Record("StopLoop");
      StopLoop();
    }
    // The sleep keeps a free-running loop from spinning while tests wait on Steps().
    std::this_thread::sleep_for(milliseconds(1));
  }
  void LoopEnded() override { Record("LoopEnded"); }
  void ReleaseData() override {
    Record("ReleaseData");
    // Calls the base, which frees Data (checked by the CountingData test).
    TIdThread::ReleaseData();
  }
  void ThreadEnding() override { Record("ThreadEnding"); }

 private:
  void Record(const std::string& e) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(e);
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::atomic<int> steps_{0};
  std::atomic<bool>* destroyed_;
};

class CountingData : public TIdThreadData {
 public:
  explicit CountingData(std::atomic<int>* frees) : frees_(frees) {}
  // Counts its own destruction, so a test can see Data freed exactly once.
  ~CountingData() override { ++*frees_; }

 private:
  std::atomic<int>* frees_;
};

// Never started: stopped, suspended, and no hook has run after 20 ms; the destructor still runs.
TEST(IdThreadTest, CreatedSuspendedRunsNothingUntilStartLoop) {
  std::atomic<bool> destroyed{false};
  {
    RecordingThread t(&destroyed);
    EXPECT_TRUE(t.Stopped());
    EXPECT_TRUE(t.Suspended());
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_TRUE(t.Events().empty());
  }
  EXPECT_TRUE(destroyed.load());
}

// StopLoop is called inside the third step; under the default stop mode the loop ends and the
// remaining hooks run in order.
TEST(IdThreadTest, BodyRunsHooksInOrderAndStopLoopTerminates) {
  RecordingThread t;
  t.stop_after_steps = 3;
  t.StartLoop();
  t.WaitFor();
  EXPECT_EQ(t.Events(), (std::vector<std::string>{"ThreadStarting", "LoopStarting", "StopLoop",
                                                  "LoopEnded", "ReleaseData", "ThreadEnding"}));
  EXPECT_EQ(t.Steps(), 3);
  EXPECT_TRUE(t.Terminated());
  EXPECT_TRUE(t.FailureClass.empty());
}

// The failing step ends the loop, yet LoopEnded, ReleaseData and ThreadEnding still run;
// FailureClass holds the exception's type name and OnException receives it.
TEST(IdThreadTest, ExceptionInLoopStepStillEndsLoopAndIsRecorded) {
  RecordingThread t;
  t.fail_at_step = 2;
  std::string reported;
  t.OnException = [&](TIdThread*, const std::exception& e) { reported = e.what(); };
  t.StartLoop();
  t.WaitFor();
  EXPECT_EQ(t.Events(), (std::vector<std::string>{"ThreadStarting", "LoopStarting", "LoopEnded",
                                                  "ReleaseData", "ThreadEnding"}));
  EXPECT_EQ(t.FailureClass, "std::logic_error");
  EXPECT_EQ(t.FailureMessage, "step failed");
  EXPECT_EQ(reported, "step failed");
  EXPECT_TRUE(t.Stopped());
}

// When LoopStarting throws, LoopEnded is skipped but Data is still freed, once.
TEST(IdThreadTest, ExceptionInLoopStartingSkipsLoopEndedButReleasesData) {
  std::atomic<int> frees{0};
  RecordingThread t;
  t.Data = std::make_unique<CountingData>(&frees);
  t.fail_starting = true;
  t.StartLoop();
  t.WaitFor();
  EXPECT_EQ(t.Events(),
            (std::vector<std::string>{"ThreadStarting", "LoopStarting", "ReleaseData",
                                      "ThreadEnding"}));
  EXPECT_EQ(frees.load(), 1);
  EXPECT_EQ(t.FailureMessage, "starting failed");
}

// Stopped turns true as soon as StopLoop returns, before the body has finished.
TEST(IdThreadTest, StopLoopFromOutsideEndsARunningLoop) {
  RecordingThread t;
  t.StartLoop();
  ASSERT_TRUE(WaitUntil([&] { return t.Steps() > 2; }));
  EXPECT_FALSE(t.Stopped());
  t.StopLoop();
  EXPECT_TRUE(t.Stopped());
  t.WaitFor();
  EXPECT_TRUE(t.Finished());
}

// Under smSuspend, StopLoop parks the thread instead of ending it, and StartLoop runs LoopStarting
// again; the second run passes step 2, so it runs freely until TerminateAndWaitFor.
TEST(IdThreadTest, SuspendModeParksAndStartLoopRunsTheLoopAgain) {
  RecordingThread t;
  t.StopMode = smSuspend;
  t.stop_after_steps = 2;
  t.StartLoop();
  ASSERT_TRUE(WaitUntil([&] { return t.Suspended(); }));
  EXPECT_FALSE(t.Terminated());
  t.StartLoop();
  ASSERT_TRUE(WaitUntil([&] { return t.Steps() > 4; }));
  int starts = 0;
  for (const auto& e : t.Events()) starts += e == "LoopStarting";
  EXPECT_EQ(starts, 2);
  t.TerminateAndWaitFor();
  EXPECT_TRUE(t.Finished());
}

TEST(IdThreadTest, TerminateAndWaitForRefusesSelfFreeingThreads) {
  RecordingThread t;
  t.SetFreeOnTerminate(true);
  try {
    t.TerminateAndWaitFor();
    FAIL() << "no exception";
  } catch (const EIdThreadTerminateAndWaitFor& e) {
    EXPECT_STREQ(e.what(), "Cannot call TerminateAndWaitFor on FreeAndTerminate threads");
  }
  // Reset so that t, on the stack, is destroyed by this scope rather than by its own body.
  t.SetFreeOnTerminate(false);
}

TEST(IdThreadTest, TerminateAndWaitForEndsARunningThread) {
  RecordingThread t;
  t.StartLoop();
  ASSERT_TRUE(WaitUntil([&] { return t.Steps() > 0; }));
  t.TerminateAndWaitFor();
  EXPECT_TRUE(t.Finished());
  EXPECT_EQ(t.Events().back(), "ThreadEnding");
}

TEST(IdThreadTest, FreeOnTerminateThreadDeletesItselfWhenItsBodyEnds) {
  // The thread's own object is watched: the process-wide count of running bodies also
  // moves with threads of earlier tests that are still on their way out.
  std::atomic<bool> destroyed{false};
  // Made with new and never deleted here, because the body deletes it once it ends.
  auto* t = new RecordingThread(&destroyed);
  t->stop_after_steps = 1;
  t->SetFreeOnTerminate(true);
  t->StartLoop();
  EXPECT_TRUE(WaitUntil([&] { return destroyed.load(); }));
}

TEST(IdThreadTest, OnTerminateRunsAfterTheBody) {
  RecordingThread t;
  t.stop_after_steps = 1;
  std::atomic<size_t> events_seen{0};
  // The count taken here equals the final count only if OnTerminate runs after ThreadEnding.
  t.OnTerminate = [&](TThread*) { events_seen = t.Events().size(); };
  t.StartLoop();
  t.WaitFor();
  EXPECT_EQ(events_seen.load(), t.Events().size());
}

}  // namespace
