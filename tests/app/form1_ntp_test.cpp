// The main window's SNTP server for the network: it answers on its own thread, claims
// what the window's last set of the clock came from, shows its counters, and a port
// it cannot bind leaves the rest of the program running.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <optional>

#include "form1_fixture.h"
#include "sntp_replies.h"
#include "support/fake_kernel_clock_state.h"
#include "support/fake_sntp_server.h"
#include "support/fake_time_server.h"
#include "time/sntp_server.h"
#include "time/time_values.h"

namespace {

using form1_testing::Form1Test;
using form1_testing::ReplyAt;
using testing_support::FakeSntpServer;
using testing_support::FakeTimeServer;

constexpr uint32_t kLoopbackWord = 0x7F000001;
constexpr int kReplyWaitMs = 2000;
constexpr int64_t kSecondsFrom1900To1970 = 2208988800;

// Reads four bytes as one big-endian word, the order every NTP field is sent in.
uint32_t Word(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// One version-4 client request to 127.0.0.1:port from a plain socket; this thread
// blocks in recv meanwhile and runs no events. The reply, or nothing within the wait.
std::optional<std::array<uint8_t, 48>> AskNtp(int port) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return std::nullopt;
  // With a 2 s receive timeout, recv on a silent port returns -1 instead of blocking forever, so
  // the result stays empty.
  timeval wait{kReplyWaitMs / 1000, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(kLoopbackWord);
  std::array<uint8_t, 48> request{};
  request[0] = 0x23;  // version 4, client
  // Marks the transmit timestamp's first byte so the reply's originate field at byte 24 can be
  // checked for the echo.
  request[40] = 0xEE;
  std::array<uint8_t, 48> reply{};
  std::optional<std::array<uint8_t, 48>> result;
  // Both calls must move exactly 48 bytes; a shorter or failed reply counts as no reply.
  if (sendto(s, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
          48 &&
      recv(s, reply.data(), reply.size(), 0) == 48) {
    result = reply;
  }
  close(s);
  return result;
}

class NtpWindowTest : public Form1Test {
 protected:
  void StartQuiet() {
    Start();
    Form1().Timer2->stop();
  }
  // Reads 0 when the window runs no SNTP server, as the off and taken-port tests expect.
  int NtpPort() { return Form1().NtpServePort(); }

  // The system clock as the server reads it: the kernel's state is the test's.
  testing_support::FakeKernelClockState kernel_;
  // Members are built in declaration order, so kernel_ exists before this guard points the
  // services at it.
  platform::ScopedServices kernel_guard_{[this] {
    platform::Services s;
    s.kernel_clock = &kernel_;
    return s;
  }()};
};

TEST_F(NtpWindowTest, AnswersWhileTheWindowsThreadIsBlocked) {
  StartQuiet();
  // The fixture asks for port 0, so a positive port means the system chose one and the server
  // bound it.
  ASSERT_GT(NtpPort(), 0);
  // AskNtp blocks this (the window's) thread: only a server of its own thread answers.
  const auto reply = AskNtp(NtpPort());
  ASSERT_TRUE(reply.has_value());
  // Byte 1 is the stratum; 16 means unsynchronised.
  EXPECT_EQ((*reply)[0], 0xE4) << "leap 3, version 4, server: never set";
  EXPECT_EQ((*reply)[1], 16);
  EXPECT_EQ((*reply)[24], 0xEE) << "originate echoes the request";
}

TEST_F(NtpWindowTest, SntpSyncMakesItAStratumBelowTheUpstream) {
  FakeSntpServer upstream;
  options_.sntp_port = upstream.Port();
  const TDateTime server_time = EncodeDateTime(2024, 5, 17, 12, 30, 45, 0);
  auto datagram = ReplyAt(server_time);
  datagram.reply.stratum = 4;
  upstream.SetDefault({datagram});
  StartQuiet();
  Form1().SeSkinButton2Click();
  ASSERT_EQ(fakes_.clock.Sets().size(), 1u);
  const auto reply = AskNtp(NtpPort());
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)[0] >> 6, 0) << "synchronised";
  // Upstream stratum 4 plus one gives 5.
  EXPECT_EQ((*reply)[1], 5);
  EXPECT_EQ(Word(&(*reply)[12]), kLoopbackWord) << "the upstream's address";
  // The reference time is the moment of the set, on the clock the server reads.
  EXPECT_EQ(int64_t{Word(&(*reply)[16])} - kSecondsFrom1900To1970,
            testing_support::FakeKernelClockState::kStartNs / 1000000000);
  // Root dispersion is 16.16 fixed point, so dividing by 65536 gives seconds.
  EXPECT_LT(Word(&(*reply)[8]) / 65536.0, 0.01) << "root dispersion: a fresh set";
}

TEST_F(NtpWindowTest, KernelSynchronisedByAnotherServiceIsStratumTen) {
  platform::KernelSyncStatus synced;
  synced.synchronised = true;
  synced.estimated_error_s = 0.25;
  kernel_.SetStatus(synced);
  StartQuiet();
  const auto reply = AskNtp(NtpPort());
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)[0] >> 6, 0);
  EXPECT_EQ((*reply)[1], 10);
  // 0.25 s times 65536 is 16384, which is 0x4000.
  EXPECT_EQ(Word(&(*reply)[8]), 0x4000u) << "0.25 s, the kernel's estimated error";
}

TEST_F(NtpWindowTest, RefusedSetClaimsNothing) {
  FakeSntpServer upstream;
  options_.sntp_port = upstream.Port();
  upstream.SetDefault({ReplyAt(EncodeDateTime(2024, 5, 17, 12, 30, 45, 0))});
  fakes_.clock.RefuseSets(true);
  StartQuiet();
  Form1().SeSkinButton2Click();
  const auto reply = AskNtp(NtpPort());
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)[1], 16) << "the clock was not set: still unsynchronised";
}

TEST_F(NtpWindowTest, ObservatorySyncCountsAsStratumTwoWithHalfASecond) {
  const TDateTime local = EncodeDateTime(2024, 5, 17, 12, 30, 45, 0);
  // Turns the local wall time into days since 1970 in UTC by taking off 8 hours; times 86400 plus
  // the 1900-to-1970 offset gives the RFC 868 seconds the fake server sends.
  const double utc_days = local - 8.0 / 24 - EncodeDateTime(1970, 1, 1, 0, 0, 0, 0);
  FakeTimeServer upstream({FakeTimeServer::Send(FakeTimeServer::BigEndian32(
      static_cast<uint32_t>(std::llround(utc_days * 86400) + kSecondsFrom1900To1970)))});
  options_.time_port = upstream.Port();
  StartQuiet();
  Form1().SeSkinButton1Click();
  ASSERT_FALSE(fakes_.clock.Sets().empty());
  const auto reply = AskNtp(NtpPort());
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)[0] >> 6, 0);
  EXPECT_EQ((*reply)[1], 3);
  EXPECT_EQ(Word(&(*reply)[12]), kLoopbackWord);
  EXPECT_NEAR(Word(&(*reply)[8]) / 65536.0, 0.5, 0.01);
}

TEST_F(NtpWindowTest, CountersInTheStatusBarsTooltipAndTheHeadlessSummary) {
  StartQuiet();
  // Two requests from the same loopback address: the tooltip expects two answers from one client.
  ASSERT_TRUE(AskNtp(NtpPort()).has_value());
  ASSERT_TRUE(AskNtp(NtpPort()).has_value());
  // The tick refreshes the status bar's tooltip from the server's counters.
  Form1().Timer2Timer();
  const std::string tip = Form1().StatusBar1->toolTip().toStdString();
  EXPECT_EQ(tip, "SNTP 服务：已回答 2 次，限速回复 0 次，丢弃 0 次，最近一小时 1 个客户端");
  // Emptied so out_ holds only the summary line written next.
  out_.str("");
  app_->WriteNtpSummary();
  EXPECT_EQ(out_.str(), tip + "\n");
}

TEST_F(NtpWindowTest, OffMeansNoServerAndNoSummary) {
  options_.ntp_serve_port = kNtpServeOff;
  StartQuiet();
  EXPECT_EQ(Form1().NtpServer(), nullptr);
  EXPECT_EQ(NtpPort(), 0);
  Form1().Timer2Timer();
  EXPECT_TRUE(Form1().StatusBar1->toolTip().isEmpty());
  out_.str("");
  app_->WriteNtpSummary();
  EXPECT_EQ(out_.str(), "");
}

TEST_F(NtpWindowTest, TakenPortLeavesTheRestRunning) {
  SntpServer holder;
  int code = 0;
  // Binds a system-chosen port; the window is then told to serve that same port, so its own bind
  // is refused.
  ASSERT_TRUE(holder.Start(0, {0, 0, 0, 0}, &code));
  options_.ntp_serve_port = holder.Port();
  StartQuiet();
  // The refusal is kept as a code and also appears in the refusal text.
  EXPECT_EQ(Form1().NtpServeRefusalCode(), 10048);
  EXPECT_NE(Form1().NtpServeRefusal().find("10048"), std::string::npos);
  EXPECT_EQ(NtpPort(), 0);
  EXPECT_GT(Form1().ServePort(), 0) << "the RFC 868 server runs";
  EXPECT_GT(Form1().VisitPort(), 0) << "the visit counter runs";
}

}  // namespace
