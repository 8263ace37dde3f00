/*
 * Checks RunningNtpService, which reads a folder laid out like /proc and returns the name of the
 * time service it finds running, or an empty string. Each row builds a temporary folder of process
 * entries, each with its command name.
 */
#include "platform/ntp_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/e2e_process.h"

namespace {

struct ProcRow {
  const char* name;
  std::vector<std::pair<const char*, const char*>> processes;  // pid, command name
  const char* found;
};

class RunningNtpServiceTest : public testing::TestWithParam<ProcRow> {};

// A process list laid out as /proc lays it out: a folder per process with its
// command name in comm (cut to 15 bytes by the kernel).
TEST_P(RunningNtpServiceTest, FindsTheServiceByItsCommandName) {
  testing_support::TempDir proc;
  for (const auto& [pid, comm] : GetParam().processes) {
    const std::filesystem::path dir = std::filesystem::path(proc.Path()) / pid;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "comm") << comm << '\n';
  }
  // A folder with no comm file, among the process folders, must not disturb the search.
  std::filesystem::create_directories(std::filesystem::path(proc.Path()) / "sys");
  EXPECT_EQ(GetParam().found, platform::RunningNtpService(proc.Path()));
}

// A command name cut to 15 bytes still yields the full service name. Names that only begin like a
// service's name, or are a prefix of one, match nothing.
INSTANTIATE_TEST_SUITE_P(
    Lists, RunningNtpServiceTest,
    testing::Values(ProcRow{"None", {{"1", "init"}, {"42", "bash"}}, ""},
                    ProcRow{"Chrony", {{"1", "init"}, {"300", "chronyd"}}, "chronyd"},
                    ProcRow{"Ntpd", {{"77", "ntpd"}}, "ntpd"},
                    ProcRow{"TimesyncdCut", {{"88", "systemd-timesyn"}}, "systemd-timesyncd"},
                    ProcRow{"NamesOnlyAlike", {{"5", "ntpdate"}, {"6", "chrony"}}, ""}),
    [](const testing::TestParamInfo<ProcRow>& info) { return info.param.name; });

TEST(RunningNtpServiceTest, AFolderThatCannotBeReadFindsNothing) {
  // A folder that cannot be read gives an empty string rather than an error.
  EXPECT_EQ("", platform::RunningNtpService("/nonexistent/proc"));
}

}  // namespace
