/*
 * Tests ClockNotices, which turns clock-set outcomes, NTP service state and refused ports into one
 * operator line or into nothing. The parameterised suite runs each row's steps through one
 * ClockNotices in order, so whether a step is told depends on the steps before it. A scheduled
 * refusal repeating the last reason stays quiet; a success or a new reason makes the next refusal
 * told again. The other tests check that port refusals fold socket errors onto one line and name
 * the port and the options that avoid the failure.
 */
#include "app/clock_notices.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using platform::NtpActivity;

// set: the clock was set; quiet: the attempt came from the schedule, not the operator; refusal:
// the reason text, empty on success.
struct Step {
  bool set;
  bool quiet;
  const char* refusal;
  bool told;  // whether the operator is told about this outcome
};

struct EpisodeRow {
  const char* name;
  std::vector<Step> steps;
};

class ClockNoticesEpisodeTest : public testing::TestWithParam<EpisodeRow> {};

// A fresh ClockNotices per row means state carries across a row's steps but never between rows.
TEST_P(ClockNoticesEpisodeTest, TellsRefusalsOncePerScheduledEpisode) {
  ClockNotices notices;
  int index = 0;
  for (const Step& step : GetParam().steps) {
    const std::optional<std::string> line =
        notices.ForOutcome(ClockSetOutcome{step.set, step.quiet, step.refusal});
    // The step index in the message pinpoints which step of the episode broke the expectation.
    EXPECT_EQ(step.told, line.has_value()) << "step " << index;
    if (line) {
      // A told line must quote the refusal reason and stay on a single line.
      EXPECT_NE(std::string::npos, line->find(step.refusal)) << *line;
      EXPECT_EQ(std::string::npos, line->find('\n')) << *line;
    }
    ++index;
  }
}

// Row names become the test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ClockNoticesEpisodeTest,
    testing::Values(
        // A timer every ten minutes against a service that keeps refusing: said once.
        EpisodeRow{"ScheduledRefusalsRepeat",
                   {{false, true, "需要授权", true},
                    {false, true, "需要授权", false},
                    {false, true, "需要授权", false}}},
        // A success ends the episode; the next refusal is said again.
        EpisodeRow{"SuccessEndsTheEpisode",
                   {{false, true, "需要授权", true},
                    {true, true, "", false},
                    {false, true, "需要授权", true}}},
        EpisodeRow{"ANewReasonIsSaid",
                   {{false, true, "需要授权", true}, {false, true, "自动同步已开启", true}}},
        // The operator asked: every refusal is said, and then a scheduled one of the
        // same reason stays quiet.
        EpisodeRow{"ClicksAreAlwaysTold",
                   {{false, false, "没有授权", true},
                    {false, false, "没有授权", true},
                    {false, true, "没有授权", false}}},
        EpisodeRow{"SetsAreNotTold", {{true, false, "", false}, {true, true, "", false}}}),
    [](const testing::TestParamInfo<EpisodeRow>& info) { return info.param.name; });

// kActive is told even with no process name, kInactive overrides a running process, and kUnknown
// is told only when a process name is given, which the line must then contain.
TEST(ClockNoticesTest, AnActiveNtpServiceIsToldFromTheServiceOrTheProcessList) {
  EXPECT_TRUE(ClockNotices::ForNtp(NtpActivity::kActive, "").has_value());
  // The desktop's service knows better than a process list.
  EXPECT_FALSE(ClockNotices::ForNtp(NtpActivity::kInactive, "chronyd").has_value());
  EXPECT_FALSE(ClockNotices::ForNtp(NtpActivity::kUnknown, "").has_value());
  const std::optional<std::string> line = ClockNotices::ForNtp(NtpActivity::kUnknown, "chronyd");
  ASSERT_TRUE(line.has_value());
  EXPECT_NE(std::string::npos, line->find("chronyd"));
}

TEST(ClockNoticesTest, TheRefusedServePortIsOneLineNamingTheWaysOut) {
  // The expected fragment has one space where the CRLF was, so the line break must become exactly
  // one space.
  const std::string line =
      ClockNotices::ForRefusedServePort(37, "Socket Error # 10013\r\nAccess denied.");
  EXPECT_EQ(std::string::npos, line.find_first_of("\r\n"));
  for (const char* part : {"37", "Socket Error # 10013 Access denied.", "scripts/install",
                           "--serve-port"}) {
    EXPECT_NE(std::string::npos, line.find(part)) << part;
  }
}

TEST(ClockNoticesTest, TheRefusedNtpPortSaysWhyAndTheWayOut) {
  struct Row {
    int code;
    std::vector<const char*> parts;
  };
  // 10048 and 10049 must name the option that turns the port off, and 10013 must point to the
  // install script; every row needs the port and "SNTP".
  for (const Row& row : std::vector<Row>{
           {10048, {"SNTP", "123", "NTP 服务", "Socket Error # 10048 Address already in use.",
                    "--ntp-serve-port off"}},
           {10013, {"SNTP", "123", "权限", "scripts/install", "--ntp-serve-port"}},
           {10049, {"SNTP", "123", "Socket Error # 10049", "--ntp-serve-port off"}}}) {
    // Only 10048 gets real system text after the break; the others end in a placeholder, so only
    // the "Socket Error # <code>" part is checked.
    const std::string line = ClockNotices::ForRefusedNtpPort(
        123, row.code, "Socket Error # " + std::to_string(row.code) +
                           (row.code == 10048 ? "\r\nAddress already in use." : "\r\nx"));
    EXPECT_EQ(std::string::npos, line.find_first_of("\r\n")) << line;
    for (const char* part : row.parts) EXPECT_NE(std::string::npos, line.find(part)) << part;
  }
}

TEST(OneLineTest, TurnsEachLineBreakIntoOneSpace) {
  // \r\n, \n and \r each count as one break, so two \n give two spaces and a trailing \r\n gives
  // one trailing space.
  EXPECT_EQ("a b c d", OneLine("a\r\nb\nc\rd"));
  EXPECT_EQ("plain", OneLine("plain"));
  EXPECT_EQ("x  y ", OneLine("x\n\ny\r\n"));
}

}  // namespace
