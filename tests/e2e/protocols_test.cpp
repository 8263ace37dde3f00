// The built program, headless, doing its protocol work against servers and clients
// of the test's own on loopback: SNTP and RFC 868 synchronisation (the clock is
// never set: --no-set-clock reports the time it would set), the RFC 868 server and
// the visit counter.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "support/e2e_process.h"
#include "support/fake_sntp_server.h"
#include "support/fake_time_server.h"

namespace {

using testing_support::AnnouncedPort;
using testing_support::ChronodeProcess;
using testing_support::FakeSntpServer;
using testing_support::FakeTimeServer;
using testing_support::SntpDatagram;
using testing_support::TempDir;

constexpr int64_t kSecondsFrom1900To1970 = 2208988800;
constexpr int64_t kThreeDaysMs = 3 * 86400 * 1000LL;

int64_t NowUnixMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The time in "would set the clock to YYYY-MM-DD HH:MM:SS.mmm" (local time) as
// Unix milliseconds; -1 when the line is not there.
int64_t WouldSetUnixMs(const std::string& err, size_t occurrence = 0) {
  const std::string marker = "would set the clock to ";
  size_t at = err.find(marker);
  for (size_t i = 0; i < occurrence && at != std::string::npos; ++i) {
    at = err.find(marker, at + 1);
  }
  if (at == std::string::npos) return -1;
  std::tm fields{};
  int ms = 0;
  if (std::sscanf(err.c_str() + at + marker.size(), "%d-%d-%d %d:%d:%d.%d", &fields.tm_year,
                  &fields.tm_mon, &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec,
                  &ms) != 7) {
    return -1;
  }
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  fields.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&fields)) * 1000 + ms;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A TCP connection to 127.0.0.1:port; -1 when it fails.
int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Everything the peer sends until it closes, waiting at most timeout_ms.
std::string ReadUntilClosed(int fd, int timeout_ms) {
  std::string data;
  const int64_t deadline = testing_support::MonotonicMs() + timeout_ms;
  for (;;) {
    const int64_t left = deadline - testing_support::MonotonicMs();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

class ProtocolsTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(ProtocolsTest, SntpSyncLogsItsLineAndWouldSetTheServersTime) {
  FakeSntpServer server;
  // The server runs three days ahead, so that its time cannot be taken for ours.
  const int64_t server_ms = NowUnixMs() + kThreeDaysMs;
  SntpDatagram reply;
  const uint32_t seconds = static_cast<uint32_t>(server_ms / 1000 + kSecondsFrom1900To1970);
  const uint32_t fraction = static_cast<uint32_t>((server_ms % 1000) * 4294967.296);
  reply.reply.receive_seconds = reply.reply.transmit_seconds = seconds;
  reply.reply.receive_fraction = reply.reply.transmit_fraction = fraction;
  server.SetDefault({reply});

  ChronodeProcess program(dir_.Path(), {"--sntp-port", std::to_string(server.Port())});
  const int64_t before_ms = NowUnixMs();
  program.Send("校时");
  ASSERT_TRUE(program.WaitForOutput("与127.0.0.1校时完成。\n")) << program.Error();
  ASSERT_TRUE(program.WaitForError("would set the clock to ")) << program.Error();
  const int64_t after_ms = NowUnixMs();
  // The server's stamps say server_ms; the program adds what passed on its side since
  // the middle of the exchange, which is no more than the whole command took here. A
  // millisecond below for the stamps' rounding.
  const int64_t would_set = WouldSetUnixMs(program.Error());
  EXPECT_GE(would_set, server_ms - 1) << program.Error();
  EXPECT_LE(would_set, server_ms + (after_ms - before_ms)) << program.Error();
  EXPECT_EQ(Count(program.Output(), "校时完成。"), 1u) << program.Output();
  EXPECT_EQ(program.Error().find("unknown command"), std::string::npos);
}

TEST_F(ProtocolsTest, ObservatorySyncLogsThreeLinesAndWouldSetTheServersTime) {
  const int64_t server_ms = NowUnixMs() + kThreeDaysMs;
  FakeTimeServer server({FakeTimeServer::Send(FakeTimeServer::BigEndian32(
      static_cast<uint32_t>(server_ms / 1000 + kSecondsFrom1900To1970)))});
  ChronodeProcess program(dir_.Path(), {"--time-port", std::to_string(server.Port())});
  const int64_t before_ms = NowUnixMs();
  program.Send("香港天文台校时");
  ASSERT_TRUE(program.WaitUntil([&] {
    return Count(program.Output(), "与香港天文台校时完成。\n") == 3 &&
           Count(program.Error(), "would set the clock to ") == 3;
  })) << program.Output()
      << program.Error();
  const int64_t after_ms = NowUnixMs();
  // The server's whole second, plus whole seconds of the delay the program measured,
  // which is no more than the whole command took here.
  for (size_t i = 0; i < 3; ++i) {
    const int64_t would_set = WouldSetUnixMs(program.Error(), i);
    EXPECT_GE(would_set, server_ms - server_ms % 1000) << program.Error();
    EXPECT_LE(would_set, server_ms + (after_ms - before_ms)) << program.Error();
  }
  EXPECT_EQ(server.Accepted(), 3);
}

TEST_F(ProtocolsTest, TimeServerAnswersFourBytesOfNow) {
  ChronodeProcess program(dir_.Path());
  const int port = AnnouncedPort(program, "serving RFC 868 time on port ");
  ASSERT_GT(port, 0) << program.Output() << program.Error();
  // The served second lies between the second the request began in and the moment
  // the answer was read: exact below, as late as a loaded machine makes it above.
  const int64_t before_ms = NowUnixMs();
  const int fd = ConnectLoopback(port);
  ASSERT_GE(fd, 0);
  const std::string reply = ReadUntilClosed(fd, 10000);
  const int64_t after_ms = NowUnixMs();
  close(fd);
  ASSERT_EQ(reply.size(), 4u);
  uint32_t count = 0;
  for (unsigned char byte : reply) count = count << 8 | byte;
  const int64_t served_ms = (static_cast<int64_t>(count) - kSecondsFrom1900To1970) * 1000;
  EXPECT_GE(served_ms, before_ms - before_ms % 1000);
  // The program rounds to the millisecond before it cuts to the second.
  EXPECT_LE(served_ms, after_ms + 1);
}

// A service has no standard input (systemd gives it /dev/null): the program meets
// the end of its input at once and serves on until SIGTERM ends it cleanly.
TEST_F(ProtocolsTest, ServesOnWithoutStandardInputUntilSigterm) {
  ChronodeProcess program(dir_.Path(), {"--no-autostart"});
  program.CloseInput();
  const int port = AnnouncedPort(program, "serving RFC 868 time on port ");
  ASSERT_GT(port, 0) << program.Output() << program.Error();
  // Some seconds of service, with a request every half second.
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    program.ReadFor(500);
    ASSERT_TRUE(program.Running()) << "round " << round << ": " << program.Error();
    const int fd = ConnectLoopback(port);
    ASSERT_GE(fd, 0) << "round " << round;
    EXPECT_EQ(ReadUntilClosed(fd, 10000).size(), 4u) << "round " << round;
    close(fd);
  }
  ASSERT_TRUE(program.Running()) << program.Error();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(), 0) << program.Error();
}

TEST_F(ProtocolsTest, TakenServePortEndsStartUpWithTheBindMessage) {
  // A listener of our own holds a port.
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t length = sizeof addr;
  getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &length);
  const int port = ntohs(addr.sin_port);

  ChronodeProcess program(dir_.Path(), {"--serve-port", std::to_string(port)});
  const std::optional<int> status = program.WaitForExit();
  close(holder);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(program.Error().find("Could not bind socket. Address and port are already in use."),
            std::string::npos)
      << program.Error();
}

TEST_F(ProtocolsTest, VisitIsLoggedBetweenItsConnectAndDisconnectLines) {
  ChronodeProcess program(dir_.Path());
  const int port = AnnouncedPort(program, "counting visits on port ");
  ASSERT_GT(port, 0) << program.Output() << program.Error();
  const int fd = ConnectLoopback(port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(program.WaitForOutput("----计算机:")) << program.Output();
  // The GBK bytes of 计算机, as a Chinese Windows machine sends its name.
  const std::string name = "\xBC\xC6\xCB\xE3\xBB\xFA-07";
  ASSERT_EQ(write(fd, name.data(), name.size()), static_cast<ssize_t>(name.size()));
  ASSERT_TRUE(program.WaitForOutput("计算机计算机-07\n")) << program.Output();
  close(fd);
  ASSERT_TRUE(program.WaitUntil([&] { return Count(program.Output(), "----计算机:") == 2; }))
      << program.Output();

  const std::string& out = program.Output();
  const size_t connect = out.find("连接者:\n");
  const size_t visit = out.find("计算机计算机-07\n");
  const size_t disconnect = out.find("断开者:\n");
  ASSERT_NE(connect, std::string::npos);
  ASSERT_NE(disconnect, std::string::npos);
  EXPECT_LT(connect, visit);
  EXPECT_LT(visit, disconnect);
  EXPECT_EQ(Count(out, "----IP:127.0.0.1;\n"), 2u) << out;
  EXPECT_EQ(Count(out, "计算机计算机-07"), 1u) << out;
}

TEST_F(ProtocolsTest, ResetVisitorGivesTheErrorLineAndNothingOnStandardError) {
  ChronodeProcess program(dir_.Path());
  const int fd = ConnectLoopback(AnnouncedPort(program, "counting visits on port "));
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(program.WaitForOutput("----计算机:")) << program.Output();
  const linger reset{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(fd);
  ASSERT_TRUE(program.WaitForOutput("客户端出现错误。\n")) << program.Output();
  // What a peer did is no fault of this machine: the line above says all of it.
  program.ReadFor(300);
  EXPECT_EQ(program.Error(), "");
  EXPECT_EQ(program.Output().find("断开者:"), std::string::npos);
  EXPECT_TRUE(program.Running());
}

}  // namespace
