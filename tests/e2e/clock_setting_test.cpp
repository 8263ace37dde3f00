// The binary setting the clock (reported, never done: --no-set-clock): the instant it
// would hand to the system across a daylight-saving season, servers that count from
// 1970, and a start without the privilege to bind the RFC 868 port.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/e2e_process.h"
#include "support/fake_environment.h"
#include "support/fake_sntp_server.h"
#include "support/fake_time_server.h"

namespace {

using testing_support::ChronodeProcess;
using testing_support::FakeSntpServer;
using testing_support::FakeTimeServer;
using testing_support::SntpDatagram;
using testing_support::TempDir;

constexpr int64_t kSecondsFrom1900To1970 = 2208988800;
constexpr int kDoneMs = 20000;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A shift of about half a year that puts the server in the other daylight-saving
// season of the zone in force (TZ).
int64_t OtherSeasonShiftMs() {
  const time_t now = time(nullptr);
  struct tm here {};
  localtime_r(&now, &here);
  for (int days = 150; days <= 230; ++days) {
    const time_t then = now + static_cast<time_t>(days) * 86400;
    struct tm there {};
    localtime_r(&then, &there);
    if (there.tm_isdst != here.tm_isdst) return int64_t{days} * 86400000;
  }
  return 0;
}

// The UTC instants in the "would set the clock to ... (...Z)" lines, in ms.
std::vector<int64_t> ReportedInstants(const std::string& err) {
  static const std::regex kLine(
      R"(would set the clock to \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})Z\))");
  std::vector<int64_t> instants;
  for (auto it = std::sregex_iterator(err.begin(), err.end(), kLine); it != std::sregex_iterator();
       ++it) {
    struct tm utc {};
    utc.tm_year = std::stoi((*it)[1]) - 1900;
    utc.tm_mon = std::stoi((*it)[2]) - 1;
    utc.tm_mday = std::stoi((*it)[3]);
    utc.tm_hour = std::stoi((*it)[4]);
    utc.tm_min = std::stoi((*it)[5]);
    utc.tm_sec = std::stoi((*it)[6]);
    instants.push_back(int64_t{timegm(&utc)} * 1000 + std::stoi((*it)[7]));
  }
  return instants;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ClockSettingE2eTest : public testing::Test {
 protected:
  void SetUp() override {
    if (ChronodeProcess::BinaryPath().empty()) GTEST_SKIP() << "CHRONODE_BINARY is not set";
  }

  // Both clients pointed at the fakes.
  std::vector<std::string> ServerArgs(const FakeTimeServer& time_server) {
    return {"--sntp-port", std::to_string(sntp_.Port()), "--time-port",
            std::to_string(time_server.Port()), "--no-autostart"};
  }


  TempDir config_;
  FakeSntpServer sntp_;
};

TEST_F(ClockSettingE2eTest, InTheOtherSeasonTheServersInstantIsSet) {
  if (!std::filesystem::exists("/usr/share/zoneinfo/America/New_York")) {
    GTEST_SKIP() << "America/New_York is not installed";
  }
  testing_support::ScopedEnvironment environment;
  environment.Set("TZ", "America/New_York");
  const int64_t shift = OtherSeasonShiftMs();
  ASSERT_NE(0, shift);

  const int64_t before = NowMs();
  const int64_t server_ms = before + shift;  // the server's clock, half a year away
  testing_support::SntpReply reply;
  reply.receive_seconds = reply.transmit_seconds =
      static_cast<uint32_t>(server_ms / 1000 + kSecondsFrom1900To1970);
  reply.receive_fraction = reply.transmit_fraction =
      static_cast<uint32_t>(((server_ms % 1000) * 4294967296LL + 999) / 1000);
  sntp_.SetDefault({SntpDatagram{reply}});
  FakeTimeServer time_server(
      {FakeTimeServer::Send(FakeTimeServer::BigEndian32(
          static_cast<uint32_t>(server_ms / 1000 + kSecondsFrom1900To1970)))});

  ChronodeProcess program(config_.Path(), ServerArgs(time_server));
  program.Send("校时");
  ASSERT_TRUE(program.WaitUntil([&] { return ReportedInstants(program.Error()).size() >= 1; },
                                kDoneMs))
      << program.Error();
  program.Send("香港天文台校时");
  // "校时" writes its line after a pump that may run the next command first.
  ASSERT_TRUE(program.WaitUntil(
      [&] {
        return Count(program.Output(), "与香港天文台校时完成。") >= 3 &&
               Count(program.Output(), "与127.0.0.1校时完成。") >= 1;
      },
      kDoneMs))
      << program.Output() << program.Error();
  const int64_t elapsed = NowMs() - before;

  const std::vector<int64_t> instants = ReportedInstants(program.Error());
  ASSERT_EQ(4u, instants.size()) << program.Error();  // one SNTP set, three RFC 868 sets
  // The server's clock stands at server_ms; each set is that plus at most the time
  // the exchanges took (the wrong daylight rule would be an hour off).
  const int64_t server_second = server_ms / 1000 * 1000;
  EXPECT_GE(instants[0], server_ms - 1);  // rounded to the millisecond
  EXPECT_LE(instants[0], server_ms + elapsed);
  for (size_t i = 1; i < instants.size(); ++i) {
    EXPECT_GE(instants[i], server_second) << i;
    EXPECT_LE(instants[i], server_second + elapsed + 1000) << i;
  }
  EXPECT_EQ(1u, Count(program.Output(), "与127.0.0.1校时完成。"));
  EXPECT_EQ(3u, Count(program.Output(), "与香港天文台校时完成。"));
}

// Servers that count seconds from 1970 instead of 1900: read as the 1950s, refused.
TEST_F(ClockSettingE2eTest, ServersCountingFrom1970SetNothing) {
  const auto from_1970 = static_cast<uint32_t>(NowMs() / 1000);
  testing_support::SntpReply reply;
  reply.receive_seconds = reply.transmit_seconds = from_1970;
  sntp_.SetDefault({SntpDatagram{reply}});
  FakeTimeServer time_server({FakeTimeServer::Send(FakeTimeServer::BigEndian32(from_1970))});

  ChronodeProcess program(config_.Path(), ServerArgs(time_server));
  program.Send("香港天文台校时");
  EXPECT_TRUE(time_server.WaitFinished(3, kDoneMs));  // all three attempts were made
  const size_t requests = sntp_.Requests().size();
  program.Send("校时");
  EXPECT_TRUE(sntp_.WaitForRequests(requests + 1, kDoneMs));
  program.ReadFor(1500);  // a set would be reported within this time
  EXPECT_EQ(std::string::npos, program.Error().find("would set the clock")) << program.Error();
  EXPECT_EQ(std::string::npos, program.Output().find("校时完成")) << program.Output();
}

// An ordinary user may not bind port 37: the program starts without the RFC 868
// server, says so in one line, and serves the rest.
TEST_F(ClockSettingE2eTest, AnUnprivilegedUserStartsWithoutTheRfc868Server) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to start the program as another user";
  std::ifstream start_file("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  int unprivileged_start = 1024;
  if (start_file >> unprivileged_start; unprivileged_start <= 37) {
    GTEST_SKIP() << "this system lets everyone bind port 37";
  }
  // The user 65534 must reach the binary and the folders it is given.
  chmod(config_.Path().c_str(), 0755);
  const std::string wrapper = config_.Path() + "/as-nobody";
  std::ofstream(wrapper) << "#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups "
                            "--inh-caps=-all '"
                         << ChronodeProcess::BinaryPath() << "' \"$@\"\n";
  chmod(wrapper.c_str(), 0755);
  testing_support::ScopedEnvironment environment;
  environment.Set("CHRONODE_BINARY", wrapper);
  environment.Unset("XDG_RUNTIME_DIR");

  ChronodeProcess program(config_.Path(),
                          {"--headless", "--no-set-clock", "--sntp-host", "127.0.0.1",
                           "--sntp-port", std::to_string(sntp_.Port()), "--time-host",
                           "127.0.0.1", "--visit-port", "0", "--no-autostart"},
                          true);
  ASSERT_TRUE(program.WaitForOutput("counting visits on port ", kDoneMs))
      << program.Output() << program.Error();
  ASSERT_TRUE(program.WaitForError("RFC 868", kDoneMs)) << program.Error();
  const std::string& out = program.Output();
  const size_t at = out.find("counting visits on port ") + 24;
  const int visit_port = std::stoi(out.substr(at));

  // One visit, counted and logged.
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(s, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(visit_port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  ASSERT_EQ(5, send(s, "hello", 5, MSG_NOSIGNAL));
  EXPECT_TRUE(program.WaitForOutput("计算机hello", kDoneMs)) << program.Output();
  close(s);

  program.ReadFor(300);
  EXPECT_TRUE(program.Running());
  const std::string& err = program.Error();
  EXPECT_EQ(1u, Count(err, "RFC 868 时间服务未启动")) << err;
  const size_t line_start = err.find("RFC 868 时间服务未启动");
  const std::string line = err.substr(line_start, err.find('\n', line_start) - line_start);
  EXPECT_EQ(std::string::npos, line.find('\r')) << line;
  for (const char* part : {"10013", "scripts/install", "--serve-port"}) {
    EXPECT_NE(std::string::npos, line.find(part)) << line;
  }
  // The SNTP server's default port 123 is refused the same way, in a line of its own.
  if (unprivileged_start > 123) {
    EXPECT_EQ(1u, Count(err, "SNTP 时间服务未启动")) << err;
    const size_t sntp_line = err.find("SNTP 时间服务未启动");
    EXPECT_LT(err.find("10013", sntp_line), err.find('\n', sntp_line)) << err;
  }
}

// A port taken by another program still ends start-up (a second copy does not
// start), with its error on one line.
TEST_F(ClockSettingE2eTest, APortTakenByAnotherProgramEndsStartUpWithOneLine) {
  const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(0, bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  ASSERT_EQ(0, listen(taken, 1));
  socklen_t length = sizeof addr;
  ASSERT_EQ(0, getsockname(taken, reinterpret_cast<sockaddr*>(&addr), &length));

  ChronodeProcess program(config_.Path(), {"--serve-port", std::to_string(ntohs(addr.sin_port)),
                                           "--sntp-port", std::to_string(sntp_.Port()),
                                           "--no-autostart"});
  const std::optional<int> status = program.WaitForExit(kDoneMs);
  close(taken);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(0, *status);
  program.ReadFor(100);
  EXPECT_NE(std::string::npos, program.Error().find("already in use")) << program.Error();
  EXPECT_EQ(std::string::npos, program.Error().find('\r')) << program.Error();
}

}  // namespace
