// The desktop's time service client against a fake org.freedesktop.timedate1 on a
// private bus started by the test: never the system bus.

#include "platform/qt/timedated_clock.h"

#include <gtest/gtest.h>

#include <QString>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/qt/msg_pump.h"

namespace {

using platform::NtpActivity;
using platform::TimedatedClock;
using testing_support::ChildProcess;

// Milliseconds to wait for the fake service to print its ready line.
constexpr int kStartMs = 10000;
constexpr int64_t kInstantUs = 1782921600123456;  // 2026-07-01T16:00:00.123456Z

class TimedatedClockTest : public testing::Test {
 protected:
  void SetUp() override {
    testing_support::EnsureQtApplication();
    // The private bus must have an address before any service or client can connect to it.
    ASSERT_FALSE(bus_.Address().empty());
  }

  // The fake service with these arguments, and a client connected to the bus.
  void StartService(std::vector<std::string> args = {}) {
    const char* helper = std::getenv("FAKE_TIMEDATED");
    ASSERT_TRUE(helper != nullptr) << "FAKE_TIMEDATED names the fake service's program";
    // The fake service takes its program and the bus address first, followed by the options each
    // test passes.
    args.insert(args.begin(), {helper, bus_.Address()});
    service_ = std::make_unique<ChildProcess>(args);
    // On timeout, the service's output so far is shown with the failure.
    ASSERT_TRUE(service_->WaitForOutput("ready\n", kStartMs)) << service_->Output();
  }

  std::unique_ptr<TimedatedClock> Client() {
    // Shared by all tests, so each client gets its own connection name: timedated-test-1,
    // timedated-test-2 and so on.
    static int connections = 0;
    return platform::TimedatedClockAt(QString::fromStdString(bus_.Address()),
                                      QStringLiteral("timedated-test-%1").arg(++connections));
  }

  // The SetTime lines the service has written, waiting for the count-th.
  std::string Calls(int count) {
    std::string text;
    // Up to 100 checks with 50 ms of reading between them, about five seconds in all.
    for (int tries = 0; tries < 100; ++tries) {
      text = service_->Output();
      int lines = 0;
      // Each search starts one past the last hit, so every SetTime is counted once.
      for (size_t at = text.find("SetTime"); at != std::string::npos;
           at = text.find("SetTime", at + 1)) {
        ++lines;
      }
      if (lines >= count) break;
      service_->ReadFor(50);
    }
    // With no newline, find gives npos and npos + 1 wraps to 0, so the whole text is returned.
    return text.substr(text.find('\n') + 1);  // after "ready"
  }

  testing_support::PrivateBus bus_;
  std::unique_ptr<ChildProcess> service_;
};

TEST_F(TimedatedClockTest, SetsTheAbsoluteInstantInMicroseconds) {
  StartService();
  auto clock = Client();
  std::string refusal;
  EXPECT_TRUE(clock->SetTime(kInstantUs, true, &refusal)) << refusal;
  // A scheduled set: neither the argument nor the message lets the service prompt.
  EXPECT_TRUE(clock->SetTime(kInstantUs + 1, false, &refusal)) << refusal;
  // The three numbers after the instant are 0 1 1 when prompting is allowed and 0 0 0 for the
  // scheduled set.
  EXPECT_EQ(
      "SetTime 1782921600123456 0 1 1\n"
      "SetTime 1782921600123457 0 0 0\n",
      Calls(2));
}

struct RefusalRow {
  const char* name;
  const char* error_name;
  const char* told;  // a part of the operator's line
};

class TimedatedRefusalTest : public TimedatedClockTest,
                             public testing::WithParamInterface<RefusalRow> {};

TEST_P(TimedatedRefusalTest, ARefusalIsNotASetAndSaysWhy) {
  // The fake answers SetTime with this error name and message.
  StartService({"--refuse", GetParam().error_name, "the service's own words"});
  auto clock = Client();
  std::string refusal;
  EXPECT_FALSE(clock->SetTime(kInstantUs, false, &refusal));
  // The operator's text must carry both the client's own explanation and the service's message.
  EXPECT_NE(std::string::npos, refusal.find(GetParam().told)) << refusal;
  EXPECT_NE(std::string::npos, refusal.find("the service's own words")) << refusal;
  // The refusal must fit on one line, with no carriage return or line feed.
  EXPECT_EQ(std::string::npos, refusal.find_first_of("\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, TimedatedRefusalTest,
    testing::Values(
        RefusalRow{"AutomaticSync", "org.freedesktop.timedate1.AutomaticTimeSyncEnabled",
                   "自动时间同步"},
        RefusalRow{"NeedsAuthorisation",
                   "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", "需要用户授权"},
        RefusalRow{"Declined", "org.freedesktop.DBus.Error.AccessDenied", "没有得到授权"},
        RefusalRow{"Other", "org.example.Error.Busy", "org.example.Error.Busy"}),
    [](const testing::TestParamInfo<RefusalRow>& info) { return info.param.name; });

TEST_F(TimedatedClockTest, AnAbsentServiceRefusesEverySet) {
  // No service was started, so the bus has no one answering for the name.
  auto clock = Client();
  std::string refusal;
  EXPECT_FALSE(clock->SetTime(kInstantUs, true, &refusal));
  EXPECT_NE(std::string::npos, refusal.find("找不到桌面时间服务")) << refusal;
  // Without a service, the NTP state is reported as unknown, not as inactive.
  EXPECT_EQ(NtpActivity::kUnknown, clock->Ntp());
}

TEST_F(TimedatedClockTest, ABusThatCannotBeReachedRefusesEverySet) {
  // A socket path that does not exist, so the connection itself fails, yet the refusal text is the
  // same as for an absent service.
  auto clock = platform::TimedatedClockAt(QStringLiteral("unix:path=/nonexistent/bus"),
                                          QStringLiteral("timedated-test-nobus"));
  std::string refusal;
  EXPECT_FALSE(clock->SetTime(kInstantUs, true, &refusal));
  EXPECT_NE(std::string::npos, refusal.find("找不到桌面时间服务")) << refusal;
  EXPECT_EQ(NtpActivity::kUnknown, clock->Ntp());
}

TEST_F(TimedatedClockTest, ReportsTheNtpProperty) {
  StartService({"--ntp"});
  EXPECT_EQ(NtpActivity::kActive, Client()->Ntp());
  // Stops the first service before a second one takes the same name on the bus.
  service_.reset();
  StartService();
  EXPECT_EQ(NtpActivity::kInactive, Client()->Ntp());
}

// One click makes three attempts; once the user has declined the prompt, the ones
// right after it do not prompt again.
TEST_F(TimedatedClockTest, ADeclinedPromptIsNotShownAgainAtOnce) {
  StartService({"--refuse", "org.freedesktop.DBus.Error.AccessDenied", "declined"});
  auto clock = Client();
  std::string refusal;
  // The second call also allows a prompt, yet Calls records it as 0 0 0 because the first prompt
  // was declined.
  EXPECT_FALSE(clock->SetTime(kInstantUs, true, &refusal));
  EXPECT_FALSE(clock->SetTime(kInstantUs, true, &refusal));
  EXPECT_EQ(
      "SetTime 1782921600123456 0 1 1\n"
      "SetTime 1782921600123456 0 0 0\n",
      Calls(2));
}

}  // namespace
