// The bounded stall probe: the program never holds its window's thread on the network.
// A few seconds in each situation that used to freeze it (a silent SNTP server, an
// RFC 868 host that drops the connect, one that never writes, and as root a resolver
// that does not answer), a visit every 200 ms: every visit is logged, none waits
// anywhere near the half second or more that one blocking wait costs, and SIGTERM
// ends the program within a second while an exchange waits. The full probe with its targets is bench/stall_bench.sh.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bench/stall_probe.h"
#include "support/e2e_process.h"

namespace {

// Far below the 500 ms to 5 s of a blocking wait, far above a loaded machine's noise.
constexpr double kHeldTooLongMs = 300;
constexpr double kEndWithinMs = 1000;

class StallTest : public ::testing::TestWithParam<stall_probe::Situation> {};

TEST_P(StallTest, VisitsAreNeverHeldByANetworkWait) {
  const std::string binary = testing_support::ChronodeProcess::BinaryPath();
  ASSERT_FALSE(binary.empty()) << "CHRONODE_BINARY is not set";
  testing_support::TempDir dir;
  stall_probe::Options options;
  options.binary = binary;
  options.seconds = 4;  // the first poll comes a second after start
  options.poll_s = 16;
  const stall_probe::Result r = stall_probe::Run(GetParam(), options, dir.Path());
  if (r.skipped) GTEST_SKIP() << r.skip_reason;
  EXPECT_GE(r.visits, 15);
  EXPECT_EQ(r.logged, r.visits);
  EXPECT_LT(r.max_ms, kHeldTooLongMs) << "p50 " << r.p50_ms << " p90 " << r.p90_ms;
  EXPECT_LE(r.sntp_requests, 1) << "one poll at start, the next only after 16 s";
  EXPECT_GE(r.exit_ms, 0) << "no end within 5 s of SIGTERM";
  EXPECT_LE(r.exit_ms, kEndWithinMs);
  EXPECT_EQ(r.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Situations, StallTest,
                         ::testing::Values(stall_probe::Situation::kSilentSntp,
                                           stall_probe::Situation::kDeadResolver,
                                           stall_probe::Situation::kDroppedConnect,
                                           stall_probe::Situation::kSilentTime),
                         [](const auto& info) {
                           switch (info.param) {
                             case stall_probe::Situation::kSilentSntp: return std::string("SilentSntp");
                             case stall_probe::Situation::kDeadResolver: return std::string("DeadResolver");
                             case stall_probe::Situation::kDroppedConnect: return std::string("DroppedConnect");
                             default: return std::string("SilentTime");
                           }
                         });

}  // namespace
