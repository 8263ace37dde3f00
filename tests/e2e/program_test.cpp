// The built program, headless: start-up, the autostart entry, the console
// commands, the options' errors and a clean end on SIGTERM, SIGINT and "退出".

#include <gtest/gtest.h>
#include <signal.h>

#include "support/e2e_process.h"

namespace {

using testing_support::ChronodeProcess;
using testing_support::ReadFileText;
using testing_support::TempDir;
using testing_support::WriteFileText;

// Each test gets its own temporary folder, where the harness places the autostart entry.
class ProgramTest : public ::testing::Test {
 protected:
  std::string AutostartFile() const { return ChronodeProcess::AutostartFile(dir_.Path()); }
  // Waits until the program has written its autostart entry: it is then running
  // its event loop moments later.
  bool WaitForAutostart(ChronodeProcess& program) {
    // The entry must name this binary's path, so a stale entry, such as the one
    // SecondStartRewritesTheAutostartEntry writes, does not count.
    return program.WaitUntil([&] {
      auto text = ReadFileText(AutostartFile());
      return text && text->find(ChronodeProcess::BinaryPath()) != std::string::npos;
    });
  }

  TempDir dir_;
};

TEST_F(ProgramTest, StartsWritesItsAutostartEntryAndEndsOnSigterm) {
  ChronodeProcess program(dir_.Path());
  ASSERT_TRUE(WaitForAutostart(program)) << program.Error();
  // WaitForAutostart returned true, so the file exists and the optional is dereferenced directly.
  const std::string entry = *ReadFileText(AutostartFile());
  EXPECT_NE(entry.find("Exec=\"" + ChronodeProcess::BinaryPath() + "\""), std::string::npos)
      << entry;
  EXPECT_TRUE(program.Running());
  program.Signal(SIGTERM);
  // WaitForExit gives the exit status; 0 is the clean end expected on SIGTERM.
  EXPECT_EQ(program.WaitForExit(), 0) << program.Error();
}

TEST_F(ProgramTest, SecondStartRewritesTheAutostartEntry) {
  {
    ChronodeProcess first(dir_.Path());
    ASSERT_TRUE(WaitForAutostart(first)) << first.Error();
    first.Signal(SIGTERM);
    ASSERT_EQ(first.WaitForExit(), 0);
  }
  // A stale entry pointing elsewhere; the second start must replace it.
  WriteFileText(AutostartFile(), "[Desktop Entry]\nExec=\"/old/place/chronode\"\n");
  ChronodeProcess second(dir_.Path());
  ASSERT_TRUE(WaitForAutostart(second)) << second.Error();
  EXPECT_EQ(ReadFileText(AutostartFile())->find("/old/place"), std::string::npos);
  second.Signal(SIGTERM);
  EXPECT_EQ(second.WaitForExit(), 0);
}

TEST_F(ProgramTest, NoAutostartOptionWritesNoEntry) {
  ChronodeProcess program(dir_.Path(), {"--no-autostart"});
  program.Send("no-such-command");  // answered once the loop runs
  ASSERT_TRUE(program.WaitForError("unknown command: no-such-command")) << program.Error();
  // No file at all, not merely an entry without this binary.
  EXPECT_FALSE(ReadFileText(AutostartFile()).has_value());
  program.Signal(SIGINT);
  EXPECT_EQ(program.WaitForExit(), 0);
}

TEST_F(ProgramTest, UnknownCommandGetsOneLineNamingIt) {
  ChronodeProcess program(dir_.Path());
  // The whole line, space included, must come back in the one error line.
  program.Send("synchronise everything");
  ASSERT_TRUE(program.WaitForError("unknown command: synchronise everything\n")) << program.Error();
  EXPECT_TRUE(program.Running());
  // Only the ports of the three servers, which start on ports of the system's choosing.
  std::string rest = program.Output();
  for (const char* line : {"serving RFC 868 time on port ", "serving SNTP time on port ",
                           "counting visits on port "}) {
    const size_t at = rest.find(line);
    ASSERT_NE(at, std::string::npos) << program.Output();
    // Removes the line through its newline; with no newline, npos + 1 wraps to 0, the count runs
    // past the end and erase stops at the string's end.
    rest.erase(at, rest.find('\n', at) + 1 - at);
  }
  // Anything left on standard output beyond the three announcements fails here.
  EXPECT_EQ(rest, "") << program.Output();
}

TEST_F(ProgramTest, ClearAndAboutRunAndTheProgramGoesOn) {
  ChronodeProcess program(dir_.Path());
  program.Send("清空");
  program.Send("关于");
  program.Send("end-marker");
  // The end-marker's answer shows the two lines before it have been read.
  ASSERT_TRUE(program.WaitForError("unknown command: end-marker")) << program.Error();
  EXPECT_EQ(program.Error().find("unknown command: 清空"), std::string::npos) << program.Error();
  EXPECT_EQ(program.Error().find("unknown command: 关于"), std::string::npos) << program.Error();
  EXPECT_TRUE(program.Running());
}

TEST_F(ProgramTest, QuitCommandEndsTheProgramCleanly) {
  ChronodeProcess program(dir_.Path());
  program.Send("退出");
  EXPECT_EQ(program.WaitForExit(), 0) << program.Error();
}

TEST_F(ProgramTest, EndOfInputChangesNothing) {
  ChronodeProcess program(dir_.Path());
  ASSERT_TRUE(WaitForAutostart(program));
  // Closing standard input must not end the program.
  program.CloseInput();
  program.ReadFor(300);
  EXPECT_TRUE(program.Running());
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(), 0);
}

TEST_F(ProgramTest, RunsHeadlessByItselfWithoutADisplay) {
  std::vector<std::string> args = ChronodeProcess::SafeArguments();
  // The first of SafeArguments is the --headless option; replace_args makes the remaining list the
  // whole command line.
  args.erase(args.begin());  // no --headless; the harness gives it no display
  ChronodeProcess program(dir_.Path(), args, /*replace_args=*/true);
  program.Send("are-you-there");
  ASSERT_TRUE(program.WaitForError("unknown command: are-you-there")) << program.Error();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(), 0);
}

// One option case: the arguments, the exit status, the stream to search and a text it must
// contain.
struct UsageRow {
  std::vector<std::string> args;
  int status;
  const char* stream;  // "out" or "err"
  const char* text;
};

class UsageTest : public ::testing::TestWithParam<UsageRow> {};

TEST_P(UsageTest, ExitsWithItsStatusAndText) {
  TempDir dir;
  ChronodeProcess program(dir.Path(), GetParam().args, /*replace_args=*/true);
  EXPECT_EQ(program.WaitForExit(), GetParam().status);
  const std::string& text =
      std::string(GetParam().stream) == "out" ? program.Output() : program.Error();
  EXPECT_NE(text.find(GetParam().text), std::string::npos) << text;
  // Neither help nor an option error may write an autostart entry.
  EXPECT_FALSE(ReadFileText(ChronodeProcess::AutostartFile(dir.Path())).has_value());
}

// Status 0 with text on standard output for help and version; status 2 with the offending word on
// standard error for bad options and values.
INSTANTIATE_TEST_SUITE_P(
    Options, UsageTest,
    ::testing::Values(UsageRow{{"--help"}, 0, "out", "--serve-port N"},
                      UsageRow{{"--version"}, 0, "out", "chronode "},
                      UsageRow{{"--serve-port", "seventy"}, 2, "err", "'seventy'"},
                      UsageRow{{"--visit-port", "70000"}, 2, "err", "'70000'"},
                      UsageRow{{"--frobnicate"}, 2, "err", "unknown option '--frobnicate'"},
                      UsageRow{{"--sntp-host"}, 2, "err", "--sntp-host needs a value"}));

}  // namespace
