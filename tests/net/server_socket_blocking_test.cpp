/*
 * Tests the server socket in thread-blocking mode, where a thread accepts connections and each one
 * is served by a thread taken from a cache. The fixture activates the server on a free port and
 * logs every client event. The logging lambda also raises a flag when an event runs on a thread
 * other than the one that ran SetUp, so tests can require that events reach the main thread. Tests
 * drive the main event loop with PumpUntil, because the events only arrive as the loop runs.
 * Counts of thread starts and ends show whether a finished thread was reused or stopped.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/server_socket.h"
#include "support/qt/async_test_client.h"
#include "support/qt/msg_pump.h"

// The thread-blocking mode: a thread accepts, each connection is served by a cached
// thread, and every client event still runs on the main thread.

namespace {

using testing_support::EnsureQtApplication;
using testing_support::PumpUntil;

using Client = testing_support::LoopbackClient;

class BlockingServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    platform::SetExceptionHandler([this](const std::exception& e) { errors_.push_back(e.what()); });
    main_thread_ = std::this_thread::get_id();
    server_ = std::make_unique<TServerSocket>();
    server_->SetServerType(stThreadBlocking);
    // Every client event handler calls this. off_main_thread_ is atomic because a wrongly placed
    // call could set it from any thread.
    auto record = [this](const std::string& what) {
      if (std::this_thread::get_id() != main_thread_) off_main_thread_ = true;
      log_.push_back(what);
    };
    server_->OnAccept = [record](void*, TCustomWinSocket*) { record("accept"); };
    server_->OnClientConnect = [record](void*, TCustomWinSocket*) { record("connect"); };
    server_->OnClientRead = [record](void*, TCustomWinSocket* socket) {
      record("read:" + socket->ReadAvailableText());
    };
    server_->OnClientDisconnect = [record](void*, TCustomWinSocket*) { record("disconnect"); };
    server_->OnThreadStart = [this](void*, TServerClientThread*) { ++thread_starts_; };
    server_->OnThreadEnd = [this](void*, TServerClientThread*) { ++thread_ends_; };
    // Port 0 lets the system choose; port_ is read back from the listening socket once it is
    // active.
    server_->SetPort(0);
    server_->SetActive(true);
    ASSERT_TRUE(server_->Active());
    port_ = server_->Socket()->LocalPort();
  }
  void TearDown() override {
    server_.reset();
    platform::SetExceptionHandler(nullptr);
  }

  size_t Count(const std::string& entry) const {
    return static_cast<size_t>(std::count(log_.begin(), log_.end(), entry));
  }

  std::thread::id main_thread_;
  std::unique_ptr<TServerSocket> server_;
  int port_ = 0;
  std::vector<std::string> log_;  // main thread only
  std::vector<std::string> errors_;
  std::atomic<bool> off_main_thread_{false};
  std::atomic<int> thread_starts_{0};
  std::atomic<int> thread_ends_{0};
};

TEST_F(BlockingServerTest, VisitEventsRunOnTheMainThreadInOrder) {
  Client client(port_);
  ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 1; }));
  client.Send("PC-02");
  ASSERT_TRUE(PumpUntil([&] { return Count("read:PC-02") == 1; }));
  client.Close();
  ASSERT_TRUE(PumpUntil([&] { return Count("disconnect") == 1; }));
  EXPECT_EQ(log_, (std::vector<std::string>{"accept", "connect", "read:PC-02", "disconnect"}));
  EXPECT_FALSE(off_main_thread_);
  EXPECT_TRUE(errors_.empty());
  EXPECT_TRUE(PumpUntil([&] { return server_->Socket()->ActiveConnections() == 0; }));
}

TEST_F(BlockingServerTest, FinishedThreadWaitsInTheCacheAndServesTheNextConnection) {
  {
    Client first(port_);
    ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 1; }));
  }
  ASSERT_TRUE(PumpUntil([&] { return Count("disconnect") == 1; }));
  // The closed connection's thread must be idle in the cache before the second client connects.
  // Otherwise a new thread could start, and thread_starts_ would not show reuse.
  ASSERT_TRUE(PumpUntil([&] { return server_->Socket()->IdleThreads() == 1; }));
  Client second(port_);
  ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 2; }));
  EXPECT_EQ(thread_starts_, 1) << "the cached thread was reused";
  EXPECT_EQ(server_->Socket()->ActiveThreads(), 1);
}

// Deactivation must finish before SetActive returns. Right after the call both threads have ended,
// no connections remain and no disconnect event was raised, yet both clients see the server's
// close.
TEST_F(BlockingServerTest, DeactivationStopsThreadsAndClosesClientsSilently) {
  Client a(port_);
  Client b(port_);
  ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 2; }));
  server_->SetActive(false);
  EXPECT_FALSE(server_->Active());
  EXPECT_EQ(server_->Socket()->ActiveThreads(), 0);
  EXPECT_EQ(server_->Socket()->ActiveConnections(), 0);
  EXPECT_EQ(thread_ends_, 2);
  EXPECT_EQ(Count("disconnect"), 0u);
  EXPECT_TRUE(a.ClosedByServer());
  EXPECT_TRUE(b.ClosedByServer());
}

}  // namespace
