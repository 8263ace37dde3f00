// The main window's SNTP side against a fake SNTP server on loopback: the switch of
// server, "校时", the one-second display and its year test.

#include <QTimer>
#include <algorithm>

#include "app/std_controls.h"
#include "form1_fixture.h"
#include "sntp_replies.h"
#include "net/udp_client.h"
#include "support/fake_sntp_server.h"
#include "time/sntp_client.h"
#include "time/time_values.h"

namespace {

using form1_testing::Form1Test;
using form1_testing::ReplyAt;
using form1_testing::kLoopback;
using testing_support::FakeSntpServer;
using testing_support::SntpDatagram;

// What "校时" logs against the fake server: the time stamp of the clock it has just
// set (the fake clock takes the time it is given), the host, the fixed words.
constexpr const char* kSyncedLine = "2024.05.17-12:30:45与127.0.0.1校时完成。";

class SntpWindowTest : public Form1Test {
 protected:
  void SetUp() override {
    Form1Test::SetUp();
    options_.sntp_port = server_.Port();
  }
  // Starts the windows with the display's timer stopped, so that only the ticks a
  // test runs itself reach the server.
  void StartQuiet() {
    Start();
    Form1().Timer2->stop();
  }

  const TDateTime server_time_ = EncodeDateTime(2024, 5, 17, 12, 30, 45, 0);
  FakeSntpServer server_;
};

TEST_F(SntpWindowTest, SwitchMakesTheChosenHostCurrentForSyncAndTicks) {
  options_.sntp_host = "localhost";
  StartQuiet();
  server_.SetDefault({ReplyAt(server_time_)});
  Form1().ListBox1->Add(kLoopback);  // sorted into its place
  const std::vector<std::string> entries = Form1().ListBox1->Lines();
  Form1().ListBox1->SetItemIndex(
      static_cast<int>(std::find(entries.begin(), entries.end(), kLoopback) - entries.begin()));
  ASSERT_EQ(Form1().ListBox1->Items(Form1().ListBox1->ItemIndex()), kLoopback);

  Form1().ListBox1DblClick();
  EXPECT_EQ(Form1().Label6->Caption(), kLoopback);
  EXPECT_EQ(Form1().id->Host, kLoopback);
  EXPECT_EQ(Form1().id->Port, server_.Port());
  EXPECT_TRUE(Form1().id->Active());
  EXPECT_TRUE(Form1().Timer2->isActive());
  EXPECT_EQ(Form1().Label10->Caption(), "正在连接...");
  Form1().Timer2->stop();

  // The list selection plays no further part; Label6 is what counts.
  Form1().ListBox1->SetItemIndex(-1);
  Form1().id->Host = "localhost";
  Form1().SeSkinButton2->Click();
  ASSERT_EQ(LogLines().size(), 1u);
  EXPECT_EQ(LogLines()[0], kSyncedLine);
  EXPECT_EQ(Form1().id->Host, kLoopback);

  // "校时" was this interval's exchange: the next tick shows the server's time
  // without asking, and the poll after the interval goes to the chosen host.
  const size_t before = server_.Requests().size();
  Form1().Timer2Timer();
  EXPECT_EQ(server_.Requests().size(), before);
  EXPECT_EQ(Form1().Label10->Caption(),
            DefaultDateTimeText(server_time_ + Form1().id->TransitDelay()));
  EXPECT_EQ(Form1().Label8->Caption(), DefaultDateTimeText(LocalNow()));
  fakes_.ticks.Advance(options_.sntp_poll_s * 1000);
  Form1().Timer2Timer();
  EXPECT_EQ(server_.Requests().size(), before + 1);
}

TEST_F(SntpWindowTest, EachSyncWritesOneLineOneStatusAndSetsTheClockOnce) {
  StartQuiet();
  server_.SetDefault({ReplyAt(server_time_)});
  for (int click = 1; click <= 2; ++click) {
    Form1().SeSkinButton2Click();
    EXPECT_EQ(LogLines().size(), static_cast<size_t>(click));
    EXPECT_EQ(fakes_.clock.Sets().size(), static_cast<size_t>(click));
    EXPECT_EQ(server_.Requests().size(), static_cast<size_t>(2 * click));  // read, then sync
  }
  // The line is stamped with the clock just set.
  EXPECT_EQ(LogLines()[1], kSyncedLine);
  EXPECT_EQ(Panel(0), "与服务器的校时已经完成。");
  EXPECT_TRUE(shown_boxes_.empty());
  // The clock was set to the server's time (the fake clock stands still: no delay).
  EXPECT_EQ(LogTimeStamp(SystemTimeToDateTime(fakes_.clock.Sets().back())),
            LogTimeStamp(server_time_));
}

TEST_F(SntpWindowTest, SyncDoesNothingWhenTheFirstExchangeGetsNoReply) {
  StartQuiet();
  server_.Push({});  // silence for the first request
  server_.SetDefault({ReplyAt(server_time_)});
  Form1().SeSkinButton2Click();
  EXPECT_TRUE(LogLines().empty());
  EXPECT_EQ(Panel(0), "");
  EXPECT_TRUE(fakes_.clock.Sets().empty());
  EXPECT_EQ(server_.Requests().size(), 1u);  // no second exchange
  EXPECT_TRUE(shown_boxes_.empty());
  EXPECT_TRUE(Form1().id->Active());
}

struct YearRow {
  int year;
  bool shown;
};

class DisplayYearTest : public SntpWindowTest, public ::testing::WithParamInterface<YearRow> {};

TEST_P(DisplayYearTest, OnlyTimesAfter2000ReachLabel10) {
  StartQuiet();
  const TDateTime answer = EncodeDateTime(GetParam().year, 6, 1, 8, 0, 0, 0);
  server_.SetDefault({ReplyAt(answer)});
  Form1().Timer2Timer();
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(
      Form1().Label10->Caption(),
      GetParam().shown ? DefaultDateTimeText(answer + Form1().id->TransitDelay()) : "正在连接...");
  EXPECT_FALSE(Form1().Label8->Caption().empty());
}

INSTANTIATE_TEST_SUITE_P(Years, DisplayYearTest,
                         ::testing::Values(YearRow{1999, false}, YearRow{2000, false},
                                           YearRow{2001, true}, YearRow{2030, true}));

TEST_F(SntpWindowTest, DisplayKeepsItsTextWhenNoReplyComes) {
  StartQuiet();
  server_.SetDefault({ReplyAt(server_time_)});
  Form1().Timer2Timer();
  const std::string shown = Form1().Label10->Caption();
  ASSERT_NE(shown, "正在连接...");
  server_.SetDefault({});
  fakes_.ticks.Advance(options_.sntp_poll_s * 1000);
  fakes_.clock.Advance(options_.sntp_poll_s * 1000);
  Form1().Timer2Timer();
  ASSERT_EQ(server_.Requests().size(), 2u);
  EXPECT_EQ(Form1().Label10->Caption(), shown);
}

TEST_F(SntpWindowTest, TickDueInsideATickIsSkipped) {
  StartQuiet();
  server_.SetDefault({ReplyAt(server_time_)});
  bool nested_ran = false;
  // Runs in the first pump of the tick below.
  QTimer::singleShot(0, &Form1(), [&] {
    nested_ran = true;
    Form1().Timer2Timer();
  });
  Form1().Timer2Timer();
  EXPECT_TRUE(nested_ran);
  EXPECT_EQ(server_.Requests().size(), 1u);
  // A later tick runs again (and polls once the interval has passed).
  fakes_.ticks.Advance(options_.sntp_poll_s * 1000);
  Form1().Timer2Timer();
  EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(SntpWindowTest, SwitchWithNoSelectionLeavesClientAndDisplayStopped) {
  StartQuiet();
  Form1().Timer2->start();
  Form1().ListBox1->SetItemIndex(-1);
  RunGuarded([&] { Form1().ListBox1DblClick(); });
  EXPECT_EQ(shown_boxes_, std::vector<std::string>{"List index out of bounds (-1)"});
  EXPECT_FALSE(Form1().id->Active());
  EXPECT_FALSE(Form1().Timer2->isActive());
  // A later switch that succeeds starts both again.
  app_->RunCommandLine("server 127.0.0.1");
  EXPECT_TRUE(Form1().id->Active());
  EXPECT_TRUE(Form1().Timer2->isActive());
}

TEST_F(SntpWindowTest, SyncCommandRunsAsTheButtonDoes) {
  StartQuiet();
  server_.SetDefault({ReplyAt(server_time_)});
  app_->RunCommandLine("校时");
  EXPECT_EQ(LogLines(), std::vector<std::string>{kSyncedLine});
}

TEST_F(SntpWindowTest, WindowLoadsTheClientAsItsDefinitionSays) {
  StartQuiet();
  EXPECT_TRUE(Form1().id->Active());
  EXPECT_EQ(Form1().id->ReceiveTimeout, -1);
  EXPECT_EQ(Form1().id->Host, kLoopback);
  EXPECT_EQ(Form1().id->Port, server_.Port());
}

}  // namespace
