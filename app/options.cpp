/*
 * Turns the program's argument list into a ParsedOptions. Three tables map option names to the
 * ProgramOptions fields they set: switches, host names and port numbers. The loop reads each
 * argument, splitting "--name=value", and then either returns at help, version or the first error,
 * or writes the field and moves on. Fields start from ProgramOptions' defaults, and a repeated
 * option overwrites the earlier value. UsageText builds the help text from the program name and
 * the default host.
 */
#include "app/options.h"

#include <charconv>
#include <map>
#include <string>

namespace {

constexpr int kMaxPort = 65535;

// Accepts only a whole decimal number that fills the whole text and lies in 0..kMaxPort: "80"
// gives 80, while "", " 80", "+80", "8x", "70000" and an overflowing "99999999999" all fail. On
// failure *port is left untouched. It also parses --sntp-poll seconds.
bool ParsePort(const std::string& text, int* port) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // ec catches "no digits" and overflow; ptr != end catches trailing characters.
  if (text.empty() || ec != std::errc() || ptr != end || value < 0 || value > kMaxPort) {
    return false;
  }
  *port = value;
  return true;
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  ParsedOptions result;
  ProgramOptions& o = result.options;
  // Marks the result as an error and returns a copy of it, so each failure leaves the loop in one
  // statement. Options set before the bad argument stay in the copy.
  auto fail = [&](const std::string& message) {
    result.action = ParsedOptions::kError;
    result.error = message;
    return result;
  };
  // A switch can only be turned on; there is no form that sets it back to false.
  const std::map<std::string, bool*> flags = {{"--headless", &o.headless},
                                              {"--no-set-clock", &o.no_set_clock},
                                              {"--no-autostart", &o.no_autostart},
                                              {"--ntp-no-rate-limit", &o.ntp_no_rate_limit}};
  const std::map<std::string, std::string*> hosts = {{"--sntp-host", &o.sntp_host},
                                                     {"--time-host", &o.time_host}};
  const std::map<std::string, int*> ports = {{"--sntp-port", &o.sntp_port},
                                             {"--time-port", &o.time_port},
                                             {"--serve-port", &o.serve_port},
                                             {"--visit-port", &o.visit_port},
                                             {"--ntp-serve-port", &o.ntp_serve_port}};
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool inline_value = false;
    // Only arguments that start with "--" are split, at the first '='. "--sntp-host=a=b" gives
    // name "--sntp-host" and value "a=b", while "-h=x" is not split and ends up unknown.
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inline_value = true;
    }
    // Help and version return at once and ignore the arguments after them, even bad ones.
    if (name == "--help" || name == "-h") {
      result.action = ParsedOptions::kHelp;
      return result;
    }
    if (name == "--version") {
      result.action = ParsedOptions::kVersion;
      return result;
    }
    if (auto flag = flags.find(name); flag != flags.end()) {
      // "--headless=1" fails here rather than being read as a value.
      if (inline_value) return fail(name + " takes no value");
      *flag->second = true;
      continue;
    }
    const bool takes_value = hosts.count(name) || ports.count(name) || name == "--sntp-poll";
    // The message quotes the argument as given, including any "=value".
    if (!takes_value) return fail("unknown option '" + args[i] + "'");
    if (!inline_value) {
      if (i + 1 >= args.size()) return fail(name + " needs a value");
      // The next argument is taken whatever it is: "--sntp-host --headless" sets the host to
      // "--headless". Advancing i keeps it from also being read as an option.
      value = args[++i];
    }
    if (name == "--sntp-poll") {
      int seconds = 0;
      // The seconds go through the port parser first and are then range-checked: "8" and "2000"
      // fail, "64" passes.
      if (!ParsePort(value, &seconds) || seconds < kMinSntpPollS || seconds > kMaxSntpPollS) {
        return fail("--sntp-poll needs a number of seconds from " + std::to_string(kMinSntpPollS) +
                    " to " + std::to_string(kMaxSntpPollS) + ", not '" + value + "'");
      }
      o.sntp_poll_s = seconds;
    } else if (auto host = hosts.find(name); host != hosts.end()) {
      // Empty values and values containing a space or tab are the only ones refused; nothing else
      // checks the name.
      if (value.empty() || value.find_first_of(" \t") != std::string::npos) {
        return fail(name + " needs a host name or address, not '" + value + "'");
      }
      *host->second = value;
    } else if (name == "--ntp-serve-port" && value == "off") {
      o.ntp_serve_port = kNtpServeOff;
    } else if (!ParsePort(value, ports.at(name))) {
      if (name == "--ntp-serve-port") {
        return fail(name + " needs a port number from 0 to 65535 or 'off', not '" + value + "'");
      }
      return fail(name + " needs a port number from 0 to 65535, not '" + value + "'");
    }
  }
  return result;
}

// The raw string is split twice to splice in kDefaultTimeHost; all other text is fixed.
std::string UsageText() {
  return std::string("Usage: ") + kProgramName + R"( [options]
A LAN time service: sets this machine's clock from SNTP and RFC 868 (Time) servers,
serves RFC 868 time to the network and counts the visits of its machines.

  --headless          run without windows: log lines go to standard output, errors
                      to standard error, commands are read from standard input
                      (chosen by itself when there is no display)
  --sntp-host HOST    SNTP server (default )" +
         kDefaultTimeHost + R"()
  --sntp-port N       its UDP port (default 123)
  --sntp-poll SECONDS how often the clock display asks the SNTP server, 16 to 1024
                      (default 64)
  --time-host HOST    RFC 868 time server (default )" +
         kDefaultTimeHost + R"()
  --time-port N       its TCP port (default 37)
  --serve-port N      TCP port of the RFC 868 server given to the network (default 37)
  --visit-port N      TCP port of the visit counter (default 10000)
  --ntp-serve-port N  UDP port of the SNTP server given to the network (default 123;
                      off: no SNTP server)
  --ntp-no-rate-limit answer every SNTP request, however often a client asks
                      (for load tests; by default a client gets a burst of 16,
                      then one a second)
  --no-set-clock      never set the system clock; report on standard error what would
                      have been set
  --no-autostart      do not write the autostart entry
  --help              show this text
  --version           show the version
Ports are 0..65535; 0 takes any free port.
With port 0 the servers print the port they got ("serving RFC 868 time on port N",
"serving SNTP time on port N", "counting visits on port N").
Headless commands: a button's or menu item's caption (校时, 香港天文台校时, 自动校时启动,
10分钟, 20分钟, 30分钟, 隐藏窗体, 显示, 清空, 关于, 退出), "分钟 N", "小时 N", "server HOST".
)";
}
