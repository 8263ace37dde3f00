// The built program against traffic meant to wear it down: an idle flood that takes
// every descriptor the program may hold, and one peer streaming 20 MB. The window's
// thread must not spin while accepts fail, both services must serve again at once when
// the flood ends, and what a peer sends must not pile up in memory.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/visit_client.h"
#include "support/e2e_process.h"

namespace {

using testing_support::ChronodeProcess;
using testing_support::MonotonicMs;
using testing_support::ReadFileText;
using testing_support::TempDir;

constexpr char kStarvedLine[] = "文件描述符已用尽";
constexpr int kWaitMs = 10000;

// User plus system time of thread tid of pid, in clock ticks; -1 when unreadable.
long ThreadCpuTicks(pid_t pid, pid_t tid) {
  const auto stat =
      ReadFileText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
  if (!stat) return -1;
  // The fields after the command's closing parenthesis start with the state (field 3);
  // utime and stime are fields 14 and 15.
  std::istringstream fields(stat->substr(stat->rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::atol(field.c_str());
  }
  return ticks;
}

int DescriptorsOf(pid_t pid) {
  std::error_code ec;
  int count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  return count;
}

long ResidentBytes(pid_t pid) {
  const auto statm = ReadFileText("/proc/" + std::to_string(pid) + "/statm");
  if (!statm) return -1;
  long pages = 0, resident = 0;
  std::istringstream(*statm) >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The 4 bytes of an RFC 868 server at port within timeout_ms.
bool TimeServed(int port, int timeout_ms) {
  const int s = visit_client::ConnectLoopback(port, timeout_ms);
  if (s < 0) return false;
  const timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  unsigned char reply[4];
  size_t got = 0;
  while (got < sizeof reply) {
    const ssize_t n = recv(s, reply + got, sizeof reply - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(s);
  return got == sizeof reply;
}

class VisitLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ =
        std::make_unique<ChronodeProcess>(dir_.Path(), std::vector<std::string>{"--no-autostart"});
    visit_port_ = PortAfter("counting visits on port ");
    time_port_ = PortAfter("serving RFC 868 time on port ");
    ASSERT_GT(visit_port_, 0) << program_->Output() << program_->Error();
    ASSERT_GT(time_port_, 0) << program_->Output();
  }

  int PortAfter(const std::string& marker) {
    if (!program_->WaitForOutput(marker)) return 0;
    const std::string& out = program_->Output();
    return std::atoi(out.c_str() + out.find(marker) + marker.size());
  }

  // One visit with text; true once its line is out.
  bool Visit(const std::string& text, int timeout_ms) {
    const int s = visit_client::ConnectLoopback(visit_port_, timeout_ms);
    if (s < 0) return false;
    visit_client::SendAndWait(s, text, timeout_ms);
    close(s);
    return program_->WaitForOutput("计算机" + text + "\n", timeout_ms);
  }

  TempDir dir_;
  std::unique_ptr<ChronodeProcess> program_;
  int visit_port_ = 0;
  int time_port_ = 0;
};

TEST_F(VisitLimitsTest, IdleFloodAtTheDescriptorLimitNeitherSpinsNorOutlastsTheFlood) {
  const pid_t pid = program_->Pid();
  ASSERT_TRUE(Visit("warm-up", kWaitMs)) << program_->Output();
  // Room for a few dozen connections, then none.
  const rlim_t limit = static_cast<rlim_t>(DescriptorsOf(pid) + 40);
  const rlimit lowered{limit, limit};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr), 0);

  std::vector<int> flood;
  for (int i = 0; i < 120; ++i) {
    const int s = visit_client::ConnectLoopback(visit_port_, 2000);
    if (s >= 0) flood.push_back(s);
  }
  ASSERT_GE(flood.size(), 100u);
  ASSERT_TRUE(program_->WaitForOutput(kStarvedLine, kWaitMs)) << program_->Output();

  // The window's thread (the process's main thread) while accepts keep failing.
  constexpr int kMeasureMs = 2000;
  const long ticks_before = ThreadCpuTicks(pid, pid);
  const int64_t measure_start = MonotonicMs();
  program_->ReadFor(kMeasureMs);
  const double seconds = (MonotonicMs() - measure_start) / 1000.0;
  const double used = (ThreadCpuTicks(pid, pid) - ticks_before) /
                      static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
  EXPECT_LT(used, 0.05) << "share of a core the window's thread used during the flood";
  EXPECT_EQ(Occurrences(program_->Output(), kStarvedLine), 1u) << "once per episode";

  for (const int s : flood) close(s);
  const int64_t flood_end = MonotonicMs();
  EXPECT_TRUE(TimeServed(time_port_, kWaitMs));
  EXPECT_TRUE(Visit("after-flood", kWaitMs)) << program_->Output();
  const int64_t served_ms = MonotonicMs() - flood_end;
  EXPECT_LT(served_ms, 1000) << "both served this long after the flood ended";
  std::printf(
      "flood: %zu connections, limit %d descriptors, window thread %.1f %% of a core, "
      "served %lld ms after the flood\n",
      flood.size(), static_cast<int>(limit), used * 100, static_cast<long long>(served_ms));
  EXPECT_TRUE(program_->Running());
  EXPECT_EQ(program_->Error(), "");
}

TEST_F(VisitLimitsTest, A20MegabyteStreamAddsUnder5Megabytes) {
  const pid_t pid = program_->Pid();
  // Each stream is sent by a thread while this one reads the program's output, which
  // the program writes line by line as it reads.
  auto stream = [&](size_t bytes) {
    std::atomic<bool> sent{false};
    std::thread sender([&] {
      const int s = visit_client::ConnectLoopback(visit_port_, kWaitMs);
      if (s < 0) return;
      const std::string chunk(1 << 16, 'S');
      for (size_t done = 0; done < bytes;) {
        const ssize_t n = send(s, chunk.data(), std::min(chunk.size(), bytes - done), MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      visit_client::SendAndWait(s, "", kWaitMs);
      close(s);
      sent = true;
    });
    const size_t disconnects = Occurrences(program_->Output(), "断开者:");
    const bool ended = program_->WaitUntil(
        [&] { return sent && Occurrences(program_->Output(), "断开者:") > disconnects; }, 60000);
    sender.join();
    return ended;
  };
  ASSERT_TRUE(stream(1 << 20)) << "the warm-up stream";
  const long before = ResidentBytes(pid);
  ASSERT_TRUE(stream(20u << 20));
  const long growth = ResidentBytes(pid) - before;
  EXPECT_LT(growth, 5L << 20) << "grew by " << growth << " bytes";
  std::printf("20 MB stream: %zu visit lines, resident memory grew by %ld kB\n",
              Occurrences(program_->Output(), "计算机S"), growth / 1024);
  EXPECT_EQ(program_->Error(), "");
}

}  // namespace
