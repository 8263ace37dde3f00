/*
 * Tests the TCP server over loopback from start to stop. The tests cover activation through
 * bindings or a default port, activation deferred during loading, the connection limit, greetings,
 * the events of each peer thread, deactivation timing, port conflicts, socket reuse, and failure
 * to create a peer thread; a last group tests the default thread manager alone. The fixture's
 * handlers write strings into a mutex-guarded EventLog, so a test can wait for server threads and
 * then compare the order of events. WireClient sees the raw bytes. Some tests install fake ticks
 * through ScopedServices so that sleeps are recorded rather than waited. Ports come from the
 * system, and tests retry when another program takes one.
 */
#include "net/tcp_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/id_exception.h"
#include "net/server_exceptions.h"
#include "tests/net/wire_client.h"
#include "tests/support/fake_services.h"
#include "tests/support/process_entries.h"

namespace {

using testing_support::DescriptorCount;
using testing_support::ThreadCount;
using testing_support::WireClient;

// Server events in the order they happened, safe to record from server threads.
class EventLog {
 public:
  // Notifies after every append so that WaitFor checks its count again under the lock.
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }
  // Counts only events that start with prefix, because rfind at position 0 matches only there:
  // "connect" counts "connect" but not "disconnect", and "exception" does not count "listen
  // exception: ...".
  int Count(const std::string& prefix) {
    std::lock_guard<std::mutex> guard(mutex_);
    int n = 0;
    for (const auto& e : events_) n += e.rfind(prefix, 0) == 0;
    return n;
  }
  // Waits until at least n events begin with prefix.
  bool WaitFor(const std::string& prefix, int n = 1, int timeout_ms = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before waiting and after every wakeup, so the result is false only
    // when fewer than n matches exist at the timeout.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      int count = 0;
      for (const auto& e : events_) count += e.rfind(prefix, 0) == 0;
      return count >= n;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// Polls cond every 2 ms until the deadline, returning false only once the deadline has passed with
// cond still false. A condition that is already true returns at once without sleeping.
template <class Cond>
bool WaitUntil(Cond cond, int timeout_ms = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A server on 127.0.0.1 at a port the system picks, with every event logged.
class TcpServerTest : public ::testing::Test {
 protected:
  // Every handler captures this and logs into log_, so events from any server thread reach one
  // ordered list.
  void SetUp() override {
    server_ = std::make_unique<TIdTCPServer>();
    server_->OnConnect = [this](TIdPeerThread*) { log_.Add("connect"); };
    server_->OnDisconnect = [this](TIdPeerThread*) { log_.Add("disconnect"); };
    server_->OnException = [this](TIdPeerThread*, const std::exception& e) {
      log_.Add(std::string("exception: ") + e.what());
    };
    server_->OnListenException = [this](TIdListenerThread*, const std::exception& e) {
      log_.Add(std::string("listen exception: ") + e.what());
    };
  }
  // Resetting here, before the members are destroyed, lets handlers that log finish while log_
  // still exists; log_ is declared after server_ and would otherwise be destroyed first. The 5000
  // ms wait replaces any shorter time a test set, such as 0.
  void TearDown() override {
    if (server_) {
      server_->TerminateWaitTime = 5000;
      EXPECT_NO_THROW(server_.reset());
    }
  }

  // Adds a loopback binding on port 0, activates, and returns the port chosen.
  int Listen() {
    TIdSocketHandle* binding = server_->Bindings().Add();
    binding->IP = "127.0.0.1";
    binding->Port = 0;
    server_->SetActive(true);
    // The port was set to 0 before activation, so reading it back gives the port the system
    // assigned.
    return binding->Port;
  }

  std::unique_ptr<TIdTCPServer> server_;
  EventLog log_;
};

// A port that the system just gave out and took back. Free now, but the port range is
// shared with every program on the machine (other tests run beside this one): a test
// that needs the port to stay free tries again with another when it was taken.
int ReleasedPort() {
  // Activates a throwaway server with one loopback binding, reads the port it was given, and
  // deactivates it so the port is free again.
  TIdTCPServer probe;
  TIdSocketHandle* b = probe.Bindings().Add();
  b->IP = "127.0.0.1";
  probe.SetActive(true);
  int port = b->Port;
  probe.SetActive(false);
  return port;
}

// True when a socket of ours can be bound on 127.0.0.1:port, i.e. nobody holds it.
bool Bindable(int port) {
  TIdSocketHandle probe;
  // Binding fails with EIdCouldNotBindSocket while anyone holds the port, which is the only case
  // reported as false.
  probe.OpenSocket(platform::kSockStream, 0);
  probe.IP = "127.0.0.1";
  probe.Port = port;
  try {
    probe.BindLocal();
    return true;
  } catch (const EIdCouldNotBindSocket&) {
    return false;
  }
}

// Bounds the retries against other programs taking a released port.
constexpr int kPortAttempts = 5;

TEST_F(TcpServerTest, EmptyBindingsListenOnEveryInterfaceAtDefaultPort) {
  server_->OnExecute = [](TIdPeerThread* t) {
    t->PeerConnection->WriteLine("hi");
    t->PeerConnection->CloseConnection();
  };
  int port = 0;
  // Each attempt takes a newly released port as the default and stops once activation works; after
  // five failures the assertion below reports it.
  for (int attempt = 0; attempt < kPortAttempts && !server_->Active(); ++attempt) {
    port = ReleasedPort();
    server_->SetDefaultPort(port);
    try {
      server_->SetActive(true);
    } catch (const EIdCouldNotBindSocket&) {
      server_->Bindings().Clear();  // taken meanwhile: another port
    }
  }
  ASSERT_TRUE(server_->Active());
  ASSERT_EQ(server_->Bindings().Count(), 1);
  EXPECT_EQ(server_->Bindings()[0]->Port, port);
  EXPECT_EQ(server_->Bindings()[0]->IP, "0.0.0.0");
  EXPECT_EQ(server_->ListenerCount(), 1);
  WireClient client(port);
  ASSERT_TRUE(client.Connected());
  // WriteLine ends the line with CR LF.
  EXPECT_EQ(client.ReadAll(), "hi\r\n");
}

TEST_F(TcpServerTest, StoredActiveTakesEffectWhenLoaded) {
  // While loading, SetActive(true) is only stored; Loaded then applies it and starts one listener.
  server_->BeginLoading();
  TIdSocketHandle* binding = server_->Bindings().Add();
  binding->IP = "127.0.0.1";
  server_->SetActive(true);
  EXPECT_FALSE(server_->Active());
  EXPECT_EQ(server_->ListenerCount(), 0);
  server_->Loaded();
  EXPECT_TRUE(server_->Active());
  EXPECT_EQ(server_->ListenerCount(), 1);
}

// With MaxConnections 1, the first peer stays connected because its handler blocks in ReadLine.
// The second client gets the reply "421 busy" and is closed without a connect event or a second
// peer or managed thread.
TEST_F(TcpServerTest, MaxConnectionsRefusesWithReplyAndNoConnectEvent) {
  server_->MaxConnections = 1;
  server_->MaxConnectionReply.SetNumericCode(421);
  server_->MaxConnectionReply.Text = {"busy"};
  server_->OnExecute = [](TIdPeerThread* t) { t->PeerConnection->ReadLine(); };
  int port = Listen();

  WireClient first(port);
  // Waiting for the first connect makes sure the first peer is counted before the second client
  // arrives.
  ASSERT_TRUE(log_.WaitFor("connect"));
  WireClient second(port);
  EXPECT_EQ(second.ReadAll(), "421 busy\r\n");
  EXPECT_TRUE(second.closed());
  EXPECT_EQ(log_.Count("connect"), 1);
  EXPECT_EQ(server_->PeerThreads.Count(), 1);
  EXPECT_EQ(server_->ThreadManager()->ManagedThreads.Count(), 1);
}

// name becomes the test's suffix; wire is the exact greeting bytes expected before the handler's
// "x".
struct GreetingCase {
  const char* name;
  int code;
  std::vector<std::string> text;
  std::string wire;
};

class GreetingTest : public TcpServerTest, public ::testing::WithParamInterface<GreetingCase> {};

TEST_P(GreetingTest, ClientReceivesTheGreetingBeforeAnythingElse) {
  const GreetingCase& c = GetParam();
  // Gives code 220 a stored text, which a greeting with code 220 and empty text takes.
  server_->ReplyTexts.Add(220, {"ready"});
  server_->Greeting.SetNumericCode(c.code);
  server_->Greeting.Text = c.text;
  server_->OnExecute = [](TIdPeerThread* t) {
    t->PeerConnection->WriteText("x");
    t->PeerConnection->CloseConnection();
  };
  WireClient client(Listen());
  EXPECT_EQ(client.ReadAll(), c.wire + "x");
  // The server's own record is untouched (each connection fills a copy).
  EXPECT_EQ(server_->Greeting.Text, c.text);
}

// Code 0 sends nothing. Empty text with code 220 takes "ready" from ReplyTexts. Own text wins over
// the stored one. In several lines, every line but the last has a hyphen after the code. Code 230
// has no stored text, so only "230" is sent.
INSTANTIATE_TEST_SUITE_P(
    Rules, GreetingTest,
    ::testing::Values(GreetingCase{"CodeZeroNotSent", 0, {}, ""},
                      GreetingCase{"TextFromReplyTexts", 220, {}, "220 ready\r\n"},
                      GreetingCase{"OwnTextKept", 220, {"hello"}, "220 hello\r\n"},
                      GreetingCase{"MultiLine", 220, {"a", "b"}, "220-a\r\n220 b\r\n"},
                      GreetingCase{"NoReplyTextForCode", 230, {}, "230\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The client closes before sending, so the peer's ReadLine fails. That failure is reported through
// OnException between the connect and disconnect events.
TEST_F(TcpServerTest, ClientClosingAtOnceGivesConnectClosedPeerAndDisconnect) {
  server_->OnExecute = [](TIdPeerThread* t) { t->PeerConnection->ReadLine(); };
  int port = Listen();
  {
    WireClient client(port);
    ASSERT_TRUE(client.Connected());
  }
  ASSERT_TRUE(log_.WaitFor("disconnect"));
  EXPECT_EQ(log_.Events(), (std::vector<std::string>{
                               "connect", "exception: Connection Closed Gracefully.", "disconnect"}));
  // The disconnect event is the test's only sync point, so the peer list is polled rather than
  // checked once.
  EXPECT_TRUE(WaitUntil([&] { return server_->PeerThreads.IsEmpty(); }));
}

// Without OnExecute, the peer reports the missing handler as an exception and its connection is
// closed.
TEST_F(TcpServerTest, NoExecuteHandlerIsReportedAndEndsTheThread) {
  int port = Listen();
  WireClient client(port);
  client.ReadAll();
  EXPECT_TRUE(client.closed());
  ASSERT_TRUE(log_.WaitFor("disconnect"));
  EXPECT_EQ(log_.Events(), (std::vector<std::string>{
                               "connect", "exception: No execute handler found.", "disconnect"}));
  EXPECT_TRUE(WaitUntil([&] { return server_->PeerThreads.IsEmpty(); }));
}

// The fake ticks record sleeps instead of waiting. A stop with no peers sleeps exactly once, for
// 250. It also drops the owned thread manager and closes the listener, so a new client cannot
// connect.
TEST_F(TcpServerTest, DeactivationWithoutConnectionsWaitsOnce) {
  testing_support::FakeTicks ticks;
  platform::Services fake;
  fake.ticks = &ticks;
  platform::ScopedServices guard(fake);
  int port = Listen();
  server_->SetActive(false);
  EXPECT_EQ(ticks.Sleeps(), std::vector<uint32_t>{250});
  EXPECT_FALSE(server_->Active());
  EXPECT_EQ(server_->ListenerCount(), 0);
  EXPECT_EQ(server_->ThreadMgr(), nullptr);  // the owned manager went with the peers
  WireClient client(port);
  EXPECT_FALSE(client.Connected());
}

// With TerminateWaitTime 100, below the 250 slept above, the stop checks its peers without
// sleeping at all.
TEST_F(TcpServerTest, ShortTerminateWaitTimeLooksOnceWithoutWaiting) {
  testing_support::FakeTicks ticks;
  platform::Services fake;
  fake.ticks = &ticks;
  platform::ScopedServices guard(fake);
  server_->TerminateWaitTime = 100;
  Listen();
  EXPECT_NO_THROW(server_->SetActive(false));
  EXPECT_TRUE(ticks.Sleeps().empty());
  EXPECT_FALSE(server_->Active());
}

// The peer is blocked in ReadLine on a client that sends nothing. Deactivation must end it
// quickly: its read fails as a graceful close, it disconnects once, and the client sees its socket
// closed.
TEST_F(TcpServerTest, DeactivationEndsAPeerBlockedInARead) {
  server_->OnExecute = [this](TIdPeerThread* t) {
    log_.Add("reading");
    t->PeerConnection->ReadLine();
  };
  WireClient client(Listen());
  ASSERT_TRUE(log_.WaitFor("reading"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_NO_THROW(server_->SetActive(false));
  // Well within the 5 s the stop would wait for a peer that went on reading.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_FALSE(server_->Active());
  EXPECT_TRUE(server_->PeerThreads.IsEmpty());
  EXPECT_EQ(log_.Count("disconnect"), 1);
  EXPECT_EQ(log_.Count("exception: Connection Closed Gracefully."), 1);
  client.ReadAll(2000);
  EXPECT_TRUE(client.closed());
}

// With TerminateWaitTime 0, a handler that loops until release ignores the stop. SetActive(false)
// then throws EIdTerminateThreadTimeout and leaves the server active. After release, and with a
// 5000 ms wait, the second stop succeeds.
TEST_F(TcpServerTest, PeerIgnoringTheStopTimesOutAndServerStaysActive) {
  std::atomic<bool> release{false};
  server_->OnExecute = [&](TIdPeerThread* t) {
    log_.Add("busy");
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    t->PeerConnection->CloseConnection();
  };
  server_->TerminateWaitTime = 0;
  WireClient client(Listen());
  ASSERT_TRUE(log_.WaitFor("busy"));
  try {
    server_->SetActive(false);
    FAIL() << "no time-out";
  } catch (const EIdTerminateThreadTimeout& e) {
    EXPECT_STREQ(e.what(), "Terminate Thread Timeout");
  }
  EXPECT_TRUE(server_->Active());
  EXPECT_NE(server_->ThreadMgr(), nullptr);  // still in use by the peer
  release = true;
  server_->TerminateWaitTime = 5000;
  EXPECT_NO_THROW(server_->SetActive(false));
  EXPECT_FALSE(server_->Active());
}

TEST_F(TcpServerTest, PortInUseFailsActivationAndLeavesNothingListening) {
  // The fixture's server holds this port for the whole test, so each second server's second
  // binding must fail.
  int taken = Listen();
  // The first binding succeeds and must be undone when the second fails. Its port is
  // free only for a moment: when it cannot be bound afterwards, either the server kept
  // it or another program took it meanwhile, and only a fresh port tells which.
  bool released = false;
  for (int attempt = 0; attempt < kPortAttempts && !released; ++attempt) {
    TIdTCPServer second;
    TIdSocketHandle* free_binding = second.Bindings().Add();
    free_binding->IP = "127.0.0.1";
    free_binding->Port = ReleasedPort();
    TIdSocketHandle* busy = second.Bindings().Add();
    busy->IP = "127.0.0.1";
    busy->Port = taken;
    try {
      second.SetActive(true);
      FAIL() << "activation did not fail";
    } catch (const EIdCouldNotBindSocket& e) {
      EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(second.Active());
    EXPECT_EQ(second.ListenerCount(), 0);
    // A port that cannot be bound after the failure is ambiguous, so the loop tries again with a
    // freshly released port.
    released = Bindable(free_binding->Port);
  }
  EXPECT_TRUE(released) << "the first binding's port stayed taken";
}

TEST_F(TcpServerTest, StopDuringABurstOfConnectsLeavesNoThreadOrDescriptor) {
  // Clients keep connecting while the server stops, so that the stop meets peers at
  // every step: just accepted, made but not yet listed, reading. Each peer reads a line
  // that never comes; the stop must end them all within its wait.
  const int idle_threads = ThreadCount();
  const int idle_fds = DescriptorCount();
  ASSERT_GT(idle_threads, 0);
  server_->OnExecute = [](TIdPeerThread* t) { t->PeerConnection->ReadLine(); };
  const int port = Listen();
  std::atomic<bool> stop{false};
  std::atomic<int> connected{0};
  std::vector<std::thread> clients;
  // Four client threads connect without pause. Each keeps at most 8 connections open, dropping its
  // oldest, so peers exist at every stage when the stop comes.
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([&] {
      std::vector<std::unique_ptr<WireClient>> open;
      while (!stop) {
        auto client = std::make_unique<WireClient>(port);
        if (client->Connected()) ++connected;
        open.push_back(std::move(client));
        if (open.size() > 8) open.erase(open.begin());  // some close, most stay open
      }
    });
  }
  // At least 40 successful connects, within 20 s, before stopping.
  ASSERT_TRUE(WaitUntil([&] { return connected >= 40; }, 20000));
  EXPECT_NO_THROW(server_->SetActive(false));
  // The clients are stopped only after the server, so that connects keep arriving during the stop.
  stop = true;
  for (auto& client : clients) client.join();
  EXPECT_FALSE(server_->Active());
  EXPECT_TRUE(server_->PeerThreads.IsEmpty());
  EXPECT_EQ(server_->ThreadMgr(), nullptr);
  // Threads that have let go of the server may take a moment more to leave the system.
  EXPECT_TRUE(WaitUntil([&] {
    return ThreadCount() <= idle_threads &&
           DescriptorCount() <= idle_fds;
  })) << ThreadCount() << " threads (" << idle_threads << " idle), " << DescriptorCount()
      << " descriptors (" << idle_fds << " idle)";
  // Every connect event must be matched by a disconnect event.
  EXPECT_EQ(log_.Count("connect"), log_.Count("disconnect"));
}

// A server that closed connections itself leaves them in TIME_WAIT on its port; only
// rsFalse keeps it from listening there again at once.
class ReuseSocketTest : public ::testing::TestWithParam<std::pair<TIdReuseSocket, bool>> {};

// Each case gives a reuse mode and whether an immediate restart is expected to bind. The restart
// uses the same binding, and so the port it was given at first activation.
TEST_P(ReuseSocketTest, RestartOnAPortWithClosedConnections) {
  auto [reuse, rebinds] = GetParam();
  TIdTCPServer server;
  server.ReuseSocket = reuse;
  server.OnExecute = [](TIdPeerThread* t) { t->PeerConnection->CloseConnection(); };
  TIdSocketHandle* binding = server.Bindings().Add();
  binding->IP = "127.0.0.1";
  server.SetActive(true);
  {
    WireClient client(binding->Port);
    client.ReadAll();
    ASSERT_TRUE(client.closed());
  }
  server.SetActive(false);
  if (rebinds) {
    EXPECT_NO_THROW(server.SetActive(true));
  } else {
    EXPECT_THROW(server.SetActive(true), EIdCouldNotBindSocket);
  }
  EXPECT_EQ(server.Active(), rebinds);
}

// The OS-dependent mode and rsTrue are both expected to rebind at once.
INSTANTIATE_TEST_SUITE_P(Modes, ReuseSocketTest,
                         ::testing::Values(std::make_pair(rsOSDependent, true),
                                           std::make_pair(rsTrue, true),
                                           std::make_pair(rsFalse, false)));

TEST_F(TcpServerTest, ThreadThatCannotBeMadeClosesTheConnectionAndListeningGoesOn) {
  std::atomic<int> made{0};
  // Only the first call throws, because made++ yields 0 just once; every later connection gets a
  // real peer thread.
  server_->PeerThreadClass = [&]() -> TIdThread* {
    if (made++ == 0) throw EThread("Thread creation error: Resource temporarily unavailable");
    return new TIdPeerThread(true);
  };
  server_->OnExecute = [](TIdPeerThread* t) {
    t->PeerConnection->WriteText("ok");
    t->PeerConnection->CloseConnection();
  };
  int port = Listen();
  // The connection whose thread could not be made is closed without any bytes. The failure reaches
  // OnListenException, and the listener goes on accepting, as the served client shows.
  WireClient refused(port);
  EXPECT_EQ(refused.ReadAll(), "");
  EXPECT_TRUE(refused.closed());
  ASSERT_TRUE(log_.WaitFor("listen exception"));
  EXPECT_EQ(log_.Events()[0],
            "listen exception: Thread creation error: Resource temporarily unavailable");
  WireClient served(port);
  EXPECT_EQ(served.ReadAll(), "ok");
  EXPECT_TRUE(WaitUntil([&] { return server_->PeerThreads.IsEmpty(); }));
  // Both peer and managed thread lists are empty once the served peer has finished.
  EXPECT_EQ(server_->ThreadManager()->ManagedThreads.Count(), 0);
}

// AcquireThread with no MadeThreadClass raises and leaves no thread in ManagedThreads.
TEST(ThreadMgrTest, MakeThreadWithoutClassRaises) {
  TIdThreadMgrDefault manager;
  try {
    manager.AcquireThread();
    FAIL() << "no exception";
  } catch (const EIdThreadClassNotSpecified& e) {
    EXPECT_STREQ(e.what(), "Thread Class Not Specified.");
  }
  EXPECT_TRUE(manager.ManagedThreads.IsEmpty());
}

TEST(ThreadMgrTest, ReturningAThreadFromElsewhereEndsAndFreesIt) {
  // Counts each loop step and marks freed in its destructor, so the test can see that the thread
  // ran and was deleted.
  class Looping : public TIdThread {
   public:
    Looping(std::atomic<int>* steps, std::atomic<bool>* freed) : steps_(steps), freed_(freed) {}
    ~Looping() override { *freed_ = true; }

   protected:
    void LoopStep() override {
      ++*steps_;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::atomic<int>* steps_;
    std::atomic<bool>* freed_;
  };
  std::atomic<int> steps{0};
  std::atomic<bool> freed{false};
  TIdThreadMgrDefault manager;
  manager.MadeThreadClass = [&] { return new Looping(&steps, &freed); };
  // The manager gives each thread it makes this priority, as checked just after.
  manager.MadeThreadPriority = tpHigher;
  TIdThread* thread = manager.AcquireThread();
  EXPECT_EQ(thread->Priority(), tpHigher);
  EXPECT_EQ(manager.ManagedThreads.Count(), 1);
  thread->StartLoop();
  // Waiting for a step makes sure the loop is running before the thread is returned.
  ASSERT_TRUE(WaitUntil([&] { return steps > 0; }));
  manager.ReturnThread(thread);
  EXPECT_TRUE(manager.ManagedThreads.IsEmpty());
  // Ended and freed by the time ReturnThread comes back.
  EXPECT_TRUE(freed.load());
}

}  // namespace
