// Soak load for the running program (bench/soak_bench.sh starts it): for a bounded time
// it mixes, all at once on loopback, normal visits, connections reset by their peer, an
// idle flood larger than the visit counter's connection cap (its closed connections are
// made again, a few dozen a second), peers streaming megabytes, and RFC 868 clients. It
// samples the program's resident memory, threads, descriptors and CPU before, during and
// after, checks that every normal visit was logged exactly once and how long after its
// text was delivered its line appeared, and prints one report. Exit status 0 when the
// targets hold: memory after at most idle + 5 MB, threads and descriptors back at their
// idle counts, every normal visit counted once and logged within 100 ms.
//
// Usage: soak_load --pid P --visit-port V --time-port T --program-output FILE
//                  [--seconds 60] [--flood 300] [--max-seconds 600]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "visit_client.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 10000;
constexpr long kRssSlackKb = 5 * 1024;
constexpr double kVisitLatencyTargetMs = 100;
constexpr int kFloodRefillPerSecond = 40;
constexpr size_t kStreamBytes = 4u << 20;

struct Options {
  pid_t pid = 0;
  int visit_port = 0;
  int time_port = 0;
  std::string output;
  int seconds = 60;
  int flood = 300;
  int max_seconds = 600;
};

// What the program holds at one moment.
struct Sample {
  long rss_kb = 0;
  int threads = 0;
  int fds = 0;
  long cpu_ticks = 0;      // the whole process, user + system
  long gui_cpu_ticks = 0;  // its main (window) thread
};

int CountEntries(const std::string& dir) {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

long CpuTicks(const std::string& stat_path) {
  std::ifstream in(stat_path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::atol(field.c_str());
  }
  return ticks;
}

Sample Take(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  Sample s;
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) s.rss_kb = std::atol(line.c_str() + 6);
  }
  s.threads = CountEntries(proc + "/task");
  s.fds = CountEntries(proc + "/fd");
  s.cpu_ticks = CpuTicks(proc + "/stat");
  s.gui_cpu_ticks = CpuTicks(proc + "/task/" + std::to_string(pid) + "/stat");
  return s;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Reads the program's output file as it grows and notes when each visit line of ours
// appeared, and how often.
class OutputWatch {
 public:
  explicit OutputWatch(const std::string& path) : in_(path) {}

  void Poll() {
    std::string chunk(1 << 16, '\0');
    for (;;) {
      in_.clear();
      in_.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      const std::streamsize got = in_.gcount();
      if (got <= 0) break;
      pending_.append(chunk.data(), static_cast<size_t>(got));
    }
    const auto now = Clock::now();
    size_t start = 0;
    for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = pending_.substr(start, end - start);
      const size_t at = line.find("计算机soak-v-");
      if (at != std::string::npos) {
        std::lock_guard<std::mutex> lock(mutex_);
        Seen& seen = seen_[line.substr(at + std::strlen("计算机"))];
        if (seen.count++ == 0) seen.at = now;
      }
    }
    pending_.erase(0, start);
  }

  // Times seen and when first; 0 when not yet.
  int Count(const std::string& text, Clock::time_point* at) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = seen_.find(text);
    if (it == seen_.end()) return 0;
    if (at) *at = it->second.at;
    return it->second.count;
  }

 private:
  struct Seen {
    int count = 0;
    Clock::time_point at;
  };
  std::ifstream in_;
  std::string pending_;
  std::mutex mutex_;
  std::map<std::string, Seen> seen_;
};

struct Tally {
  std::atomic<int> visits{0};
  std::atomic<int> visits_failed{0};
  std::atomic<int> resets{0};
  std::atomic<int> streams{0};
  std::atomic<long> stream_bytes{0};
  std::atomic<int> time_served{0};
  std::atomic<int> time_failed{0};
  std::atomic<int> flood_opened{0};
  std::atomic<int> flood_closed_by_program{0};
};

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--pid")
      o.pid = std::atoi(value);
    else if (key == "--visit-port")
      o.visit_port = std::atoi(value);
    else if (key == "--time-port")
      o.time_port = std::atoi(value);
    else if (key == "--program-output")
      o.output = value;
    else if (key == "--seconds")
      o.seconds = std::atoi(value);
    else if (key == "--flood")
      o.flood = std::atoi(value);
    else if (key == "--max-seconds")
      o.max_seconds = std::atoi(value);
  }
  if (o.pid <= 0 || o.visit_port <= 0 || o.time_port <= 0 || o.output.empty()) {
    std::fprintf(stderr,
                 "usage: soak_load --pid P --visit-port V --time-port T "
                 "--program-output FILE [--seconds S] [--flood N]\n");
    return 2;
  }
  o.seconds = std::min(o.seconds, o.max_seconds);
  // Every thread below stops by itself at `end` (or at the hard limit).
  const auto start = Clock::now() + std::chrono::seconds(2);  // after the warm-up
  const auto end = start + std::chrono::seconds(o.seconds);
  const auto hard_end = start + std::chrono::seconds(o.max_seconds);
  std::atomic<bool> stop{false};
  auto running = [&] { return !stop && Clock::now() < end; };

  OutputWatch watch(o.output);
  // A warm-up of each kind first, so that what the first of each sets up for good
  // (buffers, caches, pooled threads) is in the idle figures.
  {
    int s = visit_client::ConnectLoopback(o.visit_port, kWaitMs);
    if (s >= 0) visit_client::SendAndWait(s, std::string(1 << 20, 'W'), kWaitMs), close(s);
    s = visit_client::ConnectLoopback(o.time_port, kWaitMs);
    if (s >= 0) close(s);
    Pause(2000);
  }
  watch.Poll();
  const Sample idle = Take(o.pid);
  Tally tally;
  std::mutex latency_mutex;
  std::vector<double> latencies_ms;
  std::vector<std::pair<std::string, Clock::time_point>> sent_visits;  // text, delivered at

  std::vector<std::thread> threads;
  // Normal visits, one every 20 ms.
  threads.emplace_back([&] {
    for (int i = 0; running(); ++i) {
      const std::string text = "soak-v-" + std::to_string(i);
      const int s = visit_client::ConnectLoopback(o.visit_port, kWaitMs);
      if (s < 0 ||
          visit_client::SendAndWait(s, text, kWaitMs) != visit_client::Delivery::kDelivered) {
        ++tally.visits_failed;
      } else {
        ++tally.visits;
        std::lock_guard<std::mutex> lock(latency_mutex);
        sent_visits.emplace_back(text, Clock::now());
      }
      if (s >= 0) close(s);
      Pause(20);
    }
  });
  // Peers that connect and reset, one every 10 ms.
  threads.emplace_back([&] {
    while (running()) {
      const int s = visit_client::ConnectLoopback(o.visit_port, kWaitMs);
      if (s >= 0) {
        const linger abort_on_close{1, 0};
        setsockopt(s, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        close(s);
        ++tally.resets;
      }
      Pause(10);
    }
  });
  // Peers streaming a few megabytes each, one after another.
  threads.emplace_back([&] {
    const std::string chunk(1 << 16, 'S');
    while (running()) {
      const int s = visit_client::ConnectLoopback(o.visit_port, kWaitMs);
      if (s < 0) {
        Pause(100);
        continue;
      }
      size_t done = 0;
      while (done < kStreamBytes && running()) {
        const ssize_t n =
            send(s, chunk.data(), std::min(chunk.size(), kStreamBytes - done), MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      tally.stream_bytes += static_cast<long>(done);
      ++tally.streams;
      close(s);
    }
  });
  // RFC 868 clients, one every 10 ms, each reading its 4 bytes.
  threads.emplace_back([&] {
    while (running()) {
      const int s = visit_client::ConnectLoopback(o.time_port, kWaitMs);
      bool served = false;
      if (s >= 0) {
        const timeval limit{5, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        unsigned char reply[4];
        size_t got = 0;
        for (ssize_t n; got < 4 && (n = recv(s, reply + got, 4 - got, 0)) > 0;) got += n;
        served = got == 4;
        close(s);
      }
      ++(served ? tally.time_served : tally.time_failed);
      Pause(10);
    }
  });
  // The idle flood: more connections than the visit counter keeps; those it closes to
  // make room are made again, a few dozen a second.
  threads.emplace_back([&] {
    std::vector<int> flood;
    while (running()) {
      const auto round_end = Clock::now() + std::chrono::milliseconds(100);
      for (int made = 0; static_cast<int>(flood.size()) < o.flood &&
                         made < kFloodRefillPerSecond / 10 && running();
           ++made) {
        const int s = visit_client::ConnectLoopback(o.visit_port, kWaitMs);
        if (s < 0) break;
        flood.push_back(s);
        ++tally.flood_opened;
      }
      std::vector<pollfd> polls;
      for (const int s : flood) polls.push_back({s, POLLIN, 0});
      poll(polls.data(), polls.size(), 100);
      std::vector<int> open;
      for (const pollfd& p : polls) {
        if (p.revents) {  // the program closed it (it sends nothing else)
          close(p.fd);
          ++tally.flood_closed_by_program;
        } else {
          open.push_back(p.fd);
        }
      }
      flood.swap(open);
      std::this_thread::sleep_until(round_end);
    }
    for (const int s : flood) close(s);
  });

  // During: samples every second, the output read every 5 ms.
  Sample peak = idle;
  Sample during_start = Take(o.pid);
  auto during_begin = Clock::now();
  auto next_sample = Clock::now();
  while (Clock::now() < end && Clock::now() < hard_end) {
    watch.Poll();
    if (Clock::now() >= next_sample) {
      const Sample s = Take(o.pid);
      peak.rss_kb = std::max(peak.rss_kb, s.rss_kb);
      peak.threads = std::max(peak.threads, s.threads);
      peak.fds = std::max(peak.fds, s.fds);
      next_sample += std::chrono::seconds(1);
    }
    Pause(5);
  }
  const Sample during_end = Take(o.pid);
  const double during_s = Ms(Clock::now() - during_begin) / 1000.0;
  stop = true;
  for (auto& t : threads) t.join();

  // After: every connection of ours is gone; wait for the program to give back what
  // it held, and for the last lines. Qt's pooled threads (and their event descriptors)
  // end 30 s after their last task: up to 45 s.
  const auto settle_end = Clock::now() + std::chrono::seconds(45);
  Sample after = Take(o.pid);
  while (Clock::now() < settle_end && (after.threads > idle.threads || after.fds > idle.fds)) {
    watch.Poll();
    Pause(100);
    after = Take(o.pid);
  }
  Pause(1000);
  watch.Poll();
  after = Take(o.pid);

  int missing = 0, twice = 0;
  for (const auto& [text, delivered] : sent_visits) {
    Clock::time_point at;
    const int count = watch.Count(text, &at);
    if (count == 0) ++missing;
    if (count > 1) ++twice;
    if (count > 0) latencies_ms.push_back(std::max(0.0, Ms(at - delivered)));
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  auto percentile = [&](double p) {
    if (latencies_ms.empty()) return 0.0;
    return latencies_ms[std::min(latencies_ms.size() - 1,
                                 static_cast<size_t>(p * (latencies_ms.size() - 1)))];
  };
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  const double cpu_pct = 100.0 * (during_end.cpu_ticks - during_start.cpu_ticks) / tick / during_s;
  const double gui_pct =
      100.0 * (during_end.gui_cpu_ticks - during_start.gui_cpu_ticks) / tick / during_s;

  std::printf(
      "soak: %d s; visits %d sent (%d failed), resets %d, streams %d (%.1f MB), "
      "RFC 868 %d served (%d failed), flood %d opened, %d closed by the program\n",
      o.seconds, tally.visits.load(), tally.visits_failed.load(), tally.resets.load(),
      tally.streams.load(), tally.stream_bytes.load() / 1048576.0, tally.time_served.load(),
      tally.time_failed.load(), tally.flood_opened.load(), tally.flood_closed_by_program.load());
  std::printf("%-8s %10s %8s %6s\n", "", "RSS kB", "threads", "fds");
  std::printf("%-8s %10ld %8d %6d\n", "idle", idle.rss_kb, idle.threads, idle.fds);
  std::printf("%-8s %10ld %8d %6d   (peaks)\n", "during", peak.rss_kb, peak.threads, peak.fds);
  std::printf("%-8s %10ld %8d %6d\n", "after", after.rss_kb, after.threads, after.fds);
  std::printf("CPU during: process %.1f %% of a core, window thread %.1f %%\n", cpu_pct, gui_pct);
  std::printf(
      "normal visits: %zu delivered, %d not logged, %d logged twice; line after "
      "delivery: median %.1f ms, p99 %.1f ms, max %.1f ms\n",
      sent_visits.size(), missing, twice, percentile(0.5), percentile(0.99), percentile(1.0));

  bool ok = true;
  auto check = [&](bool holds, const char* what) {
    std::printf("%s %s\n", holds ? "ok  " : "FAIL", what);
    ok = ok && holds;
  };
  check(after.rss_kb <= idle.rss_kb + kRssSlackKb, "RSS after <= idle + 5 MB");
  check(after.threads == idle.threads, "threads back at idle");
  check(after.fds == idle.fds, "descriptors back at idle");
  check(!sent_visits.empty() && missing == 0 && twice == 0, "every normal visit logged once");
  check(percentile(1.0) <= kVisitLatencyTargetMs, "every normal visit logged within 100 ms");
  check(tally.time_failed == 0 && tally.time_served > 0, "every RFC 868 client served");
  return ok ? 0 : 1;
}
