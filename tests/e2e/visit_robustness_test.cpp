// The visit counter of the built program under awkward traffic: normal visits, empty
// connections, resets and a 1 MiB text, alone and mixed from several clients at once.
// The program must keep running, count every short visit once and the empty and reset
// connections not at all, count a large text once per buffer read (each line showing
// the start of what was read, cut with a mark), and give back every descriptor and
// thread it used for them.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/visit_client.h"
#include "support/e2e_process.h"

namespace {

using testing_support::ChronodeProcess;
using testing_support::TempDir;

constexpr char kVisitMark[] = "计算机";      // follows the 19-character stamp in a visit line
constexpr size_t kStampLength = 19;          // yyyy.mm.dd-hh:mm:ss
constexpr size_t kLargeTextBytes = 1 << 20;  // 1 MiB
constexpr char kLargeTextByte = 'Z';         // no short name contains it
constexpr int kWaitMs = 30000;               // backlog retries of the client cost seconds
constexpr size_t kReadBufferBytes = 65536;   // what one visit reads at most
constexpr size_t kShownChars = 256;          // what a visit line shows at most
constexpr char kCutMark[] = "…";

enum class Kind { kVisit, kEmpty, kReset, kLargeText };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kVisit:
      return "visit";
    case Kind::kEmpty:
      return "empty";
    case Kind::kReset:
      return "reset";
    case Kind::kLargeText:
      return "large";
  }
  return "?";
}

std::vector<std::string> ProcEntries(pid_t pid, const char* what) {
  std::vector<std::string> entries;
  std::error_code ec;
  const std::string dir = "/proc/" + std::to_string(pid) + "/" + what;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code link_ec;
    const auto target = std::filesystem::read_symlink(it->path(), link_ec);
    entries.push_back(it->path().filename().string() + (link_ec ? "" : " -> " + target.string()));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// What the program holds: its descriptors and threads. Qt starts the "Thread (pooled)"
// threads of its global thread pool on demand, each with an event descriptor, and ends
// them after 30 s idle: they come and go with no connection behind them, so they are
// told apart and only bounded.
struct Holdings {
  std::vector<std::string> fds;  // all but the event descriptors
  size_t event_fds = 0;
  size_t threads = 0;  // all but the pooled ones
  size_t pooled_threads = 0;

  bool operator==(const Holdings&) const = default;
  // Nothing more than idle, pooled threads (and their event descriptors) aside.
  bool NoMoreThan(const Holdings& idle) const {
    const size_t extra_pooled =
        pooled_threads > idle.pooled_threads ? pooled_threads - idle.pooled_threads : 0;
    return fds == idle.fds && threads == idle.threads &&
           event_fds <= idle.event_fds + extra_pooled &&
           pooled_threads <= std::max<size_t>(2, std::thread::hardware_concurrency());
  }
};

Holdings HoldingsOf(pid_t pid) {
  Holdings h;
  for (auto& fd : ProcEntries(pid, "fd")) {
    if (fd.find("anon_inode:[eventfd]") != std::string::npos) {
      ++h.event_fds;
    } else {
      h.fds.push_back(fd);
    }
  }
  std::error_code ec;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (auto it = std::filesystem::directory_iterator(tasks, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const auto name = testing_support::ReadFileText(it->path().string() + "/comm");
    if (name && name->rfind("Thread (pooled)", 0) == 0) {
      ++h.pooled_threads;
    } else {
      ++h.threads;
    }
  }
  return h;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += item + "\n";
  return text;
}

// One connection of the given kind; name is the short text of a visit.
visit_client::Delivery OneConnection(int port, Kind kind, const std::string& name) {
  using visit_client::Delivery;
  // The listen queue is 5: a connect beyond it waits for the client's SYN retry.
  const int s = visit_client::ConnectLoopback(port, kWaitMs);
  if (s < 0) return Delivery::kFailed;
  Delivery outcome = Delivery::kDelivered;
  switch (kind) {
    case Kind::kVisit:
      outcome = visit_client::SendAndWait(s, name, kWaitMs);
      break;
    case Kind::kLargeText:
      outcome = visit_client::SendAndWait(s, std::string(kLargeTextBytes, kLargeTextByte), kWaitMs);
      break;
    case Kind::kEmpty:
      break;
    case Kind::kReset: {
      const linger abort_on_close{1, 0};  // close sends RST instead of FIN
      setsockopt(s, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
      break;
    }
  }
  close(s);
  return outcome;
}

// One client of the given kind; false when it could not make its visit. A visit that
// a full accept queue reset before the program had it is made again (visit_client.h).
bool RunClient(int port, Kind kind, const std::string& name) {
  visit_client::Delivery outcome = visit_client::Delivery::kLost;
  for (int attempt = 0; attempt < 5 && outcome == visit_client::Delivery::kLost; ++attempt) {
    outcome = OneConnection(port, kind, name);
  }
  return outcome == visit_client::Delivery::kDelivered;
}

// What the program's visit lines said so far, read as the output grows.
struct VisitTally {
  std::map<std::string, int> short_visits;  // text -> lines
  int large_text_lines = 0;
  size_t large_text_longest = 0;         // the most characters of it one line showed
  std::vector<std::string> other_texts;  // visits no client of ours made

  // Reads the complete lines of output past what was read before.
  void Update(const std::string& output) {
    for (size_t end; (end = output.find('\n', read_)) != std::string::npos; read_ = end + 1) {
      const std::string_view line = std::string_view(output).substr(read_, end - read_);
      const std::string_view mark = kVisitMark;
      if (line.size() < kStampLength + mark.size() ||
          line.substr(kStampLength, mark.size()) != mark)
        continue;
      const std::string_view text = line.substr(kStampLength + mark.size());
      const size_t shown = text.find_first_not_of(kLargeTextByte);
      if (shown > 0 && (shown == std::string_view::npos || text.substr(shown) == kCutMark)) {
        ++large_text_lines;
        large_text_longest = std::max(large_text_longest, std::min(shown, text.size()));
      } else if (text.rfind("rb-", 0) == 0) {
        ++short_visits[std::string(text)];
      } else {
        other_texts.emplace_back(text.substr(0, 80));
      }
    }
  }
  int VisitLines() const {
    int lines = large_text_lines + static_cast<int>(other_texts.size());
    for (const auto& [text, count] : short_visits) lines += count;
    return lines;
  }

 private:
  size_t read_ = 0;
};

class VisitRobustnessTest : public ::testing::Test {
 protected:
  // Starts the program, makes one visit so that whatever the first visit sets up is
  // there, and takes the descriptors and threads once they have held still for a
  // moment as the idle figures.
  void SetUp() override {
    program_ =
        std::make_unique<ChronodeProcess>(dir_.Path(), std::vector<std::string>{"--no-autostart"});
    const std::string marker = "counting visits on port ";
    ASSERT_TRUE(program_->WaitForOutput(marker)) << program_->Error();
    const std::string& out = program_->Output();
    port_ = std::atoi(out.c_str() + out.find(marker) + marker.size());
    ASSERT_GT(port_, 0) << out;

    ASSERT_TRUE(RunClient(port_, Kind::kVisit, "rb-warm-up"));
    ASSERT_TRUE(program_->WaitUntil([&] {
      tally_.Update(program_->Output());
      return tally_.short_visits.count("rb-warm-up") &&
             program_->Output().find("断开者:") != std::string::npos;
    })) << program_->Output();
    constexpr int64_t kStillMs = 500;
    int64_t since = testing_support::MonotonicMs();
    ASSERT_TRUE(program_->WaitUntil([&] {
      const Holdings now = Held();
      if (!(now == idle_)) {
        idle_ = now;
        since = testing_support::MonotonicMs();
      }
      return testing_support::MonotonicMs() - since >= kStillMs;
    })) << Describe(idle_);
  }

  Holdings Held() const { return HoldingsOf(program_->Pid()); }
  static std::string Describe(const Holdings& h) {
    return Joined(h.fds) + "event descriptors " + std::to_string(h.event_fds) + ", threads " +
           std::to_string(h.threads) + " and " + std::to_string(h.pooled_threads) + " pooled\n";
  }

  // Runs the plan with `clients` client threads while reading the program's output,
  // until every client is done and done() holds. Fails the test otherwise.
  template <typename Done>
  void Run(const std::vector<Kind>& plan, int clients, Done done) {
    std::atomic<size_t> next{0};
    std::atomic<int> running{clients};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&] {
        for (size_t i; (i = next.fetch_add(1)) < plan.size();) {
          if (!RunClient(port_, plan[i], "rb-" + std::to_string(i))) ++failed;
        }
        --running;
      });
    }
    // The program blocks writing a long line until it is read: read while they run.
    const bool finished = program_->WaitUntil(
        [&] {
          tally_.Update(program_->Output());
          return running.load() == 0 && done();
        },
        kWaitMs);
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0) << "clients that could not connect or send";
    EXPECT_TRUE(finished) << "visit lines: " << tally_.VisitLines() << "\n" << program_->Error();
  }

  // The program still runs and gives back, within a few seconds, every descriptor and
  // thread that the connections took.
  void ExpectNothingLeft() {
    EXPECT_TRUE(program_->Running()) << program_->Error();
    const bool back = program_->WaitUntil(
        [&] {
          tally_.Update(program_->Output());
          return Held().NoMoreThan(idle_);
        },
        5000);
    EXPECT_TRUE(back) << "idle:\n" << Describe(idle_) << "now:\n" << Describe(Held());
  }

  // Ends the program by its command: it must still take commands and end cleanly.
  void ExpectCleanExit() {
    program_->Send("退出");
    EXPECT_EQ(program_->WaitForExit(), 0) << program_->Error();
  }

  TempDir dir_;
  std::unique_ptr<ChronodeProcess> program_;
  int port_ = 0;
  VisitTally tally_;
  Holdings idle_;
};

// Connections that send nothing, closed politely or reset, one after another.
class SilentConnectionTest : public VisitRobustnessTest,
                             public ::testing::WithParamInterface<Kind> {};

TEST_P(SilentConnectionTest, CountsNoVisitAndKeepsNothing) {
  constexpr int kConnections = 12;
  const std::vector<Kind> plan(kConnections, GetParam());
  // A last normal visit, sent after all of them by the same client, marks the end.
  std::vector<Kind> with_marker = plan;
  with_marker.push_back(Kind::kVisit);
  const std::string marker = "rb-" + std::to_string(kConnections);
  Run(with_marker, 1, [&] { return tally_.short_visits.count(marker) > 0; });
  ExpectNothingLeft();

  EXPECT_EQ(tally_.VisitLines(), 2) << "the warm-up and the marker only\n" << program_->Output();
  ExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Kinds, SilentConnectionTest, ::testing::Values(Kind::kEmpty, Kind::kReset),
                         [](const auto& info) { return std::string(KindName(info.param)); });

TEST_F(VisitRobustnessTest, MixedTrafficFromSeveralClientsCountsEachShortVisitOnce) {
  std::vector<Kind> plan;
  plan.insert(plan.end(), 48, Kind::kVisit);
  plan.insert(plan.end(), 16, Kind::kEmpty);
  plan.insert(plan.end(), 12, Kind::kReset);
  plan.push_back(Kind::kLargeText);
  std::shuffle(plan.begin(), plan.end(), std::mt19937(20261212));
  std::vector<std::string> expected;
  for (size_t i = 0; i < plan.size(); ++i) {
    if (plan[i] == Kind::kVisit) expected.push_back("rb-" + std::to_string(i));
  }

  Run(plan, 4, [&] {
    return tally_.large_text_lines >= static_cast<int>(kLargeTextBytes / kReadBufferBytes) &&
           std::all_of(expected.begin(), expected.end(),
                       [&](const std::string& name) { return tally_.short_visits.count(name); });
  });

  ExpectNothingLeft();

  for (const auto& name : expected) {
    EXPECT_EQ(tally_.short_visits[name], 1) << name;
  }
  // The warm-up, the short visits and the reads of the large text: nothing else.
  EXPECT_EQ(tally_.short_visits.size(), expected.size() + 1);
  EXPECT_TRUE(tally_.other_texts.empty()) << "first: " << tally_.other_texts.front();
  // One buffer a read at most, each line showing a bounded start of what was read.
  EXPECT_GE(tally_.large_text_lines, static_cast<int>(kLargeTextBytes / kReadBufferBytes));
  EXPECT_EQ(tally_.large_text_longest, kShownChars);
  ExpectCleanExit();
}

}  // namespace
