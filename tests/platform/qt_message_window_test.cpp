/*
 * Checks MessageWindow and the posting functions. A window wraps a procedure taking a message
 * number and two integer parameters. PostWindowMessage and PostWindowTask queue work that runs
 * only when PumpMessages or the Qt loop is pumped, while SendWindowMessage calls the procedure at
 * once. The fixture routes exceptions escaping a procedure to errors_ and offers a window that
 * appends each message to received_. Cases cover order within and across threads, distinct
 * handles, and destruction: pending and later posts to a destroyed window are dropped or refused,
 * even when it is destroyed inside its own procedure or a nested pump.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/qt/message_window.h"
#include "support/qt/msg_pump.h"

namespace platform {
namespace {

using testing_support::EnsureQtApplication;
using testing_support::PumpFor;
using testing_support::PumpUntil;

using Message = std::tuple<uint32_t, uintptr_t, intptr_t>;

class MessageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    SetExceptionHandler([this](const std::exception& e) { errors_.push_back(e.what()); });
  }
  // The handler is reset so no later test writes into this fixture's destroyed errors_.
  void TearDown() override { SetExceptionHandler(nullptr); }

  // A window that records what it receives.
  std::unique_ptr<MessageWindow> RecordingWindow() {
    return std::make_unique<MessageWindow>([this](uint32_t m, uintptr_t w, intptr_t l) {
      received_.emplace_back(m, w, l);
      return intptr_t{0};
    });
  }

  std::vector<Message> received_;
  std::vector<std::string> errors_;
};

TEST_F(MessageWindowTest, PostedMessagesArriveInOrderOnlyWhenPumped) {
  auto window = RecordingWindow();
  ASSERT_TRUE(PostWindowMessage(window->Handle(), 0x401, 7, 0x00200001));
  ASSERT_TRUE(PostWindowMessage(window->Handle(), 0x402, 8, -1));
  ASSERT_TRUE(PostWindowTask(window->Handle(), [this] { received_.emplace_back(0, 0, 0); }));
  ASSERT_TRUE(PostWindowMessage(window->Handle(), 0x403, 9, 3));
  EXPECT_TRUE(received_.empty()) << "posting must not dispatch at once";

  PumpMessages();

  // Task and messages share one queue, so the task's record lands third, between 0x402 and 0x403.
  EXPECT_EQ(received_, (std::vector<Message>{
                           {0x401, 7, 0x00200001}, {0x402, 8, -1}, {0, 0, 0}, {0x403, 9, 3}}));
}

TEST_F(MessageWindowTest, HandlesAreDistinctAndNeverZero) {
  auto a = RecordingWindow();
  auto b = RecordingWindow();
  EXPECT_NE(a->Handle(), kNoWindow);
  EXPECT_NE(a->Handle(), b->Handle());
  PostWindowMessage(b->Handle(), 1, 2, 3);
  PumpMessages();
  EXPECT_EQ(received_.size(), 1u);
}

TEST_F(MessageWindowTest, PostsFromOtherThreadsKeepEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  auto window = RecordingWindow();
  const WindowHandle handle = window->Handle();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread posts its own index as wParam and a running count as lParam.
    threads.emplace_back([handle, t] {
      for (int i = 0; i < kPerThread; ++i) PostWindowMessage(handle, 0x401, t, i);
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(PumpUntil([&] { return received_.size() == kThreads * kPerThread; }));

  std::vector<intptr_t> last(kThreads, -1);
  for (const auto& [message, thread, index] : received_) {
    // Threads may interleave, but within one thread each lParam must be exactly one more than the
    // last, starting at 0.
    EXPECT_EQ(index, last[thread] + 1) << "thread " << thread;
    last[thread] = index;
  }
}

TEST_F(MessageWindowTest, DestroyingDropsPendingMessagesAndLaterPostsFail) {
  auto window = RecordingWindow();
  const WindowHandle handle = window->Handle();
  PostWindowMessage(handle, 0x401, 1, 1);
  bool task_ran = false;
  PostWindowTask(handle, [&] { task_ran = true; });
  window.reset();

  // IsWindow turns false as soon as the owning object is destroyed.
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_FALSE(PostWindowMessage(handle, 0x401, 2, 2));
  EXPECT_FALSE(PostWindowTask(handle, [&] { task_ran = true; }));
  // Sending to a destroyed window reaches no procedure and returns 0.
  EXPECT_EQ(SendWindowMessage(handle, 0x401, 3, 3), 0);
  PumpFor(20);
  EXPECT_TRUE(received_.empty());
  EXPECT_FALSE(task_ran);
}

TEST_F(MessageWindowTest, WindowMayDestroyItselfInsideItsProcedure) {
  std::unique_ptr<MessageWindow> window;
  int calls = 0;
  window = std::make_unique<MessageWindow>([&](uint32_t m, uintptr_t, intptr_t) {
    ++calls;
    if (m == 0x402) window.reset();  // like a socket object freed by its release message
    return intptr_t{0};
  });
  const WindowHandle handle = window->Handle();
  PostWindowMessage(handle, 0x402, 0, 0);
  PostWindowMessage(handle, 0x401, 0, 0);  // behind the release: must be dropped
  PumpFor(20);
  EXPECT_EQ(calls, 1);
  // The reset inside the procedure has already nulled the pointer.
  EXPECT_EQ(window, nullptr);
  EXPECT_FALSE(IsWindow(handle));
}

TEST_F(MessageWindowTest, DestroyedDuringNestedPumpWaitsForOutermostDispatch) {
  // The outer dispatch pumps; the inner one destroys the window. The outer procedure
  // must still return normally and nothing after the release may arrive.
  std::unique_ptr<MessageWindow> window;
  std::vector<uint32_t> seen;
  window = std::make_unique<MessageWindow>([&](uint32_t m, uintptr_t, intptr_t) {
    seen.push_back(m);
    if (m == 1) {
      PostWindowMessage(window->Handle(), 2, 0, 0);
      PostWindowMessage(window->Handle(), 3, 0, 0);
      PumpMessages();
      seen.push_back(100);  // back in the outer handler
    } else if (m == 2) {
      window.reset();
    }
    return intptr_t{0};
  });
  PostWindowMessage(window->Handle(), 1, 0, 0);
  PumpFor(20);
  // Message 3 was queued before the inner reset but is dropped; the outer handler still finishes
  // and adds 100.
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 100}));
}

TEST_F(MessageWindowTest, EscapingExceptionGoesToHandlerAndDispatchGoesOn) {
  MessageWindow window([this](uint32_t m, uintptr_t, intptr_t) -> intptr_t {
    if (m == 1) throw std::runtime_error("Asynchronous socket error 10054");
    if (m == 2) throw 42;
    received_.emplace_back(m, 0, 0);
    return 0;
  });
  PostWindowMessage(window.Handle(), 1, 0, 0);
  PostWindowMessage(window.Handle(), 2, 0, 0);
  PostWindowMessage(window.Handle(), 3, 0, 0);
  PumpMessages();
  // A thrown value that is not a std::exception reaches the handler as Unknown exception.
  EXPECT_EQ(errors_,
            (std::vector<std::string>{"Asynchronous socket error 10054", "Unknown exception"}));
  EXPECT_EQ(received_, (std::vector<Message>{{3, 0, 0}}));
}

TEST_F(MessageWindowTest, SendCallsTheProcedureAtOnceAndReturnsItsResult) {
  MessageWindow window([](uint32_t m, uintptr_t w, intptr_t l) { return intptr_t(m + w + l); });
  // 0x400 + 0x20 + 3 = 0x423, returned straight from the call.
  EXPECT_EQ(SendWindowMessage(window.Handle(), 0x400, 0x20, 3), 0x423);
}

}  // namespace
}  // namespace platform
