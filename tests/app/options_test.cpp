// The command line: values, defaults, and the errors that end with status 2.

#include "app/options.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/command_table.h"
#include "app/error_display.h"
#include "platform/exception.h"

namespace {

// No arguments gives the run action and these defaults.
TEST(OptionsTest, DefaultsAreTheWindowsDefaults) {
  const ParsedOptions parsed = ParseOptions({});
  ASSERT_EQ(parsed.action, ParsedOptions::kRun);
  const ProgramOptions& o = parsed.options;
  EXPECT_FALSE(o.headless);
  EXPECT_EQ(o.sntp_host, kDefaultTimeHost);
  EXPECT_EQ(o.time_host, kDefaultTimeHost);
  EXPECT_EQ(o.sntp_port, 123);
  EXPECT_EQ(o.time_port, 37);
  EXPECT_EQ(o.serve_port, 37);
  EXPECT_EQ(o.visit_port, 10000);
  EXPECT_EQ(o.ntp_serve_port, 123);
  EXPECT_FALSE(o.ntp_no_rate_limit);
  EXPECT_EQ(o.sntp_poll_s, 64);
  EXPECT_FALSE(o.no_set_clock);
  EXPECT_FALSE(o.no_autostart);
  // The default host must also be one of the entries in kTimeServers.
  EXPECT_NE(std::find(kTimeServers.begin(), kTimeServers.end(), std::string(kDefaultTimeHost)),
            kTimeServers.end());
}

// Mixes the "--opt value" and "--opt=value" forms. The values include port 0, port 65535 and a
// poll of 1024 seconds, the upper bound, since 1025 is rejected further down.
TEST(OptionsTest, EveryOptionIsRead) {
  const ParsedOptions parsed =
      ParseOptions({"--headless", "--sntp-host", "127.0.0.1", "--sntp-port=1123",
                    "--time-host=localhost", "--time-port", "1037", "--serve-port", "0",
                    "--visit-port", "65535", "--no-set-clock", "--no-autostart",
                    "--sntp-poll=1024", "--ntp-serve-port=0", "--ntp-no-rate-limit"});
  // On failure, the parser's error text is printed next to the assertion.
  ASSERT_EQ(parsed.action, ParsedOptions::kRun) << parsed.error;
  const ProgramOptions& o = parsed.options;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.sntp_host, "127.0.0.1");
  EXPECT_EQ(o.sntp_port, 1123);
  EXPECT_EQ(o.time_host, "localhost");
  EXPECT_EQ(o.time_port, 1037);
  EXPECT_EQ(o.serve_port, 0);
  EXPECT_EQ(o.visit_port, 65535);
  EXPECT_EQ(o.ntp_serve_port, 0);
  EXPECT_TRUE(o.ntp_no_rate_limit);
  EXPECT_TRUE(o.no_set_clock);
  EXPECT_TRUE(o.no_autostart);
  EXPECT_EQ(o.sntp_poll_s, 1024);
}

// "off" sets the sentinel kNtpServeOff in both the separate and the = form. A number is still read
// as a port.
TEST(OptionsTest, NtpServePortOffTurnsTheServerOff) {
  EXPECT_EQ(ParseOptions({"--ntp-serve-port", "off"}).options.ntp_serve_port, kNtpServeOff);
  EXPECT_EQ(ParseOptions({"--ntp-serve-port=off"}).options.ntp_serve_port, kNtpServeOff);
  EXPECT_EQ(ParseOptions({"--ntp-serve-port", "1123"}).options.ntp_serve_port, 1123);
}

// --help after another valid option still gives kHelp. The usage text must name every option that
// the parser accepts.
TEST(OptionsTest, HelpAndVersionWinOverTheRest) {
  EXPECT_EQ(ParseOptions({"--serve-port", "1", "--help"}).action, ParsedOptions::kHelp);
  EXPECT_EQ(ParseOptions({"--version"}).action, ParsedOptions::kVersion);
  const std::string usage = UsageText();
  for (const char* option :
       {"--headless", "--sntp-host", "--sntp-port", "--time-host", "--time-port", "--serve-port",
        "--visit-port", "--ntp-serve-port", "--ntp-no-rate-limit", "--no-set-clock",
        "--no-autostart", "--sntp-poll", "--help", "--version"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

struct BadRow {
  std::vector<std::string> args;
  // A substring that the error text must contain, such as the bad value or the option name.
  const char* named;  // the error names this
};

class BadOptionsTest : public ::testing::TestWithParam<BadRow> {};

TEST_P(BadOptionsTest, IsAnErrorNamingTheArgument) {
  const ParsedOptions parsed = ParseOptions(GetParam().args);
  EXPECT_EQ(parsed.action, ParsedOptions::kError);
  EXPECT_NE(parsed.error.find(GetParam().named), std::string::npos) << parsed.error;
}

// Port values outside 0..65535, negative values, trailing junk and empty values are errors. A flag
// given a value, an unknown option and a bare word are also errors. "off" is accepted only for
// --ntp-serve-port and only in lower case. Polls of 15 and 1025 lie outside the accepted range.
INSTANTIATE_TEST_SUITE_P(
    Arguments, BadOptionsTest,
    ::testing::Values(BadRow{{"--serve-port", "abc"}, "abc"},
                      BadRow{{"--serve-port", "65536"}, "65536"},
                      BadRow{{"--visit-port", "-1"}, "-1"}, BadRow{{"--sntp-port", "12x"}, "12x"},
                      BadRow{{"--time-port="}, "--time-port"},
                      BadRow{{"--visit-port"}, "--visit-port needs a value"},
                      BadRow{{"--sntp-host", ""}, "--sntp-host"}, BadRow{{"--colour"}, "--colour"},
                      BadRow{{"stray"}, "stray"}, BadRow{{"--headless=yes"}, "--headless"},
                      BadRow{{"--ntp-serve-port", "Off"}, "'Off'"},
                      BadRow{{"--ntp-serve-port", "-1"}, "or 'off'"},
                      BadRow{{"--serve-port", "off"}, "'off'"},
                      // RFC 4330 forbids polling more often than every 15 seconds.
                      BadRow{{"--sntp-poll", "15"}, "15"}, BadRow{{"--sntp-poll", "1025"}, "1025"},
                      BadRow{{"--sntp-poll", "64s"}, "64s"}));

// ---- The command table -------------------------------------------------------------------

TEST(CommandTableTest, RunsByCaptionOrByKeywordWithItsArgument) {
  // Run trims spaces and a trailing carriage return, takes the first word as the keyword and
  // passes the rest, trimmed, as the argument, which is empty when none is given. A blank line is
  // kEmpty. "serverx" is not a prefix match, and "清 空" splits into the unknown keyword "清".
  CommandTable table;
  std::vector<std::string> ran;
  table.Add("清空", [&](const std::string& arg) { ran.push_back("clear:" + arg); });
  table.Add("server", [&](const std::string& arg) { ran.push_back("server:" + arg); });
  EXPECT_EQ(table.Run("清空"), CommandTable::Result::kRan);
  EXPECT_EQ(table.Run("  server   ntp.example  \r"), CommandTable::Result::kRan);
  EXPECT_EQ(table.Run("server"), CommandTable::Result::kRan);
  EXPECT_EQ(table.Run("   "), CommandTable::Result::kEmpty);
  EXPECT_EQ(table.Run("serverx"), CommandTable::Result::kUnknown);
  EXPECT_EQ(table.Run("清 空"), CommandTable::Result::kUnknown);
  EXPECT_EQ(ran, (std::vector<std::string>{"clear:", "server:ntp.example", "server:"}));
}

// Run catches a handler's Exception and still returns kRan. The message goes to the default error
// display's box with a full stop added, so "Read Timeout" becomes "Read Timeout.".
TEST(CommandTableTest, AHandlersExceptionGoesToTheErrorDisplay) {
  CommandTable table;
  table.Add("fail", [](const std::string&) { throw Exception("Read Timeout"); });
  std::vector<std::string> shown;
  DefaultErrorDisplay().SetShowBox(
      [&](const std::string&, const std::string& text) { shown.push_back(text); });
  EXPECT_EQ(table.Run("fail"), CommandTable::Result::kRan);
  // The display is shared beyond this test, and the box lambda refers to a local vector, so it is
  // unset before that vector goes away.
  DefaultErrorDisplay().SetShowBox(nullptr);
  EXPECT_EQ(shown, std::vector<std::string>{"Read Timeout."});
}

}  // namespace
