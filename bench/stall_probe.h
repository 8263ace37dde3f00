#pragma once

// The stall probe: runs the program headless against servers on loopback that
// misbehave as real networks do, makes a visit every 200 ms meanwhile, and measures
// how long each visit's log line takes to appear on the program's standard output
// after the visitor's close. The window's thread handles the visits, so a long
// latency means that thread was held (by a network wait). Also counts the SNTP
// requests the program sends, and how long it takes to end on SIGTERM while an
// exchange waits.
//
// Situations: a live SNTP server; a silent one (a firewall dropping UDP 123); a
// refused SNTP port; a resolver that does not answer (root only: a private mount
// namespace whose resolv.conf names a silent nameserver on 127.0.0.2); an RFC 868
// host that drops the connect (an accept queue kept full); an RFC 868 server that
// accepts and never writes. In the two RFC 868 situations the probe asks for
// "香港天文台校时" every half second.
//
// Header only, POSIX sockets and threads; used by bench/stall_probe.cpp and the
// bounded end-to-end test.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace stall_probe {

using SteadyClock = std::chrono::steady_clock;

enum class Situation { kLive, kSilentSntp, kRefusedSntp, kDeadResolver, kDroppedConnect, kSilentTime };

inline const char* Name(Situation s) {
  switch (s) {
    case Situation::kLive: return "live SNTP server";
    case Situation::kSilentSntp: return "silent SNTP server";
    case Situation::kRefusedSntp: return "refused SNTP port";
    case Situation::kDeadResolver: return "resolver that does not answer";
    case Situation::kDroppedConnect: return "RFC 868 host drops SYNs";
    case Situation::kSilentTime: return "RFC 868 server never writes";
  }
  return "?";
}

struct Result {
  Situation situation = Situation::kLive;
  bool skipped = false;
  std::string skip_reason;
  int visits = 0;
  int logged = 0;  // visits whose line appeared
  double p50_ms = 0, p90_ms = 0, max_ms = 0;
  double sntp_requests_per_min = 0;
  int sntp_requests = 0;
  double seconds = 0;
  double exit_ms = -1;  // SIGTERM to exit
  int exit_status = -1;
};

struct Options {
  std::string binary;
  double seconds = 20;     // per situation
  int poll_s = 16;         // --sntp-poll given to the program (0: none, for older builds)
  int visit_every_ms = 200;
};

// ---- small socket helpers ------------------------------------------------------------

inline sockaddr_in Address(const char* ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

inline int BoundSocket(int type, const char* ip, int port, int* bound_port) {
  const int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  const int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = Address(ip, port);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  socklen_t length = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  if (bound_port) *bound_port = ntohs(a.sin_port);
  return s;
}

// An SNTP server on 127.0.0.1 that answers with this machine's time, or stays silent.
class SntpServer {
 public:
  explicit SntpServer(bool answer) : answer_(answer) {
    socket_ = BoundSocket(SOCK_DGRAM, "127.0.0.1", 0, &port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~SntpServer() {
    stop_ = true;
    thread_.join();
    ::close(socket_);
  }
  int Port() const { return port_; }
  int Requests() const { return requests_.load(); }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{socket_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      uint8_t packet[512];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = ::recvfrom(socket_, packet, sizeof packet, 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 48) continue;
      ++requests_;
      if (!answer_) continue;
      uint8_t reply[48] = {};
      reply[0] = 0x24;  // leap 0, version 4, mode 4
      reply[1] = 2;     // stratum
      std::memcpy(reply + 24, packet + 40, 8);
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      const uint32_t seconds = static_cast<uint32_t>(now.tv_sec + 2208988800u);
      const uint32_t fraction = static_cast<uint32_t>((uint64_t(now.tv_nsec) << 32) / 1000000000u);
      for (int at : {32, 40}) {
        const uint32_t words[2] = {htonl(seconds), htonl(fraction)};
        std::memcpy(reply + at, words, 8);
      }
      ::sendto(socket_, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  }

  bool answer_;
  int socket_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// A TCP port on 127.0.0.1: a listener whose queue is kept full (SYNs go unanswered),
// or one that accepts and never writes.
class TimeHost {
 public:
  explicit TimeHost(bool drop_syns) {
    listener_ = BoundSocket(SOCK_STREAM, "127.0.0.1", 0, &port_);
    ::listen(listener_, 0);
    if (drop_syns) {
      sockaddr_in a = Address("127.0.0.1", port_);
      for (int i = 0; i < 2; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        held_.push_back(s);
      }
      return;
    }
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int s = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard<std::mutex> lock(mutex_);
        if (s >= 0) held_.push_back(s);
      }
    });
  }
  ~TimeHost() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int s : held_) ::close(s);
    ::close(listener_);
  }
  int Port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<int> held_;
  std::thread thread_;
};

// ---- the program under test -----------------------------------------------------------

class Program {
 public:
  // prefix: a wrapper command (the private namespace), or nothing.
  Program(const std::vector<std::string>& prefix, const std::string& binary,
          const std::vector<std::string>& args, const std::string& config_dir) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::setenv("XDG_CONFIG_DIRS", (config_dir + "/xdg").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (config_dir + "/home").c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      std::vector<std::string> all = prefix;
      all.push_back(binary);
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    reader_ = std::thread([this] { Read(); });
  }
  ~Program() {
    Kill();
    if (reader_.joinable()) reader_.join();
    if (stdin_ >= 0) ::close(stdin_);
    if (stdout_ >= 0) ::close(stdout_);
  }
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  void Send(const std::string& line) {
    const std::string text = line + "\n";
    if (stdin_ >= 0) (void)!::write(stdin_, text.data(), text.size());
  }
  // The first line containing text and when it appeared (waits up to timeout_ms).
  std::optional<std::pair<std::string, SteadyClock::time_point>> WaitForLine(
      const std::string& text, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
    size_t checked = 0;
    for (;;) {
      for (; checked < lines_.size(); ++checked) {
        if (lines_[checked].first.find(text) != std::string::npos) return lines_[checked];
      }
      if (eof_ || SteadyClock::now() >= deadline) return std::nullopt;
      changed_.wait_until(lock, deadline);
    }
  }
  // Sends SIGTERM and waits for the end: milliseconds taken, and the exit status.
  std::pair<double, int> Terminate(int timeout_ms) {
    const auto start = SteadyClock::now();
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (SteadyClock::now() - start < std::chrono::milliseconds(timeout_ms)) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
        return {ms, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {-1, -1};
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  void Read() {
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
      if (n <= 0) break;
      const auto now = SteadyClock::now();
      pending.append(buffer, static_cast<size_t>(n));
      size_t end;
      std::lock_guard<std::mutex> lock(mutex_);
      while ((end = pending.find('\n')) != std::string::npos) {
        lines_.emplace_back(pending.substr(0, end), now);
        pending.erase(0, end + 1);
      }
      changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    eof_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, SteadyClock::time_point>> lines_;  // guarded by mutex_
  bool eof_ = false;                                                    // guarded by mutex_
};

inline double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[index];
}

// One visit: connect, send text, close. The close time, or nothing when it failed.
inline std::optional<SteadyClock::time_point> Visit(int port, const std::string& text) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Address("127.0.0.1", port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::send(s, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
    ::close(s);
    return std::nullopt;
  }
  ::close(s);
  return SteadyClock::now();
}

inline bool IsRoot() { return ::geteuid() == 0; }

// Runs one situation. config_dir: a writable folder for the program's own files.
inline Result Run(Situation situation, const Options& options, const std::string& config_dir) {
  Result result;
  result.situation = situation;
  std::vector<std::string> prefix;
  std::string sntp_host = "127.0.0.1";
  int sntp_port = 0;
  int time_port = 0;
  std::optional<SntpServer> sntp;
  std::optional<TimeHost> time_host;
  int dns_socket = -1;

  switch (situation) {
    case Situation::kLive:
    case Situation::kDroppedConnect:
    case Situation::kSilentTime:
      sntp.emplace(true);
      sntp_port = sntp->Port();
      break;
    case Situation::kSilentSntp:
      sntp.emplace(false);
      sntp_port = sntp->Port();
      break;
    case Situation::kRefusedSntp: {
      const int s = BoundSocket(SOCK_DGRAM, "127.0.0.1", 0, &sntp_port);
      ::close(s);  // nobody listens there now: the system refuses
      break;
    }
    case Situation::kDeadResolver: {
      if (!IsRoot() || ::access("/usr/bin/unshare", X_OK) != 0) {
        result.skipped = true;
        result.skip_reason = "needs root and unshare for a private mount namespace";
        return result;
      }
      // A nameserver that takes queries and never answers.
      dns_socket = BoundSocket(SOCK_DGRAM, "127.0.0.2", 53, nullptr);
      if (dns_socket < 0) {
        result.skipped = true;
        result.skip_reason = "cannot bind 127.0.0.2:53";
        return result;
      }
      const std::string resolv = config_dir + "/resolv.conf";
      std::ofstream(resolv) << "nameserver 127.0.0.2\noptions timeout:2 attempts:2\n";
      sntp.emplace(true);
      sntp_port = sntp->Port();
      sntp_host = "ntp.stall-probe.test";  // in no hosts file: only DNS could answer
      prefix = {"unshare", "-m", "--", "sh", "-c",
                "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"", resolv};
      break;
    }
  }
  if (situation == Situation::kDroppedConnect || situation == Situation::kSilentTime) {
    time_host.emplace(situation == Situation::kDroppedConnect);
    time_port = time_host->Port();
  } else {
    TimeHost unused(true);
    time_port = unused.Port();  // never asked in these situations
  }

  std::vector<std::string> args = {"--headless",  "--no-set-clock", "--no-autostart",
                                    "--sntp-host", sntp_host,        "--sntp-port",
                                    std::to_string(sntp_port),       "--time-host",
                                    "127.0.0.1",   "--time-port",    std::to_string(time_port),
                                    "--serve-port", "0",             "--visit-port",
                                    "0",           "--ntp-serve-port", "off"};
  if (options.poll_s > 0) {
    args.push_back("--sntp-poll");
    args.push_back(std::to_string(options.poll_s));
  }
  Program program(prefix, options.binary, args, config_dir);
  if (!program.Started()) {
    result.skipped = true;
    result.skip_reason = "the program did not start";
    return result;
  }
  auto port_line = program.WaitForLine("counting visits on port ", 10000);
  if (!port_line) {
    result.skipped = true;
    result.skip_reason = "the program printed no visit port";
    return result;
  }
  const int visit_port = std::atoi(port_line->first.c_str() + port_line->first.rfind(' ') + 1);

  // Visits every visit_every_ms while the situation plays; each one's latency is
  // measured from its close to its line on standard output.
  const bool ask_time = situation == Situation::kDroppedConnect ||
                        situation == Situation::kSilentTime;
  const auto start = SteadyClock::now();
  const auto end = start + std::chrono::milliseconds(static_cast<int>(options.seconds * 1000));
  std::vector<std::pair<std::string, SteadyClock::time_point>> sent;
  auto next_visit = start;
  auto next_ask = start;
  int number = 0;
  while (SteadyClock::now() < end) {
    const auto now = SteadyClock::now();
    if (ask_time && now >= next_ask) {
      program.Send("香港天文台校时");
      next_ask += std::chrono::milliseconds(500);
    }
    if (now >= next_visit) {
      const std::string text = "probe-" + std::to_string(++number) + "-end";
      if (auto closed = Visit(visit_port, text)) sent.emplace_back(text, *closed);
      next_visit += std::chrono::milliseconds(options.visit_every_ms);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  result.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  if (sntp) {
    result.sntp_requests = sntp->Requests();
    result.sntp_requests_per_min = result.sntp_requests * 60.0 / result.seconds;
  }
  // Lines still missing get ten seconds in all, not each: a program frozen for
  // minutes must not hold the probe as long.
  const auto lines_deadline = SteadyClock::now() + std::chrono::seconds(10);
  std::vector<double> latencies;
  for (const auto& [text, closed] : sent) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        lines_deadline - SteadyClock::now());
    auto line = program.WaitForLine("计算机" + text, static_cast<int>(std::max<int64_t>(0, left.count())));
    if (!line) continue;
    latencies.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(line->second - closed).count()));
  }
  result.visits = static_cast<int>(sent.size());
  result.logged = static_cast<int>(latencies.size());
  result.p50_ms = Percentile(latencies, 0.5);
  result.p90_ms = Percentile(latencies, 0.9);
  result.max_ms = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());

  // The end while an exchange may be waiting (always so in the RFC 868 situations).
  if (ask_time) {
    program.Send("香港天文台校时");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto [exit_ms, status] = program.Terminate(5000);
  result.exit_ms = exit_ms;
  result.exit_status = status;
  if (dns_socket >= 0) ::close(dns_socket);
  return result;
}

}  // namespace stall_probe
