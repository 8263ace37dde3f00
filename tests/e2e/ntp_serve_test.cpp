// The built program serving SNTP on a loopback port of the system's choosing, asked
// by real clients from Debian's packages: ntpdig (print-only, through a helper that
// points it at the port) and chronyd -Q -x (query only; it never touches the clock).
// Their upstream is the test's own: a fake SNTP or RFC 868 server on loopback; with
// --no-set-clock a would-be set counts as a set. A test whose tool is missing skips
// with a message.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/e2e_process.h"
#include "support/fake_sntp_server.h"
#include "support/fake_time_server.h"

namespace {

using testing_support::AnnouncedPort;
using testing_support::ChildProcess;
using testing_support::ChronodeProcess;
using testing_support::FakeSntpServer;
using testing_support::FakeTimeServer;
using testing_support::SntpDatagram;
using testing_support::TempDir;

// NTP and RFC 868 count seconds from 1900, so adding this to a Unix second gives the 32-bit count
// both protocols carry; unsigned addition wraps modulo 2^32, as their era arithmetic does.
constexpr uint32_t kSecondsFrom1900To1970 = 2208988800u;
// ntpdig is started through the helper script under this interpreter; kNtpdig is only checked for
// being installed.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kNtpdig = "/usr/bin/ntpdig";
constexpr const char* kChronyd = "/usr/sbin/chronyd";
// Offsets from both tools are in seconds, so this is a tolerance of one millisecond.
constexpr double kOneMs = 0.001;
// Upper bound for one tool run, in milliseconds, used by RunToEnd.
constexpr int kToolMs = 15000;

// Built from this source file's path at compile time: two folders up from
// tests/e2e/ntp_serve_test.cpp gives tests/, then helpers/ntpdig_at_port.py.
std::string NtpdigHelper() {
  return (std::filesystem::path(__FILE__).parent_path().parent_path() / "helpers" /
          "ntpdig_at_port.py")
      .string();
}

// X_OK asks whether this process may execute the path; a missing file also gives false, so that
// part of a test is skipped.
bool Installed(const char* path) { return access(path, X_OK) == 0; }

// Runs a command to its end (or kToolMs) and returns its standard output.
std::string RunToEnd(const std::vector<std::string>& args) {
  // The awaited text is one no tool is expected to print, so the call serves only as a bounded
  // wait for the tool to finish; Stop then ends one still running.
  ChildProcess tool(args);
  tool.WaitForOutput("\x01 never printed", kToolMs);
  tool.Stop();
  return tool.Output();
}

// ---- Plain requests ----------------------------------------------------------------------

class LoopbackClient {
 public:
  // from: the loopback address to send from (any 127.x.y.z is this machine).
  explicit LoopbackClient(const char* from = "127.0.0.1") {
    // SOCK_CLOEXEC keeps the descriptor out of the program and tool processes the tests start.
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    // The zeroed port lets the system pick one; binding only fixes the source address, which the
    // rate limit keys on.
    bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    // Receive then returns nullopt after two seconds of silence instead of blocking a test.
    SetWait(2000);
  }
  ~LoopbackClient() { close(fd_); }
  void SetWait(int ms) {
    // For example 2000 ms becomes {2 s, 0 µs} and 300 ms becomes {0 s, 300000 µs}.
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  void Send(int port, uint8_t marker = 0) {
    // 48 bytes is the SNTP header with no extension fields.
    std::array<uint8_t, 48> request{};
    request[0] = 0x23;  // version 4, client
    // Byte 40 opens the transmit timestamp, so the request's transmit time is nonzero.
    request[40] = 0xEE;
    // Byte 47 closes the transmit timestamp; the burst test puts 0 to 23 here so each request
    // differs.
    request[47] = marker;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd_, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  std::optional<std::array<uint8_t, 48>> Receive() {
    std::array<uint8_t, 48> reply{};
    // A timeout gives -1 and a short datagram fewer bytes; both give nullopt, which ends the
    // tests' receive loops.
    if (recv(fd_, reply.data(), reply.size(), 0) != 48) return std::nullopt;
    return reply;
  }

 private:
  int fd_ = -1;
};

// ---- What the reference clients report --------------------------------------------------

struct NtpdigSample {
  // In seconds, as ntpdig prints it.
  double offset = 0;
  int stratum = 0;
  // ntpdig's text for the leap indicator, such as "no-leap".
  std::string leap;
};

// ntpdig -j prints one JSON object a line; only the fields used here are read.
std::vector<NtpdigSample> AskNtpdig(int port, int samples) {
  // The helper is given the port first; the remaining words are ntpdig's arguments, ending with
  // the address to ask.
  const std::string out = RunToEnd({kPython, NtpdigHelper(), std::to_string(port), "-j", "-p",
                                    std::to_string(samples), "-t", "2", "127.0.0.1"});
  std::vector<NtpdigSample> result;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Returns the rest of the line after "name": by skipping the quote, the name, the quote and
    // the colon; for `"offset": 0.0002, "stratum": 3` it gives " 0.0002, ...", and atof skips the
    // space and stops at the comma.
    const auto field = [&](const std::string& name) {
      const size_t at = line.find("\"" + name + "\":");
      return at == std::string::npos ? std::string() : line.substr(at + name.size() + 3);
    };
    // Lines without an offset field are not samples and are passed over.
    if (field("offset").empty()) continue;
    NtpdigSample sample;
    sample.offset = std::atof(field("offset").c_str());
    sample.stratum = std::atoi(field("stratum").c_str());
    const std::string leap = field("leap");
    // Expects the opening quote right after the colon: for `"no-leap", ...` the closing quote is
    // at 8, so substr(1, 7) is no-leap.
    sample.leap = leap.substr(1, leap.find('"', 1) - 1);
    result.push_back(sample);
  }
  return result;
}

// One measurement line of chronyd's measurements log, reduced to the columns the tests check.
struct ChronyMeasurement {
  // '?' until a line is parsed; the tests expect 'N'.
  char leap = '?';
  int stratum = 0;
  double offset = 0;
  double root_delay = 0;
  double root_dispersion = 0;
  // Kept as the hexadecimal text chrony writes in the log.
  std::string reference_id;
};

// chronyd in query-only mode (-Q: measure, print, never set; -x: never touch the
// clock) with a private configuration, logging each measurement in dir.
std::vector<ChronyMeasurement> AskChronyd(int port, const std::string& dir) {
  // One server at the test's port, logs and the pid file all in the private folder, so nothing
  // touches a system chronyd's files.
  std::ostringstream config;
  config << "server 127.0.0.1 port " << port << " iburst\n"
         << "logdir " << dir << "\nlog measurements\n"
         << "pidfile " << dir << "/chronyd.pid\n";
  testing_support::WriteFileText(dir + "/chrony.conf", config.str());
  // -L 2: errors only on standard error.
  std::vector<std::string> args = {
      kChronyd, "-Q", "-x", "-L", "2", "-t", "4", "-f", dir + "/chrony.conf"};
  // As root it would switch to its own user, who cannot write the test's folder.
  if (geteuid() == 0) args.insert(args.begin() + 3, {"-u", "root"});
  // Its output is not needed: the measurements come from the log file.
  RunToEnd(args);
  std::vector<ChronyMeasurement> result;
  // A missing log gives an empty text and so no measurements, which the tests report as "measured
  // nothing".
  std::istringstream lines(testing_support::ReadFileText(dir + "/measurements.log").value_or(""));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() < 17 || w[2] != "127.0.0.1") continue;
    ChronyMeasurement m;
    // Columns by position: w[3] leap letter, w[4] stratum, w[11] offset, w[14] root delay, w[15]
    // root dispersion, w[16] reference ID.
    m.leap = w[3][0];
    m.stratum = std::atoi(w[4].c_str());
    m.offset = std::atof(w[11].c_str());
    m.root_delay = std::atof(w[14].c_str());
    m.root_dispersion = std::atof(w[15].c_str());
    m.reference_id = w[16];
    result.push_back(m);
  }
  return result;
}

// An upstream SNTP reply stamped with the current whole second, for FakeSntpServer to give every
// request.
SntpDatagram UpstreamReplyNow(uint8_t stratum) {
  SntpDatagram datagram;
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr)) + kSecondsFrom1900To1970;
  datagram.reply.stratum = stratum;
  datagram.reply.reference_id = 0xC0000201;
  datagram.reply.receive_seconds = datagram.reply.transmit_seconds = now;
  return datagram;
}

class NtpServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test skips rather than fails when no program binary is known.
    if (ChronodeProcess::BinaryPath().empty()) GTEST_SKIP() << "CHRONODE_BINARY is not set";
  }
  // dir_ belongs to the program, chrony_dir_ to chronyd's configuration and logs.
  TempDir dir_;
  TempDir chrony_dir_;
};

TEST_F(NtpServeTest, UnsynchronisedUntilASetThenAStratumBelowTheUpstream) {
  FakeSntpServer upstream;
  // The upstream claims stratum 2, so after a set the served stratum should be 3.
  upstream.SetDefault({UpstreamReplyNow(2)});
  ChronodeProcess program(dir_.Path(), {"--sntp-port", std::to_string(upstream.Port())});
  // Reads the port the program announces on its output; 0 or below means no announcement was seen.
  const int port = AnnouncedPort(program, "serving SNTP time on port ");
  ASSERT_GT(port, 0) << program.Output() << program.Error();

  LoopbackClient client;
  client.Send(port);
  const auto before = client.Receive();
  ASSERT_TRUE(before.has_value());
  // The top two bits of byte 0 are the leap indicator: a first byte of 0xE4 shifted by 6 gives 3;
  // byte 1, the stratum, must then be 16.
  EXPECT_EQ((*before)[0] >> 6, 3) << "leap 3 before any set";
  EXPECT_EQ((*before)[1], 16);

  // Synchronises against the fake upstream; the "would set" line below is the sign the set
  // happened.
  program.Send("校时");
  ASSERT_TRUE(program.WaitForError("would set the clock to ")) << program.Error();

  if (!Installed(kNtpdig)) {
    std::cout << "[ SKIPPED  ] ntpdig part: ntpsec-ntpdig is not installed (scripts/setup)\n";
  } else {
    const std::vector<NtpdigSample> samples = AskNtpdig(port, 4);
    ASSERT_FALSE(samples.empty()) << "ntpdig took no sample";
    // Starts at one second, so if no sample comes closer the check below still fails.
    double best = 1;
    for (const NtpdigSample& s : samples) {
      EXPECT_EQ(s.stratum, 3);
      EXPECT_EQ(s.leap, "no-leap");
      best = std::min(best, std::fabs(s.offset));
    }
    // ntpdig stamps in Python: on a busy machine one sample can be off by its own
    // delay; the best of a few shows the server's time.
    EXPECT_LT(best, kOneMs);
  }
  if (!Installed(kChronyd)) {
    std::cout << "[ SKIPPED  ] chronyd part: chrony is not installed (scripts/setup)\n";
  } else {
    const std::vector<ChronyMeasurement> measured = AskChronyd(port, chrony_dir_.Path());
    ASSERT_FALSE(measured.empty()) << "chronyd measured nothing";
    for (const ChronyMeasurement& m : measured) {
      EXPECT_EQ(m.leap, 'N');
      EXPECT_EQ(m.stratum, 3);
      EXPECT_LT(std::fabs(m.offset), kOneMs);
      EXPECT_EQ(m.reference_id, "7F000001") << "the upstream's address";
      // The root dispersion must stay under 10 ms after an SNTP set.
      EXPECT_LT(m.root_dispersion, 0.01);
    }
  }
}

// The upstream speaks RFC 868: four big-endian bytes of seconds since 1900, whole seconds only;
// the served root dispersion is expected at 0.5 s within 10 ms.
TEST_F(NtpServeTest, AnRfc868SetClaimsStratumThreeAndHalfASecond) {
  if (!Installed(kChronyd)) GTEST_SKIP() << "chrony is not installed (scripts/setup)";
  FakeTimeServer upstream({FakeTimeServer::Send(FakeTimeServer::BigEndian32(
      static_cast<uint32_t>(std::time(nullptr)) + kSecondsFrom1900To1970))});
  ChronodeProcess program(dir_.Path(), {"--time-port", std::to_string(upstream.Port())});
  const int port = AnnouncedPort(program, "serving SNTP time on port ");
  ASSERT_GT(port, 0) << program.Output() << program.Error();
  // This command synchronises over RFC 868 against the --time-port upstream.
  program.Send("香港天文台校时");
  ASSERT_TRUE(program.WaitForError("would set the clock to ")) << program.Error();
  const std::vector<ChronyMeasurement> measured = AskChronyd(port, chrony_dir_.Path());
  ASSERT_FALSE(measured.empty()) << "chronyd measured nothing";
  for (const ChronyMeasurement& m : measured) {
    EXPECT_EQ(m.leap, 'N');
    EXPECT_EQ(m.stratum, 3);
    EXPECT_LT(std::fabs(m.offset), kOneMs) << "the time served is this machine's, to the µs";
    EXPECT_NEAR(m.root_dispersion, 0.5, 0.01);
  }
}

// Sends 24 requests before reading any; 16 must be answered, one more gets a RATE kiss and the
// rest get nothing.
TEST_F(NtpServeTest, ABurstOfSixteenThenOneRateKissThenSilence) {
  ChronodeProcess program(dir_.Path(), {});
  const int port = AnnouncedPort(program, "serving SNTP time on port ");
  ASSERT_GT(port, 0) << program.Output() << program.Error();
  LoopbackClient client;
  for (int i = 0; i < 24; ++i) client.Send(port, static_cast<uint8_t>(i));
  // After the burst, 300 ms of silence ends the loop below.
  client.SetWait(300);
  int served = 0;
  int kisses = 0;
  while (const auto reply = client.Receive()) {
    // A stratum of 0 marks a kiss-o'-death; its code is in bytes 12 to 15, the reference ID.
    if ((*reply)[1] == 0) {
      ++kisses;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&(*reply)[12]), 4), "RATE");
    } else {
      ++served;
    }
  }
  EXPECT_EQ(served, 16);
  EXPECT_EQ(kisses, 1);
  // Another loopback address has a bucket of its own.
  LoopbackClient other("127.0.0.2");
  other.Send(port);
  const auto reply = other.Receive();
  ASSERT_TRUE(reply.has_value());
  // Stratum 16 here means an ordinary, unsynchronised answer, not a kiss.
  EXPECT_EQ((*reply)[1], 16);
}

// 100 request-and-reply rounds from one address, each reply awaited before the next send.
TEST_F(NtpServeTest, WithoutTheRateLimitEveryRequestIsAnswered) {
  ChronodeProcess program(dir_.Path(), {"--ntp-no-rate-limit"});
  const int port = AnnouncedPort(program, "serving SNTP time on port ");
  ASSERT_GT(port, 0) << program.Output() << program.Error();
  LoopbackClient client;
  int served = 0;
  for (int i = 0; i < 100; ++i) {
    client.Send(port);
    // A lost reply or a kiss leaves served short of 100.
    if (const auto reply = client.Receive(); reply && (*reply)[1] == 16) ++served;
  }
  EXPECT_EQ(served, 100);
}

TEST_F(NtpServeTest, ATakenPortIsToldOnceAndTheRestRuns) {
  // Binding to port 0 lets the system pick a free UDP port; getsockname then reads it, and the
  // program is told to serve SNTP there.
  const int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  socklen_t length = sizeof addr;
  ASSERT_EQ(0, getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &length));
  ChronodeProcess program(dir_.Path(), {"--ntp-serve-port", std::to_string(ntohs(addr.sin_port))});
  // The visit counter still starts, so the failure stays confined to SNTP.
  EXPECT_GT(AnnouncedPort(program, "counting visits on port "), 0) << program.Error();
  // Waits for the program's message that the SNTP server did not start.
  ASSERT_TRUE(program.WaitForError("SNTP 时间服务未启动")) << program.Error();
  // Gives a repeated message 300 ms to appear before the count below.
  program.ReadFor(300);
  close(holder);
  const std::string& err = program.Error();
  EXPECT_NE(err.find("10048"), std::string::npos) << err;
  // find equals rfind only when the message occurs at most once.
  EXPECT_EQ(err.find("SNTP 时间服务未启动"), err.rfind("SNTP 时间服务未启动")) << "told once";
  EXPECT_EQ(program.Output().find("serving SNTP"), std::string::npos);
  EXPECT_TRUE(program.Running());
}

TEST_F(NtpServeTest, OffServesNothing) {
  // Waiting for the visit counter's announcement shows start-up has gone far enough before the
  // absence of any SNTP line is checked.
  ChronodeProcess program(dir_.Path(), {"--ntp-serve-port", "off"});
  ASSERT_GT(AnnouncedPort(program, "counting visits on port "), 0) << program.Error();
  EXPECT_EQ(program.Output().find("SNTP"), std::string::npos);
  EXPECT_EQ(program.Error().find("SNTP"), std::string::npos);
}

}  // namespace
