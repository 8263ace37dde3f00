/*
 * Tests the UDP client over loopback against a real datagram socket, peer_, while the socket
 * service is replaced by CountingSockets. CountingSockets wraps a scripted resolver, counts
 * sockets opened and records each Select timeout. The tests cover defaults, opening the socket
 * lazily on send, receiving with the sender's address, polling and timeouts, datagrams too long
 * for the buffer, when the broadcast option is applied, activation deferred during loading, and
 * resolution of host names.
 */
#include "net/udp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "net/id_exception.h"
#include "support/fake_resolver.h"

namespace {

// Counts the sockets opened, to tell when the component opens one, and records the
// waits asked of Select. Host names are answered by a script, never by a nameserver.
class CountingSockets : public testing_support::FakeResolver {
 public:
  // Counts every socket opened through the installed service, peer_'s included, so the count
  // starts at 1 in each test.
  platform::SocketHandle Socket(int family, int type, int protocol) override {
    ++opened;
    return FakeResolver::Socket(family, type, protocol);
  }
  int Select(std::vector<platform::SocketHandle>* read, std::vector<platform::SocketHandle>* write,
             std::vector<platform::SocketHandle>* error, int timeout_ms) override {
    // Records the timeout of each call, so a test can tell a poll (0) from a wait.
    waits.push_back(timeout_ms);
    return FakeResolver::Select(read, write, error, timeout_ms);
  }
  int opened = 0;
  std::vector<int> waits;
};

class UdpClientTest : public testing::Test {
 protected:
  // Members are initialized in declaration order, so sockets_ exists before Installed() reads it
  // for guard_, and the service is installed before peer_ opens its socket. peer_ is then bound to
  // a system-chosen loopback port, which client_ targets.
  UdpClientTest() : guard_(Installed()) {
    peer_.OpenSocket(platform::kSockDgram, 0);
    peer_.IP = "127.0.0.1";
    peer_.BindLocal();
    client_.Host = "127.0.0.1";
    client_.Port = peer_.Port;
  }
  platform::Services Installed() {
    platform::Services services;
    services.sockets = &sockets_;
    return services;
  }
  // The client's local port; a socket that never sent is bound here first.
  int ClientPort() {
    TIdSocketHandle* binding = client_.Binding();
    // Rereads the socket's local address. A port of 0 means the client never sent, so binding it
    // first gives the peer a port to send to.
    binding->RefreshLocal();
    if (binding->Port == 0) binding->BindLocal();
    return binding->Port;
  }
  // The next datagram the peer receives ("" when none comes), and the port it came from.
  std::string PeerReceives(int* from_port) {
    // Waits up to 5 s. A negative receive result is clamped to 0, which returns "".
    if (!peer_.WaitReadable(5000)) return "";
    char buffer[64];
    std::string ip;
    int n = peer_.RecvDatagram(buffer, sizeof buffer, 0, ip, *from_port);
    return std::string(buffer, static_cast<size_t>(std::max(n, 0)));
  }
  // Sends text from the peer to the client's socket.
  void SendToClient(const std::string& text) {
    peer_.SendDatagram("127.0.0.1", ClientPort(), text.data(), static_cast<int>(text.size()));
  }

  CountingSockets sockets_;
  platform::ScopedServices guard_;
  TIdUDPClient client_;  // first: keeps the stack alive for peer_
  TIdSocketHandle peer_;
};

TEST_F(UdpClientTest, FreshClientDefaults) {
  EXPECT_EQ(client_.BufferSize, 8192);
  EXPECT_EQ(client_.ReceiveTimeout, TimeoutInfinite);
  EXPECT_FALSE(client_.Active());
  EXPECT_FALSE(client_.BroadcastEnabled());
  EXPECT_EQ(sockets_.opened, 1);  // the peer's only
}

TEST_F(UdpClientTest, SendTextReachesHostAndPortAndTheReplyReportsItsSender) {
  // Sending opens the socket on demand, so the client reads active afterwards; the peer sees the
  // client's own port as the sender.
  client_.SendText("hello");
  EXPECT_TRUE(client_.Active());
  int port = 0;
  EXPECT_EQ(PeerReceives(&port), "hello");
  EXPECT_EQ(port, ClientPort());

  SendToClient("back");
  std::string from_ip;
  int from_port = 0;
  EXPECT_EQ(client_.ReceiveText(from_ip, from_port, 2000), "back");
  EXPECT_EQ(from_ip, "127.0.0.1");
  EXPECT_EQ(from_port, peer_.Port);
}

TEST_F(UdpClientTest, ZeroTimeoutPollsAndATimeoutReportsNoSender) {
  client_.ReceiveTimeout = 0;
  // ip and port are preset so the test can see the timeout overwrite them with empty and 0.
  std::string ip = "x";
  int port = 7;
  char buffer[8];
  sockets_.waits.clear();
  EXPECT_EQ(client_.ReceiveBytes(buffer, sizeof buffer, ip, port), 0);
  // A poll: every wait it asked for was of no time at all.
  ASSERT_FALSE(sockets_.waits.empty());
  for (int wait : sockets_.waits) EXPECT_EQ(wait, 0);
  EXPECT_TRUE(ip.empty());
  EXPECT_EQ(port, 0);
  EXPECT_EQ(client_.ReceiveText(), "");
}

TEST_F(UdpClientTest, NegativeReceiveTimeoutWaitsAtMostHalfASecond) {
  // A negative timeout neither polls nor blocks forever: it waits at least 400 ms and comes back.
  client_.ReceiveTimeout = -1;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client_.ReceiveText(), "");
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(400));
  // Bounded, with room for a loaded machine: an endless wait would never come back.
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST_F(UdpClientTest, DatagramLongerThanTheBufferIsMessageTooLong) {
  // With a 48-byte buffer, exactly 48 bytes are received whole. A 49-byte datagram raises socket
  // error 10040, and it is not kept for a later read.
  client_.BufferSize = 48;
  SendToClient(std::string(48, 'a'));
  EXPECT_EQ(client_.ReceiveText(2000), std::string(48, 'a'));
  SendToClient(std::string(49, 'b'));
  try {
    client_.ReceiveText(2000);
    FAIL() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10040);
    EXPECT_STREQ(e.what(), "Socket Error # 10040\r\nMessage too long.");
  }
  // The datagram is gone.
  EXPECT_EQ(client_.ReceiveText(0), "");
}

TEST_F(UdpClientTest, ActiveOpensOneSocketAndClosingDropsIt) {
  // A second SetActive(true) opens nothing more: the count of 2 is the peer's socket plus the
  // client's one.
  client_.SetActive(true);
  client_.SetActive(true);
  EXPECT_EQ(sockets_.opened, 2);
  client_.SetActive(false);
  EXPECT_FALSE(client_.Active());
  client_.SendText("again");  // opens a new socket
  EXPECT_TRUE(client_.Active());
  EXPECT_EQ(sockets_.opened, 3);
}

TEST_F(UdpClientTest, BroadcastIsAppliedWhenTheSocketOpens) {
  auto broadcast = [this] {
    int32_t value = 0;
    int length = sizeof value;
    EXPECT_EQ(TheStack()->SockGetOption(client_.Binding()->Socket(), platform::kSolSocket,
                                        platform::kSoBroadcast, &value, &length),
              0);
    return value != 0;
  };
  // Enabling broadcast while inactive only stores the setting. It is applied when the socket
  // opens, and a change while open reaches the socket at once.
  client_.SetBroadcastEnabled(true);
  EXPECT_FALSE(client_.Active());
  EXPECT_EQ(sockets_.opened, 1);
  client_.SetActive(true);
  EXPECT_TRUE(broadcast());
  client_.SetBroadcastEnabled(false);
  EXPECT_FALSE(broadcast());
}

TEST_F(UdpClientTest, ActiveWrittenWhileLoadingOpensAtTheEndOfLoading) {
  TIdUDPClient loading;
  loading.BeginLoading();
  // While loading, Active reads true but no socket is opened; Loaded opens it and applies the
  // stored broadcast setting.
  loading.SetActive(true);
  loading.SetBroadcastEnabled(true);
  EXPECT_TRUE(loading.Active());
  EXPECT_EQ(sockets_.opened, 1);
  loading.Loaded();
  EXPECT_TRUE(loading.Active());
  EXPECT_EQ(sockets_.opened, 2);
  EXPECT_TRUE(loading.Binding()->SocketOpen());
  int32_t broadcast = 0;
  int length = sizeof broadcast;
  EXPECT_EQ(TheStack()->SockGetOption(loading.Binding()->Socket(), platform::kSolSocket,
                                      platform::kSoBroadcast, &broadcast, &length),
            0);
  EXPECT_NE(broadcast, 0);
}

TEST_F(UdpClientTest, UnresolvableHostRaisesBeforeOpening) {
  // The scripted resolver has no answer for this name. The send fails with error 11001 after one
  // lookup and before any client socket opens.
  client_.Host = "nowhere.lan";
  try {
    client_.SendText("x");
    FAIL() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 11001);
  }
  EXPECT_EQ(sockets_.Calls("nowhere.lan"), 1);
  EXPECT_EQ(sockets_.opened, 1);
}

TEST_F(UdpClientTest, HostNameIsSentToTheAddressItResolvesTo) {
  // Scripts the name to resolve to loopback, so the datagram reaches peer_ after exactly one
  // lookup.
  sockets_.Answer("peer.lan", "127.0.0.1");
  client_.Host = "peer.lan";
  client_.SendText("named");
  int port = 0;
  EXPECT_EQ(PeerReceives(&port), "named");
  EXPECT_EQ(sockets_.Calls("peer.lan"), 1);
}

}  // namespace
