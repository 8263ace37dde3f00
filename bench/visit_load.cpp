// Load generator for the visit counter service on loopback.
//
// C concurrent clients make N visits in all; each visit connects, sends one short name
// and closes, as the machines of the network do. Every name is unique in the run
// ("v<load pid>c<C>-<i>"), so the program's log shows which visits it counted. Before
// closing, a client waits until the server's kernel has acknowledged its FIN (the data
// is then in the server's socket). With the accept queue full the kernel may answer
// with a SYN cookie and later drop the connection: connect and send succeed, yet the
// text never reaches the server and the client is reset. Such a visit is made again
// (resent=), so that every one of the N visits reaches the server exactly once.
//
// A connect that the full accept queue dropped is made afresh after
// --connect-retry-ms (default 100; reconnects=) rather than after the kernel's SYN
// resend 1 s, then 3 s later: with 32 clients and a queue of 5 those resend timers, not
// the servers, would otherwise decide the run's length, and which of two equal runs
// happens to need the second resend changes its rate by 2-3x. --connect-retry-ms 0
// leaves it to the kernel, as a plain client does.
//
// The visits are counted by watching the server:
//   --program-output FILE   the program's standard output: lines "<stamp>计算机<name>"
//                           of this run's names, each name expected exactly once;
//   --ref-pid PID --ref-output FILE
//                           the reference server (visit_ref): SIGUSR1 asks it to print
//                           "count N" to FILE; the run's visits are the rise of N.
// Prints one line:
//   <label> C=<c> N=<n> sent=<ok> failed=<f> resent=<r> reconnects=<q> send_s=<s> counted=<k>
//   counted_s=<t> rate=<visits/s> connect_p50_us=<us> connect_p99_us=<us>
//   stalls=<connects over 900 ms>
// (program mode adds dup=<names seen twice or more> missing=<names never seen>), where
// counted_s is the time from the first connect until the last visit was counted and
// rate = counted / counted_s. After the last visit the count is read once more
// --grace-ms later, so visits counted twice show up.
// Exit status: 0 when every visit was sent and counted exactly once, 1 otherwise, 2 for
// bad arguments. Traffic goes to 127.0.0.1 only; the run stops by itself after
// --max-seconds.
//
// A standalone program: it talks to the system's sockets directly so that it measures
// the server, not a client library.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "visit_client.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kVisitMarker[] = "计算机";  // what precedes the text in a visit line
constexpr int64_t kStallUs = 900000;       // a connect this slow waited for a SYN retry
constexpr int kAttempts = 5;               // tries of a visit that the network lost

struct Options {
  int port = 0;
  int visits = 10000;
  int concurrency = 1;
  std::string label = "server";
  std::string program_output;
  int ref_pid = 0;
  std::string ref_output;
  int max_seconds = 300;
  int timeout_ms = 60000;  // a connect or delivery slower than this fails the visit
  int grace_ms = 500;
  int poll_ms = 2;
  int connect_retry_ms = 100;  // 0: unanswered connects wait for the kernel's SYN resends
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    if (a == "--port")
      o->port = std::atoi(v);
    else if (a == "--visits")
      o->visits = std::atoi(v);
    else if (a == "--concurrency")
      o->concurrency = std::atoi(v);
    else if (a == "--label")
      o->label = v;
    else if (a == "--program-output")
      o->program_output = v;
    else if (a == "--ref-pid")
      o->ref_pid = std::atoi(v);
    else if (a == "--ref-output")
      o->ref_output = v;
    else if (a == "--max-seconds")
      o->max_seconds = std::atoi(v);
    else if (a == "--timeout-ms")
      o->timeout_ms = std::atoi(v);
    else if (a == "--grace-ms")
      o->grace_ms = std::atoi(v);
    else if (a == "--connect-retry-ms")
      o->connect_retry_ms = std::atoi(v);
    else
      return false;
  }
  const bool program = !o->program_output.empty();
  const bool ref = o->ref_pid > 0 && !o->ref_output.empty();
  return o->port > 0 && o->visits > 0 && o->concurrency > 0 && o->max_seconds > 0 && program != ref;
}

// Reads a file as it grows, handing over complete lines only.
class LineTail {
 public:
  explicit LineTail(std::string path) : path_(std::move(path)) {}

  template <typename OnLine>
  void ReadNew(OnLine on_line) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(offset_));
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      const auto got = static_cast<size_t>(in.gcount());
      offset_ += got;
      partial_.append(chunk, got);
    }
    size_t start = 0;
    for (size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
      on_line(std::string_view(partial_).substr(start, end - start));
    }
    partial_.erase(0, start);
  }

 private:
  std::string path_;
  size_t offset_ = 0;
  std::string partial_;
};

// The server's count of this run's visits, read on demand.
class VisitWatch {
 public:
  virtual ~VisitWatch() = default;
  // Brings the count up to date; false when the server cannot be asked any more.
  virtual bool Update() = 0;
  virtual int64_t Counted() const = 0;
  virtual std::string Details() const { return ""; }
  virtual bool Exact(int visits) const { return Counted() == visits; }
};

// Visit lines of this run in the program's output.
class ProgramWatch : public VisitWatch {
 public:
  ProgramWatch(const std::string& path, std::string prefix, int visits)
      : tail_(path), needle_(std::string(kVisitMarker) + prefix), seen_(visits, 0) {}

  bool Update() override {
    tail_.ReadNew([this](std::string_view line) {
      const size_t at = line.find(needle_);
      if (at == std::string_view::npos) return;
      ++counted_;
      const std::string_view rest = line.substr(at + needle_.size());
      size_t index = 0;
      bool digits = !rest.empty();
      for (char ch : rest) {
        if (ch < '0' || ch > '9') {
          digits = false;
          break;
        }
        index = index * 10 + static_cast<size_t>(ch - '0');
        if (index >= seen_.size()) break;
      }
      if (!digits || index >= seen_.size()) {
        ++foreign_;
      } else if (seen_[index]++ == 1) {
        ++duplicated_;
      }
    });
    return true;
  }
  int64_t Counted() const override { return counted_; }
  std::string Details() const override {
    const auto missing = std::count(seen_.begin(), seen_.end(), 0);
    return " dup=" + std::to_string(duplicated_) + " missing=" + std::to_string(missing) +
           (foreign_ ? " garbled=" + std::to_string(foreign_) : "");
  }
  bool Exact(int visits) const override {
    return counted_ == visits && duplicated_ == 0 && foreign_ == 0 &&
           std::count(seen_.begin(), seen_.end(), 0) == 0;
  }

 private:
  LineTail tail_;
  std::string needle_;
  std::vector<uint8_t> seen_;
  int64_t counted_ = 0;
  int64_t duplicated_ = 0;
  int64_t foreign_ = 0;
};

// The reference server's count, asked for by SIGUSR1.
class ReferenceWatch : public VisitWatch {
 public:
  ReferenceWatch(int pid, const std::string& path) : pid_(pid), tail_(path) {}

  // Takes the count before the run as the base; false when no answer comes in 5 s.
  bool Start() {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    Read();
    const int64_t answers = answers_;
    if (kill(pid_, SIGUSR1) != 0) return false;
    while (answers_ == answers && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Read();
    }
    base_ = last_;
    return answers_ > answers;
  }
  bool Update() override {
    if (kill(pid_, SIGUSR1) != 0) return false;
    Read();
    return true;
  }
  int64_t Counted() const override { return last_ - base_; }

 private:
  void Read() {
    tail_.ReadNew([this](std::string_view line) {
      if (line.rfind("count ", 0) != 0) return;
      last_ = std::atoll(std::string(line.substr(6)).c_str());
      ++answers_;
    });
  }

  int pid_;
  LineTail tail_;
  int64_t base_ = 0;
  int64_t last_ = 0;
  int64_t answers_ = 0;
};

// One visit: connect, send the name, close once delivered. The connect time in
// *connect_us.
visit_client::Delivery OneVisit(const Options& o, const std::string& name, int64_t* connect_us,
                                int* reconnects) {
  const int port = o.port;
  const int timeout_ms = o.timeout_ms;
  const auto start = Clock::now();
  const int s = visit_client::ConnectLoopbackRetrying(port, timeout_ms, o.connect_retry_ms,
                                                      reconnects);
  if (s < 0) return visit_client::Delivery::kFailed;
  *connect_us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  const visit_client::Delivery outcome = visit_client::SendAndWait(s, name, timeout_ms);
  close(s);
  return outcome;
}

double SecondsSince(Clock::time_point begin, Clock::time_point end) {
  return std::chrono::duration<double>(end - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: visit_load --port P [--visits N] [--concurrency C] [--label NAME]\n"
                 "         (--program-output FILE | --ref-pid PID --ref-output FILE)\n"
                 "         [--max-seconds S] [--timeout-ms T] [--grace-ms G]\n"
                 "         [--connect-retry-ms R]\n");
    return 2;
  }
  const std::string prefix =
      "v" + std::to_string(getpid()) + "c" + std::to_string(o.concurrency) + "-";

  std::unique_ptr<VisitWatch> watch;
  if (!o.program_output.empty()) {
    watch = std::make_unique<ProgramWatch>(o.program_output, prefix, o.visits);
  } else {
    auto ref = std::make_unique<ReferenceWatch>(o.ref_pid, o.ref_output);
    if (!ref->Start()) {
      std::fprintf(stderr, "visit_load: the reference server gives no count\n");
      return 1;
    }
    watch = std::move(ref);
  }

  std::atomic<int> next{0};
  std::atomic<int> sent{0};
  std::atomic<int> failed{0};
  std::atomic<int> resent{0};
  std::atomic<int> reconnects{0};
  std::atomic<int> clients_left{o.concurrency};
  std::mutex times_lock;
  std::vector<int64_t> connect_us;
  connect_us.reserve(static_cast<size_t>(o.visits));
  const auto begin = Clock::now();
  const auto deadline = begin + std::chrono::seconds(o.max_seconds);
  std::vector<std::thread> clients;
  for (int c = 0; c < o.concurrency; ++c) {
    clients.emplace_back([&] {
      std::vector<int64_t> mine;
      int my_reconnects = 0;
      for (int i; (i = next.fetch_add(1)) < o.visits;) {
        int64_t us = 0;
        using visit_client::Delivery;
        Delivery outcome = Delivery::kLost;
        for (int attempt = 0; outcome == Delivery::kLost && attempt < kAttempts; ++attempt) {
          if (attempt > 0) ++resent;
          outcome = Clock::now() < deadline
                        ? OneVisit(o, prefix + std::to_string(i), &us, &my_reconnects)
                        : Delivery::kFailed;
        }
        if (outcome == Delivery::kDelivered) {
          ++sent;
          mine.push_back(us);
        } else {
          ++failed;
        }
      }
      reconnects += my_reconnects;
      std::lock_guard<std::mutex> hold(times_lock);
      connect_us.insert(connect_us.end(), mine.begin(), mine.end());
      --clients_left;
    });
  }

  // Watches the count while the clients run, until it has every sent visit.
  auto sent_end = Clock::now();
  bool sending = true;
  auto last_rise = begin;
  int64_t last_count = 0;
  bool server_gone = false;
  for (;;) {
    if (sending && clients_left.load() == 0) {
      sending = false;
      sent_end = Clock::now();
    }
    if (!watch->Update()) {
      server_gone = true;
      break;
    }
    const int64_t now_count = watch->Counted();
    if (now_count != last_count) {
      last_count = now_count;
      last_rise = Clock::now();
    }
    if ((!sending && now_count >= sent.load()) || Clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(o.poll_ms));
  }
  for (auto& t : clients) t.join();
  if (sending) sent_end = Clock::now();
  // Whatever comes later was counted twice (or belongs to no visit of ours).
  std::this_thread::sleep_for(std::chrono::milliseconds(o.grace_ms));
  if (!server_gone) server_gone = !watch->Update();

  std::sort(connect_us.begin(), connect_us.end());
  auto pct = [&](double p) -> long long {
    if (connect_us.empty()) return 0;
    return static_cast<long long>(
        connect_us[static_cast<size_t>(p * static_cast<double>(connect_us.size() - 1))]);
  };
  const auto stalls =
      std::count_if(connect_us.begin(), connect_us.end(), [](int64_t us) { return us > kStallUs; });
  const int64_t counted = watch->Counted();
  const double counted_s = SecondsSince(begin, last_rise);
  std::printf(
      "%s C=%d N=%d sent=%d failed=%d resent=%d reconnects=%d send_s=%.3f counted=%lld "
      "counted_s=%.3f rate=%.1f connect_p50_us=%lld connect_p99_us=%lld stalls=%ld%s%s%s\n",
      o.label.c_str(), o.concurrency, o.visits, sent.load(), failed.load(), resent.load(),
      reconnects.load(),
      SecondsSince(begin, sent_end), static_cast<long long>(counted), counted_s,
      counted_s > 0 ? static_cast<double>(counted) / counted_s : 0.0, pct(0.50), pct(0.99),
      static_cast<long>(stalls), watch->Details().c_str(), server_gone ? " (server gone)" : "",
      Clock::now() > deadline ? " (time limit reached)" : "");
  std::fflush(stdout);
  return (failed.load() == 0 && !server_gone && watch->Exact(o.visits)) ? 0 : 1;
}
