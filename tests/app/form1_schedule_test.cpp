// The observatory synchronisation against fake RFC 868 servers on loopback, the
// schedule's timer and the interval choices.

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <cmath>

#include "form1_fixture.h"
#include "support/fake_time_server.h"
#include "time/time_client.h"
#include "time/time_values.h"

namespace {

using form1_testing::Form1Test;
using testing_support::FakeTimeServer;

// Seconds between the RFC 868 epoch of 1900 and the Unix epoch of 1970, added once the Unix-based
// count has been worked out.
constexpr uint32_t kSecondsFrom1900To1970 = 2208988800u;
constexpr const char* kSyncedLine = "与香港天文台校时完成。";

// The RFC 868 count for a local time of the fixture's zone (UTC+8).
uint32_t CountAt(int year, int month, int day, int hour, int minute, int second) {
  const TDateTime local = EncodeDateTime(year, month, day, hour, minute, second, 0);
  // Subtracting 8.0 / 24 of a day turns the fixture's UTC+8 local time into UTC before the 1970
  // epoch is taken off, so 2024-05-17 12:30:45 local counts as 04:30:45 UTC.
  const double utc_days = local - 8.0 / 24 - EncodeDateTime(1970, 1, 1, 0, 0, 0, 0);
  // Days times 86400 gives seconds. llround keeps floating error in the day fraction from losing a
  // second before the cast to 32 bits.
  return static_cast<uint32_t>(std::llround(utc_days * 86400)) + kSecondsFrom1900To1970;
}

class ScheduleWindowTest : public Form1Test {
 protected:
  // Starts the windows with the client pointed at server.
  void StartWith(const FakeTimeServer& server) {
    // The port has to be in the options before Start, which builds the windows from them.
    options_.time_port = server.Port();
    Start();
    // Timer2 is stopped so that its ticks don't run between the calls each test makes itself.
    Form1().Timer2->stop();
  }
  // True only for pure red text, the colour a typed interval gives its edit.
  bool IsRed(QLineEdit* edit) { return edit->palette().color(QPalette::Text) == QColor(255, 0, 0); }
};

// One click makes three connections, and each gets the count for 2024-05-17 12:30:45 local. Each
// attempt sets the fake clock once and writes one log line.
TEST_F(ScheduleWindowTest, ObservatorySyncMakesThreeAttemptsEachSettingTheClock) {
  FakeTimeServer server(
      {FakeTimeServer::Send(FakeTimeServer::BigEndian32(CountAt(2024, 5, 17, 12, 30, 45)))});
  StartWith(server);
  Form1().SeSkinButton1->Click();
  EXPECT_EQ(server.Accepted(), 3);
  ASSERT_EQ(fakes_.clock.Sets().size(), 3u);
  // The first set, read back in the log stamp format, is the server's local time, which checks the
  // UTC+8 conversion both ways.
  EXPECT_EQ(LogTimeStamp(SystemTimeToDateTime(fakes_.clock.Sets()[0])), "2024.05.17-12:30:45");
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    // Stamped with the clock just set.
    EXPECT_EQ(line, std::string("2024.05.17-12:30:45") + kSyncedLine);
  }
  // On success panel 0 reports completion and no message box is shown.
  EXPECT_EQ(Panel(0), "与服务器的校时已经完成。");
  EXPECT_TRUE(shown_boxes_.empty());
  // The clock was set with the privilege raised, and it was put back after each set.
  EXPECT_FALSE(fakes_.privileges.IsRaised(platform::Privilege::kSystemTime));
}

// Timer1's handler runs the same three-attempt sync as the button, as the same counts show.
TEST_F(ScheduleWindowTest, ScheduleTickRunsTheObservatorySync) {
  FakeTimeServer server(
      {FakeTimeServer::Send(FakeTimeServer::BigEndian32(CountAt(2024, 5, 17, 12, 30, 45)))});
  StartWith(server);
  Form1().Timer1->OnTimer();
  EXPECT_EQ(LogLines().size(), 3u);
  EXPECT_EQ(server.Accepted(), 3);
}

// A count for 2000-12-31 23:59:59 is answered on all three connections. Even so, nothing sets the
// clock or writes a line, a status or a box, so a year up to 2000 is dropped.
TEST_F(ScheduleWindowTest, YearOf2000OrBeforeIsSkippedSilently) {
  FakeTimeServer server(
      {FakeTimeServer::Send(FakeTimeServer::BigEndian32(CountAt(2000, 12, 31, 23, 59, 59)))});
  StartWith(server);
  Form1().SeSkinButton1Click();
  EXPECT_EQ(server.Accepted(), 3);
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(fakes_.clock.Sets().empty());
  EXPECT_EQ(Panel(0), "");
  EXPECT_TRUE(shown_boxes_.empty());
}

// With the privilege refused, no set reaches the fake clock, but each of the three attempts still
// logs its line.
TEST_F(ScheduleWindowTest, RefusedClockStillLogs) {
  FakeTimeServer server(
      {FakeTimeServer::Send(FakeTimeServer::BigEndian32(CountAt(2024, 5, 17, 12, 30, 45)))});
  fakes_.privileges.Refuse(platform::Privilege::kSystemTime);
  StartWith(server);
  Form1().SeSkinButton1Click();
  EXPECT_TRUE(fakes_.clock.Sets().empty());
  EXPECT_EQ(LogLines().size(), 3u);
}

TEST_F(ScheduleWindowTest, ExceptionEndsTheAttemptsWithItsMessage) {
  FakeTimeServer server({FakeTimeServer::StaySilent()});
  StartWith(server);
  // The server accepts but never answers, so with a 100 ms timeout the read fails quickly. Its
  // exception text becomes the only box, and a single accepted connection shows the first failure
  // ends the three attempts.
  Form1().dayTime->Timeout = 100;  // short, for the test
  Form1().SeSkinButton1->Click();
  EXPECT_EQ(shown_boxes_, std::vector<std::string>{"Read Timeout."});
  EXPECT_EQ(server.Accepted(), 1);
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(Form1().Timer1->Enabled());  // a failed run leaves the schedule running
}

TEST_F(ScheduleWindowTest, ConnectionEventsWriteTheirTextsToPanelOne) {
  FakeTimeServer server(
      {FakeTimeServer::Send(FakeTimeServer::BigEndian32(CountAt(2024, 5, 17, 12, 30, 45)))});
  StartWith(server);
  std::vector<std::string> seen;
  TIdTime& client = *Form1().dayTime;
  // record wraps a handler. The wrapper runs its copy of the original first and then keeps the
  // text left in panel 1, so seen lists the panel's texts in event order.
  auto record = [&](auto original) {
    return [&, original](auto... args) {
      original(args...);
      seen.push_back(Panel(1));
    };
  };
  client.OnConnected = record(client.OnConnected);
  client.OnDisconnected = record(client.OnDisconnected);
  client.OnStatus = record(client.OnStatus);
  Form1().SeSkinButton1Click();
  // Three attempts raise more than six events. Only the first attempt's six texts are compared,
  // which fixes how status texts and connection handlers interleave.
  ASSERT_GE(seen.size(), 6u);
  const std::vector<std::string> first(seen.begin(), seen.begin() + 6);
  EXPECT_EQ(first, (std::vector<std::string>{"Connecting to 127.0.0.1.", "Connected.",
                                             "与香港天文台服务器连接完成。", "Disconnecting.",
                                             "与香港天文台服务器断开连接。", "Disconnected."}));
}

// No server is needed: the three work handlers are called directly, and each one overwrites panel
// 1.
TEST_F(ScheduleWindowTest, WorkHandlersWriteTheirFixedTexts) {
  Start();
  Form1().dayTimeWorkBegin();
  EXPECT_EQ(Panel(1), "开始在与香港天文台服务器校时...");
  Form1().dayTimeWork();
  EXPECT_EQ(Panel(1), "正在与香港天文台服务器校时。");
  Form1().dayTimeWorkEnd();
  EXPECT_EQ(Panel(1), "与香港天文台服务器校时结束。");
}

// ---- Interval choices ------------------------------------------------------------

struct ChoiceRow {
  // Becomes the test name's suffix through the lambda given to INSTANTIATE_TEST_SUITE_P.
  const char* name;
  const char* command;  // as typed on the console
  // Expected Timer1 interval in milliseconds after the command.
  uint32_t interval_ms;
  bool edit1_red;
  bool edit2_red;
  int radio_checked;  // 1..3, 0 for none
};

class IntervalChoiceTest : public ScheduleWindowTest,
                           public ::testing::WithParamInterface<ChoiceRow> {};

// Each row is run as a console command. The command must leave standard error empty, stop Timer1
// and set its interval. SeSkinButton7Click then restarts the timer, and Label4 shows interval /
// 1000, so 2700000 ms for 分钟 45 shows 2700 seconds.
TEST_P(IntervalChoiceTest, SetsIntervalColoursAndRadiosAndStopsTheTimer) {
  const ChoiceRow& row = GetParam();
  Start();
  ASSERT_TRUE(Form1().Timer1->Enabled());
  app_->RunCommandLine(row.command);
  EXPECT_EQ(err_.str(), "");
  EXPECT_FALSE(Form1().Timer1->Enabled());
  EXPECT_EQ(Form1().Timer1->Interval(), row.interval_ms);
  EXPECT_EQ(IsRed(Form1().Edit1), row.edit1_red);
  EXPECT_EQ(IsRed(Form1().Edit2), row.edit2_red);
  EXPECT_EQ(Form1().SeSkinRadioButton1->Checked(), row.radio_checked == 1);
  EXPECT_EQ(Form1().SeSkinRadioButton2->Checked(), row.radio_checked == 2);
  EXPECT_EQ(Form1().SeSkinRadioButton3->Checked(), row.radio_checked == 3);
  // The choice takes effect at the next start, which reports it in seconds.
  Form1().SeSkinButton7Click();
  EXPECT_TRUE(Form1().Timer1->Enabled());
  EXPECT_EQ(Form1().Label4->Caption(),
            "定时校时已启动，间隔为：" + std::to_string(row.interval_ms / 1000) + "秒。");
}

// The typed rows trace the overflow rule. 35791 minutes is 2147460000 ms, within 2147483647. 35792
// minutes gives 2147520000 and 597 hours gives 2149200000, both past that limit, so each becomes
// 4294967295. -1 minute is -60000 and wraps to 4294967296 - 60000 = 4294907296.
INSTANTIATE_TEST_SUITE_P(
    Choices, IntervalChoiceTest,
    ::testing::Values(ChoiceRow{"TwentyMinutes", "20分钟", 1200000, false, false, 2},
                      ChoiceRow{"ThirtyMinutes", "30分钟", 1800000, false, false, 3},
                      ChoiceRow{"TypedMinutes", "分钟 45", 2700000, true, false, 0},
                      ChoiceRow{"TypedHours", "小时 2", 7200000, false, true, 0},
                      ChoiceRow{"ZeroMinutes", "分钟 0", 0, true, false, 0},
                      ChoiceRow{"LargestMinutesThatFit", "分钟 35791", 2147460000, true, false, 0},
                      ChoiceRow{"MinutesOverflow", "分钟 35792", 4294967295u, true, false, 0},
                      ChoiceRow{"HoursOverflow", "小时 597", 4294967295u, false, true, 0},
                      ChoiceRow{"NegativeMinutesWrap", "分钟 -1", 4294907296u, true, false, 0}),
    [](const ::testing::TestParamInfo<ChoiceRow>& info) { return info.param.name; });

TEST_F(ScheduleWindowTest, RadioChoiceAfterATypedOneTurnsTheRedEditBack) {
  Start();
  Form1().Edit2->setText("3");
  // BitBtn2 reads Edit2 as hours, so 3 hours is 10800000 ms, which the start below reports as
  // 10800 seconds.
  Form1().BitBtn2->click();
  ASSERT_TRUE(IsRed(Form1().Edit2));
  Form1().SeSkinButton7Click();
  // Choosing the 20-minute radio clears both red edits and stops the timer without starting it, so
  // Label4 keeps the text of the start above.
  Form1().SeSkinRadioButton2->SetChecked(true);
  EXPECT_FALSE(IsRed(Form1().Edit2));
  EXPECT_FALSE(IsRed(Form1().Edit1));
  EXPECT_FALSE(Form1().Timer1->Enabled());
  // Label4 keeps the text of the last start.
  EXPECT_EQ(Form1().Label4->Caption(), "定时校时已启动，间隔为：10800秒。");
}

TEST_F(ScheduleWindowTest, TypedTextThatIsNoNumberIsAConversionError) {
  Start();
  Form1().Edit1->setText("abc");
  // The failed conversion shows the parse error's box. Even so, the timer is stopped and Edit1
  // turns red, while the interval stays at the window's initial 600000 ms.
  Form1().BitBtn1->click();
  EXPECT_EQ(shown_boxes_, std::vector<std::string>{"'abc' is not a valid integer value."});
  EXPECT_FALSE(Form1().Timer1->Enabled());
  EXPECT_TRUE(IsRed(Form1().Edit1));
  EXPECT_EQ(Form1().Timer1->Interval(), 600000u);
  EXPECT_TRUE(Form1().SeSkinRadioButton1->Checked());  // the radios keep their state
}

TEST_F(ScheduleWindowTest, StartRestartsTheCountdownAndHidesTheWindowEachTime) {
  Start();
  ASSERT_TRUE(Form1().isVisible());
  app_->RunCommandLine("分钟 1");
  Form1().SeSkinButton7->Click();
  EXPECT_FALSE(Form1().isVisible());
  // After a second of pumping, the countdown from 60000 must be below 59100, which leaves 100 ms
  // of slack for timer granularity.
  testing_support::PumpFor(1000);
  ASSERT_LT(Form1().Timer1->RemainingMs(), 59100);
  // N1Click shows the window again, so the hidden window checked below comes from the restart.
  Form1().N1Click();
  QElapsedTimer since_restart;
  since_restart.start();
  app_->RunCommandLine("自动校时启动");
  // remaining is read before elapsed, so elapsed covers both the restart and this read.
  const int64_t remaining = Form1().Timer1->RemainingMs();
  const int64_t elapsed = since_restart.elapsed();
  EXPECT_FALSE(Form1().isVisible());
  // Restarted from the full minute: at most the time the restart took has gone since
  // (a millisecond for rounding), however slow the machine.
  EXPECT_GE(remaining, 60000 - elapsed - 1);
  EXPECT_LE(remaining, 60000);
  EXPECT_EQ(Form1().Label4->Caption(), "定时校时已启动，间隔为：60秒。");
}

TEST_F(ScheduleWindowTest, ZeroIntervalStartsATimerThatNeverFires) {
  Start();
  int fired = 0;
  // The handler is replaced before the commands, so a fire would be counted and no sync would run.
  Form1().Timer1->OnTimer = [&] { ++fired; };
  app_->RunCommandLine("分钟 0");
  app_->RunCommandLine("自动校时启动");
  // With an interval of 0, Timer1 is enabled but not counting, so 50 ms of pumping never calls the
  // handler.
  EXPECT_TRUE(Form1().Timer1->Enabled());
  EXPECT_FALSE(Form1().Timer1->Counting());
  testing_support::PumpFor(50);
  EXPECT_EQ(fired, 0);
}

TEST_F(ScheduleWindowTest, ShowSetsTheClientsTimeout) {
  Start();
  // Showing the window sets a 5000 ms connect timeout on the observatory client and leaves
  // ReadTimeout at 0.
  EXPECT_EQ(Form1().dayTime->Timeout, 5000);
  EXPECT_EQ(Form1().dayTime->Host(), "127.0.0.1");
  EXPECT_EQ(Form1().dayTime->ReadTimeout, 0);
}

// ---- The timer ---------------------------------------------------------------------

TEST(TTimerTest, LongIntervalIsWaitedInStepsAndFiresOncePerInterval) {
  // A Qt application object has to exist before Qt timers can be created and pumped.
  testing_support::EnsureWidgetApplication();
  // With steps of at most 20 ms, a 70 ms interval is waited as one 20 ms step with 50 ms still to
  // come.
  TTimer timer(nullptr, /*max_step_ms=*/20);
  // The timer stays disabled while the handler and interval are set, so counting starts only at
  // SetEnabled(true), after clock.start.
  timer.SetEnabled(false);
  std::vector<qint64> fired_at;
  QElapsedTimer clock;
  timer.OnTimer = [&] { fired_at.push_back(clock.elapsed()); };
  timer.SetInterval(70);
  clock.start();
  timer.SetEnabled(true);
  EXPECT_EQ(timer.StepsLeftMs(), 50u);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return fired_at.size() >= 2; }));
  // At least 69 ms, allowing one millisecond of rounding, shows the handler waited the whole
  // interval rather than firing after the first step.
  EXPECT_GE(fired_at[0], 69);
  // The next period is armed at the expiry, just before the handler reads the clock;
  // on a busy machine that reading can come a few milliseconds late, so the gap seen
  // here may fall short of 70 by that much. Firing per step would show 20 or 50.
  EXPECT_GE(fired_at[1] - fired_at[0], 60);
}

TEST(TTimerTest, DisableStopsAndEnableRestartsFromTheFullInterval) {
  testing_support::EnsureWidgetApplication();
  TTimer timer(nullptr);
  int fired = 0;
  timer.OnTimer = [&] { ++fired; };
  timer.SetInterval(30);
  // Disabling stops the count, so 60 ms of pumping, twice the interval, brings no call. Enabling
  // then counts afresh from 30 ms.
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Counting());
  testing_support::PumpFor(60);
  EXPECT_EQ(fired, 0);
  timer.SetEnabled(true);
  EXPECT_TRUE(testing_support::PumpUntil([&] { return fired == 1; }));
}

struct TypedRow {
  int32_t count;
  int32_t unit_ms;
  uint32_t expected;
};

class TypedIntervalTest : public ::testing::TestWithParam<TypedRow> {};

// TypedIntervalMs multiplies count by unit. A product within signed 32 bits comes back as its
// unsigned bit pattern, so -2 hours, which is -7200000, comes back as 4287767296. A product past
// either end, such as 597 or -597 hours at ±2149200000, gives 4294967295.
TEST_P(TypedIntervalTest, ProductFitsOrGivesTheLongestInterval) {
  EXPECT_EQ(TypedIntervalMs(GetParam().count, GetParam().unit_ms), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Products, TypedIntervalTest,
    ::testing::Values(TypedRow{30, 60000, 1800000}, TypedRow{596, 3600000, 2145600000},
                      TypedRow{597, 3600000, 4294967295u}, TypedRow{-2, 3600000, 4287767296u},
                      TypedRow{-597, 3600000, 4294967295u}, TypedRow{0, 60000, 0}));

}  // namespace
