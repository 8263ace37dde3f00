// The buffered TCP connection and client against scripted peers on loopback.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "net/id_exception.h"
#include "net/io_handler.h"
#include "net/socket_handle.h"
#include "net/tcp_client.h"
#include "net/tcp_exceptions.h"
#include "support/fake_time_server.h"
#include "support/forwarding_sockets.h"
#include "support/silent_ports.h"

namespace {

using testing_support::ClosedTcpPort;
using testing_support::FakeTimeServer;
using Clock = std::chrono::steady_clock;

// Whole milliseconds on the monotonic steady clock, truncated toward zero.
long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A client on 127.0.0.1 that writes what it reports into log: "<sender> <text>" for
// status reports (sender "client" or "transport"), "connected", "disconnected".
struct LoggedClient {
  explicit LoggedClient(uint16_t port, const std::string& host = "127.0.0.1") {
    client.SetHost(host);
    client.SetPort(port);
    // Comparing the sender with &client separates the client's own status reports from those its
    // transport raises.
    client.OnStatus = [this](TIdComponent* sender, TIdStatus, const std::string& text) {
      log.push_back((sender == &client ? "client " : "transport ") + text);
    };
    client.OnConnected = [this](TIdComponent*) { log.push_back("connected"); };
    client.OnDisconnected = [this](TIdComponent*) { log.push_back("disconnected"); };
  }
  TIdTCPClient client;
  std::vector<std::string> log;
};

// A port that the system just gave out and took back: free now, but any program may
// take it again at any moment.
uint16_t ReleasedPort() {
  // A server with an empty script is given a port by the system, and stopping it hands that port
  // back.
  FakeTimeServer server({});
  const uint16_t port = server.Port();
  server.Stop();
  return port;
}

// One case: whether ReadUInt32 converts from network order, and the value it must return for the
// fixed four bytes the server sends.
struct UInt32Row {
  bool convert;
  uint32_t expected;
};

class ReadUInt32Test : public testing::TestWithParam<UInt32Row> {};

TEST_P(ReadUInt32Test, ReadsFourBytesInEitherOrder) {
  FakeTimeServer server({FakeTimeServer::Send("\xE7\x5B\x4B\x80")});
  LoggedClient peer(server.Port());
  peer.client.OpenConnection();
  EXPECT_EQ(peer.client.ReadUInt32(GetParam().convert), GetParam().expected);
  // ReadUInt32 takes exactly the four bytes sent, so nothing stays pending.
  EXPECT_TRUE(peer.client.PendingInput.Empty());
  peer.client.CloseConnection();
}

// Without conversion the bytes are taken in host order (a little-endian host here).
INSTANTIATE_TEST_SUITE_P(Rows, ReadUInt32Test,
                         testing::Values(UInt32Row{true, 3881520000u},
                                         UInt32Row{false, 2152422375u}));

TEST(TcpConnectionTest, PeerSendingTwoBytesThenClosing) {
  FakeTimeServer server({FakeTimeServer::Send("ab")});
  LoggedClient peer(server.Port());
  TIdTCPClient& client = peer.client;
  client.OpenConnection();
  // Waits up to 5000 ms for the server to finish its one session.
  ASSERT_TRUE(server.WaitFinished(1, 5000));  // both bytes and the close are on their way

  // ReceiveChunk returns the number of bytes it read, here 2.
  EXPECT_EQ(client.ReceiveChunk(), 2);
  EXPECT_EQ(client.ReceiveChunk(), 0) << "the close with input pending does not raise";
  EXPECT_EQ(client.PendingInput.Size(), 2u);
  // Seeing the close drops the transport's socket and sets GracefulClose. The "Disconnected."
  // status comes just before the disconnected event.
  EXPECT_FALSE(client.IOHandler()->TransportOpen());
  EXPECT_TRUE(client.GracefulClose);
  EXPECT_EQ(peer.log.back(), "disconnected");
  EXPECT_EQ(peer.log[peer.log.size() - 2], "client Disconnected.");

  char four[4];
  try {
    // Only 2 of the 4 bytes can ever arrive, so ReadExact raises the graceful-close exception.
    client.ReadExact(four, 4);
    ADD_FAILURE() << "ReadExact of 4 did not raise";
  } catch (const EIdConnClosedGracefully& e) {
    EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
  }
  EXPECT_EQ(client.PendingInput.Size(), 2u) << "a failed ReadExact consumes nothing";
}

TEST(TcpConnectionTest, PeerClosingAtOnceRaisesOnNextReadAndReportsOnce) {
  FakeTimeServer server({});
  LoggedClient peer(server.Port());
  peer.client.OpenConnection();
  ASSERT_TRUE(server.WaitFinished(1, 5000));
  // The log is cleared so that only the reports the reads trigger are compared.
  peer.log.clear();
  // With nothing pending, the close makes the read raise and fire both reports.
  EXPECT_THROW(peer.client.ReadUInt32(true), EIdConnClosedGracefully);
  EXPECT_EQ(peer.log, (std::vector<std::string>{"client Disconnected.", "disconnected"}));
  // A later read on the closed connection still raises but adds no reports.
  EXPECT_THROW(peer.client.ReceiveChunk(), EIdConnClosedGracefully);
  EXPECT_EQ(peer.log.size(), 2u) << "the rule fires its events once";
  EXPECT_FALSE(peer.client.IsConnected());
}

TEST(TcpConnectionTest, ReadTimeoutZeroWaitsWithoutLimit) {
  FakeTimeServer server({FakeTimeServer::Delay(300), FakeTimeServer::Send("late")});
  LoggedClient peer(server.Port());
  // A ReadTimeout of 0 puts no limit on the wait.
  peer.client.ReadTimeout = 0;
  peer.client.OpenConnection();
  // TimeoutDefault takes the connection's ReadTimeout, here 0, so the call outlasts the 300 ms
  // delay and returns the 4 bytes of "late".
  EXPECT_EQ(peer.client.ReceiveChunk(true, TimeoutDefault, true), 4);
  EXPECT_EQ(peer.client.PendingInput.ExtractAll(), "late");
}

// One silent-peer case: the limit in effect comes from timeout unless it is TimeoutDefault, in
// which case read_timeout applies.
struct TimeoutRow {
  const char* name;
  int read_timeout;       // the connection's ReadTimeout
  int timeout;            // passed to ReceiveChunk
  bool raise_on_timeout;  // passed to ReceiveChunk
  int wait_ms;            // the wait the call must have made
};

class ReceiveTimeoutTest : public testing::TestWithParam<TimeoutRow> {};

TEST_P(ReceiveTimeoutTest, SilentPeer) {
  const TimeoutRow& row = GetParam();
  // The server never sends or closes, so only the time limit can end the receive.
  FakeTimeServer server({FakeTimeServer::StaySilent()});
  LoggedClient peer(server.Port());
  peer.client.ReadTimeout = row.read_timeout;
  peer.client.OpenConnection();
  const auto start = Clock::now();
  if (row.raise_on_timeout) {
    try {
      peer.client.ReceiveChunk(true, row.timeout, true);
      ADD_FAILURE() << "no time-out";
    } catch (const EIdReadTimeout& e) {
      EXPECT_STREQ(e.what(), "Read Timeout");
    }
  } else {
    // With raise_on_timeout false, a time-out returns -1 instead of raising.
    EXPECT_EQ(peer.client.ReceiveChunk(true, row.timeout, false), -1);
  }
  const long long elapsed = MsSince(start);
  // The measured wait may fall up to 5 ms short of the limit.
  EXPECT_GE(elapsed, row.wait_ms - 5);
  EXPECT_LT(elapsed, row.wait_ms + 10000) << "bounded, with room for a loaded machine";
  EXPECT_TRUE(peer.client.IsConnected()) << "a time-out leaves the connection open";
}

// The rows cover raising and quiet time-outs, the default falling back to a ReadTimeout of 200,
// and an explicit 100 winning over a ReadTimeout of 5000. The last argument names each instance
// after its name field.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReceiveTimeoutTest,
    testing::Values(TimeoutRow{"Explicit", 0, 250, true, 250},
                    TimeoutRow{"ExplicitQuiet", 0, 150, false, 150},
                    TimeoutRow{"DefaultIsReadTimeout", 200, TimeoutDefault, true, 200},
                    TimeoutRow{"ExplicitOverridesReadTimeout", 5000, 100, true, 100}),
    [](const testing::TestParamInfo<TimeoutRow>& info) { return std::string(info.param.name); });

TEST(TcpClientTest, AlreadyConnectedThenReopensWithFreshTransport) {
  FakeTimeServer server({FakeTimeServer::StaySilent()});
  LoggedClient peer(server.Port());
  TIdTCPClient& client = peer.client;
  client.OpenConnection();
  ASSERT_NE(client.IOHandler(), nullptr);
  // A transport the client creates itself is owned, and it is the same object that TransportSocket
  // returns.
  EXPECT_TRUE(client.OwnsTransport());
  EXPECT_EQ(client.TransportSocket(), client.IOHandler());
  try {
    // A second open while connected raises EIdAlreadyConnected before touching the transport.
    client.OpenConnection();
    ADD_FAILURE() << "second open did not raise";
  } catch (const EIdAlreadyConnected& e) {
    EXPECT_STREQ(e.what(), "Already connected.");
  }
  EXPECT_TRUE(client.IsConnected()) << "the refused open leaves the connection alone";

  client.CloseConnection();
  // Freeing the owned transport at close makes the next open create a new one.
  EXPECT_EQ(client.IOHandler(), nullptr) << "the owned transport is freed at close";
  EXPECT_FALSE(client.OwnsTransport());
  client.OpenConnection();
  EXPECT_TRUE(client.IsConnected());
  client.CloseConnection();
  // The server must have finished two sessions, one for each open.
  EXPECT_TRUE(server.WaitFinished(2, 5000));
}

// One host to connect to, and the exact reports expected while opening.
struct OpenRow {
  const char* host;
  std::vector<std::string> opening;  // reports up to OnConnected
};

class OpenEventsTest : public testing::TestWithParam<OpenRow> {};

TEST_P(OpenEventsTest, ReportsInOrderWithTheirSenders) {
  FakeTimeServer server({FakeTimeServer::StaySilent()});
  LoggedClient peer(server.Port(), GetParam().host);
  peer.client.OpenConnection();
  EXPECT_EQ(peer.log, GetParam().opening);
  peer.log.clear();
  peer.client.CloseConnection();
  // On a local close the "Disconnecting." status comes before the disconnected event and
  // "Disconnected." after it. When the peer closes, only "Disconnected." is reported, and it comes
  // before the event.
  EXPECT_EQ(peer.log, (std::vector<std::string>{"client Disconnecting.", "disconnected",
                                                "client Disconnected."}));
}

// A name, unlike an address literal, first gets a resolving report from the transport, and then
// the connect goes to the resolved 127.0.0.1.
INSTANTIATE_TEST_SUITE_P(Rows, OpenEventsTest,
                         testing::Values(OpenRow{"127.0.0.1",
                                                 {"transport Connecting to 127.0.0.1.",
                                                  "client Connected.", "connected"}},
                                         OpenRow{"localhost",
                                                 {"transport Resolving hostname localhost.",
                                                  "transport Connecting to 127.0.0.1.",
                                                  "client Connected.", "connected"}}));

TEST(TcpClientTest, RefusedOpenDropsTheSocketWithoutClosingEvents) {
  // Nothing listens on this port, so the connect is refused.
  ClosedTcpPort closed;
  LoggedClient peer(closed.Port());
  try {
    peer.client.OpenConnection();
    ADD_FAILURE() << "connect to a closed port succeeded";
  } catch (const EIdSocketError& e) {
    // The message has the form "Socket Error # <code>", then CR LF, then the error text.
    EXPECT_EQ(e.ErrorCode(), 10061);
    EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
  }
  // A refused open produces only the transport's connecting report: no "Connected." and no closing
  // reports.
  EXPECT_EQ(peer.log, (std::vector<std::string>{"transport Connecting to 127.0.0.1."}));
  // The transport object stays attached, but its socket is closed.
  EXPECT_FALSE(peer.client.IOHandler()->TransportOpen());
}

TEST(TcpClientTest, WritesReachThePeer) {
  FakeTimeServer server({FakeTimeServer::StaySilent()});
  LoggedClient peer(server.Port());
  std::vector<int32_t> written;
  // Records every progress report, whatever its mode.
  peer.client.OnWork = [&](TIdComponent*, TWorkMode, int32_t n) { written.push_back(n); };
  peer.client.OpenConnection();
  peer.client.WriteUInt32(3881520000u, true);
  // Without conversion the integer goes out in host order, so on a little-endian host 0x04030201
  // is sent as 01 02 03 04.
  peer.client.WriteUInt32(0x04030201u, false);
  // -2 sent in network order is FF FF FF FE.
  peer.client.WriteInt32(-2, true);
  peer.client.WriteLine("hi");
  // An empty text adds no bytes to what the peer receives.
  peer.client.WriteText("");
  peer.client.CloseConnection();
  ASSERT_TRUE(server.WaitFinished(1, 5000));
  // 16 bytes: three 4-byte integers followed by "hi" and the CR LF that WriteLine adds.
  EXPECT_EQ(server.Received(), std::string("\xE7\x5B\x4B\x80\x01\x02\x03\x04\xFF\xFF\xFF\xFE"
                                           "hi\r\n",
                                           16));
  EXPECT_TRUE(written.empty()) << "writes outside a work bracket report no progress";
}

TEST(TcpClientTest, OpenAndReadAllCollectsEverythingInOneBracket) {
  FakeTimeServer server(
      {FakeTimeServer::Send("hello "), FakeTimeServer::Delay(30), FakeTimeServer::Send("world")});
  LoggedClient peer(server.Port());
  std::vector<std::string> work;
  // OpenAndReadAll opens its read bracket with a maximum of 0.
  peer.client.OnWorkBegin = [&](TIdComponent*, TWorkMode, int32_t max) {
    work.push_back("begin " + std::to_string(max));
  };
  peer.client.OnWork = [&](TIdComponent*, TWorkMode mode, int32_t n) {
    if (mode == wmRead) work.push_back("read");
  };
  peer.client.OnWorkEnd = [&](TIdComponent*, TWorkMode) { work.push_back("end"); };
  EXPECT_EQ(peer.client.OpenAndReadAll(), "hello world");
  ASSERT_GE(work.size(), 3u);
  EXPECT_EQ(work.front(), "begin 0");
  EXPECT_EQ(work.back(), "end");
  // The read position counts every byte delivered, 11 for "hello world".
  EXPECT_EQ(peer.client.WorkState(wmRead).position, 11);
  EXPECT_EQ(peer.client.IOHandler(), nullptr) << "closed at the end";
}

TEST(TcpClientTest, ReadUntilClosedKeepsInputPendingBeforeTheCall) {
  FakeTimeServer server({FakeTimeServer::Send("0123456789")});
  LoggedClient peer(server.Port());
  peer.client.OpenConnection();
  char two[2];
  // Consumes "01" before the peer's close is seen.
  peer.client.ReadExact(two, 2);
  ASSERT_TRUE(server.WaitFinished(1, 5000));
  while (peer.client.IsConnected()) peer.client.ReceiveChunk(false);
  // Bytes that were already pending are returned even though the connection is closed.
  EXPECT_EQ(peer.client.ReadUntilClosed(), "23456789");
}

TEST(TcpConnectionTest, InterceptsSeeEveryBlockInChainOrder) {
  FakeTimeServer server({FakeTimeServer::Send("abc"), FakeTimeServer::StaySilent()});
  LoggedClient peer(server.Port());
  std::vector<std::string> calls;
  TIdConnectionIntercept outer;
  // Chained from outer, so inner sees incoming blocks first and outgoing blocks last.
  TIdConnectionIntercept inner;  // nearer the wire
  outer.Intercept = &inner;
  outer.OnConnect = [&](TIdConnectionIntercept*) { calls.push_back("outer connect"); };
  inner.OnConnect = [&](TIdConnectionIntercept*) { calls.push_back("inner connect"); };
  outer.OnDisconnect = [&](TIdConnectionIntercept*) { calls.push_back("outer disconnect"); };
  inner.OnReceive = [](TIdConnectionIntercept*, std::string& block) { block += "+in"; };
  outer.OnReceive = [](TIdConnectionIntercept*, std::string& block) { block += "+out"; };
  outer.OnSend = [](TIdConnectionIntercept*, std::string& block) { block += "+out"; };
  inner.OnSend = [](TIdConnectionIntercept*, std::string& block) { block += "+in"; };
  peer.client.SetIntercept(&outer);
  peer.client.OpenConnection();
  // 10 is the length after both intercepts: "abc" becomes "abc+in", then "abc+in+out".
  EXPECT_EQ(peer.client.ReceiveChunk(), 10);
  EXPECT_EQ(peer.client.PendingInput.ExtractAll(), "abc+in+out");
  peer.client.WriteText("x");
  peer.client.CloseConnection();
  ASSERT_TRUE(server.WaitFinished(1, 5000));
  // Outgoing blocks pass the other way: "x" becomes "x+out", then "x+out+in".
  EXPECT_EQ(server.Received(), "x+out+in");
  // Connect reports run from the wire outward. Only outer has a disconnect handler.
  EXPECT_EQ(calls,
            (std::vector<std::string>{"inner connect", "outer connect", "outer disconnect"}));
}

TEST(TcpConnectionTest, InterceptDestroyedElsewhereIsForgotten) {
  TIdTCPConnection connection;
  {
    TIdConnectionIntercept intercept;
    connection.SetIntercept(&intercept);
    EXPECT_EQ(connection.Intercept(), &intercept);
  }
  // When the intercept is destroyed, the connection drops its pointer instead of keeping a
  // dangling one.
  EXPECT_EQ(connection.Intercept(), nullptr);
}

TEST(TcpConnectionTest, AsciiFilterClearsBitSeven) {
  FakeTimeServer server({FakeTimeServer::Send("\xC1\xE2\x63")});
  LoggedClient peer(server.Port());
  peer.client.ASCIIFilter = true;
  peer.client.OpenConnection();
  char bytes[3];
  peer.client.ReadExact(bytes, 3);
  // Bit 7 is cleared on every received byte: 0xC1 & 0x7F is 0x41 'A', 0xE2 becomes 0x62 'b', and
  // 0x63 'c' is unchanged.
  EXPECT_EQ(std::string(bytes, 3), "Abc");
}

TEST(TcpConnectionTest, WritingToAResetPeerDropsTheSocketAndRaises) {
  // An empty script makes the server close the session at once.
  FakeTimeServer server({});
  LoggedClient peer(server.Port());
  peer.client.OpenConnection();
  ASSERT_TRUE(server.WaitFinished(1, 5000));
  const std::string block(4096, 'w');
  int code = 0;
  // The first send may still be taken; the reset it provokes fails a later one.
  for (int i = 0; i < 50 && code == 0; ++i) {
    try {
      peer.client.WriteText(block);
    } catch (const EIdSocketError& e) {
      code = e.ErrorCode();
    }
  }
  // Any of the three codes counts as the failed write.
  EXPECT_TRUE(code == 10053 || code == 10054 || code == 10058) << "code " << code;
  // The failing write drops the socket, so the next write raises the graceful-close exception
  // instead of a socket error.
  EXPECT_FALSE(peer.client.IOHandler()->TransportOpen());
  EXPECT_THROW(peer.client.WriteText(block), EIdConnClosedGracefully);
}

TEST(TcpConnectionTest, ProbeSeesDataOrSilenceWithoutRaising) {
  FakeTimeServer server(
      {FakeTimeServer::Delay(200), FakeTimeServer::Send("z"), FakeTimeServer::StaySilent()});
  LoggedClient peer(server.Port());
  peer.client.OpenConnection();
  // Before the server's 200 ms delay ends, the probe returns -1 without raising.
  EXPECT_EQ(peer.client.ProbeDisconnect(true), -1) << "nothing yet";
  while (peer.client.PendingInput.Empty()) peer.client.ProbeDisconnect(true);
  EXPECT_EQ(peer.client.PendingInput.ExtractAll(), "z");
}

// Sockets whose receives fail with a chosen code once armed.
class FailingRecvSockets : public testing_support::ForwardingSockets {
 public:
  // 0 lets receives through to the real sockets. Any other value is the error each receive then
  // fails with.
  std::atomic<int> fail_with{0};
  int Recv(platform::SocketHandle s, void* buffer, int length, int flags) override {
    if (const int code = fail_with.load()) {
      // The code is stored as the last error, where the caller reads the failure's code from.
      SetLastError(code);
      return platform::kSocketError;
    }
    return ForwardingSockets::Recv(s, buffer, length, flags);
  }
};

// One failing-receive case: the code injected, whether input is still pending, and what the client
// must do.
struct RecvErrorRow {
  const char* name;
  int code;
  bool keep_pending;  // input still unconsumed when the receive fails
  bool raises;        // EIdSocketError with the code
  bool socket_dropped;
};

class ReceiveErrorTest : public testing::TestWithParam<RecvErrorRow> {};

TEST_P(ReceiveErrorTest, AbortsDropTheSocketOtherErrorsRaise) {
  const RecvErrorRow& row = GetParam();
  FailingRecvSockets sockets;
  platform::Services replacement;
  replacement.sockets = &sockets;
  // Socket calls go to the replacement for as long as the guard lives.
  platform::ScopedServices guard(replacement);
  FakeTimeServer server({FakeTimeServer::Send("ab"), FakeTimeServer::Delay(100),
                         FakeTimeServer::Send("cd"), FakeTimeServer::StaySilent()});
  {
    LoggedClient peer(server.Port());
    peer.client.OpenConnection();
    // The first chunk is "ab". The receive that is made to fail comes after it.
    ASSERT_EQ(peer.client.ReceiveChunk(), 2);
    // Clearing the pending input gives the case where the failing receive finds nothing pending.
    if (!row.keep_pending) peer.client.PendingInput.Clear();
    sockets.fail_with = row.code;
    if (row.raises) {
      try {
        peer.client.ReceiveChunk();
        ADD_FAILURE() << "no exception";
      } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorCode(), row.code);
      }
    } else {
      EXPECT_EQ(peer.client.ReceiveChunk(), 0);
    }
    EXPECT_EQ(peer.client.IOHandler()->TransportOpen(), !row.socket_dropped);
    // Disarmed so that the client's teardown at the end of the block does not meet the injected
    // error.
    sockets.fail_with = 0;
  }
}

// AbortWithNothingPending raises and drops the socket, ShutdownWithInputPending returns 0 and
// drops it, and ResetRaisesAndKeepsSocket raises but keeps the socket open.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReceiveErrorTest,
    testing::Values(RecvErrorRow{"AbortWithNothingPending", 10053, false, true, true},
                    RecvErrorRow{"ShutdownWithInputPending", 10058, true, false, true},
                    RecvErrorRow{"ResetRaisesAndKeepsSocket", 10054, true, true, false}),
    [](const testing::TestParamInfo<RecvErrorRow>& info) { return std::string(info.param.name); });

// ---- the time-limited connect ----

TEST(TimedConnectTest, ConnectsWithinATimeLimit) {
  FakeTimeServer server({FakeTimeServer::StaySilent()});
  LoggedClient peer(server.Port());
  const auto start = Clock::now();
  // The argument is the connect time limit in milliseconds.
  peer.client.OpenConnection(10000);
  EXPECT_LT(MsSince(start), 5000) << "noticed at a 125 ms step, not at the limit";
  EXPECT_TRUE(peer.client.IsConnected());
  EXPECT_EQ(peer.log.back(), "connected");
}

// The time-limited connect raises EIdConnectException with the same message as the refused plain
// connect.
TEST(TimedConnectTest, CarriesTheConnectFailureMessage) {
  ClosedTcpPort closed;
  LoggedClient peer(closed.Port());
  try {
    peer.client.OpenConnection(2000);
    ADD_FAILURE() << "connect to a closed port succeeded";
  } catch (const EIdConnectException& e) {
    EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
  }
  EXPECT_FALSE(peer.client.IOHandler()->TransportOpen());
}

// Sockets whose Connect hangs until the socket is shut down or closed, as a connect to
// an unanswering host does; a closed socket then fails with 10038 (not a socket).
class StallingSockets : public testing_support::ForwardingSockets {
 public:
  // Marks the stall, then blocks for up to 10 s until this handle is shut down or closed, and
  // fails with 10038 either way.
  int Connect(platform::SocketHandle s, const platform::SockAddrIn& remote) override {
    std::unique_lock<std::mutex> lock(mutex_);
    stalled_ = true;
    changed_.notify_all();
    // The predicate also covers a release that happens before the wait begins.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return released_.count(s) > 0; });
    SetLastError(10038);
    return platform::kSocketError;
  }
  int Shutdown(platform::SocketHandle s, int how) override {
    Release(s);
    return ForwardingSockets::Shutdown(s, how);
  }
  int CloseSocket(platform::SocketHandle s) override {
    Release(s);
    return ForwardingSockets::CloseSocket(s);
  }
  bool Stalled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stalled_;
  }

 private:
  // Records the handle and wakes any Connect that is waiting on it.
  void Release(platform::SocketHandle s) {
    std::lock_guard<std::mutex> lock(mutex_);
    released_.insert(s);
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  // Handles shut down or closed so far. Connect waits for its own handle to appear here.
  std::set<platform::SocketHandle> released_;
  bool stalled_ = false;
};

TEST(TimedConnectTest, GivesUpAfterTheLimit) {
  StallingSockets sockets;
  platform::Services replacement;
  replacement.sockets = &sockets;
  platform::ScopedServices guard(replacement);
  ClosedTcpPort closed;
  {
    LoggedClient peer(closed.Port());
    const auto start = Clock::now();
    try {
      peer.client.OpenConnection(300);
      ADD_FAILURE() << "the stalled connect did not time out";
    } catch (const EIdConnectTimeout& e) {
      EXPECT_STREQ(e.what(), "Connect timed out.");
    }
    const long long elapsed = MsSince(start);
    // The limit of 300 ms must have passed, allowing 5 ms of clock slack.
    EXPECT_GE(elapsed, 295);
    EXPECT_LT(elapsed, 3000);
    // Shows that the connect really blocked, so the time limit is what ended it.
    EXPECT_TRUE(sockets.Stalled());
    // Giving up leaves the transport's socket closed.
    EXPECT_FALSE(peer.client.IOHandler()->TransportOpen());
    // The one report is the transport's connecting status.
    EXPECT_EQ(peer.log.size(), 1u) << "no connected or closing events";
  }
}

TEST(TcpClientTest, NagleOptionAndBoundPortRange) {
  FakeTimeServer server({FakeTimeServer::StaySilent()});
  LoggedClient peer(server.Port());
  // A client-supplied transport with Nagle turned off. Passing true to SetIOHandler makes the
  // client own it.
  auto* transport = new TIdIOHandlerSocket();
  transport->UseNagle = false;
  peer.client.SetIOHandler(transport, true);
  peer.client.BoundIP = "127.0.0.1";
  // A range of one port that the system just gave out and took back. Tests running
  // beside this one may be given the same port meanwhile; then another is tried.
  uint16_t free_port = 0;
  // Up to 5 attempts, each bound to a newly released port. A port that was taken in the meantime
  // raises EIdCanNotBindPortInRange, and the next attempt tries another.
  for (int attempt = 0; attempt < 5 && !peer.client.IsConnected(); ++attempt) {
    free_port = ReleasedPort();
    peer.client.BoundPortLow = free_port;
    peer.client.BoundPortHigh = free_port;
    try {
      peer.client.OpenConnection();
    } catch (const EIdCanNotBindPortInRange&) {
    }
  }
  ASSERT_TRUE(peer.client.IsConnected());
  // With a range of one port, the binding must use exactly that port on the bound IP.
  EXPECT_EQ(transport->Binding()->Port, free_port);
  EXPECT_EQ(transport->Binding()->IP, "127.0.0.1");
  int32_t no_delay = 0;
  int length = sizeof no_delay;
  ASSERT_EQ(TheStack()->SockGetOption(transport->Binding()->Socket(), platform::kIpProtoTcp,
                                      platform::kTcpNoDelay, &no_delay, &length),
            0);
  // The socket's no-delay option was read back and is nonzero.
  EXPECT_NE(no_delay, 0);
  peer.client.CloseConnection();
}

TEST(TcpConnectionTest, TransportDestroyedElsewhereIsForgotten) {
  TIdTCPConnection connection;
  {
    TIdIOHandlerSocket transport;
    connection.SetIOHandler(&transport);
    EXPECT_EQ(connection.TransportSocket(), &transport);
    // A transport set without the ownership flag is not owned by the connection.
    EXPECT_FALSE(connection.OwnsTransport());
  }
  // When the unowned transport is destroyed, the connection forgets it, so it reads as not
  // connected.
  EXPECT_EQ(connection.IOHandler(), nullptr);
  EXPECT_EQ(connection.TransportSocket(), nullptr);
  EXPECT_FALSE(connection.IsConnected());
  try {
    // Receiving without a transport raises EIdNotConnected, and so does writing.
    connection.ReceiveChunk();
    ADD_FAILURE() << "no exception without a transport";
  } catch (const EIdNotConnected& e) {
    EXPECT_STREQ(e.what(), "Not Connected");
  }
  EXPECT_THROW(connection.WriteText("x"), EIdNotConnected);
}

}  // namespace
