// Load generator for an RFC 868 time server on loopback.
//
// Opens N connections with C concurrent clients; each client connects, reads until the
// server closes, and checks that exactly 4 bytes came and that they are within a second
// of now (seconds since 1900, network order). Prints one line:
//   <label> C=<c> N=<n> ok=<ok> lost=<lost> wrong=<wrong> rate=<conn/s> p50=<us> p99=<us>
// With --pid it also reads the server's thread and descriptor counts (/proc) before the
// run and, after it, waits up to 5 s for them to return, printing both.
// Exit status 0 when every connection was served right (and, with --pid, the counts
// came back), 1 otherwise, 2 for bad arguments. Traffic goes to 127.0.0.1 only.
//
// A standalone program: it talks to the system's sockets directly so that it measures
// the server, not a client library.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kSecondsFrom1900To1970 = 2208988800u;

struct Options {
  int port = 37;
  int connections = 20000;
  int concurrency = 8;
  int pid = 0;
  std::string label = "server";
  int max_seconds = 120;  // the run stops by itself after this long
  int timeout_ms = 5000;  // a connect or read that takes longer counts the connection lost
};

struct Result {
  std::vector<int64_t> latencies_us;
  int lost = 0;
  int wrong = 0;
};

int CountEntries(const std::string& dir) {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return ec ? -1 : n;
}

int Threads(int pid) { return CountEntries("/proc/" + std::to_string(pid) + "/task"); }
int Descriptors(int pid) { return CountEntries("/proc/" + std::to_string(pid) + "/fd"); }

// One connection: 0 served right, 1 lost (refused, reset, short), 2 wrong value.
int OneConnection(int port, int timeout_ms, int64_t* latency_us) {
  auto start = std::chrono::steady_clock::now();
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 1;
  // A connection the server never takes (its backlog full) must not hang the run.
  timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(s);
    return 1;
  }
  unsigned char buffer[16];
  int got = 0;
  for (;;) {
    ssize_t n = recv(s, buffer + got, sizeof buffer - static_cast<size_t>(got), 0);
    if (n <= 0) {
      if (n < 0) got = -1;
      break;
    }
    got += static_cast<int>(n);
    if (got >= static_cast<int>(sizeof buffer)) break;
  }
  close(s);
  *latency_us = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
  if (got != 4) return 1;
  uint32_t value = (uint32_t{buffer[0]} << 24) | (uint32_t{buffer[1]} << 16) |
                   (uint32_t{buffer[2]} << 8) | uint32_t{buffer[3]};
  uint32_t now = static_cast<uint32_t>(std::time(nullptr)) + kSecondsFrom1900To1970;
  int32_t diff = static_cast<int32_t>(value - now);
  return (diff >= -1 && diff <= 1) ? 0 : 2;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--port" && (v = next())) o->port = std::atoi(v);
    else if (a == "--connections" && (v = next())) o->connections = std::atoi(v);
    else if (a == "--concurrency" && (v = next())) o->concurrency = std::atoi(v);
    else if (a == "--pid" && (v = next())) o->pid = std::atoi(v);
    else if (a == "--label" && (v = next())) o->label = v;
    else if (a == "--max-seconds" && (v = next())) o->max_seconds = std::atoi(v);
    else if (a == "--timeout-ms" && (v = next())) o->timeout_ms = std::atoi(v);
    else return false;
  }
  return o->port > 0 && o->connections > 0 && o->concurrency > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: rfc868_load --port P [--connections N] [--concurrency C] [--pid PID]"
                 " [--label NAME] [--max-seconds S] [--timeout-ms T]\n");
    return 2;
  }
  int idle_threads = o.pid ? Threads(o.pid) : 0;
  int idle_fds = o.pid ? Descriptors(o.pid) : 0;

  std::atomic<int> next{0};
  std::atomic<bool> expired{false};
  std::vector<Result> results(static_cast<size_t>(o.concurrency));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.max_seconds);
  auto begin = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < o.concurrency; ++c) {
    clients.emplace_back([&, c] {
      Result& r = results[static_cast<size_t>(c)];
      while (next.fetch_add(1) < o.connections) {
        if (std::chrono::steady_clock::now() > deadline) {
          expired = true;
          ++r.lost;
          continue;
        }
        int64_t us = 0;
        int outcome = OneConnection(o.port, o.timeout_ms, &us);
        if (outcome == 1) ++r.lost;
        if (outcome == 2) ++r.wrong;
        if (outcome != 1) r.latencies_us.push_back(us);
      }
    });
  }
  for (auto& t : clients) t.join();
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

  std::vector<int64_t> all;
  int lost = 0, wrong = 0;
  for (auto& r : results) {
    all.insert(all.end(), r.latencies_us.begin(), r.latencies_us.end());
    lost += r.lost;
    wrong += r.wrong;
  }
  std::sort(all.begin(), all.end());
  auto pct = [&](double p) -> int64_t {
    if (all.empty()) return 0;
    size_t i = static_cast<size_t>(p * static_cast<double>(all.size() - 1));
    return all[i];
  };
  int ok = static_cast<int>(all.size()) - wrong;
  std::printf("%s C=%d N=%d ok=%d lost=%d wrong=%d rate=%.1f p50=%lld p99=%lld%s\n",
              o.label.c_str(), o.concurrency, o.connections, ok, lost, wrong,
              static_cast<double>(all.size()) / seconds, static_cast<long long>(pct(0.50)),
              static_cast<long long>(pct(0.99)), expired ? " (time limit reached)" : "");

  bool counts_back = true;
  if (o.pid) {
    int threads = -1, fds = -1;
    for (int i = 0; i < 500; ++i) {  // up to 5 s for the last peers to finish
      threads = Threads(o.pid);
      fds = Descriptors(o.pid);
      if (threads <= idle_threads && fds <= idle_fds) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    counts_back = threads <= idle_threads && fds <= idle_fds;
    std::printf("%s idle threads=%d fds=%d; after threads=%d fds=%d%s\n", o.label.c_str(),
                idle_threads, idle_fds, threads, fds, counts_back ? "" : " (NOT BACK)");
  }
  std::fflush(stdout);
  return (lost == 0 && wrong == 0 && counts_back) ? 0 : 1;
}
