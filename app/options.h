#pragma once

// The program's command-line options and the defaults they start from. One
// ProgramOptions is made at start-up and read by the windows.

#include <array>
#include <string>
#include <vector>

inline constexpr const char* kProgramName = "chronode";
inline constexpr const char* kProgramVersion = "0.1.0";

// The public time servers offered in the main window's list, in sorted order:
// one dotted address and eleven host names.
inline constexpr std::array<const char*, 12> kTimeServers = {
    "129.6.15.28",    "asia.pool.ntp.org",   "cn.pool.ntp.org", "ntp.aliyun.com",
    "ntp.ntsc.ac.cn", "ntp.tencent.com",     "pool.ntp.org",    "stdtime.gov.hk",
    "time.apple.com", "time.cloudflare.com", "time.google.com", "time.nist.gov"};

// The SNTP and RFC 868 clients' host until the operator picks another: the
// observatory's public time server (one of kTimeServers).
inline constexpr const char* kDefaultTimeHost = "stdtime.gov.hk";

// The clock display's poll interval: RFC 4330 (section 10) forbids polling more often
// than every 15 seconds; servers may ask for less often, up to 1024 seconds.
inline constexpr int kMinSntpPollS = 16;
inline constexpr int kMaxSntpPollS = 1024;

// --ntp-serve-port off.
inline constexpr int kNtpServeOff = -1;

struct ProgramOptions {
  bool headless = false;
  std::string sntp_host = kDefaultTimeHost;
  int sntp_port = 123;
  // Seconds between the clock display's SNTP polls (kMinSntpPollS..kMaxSntpPollS).
  int sntp_poll_s = 64;
  std::string time_host = kDefaultTimeHost;
  int time_port = 37;
  int serve_port = 37;
  int visit_port = 10000;
  // UDP port of the SNTP server given to the network; kNtpServeOff: no server.
  int ntp_serve_port = 123;
  // Answer every request, however often a client asks (load tests on loopback).
  bool ntp_no_rate_limit = false;
  bool no_set_clock = false;
  bool no_autostart = false;
  // The full path of the running program file (written to the autostart entry).
  std::string program_path;
};

struct ParsedOptions {
  enum Action { kRun, kHelp, kVersion, kError };
  Action action = kRun;
  ProgramOptions options;
  std::string error;  // for kError: one line naming the bad argument
};

// Reads the arguments after the program name. "--name value" and "--name=value"
// both work; ports are whole numbers 0..65535 (0: any free port).
ParsedOptions ParseOptions(const std::vector<std::string>& args);

// The --help text.
std::string UsageText();
