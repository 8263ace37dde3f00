// The visit counter with real clients on loopback: the lines of a visit in order,
// the counts, the counter window's pop-up, empty and reset connections, and text
// from Chinese Windows machines.

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include "app/form2.h"
#include "app/tray_icon.h"
#include "form1_fixture.h"
#include "skin/skin_label.h"
#include "support/qt/async_test_client.h"

namespace {

using form1_testing::Form1Test;
using testing_support::LoopbackClient;
using testing_support::PumpUntil;

constexpr const char* kStamp = "2004.03.07-09:05:31";

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class VisitsWindowTest : public Form1Test {
 protected:
  void StartCounting() {
    Start();
    Form1().Timer2->stop();
    Form1().Button1->setFocus();
  }
  bool WaitForLines(size_t count) {
    return PumpUntil([&] { return LogLines().size() >= count; }, 5000);
  }
  // The three lines of a connect or disconnect, starting at first.
  void ExpectPeerLines(size_t first, const std::string& who) {
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), first + 3);
    EXPECT_EQ(lines[first], std::string(kStamp) + who);
    EXPECT_EQ(lines[first + 1], "----IP:127.0.0.1;");
    EXPECT_TRUE(StartsWith(lines[first + 2], "----计算机:")) << lines[first + 2];
    EXPECT_TRUE(EndsWith(lines[first + 2], "。")) << lines[first + 2];
  }
};

TEST_F(VisitsWindowTest, VisitLogsConnectVisitDisconnectInOrderAndPopsUpTheCounter) {
  StartCounting();
  {
    LoopbackClient client(Form1().VisitPort());
    client.Send("PC07");
    ASSERT_TRUE(WaitForLines(4)) << LogLines().size();
    client.Close();
  }
  ASSERT_TRUE(WaitForLines(7));
  ExpectPeerLines(0, "连接者:");
  EXPECT_EQ(LogLines()[3], std::string(kStamp) + "计算机PC07");
  ExpectPeerLines(4, "断开者:");
  EXPECT_EQ(LogLines().size(), 7u);

  EXPECT_EQ(Form1().VisitCount, 1);
  EXPECT_EQ(Form1().timecount->Caption(), "1");
  EXPECT_EQ(app_->Form2()->timecountshow->Caption(), "1");
  TForm2* counter = app_->Form2();
  EXPECT_TRUE(counter->isVisible());
  EXPECT_EQ(counter->width(), 164);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(counter->x(), screen.width() - 164);
  EXPECT_EQ(counter->y(), screen.height() - 2 * counter->height());
  EXPECT_TRUE(Form1().TrayIcon1->CycleIcons());
  EXPECT_EQ(Form1().focusWidget(), Form1().Memo1);
  EXPECT_EQ(Form1().memo2->Count(), 0);
  EXPECT_TRUE(shown_boxes_.empty());
}

TEST_F(VisitsWindowTest, TwoSendsAreTwoVisits) {
  StartCounting();
  LoopbackClient client(Form1().VisitPort());
  client.Send("first");
  ASSERT_TRUE(WaitForLines(4));
  client.Send("second");
  ASSERT_TRUE(WaitForLines(5));
  EXPECT_EQ(Form1().VisitCount, 2);
  EXPECT_EQ(LogLines()[3], std::string(kStamp) + "计算机first");
  EXPECT_EQ(LogLines()[4], std::string(kStamp) + "计算机second");
  EXPECT_EQ(Form1().timecount->Caption(), "2");
}

TEST_F(VisitsWindowTest, CountWrapsAfterTheLargestSignedValue) {
  StartCounting();
  Form1().VisitCount = 2147483647;
  LoopbackClient client(Form1().VisitPort());
  client.Send("PC07");
  ASSERT_TRUE(WaitForLines(4));
  EXPECT_EQ(Form1().VisitCount, -2147483647 - 1);
  EXPECT_EQ(Form1().timecount->Caption(), "-2147483648");
}

TEST_F(VisitsWindowTest, ConnectionWithoutTextCountsNoVisit) {
  StartCounting();
  {
    LoopbackClient client(Form1().VisitPort());
    ASSERT_TRUE(WaitForLines(3));
    client.Close();
  }
  ASSERT_TRUE(WaitForLines(6));
  ExpectPeerLines(0, "连接者:");
  ExpectPeerLines(3, "断开者:");
  EXPECT_EQ(Form1().VisitCount, 0);
  EXPECT_EQ(Form1().timecount->Caption(), "0");
  EXPECT_FALSE(app_->Form2()->isVisible());
  EXPECT_FALSE(Form1().TrayIcon1->CycleIcons());
}

TEST_F(VisitsWindowTest, ResetGivesTheErrorLineAndTheAsynchronousSocketError) {
  StartCounting();
  {
    LoopbackClient client(Form1().VisitPort());
    ASSERT_TRUE(WaitForLines(3));
    client.Reset();
  }
  ASSERT_TRUE(PumpUntil([&] { return Form1().memo2->Count() > 0 && !shown_boxes_.empty(); }));
  EXPECT_EQ(Form1().memo2->Lines(),
            std::vector<std::string>{std::string(kStamp) + "客户端出现错误。"});
  EXPECT_EQ(shown_boxes_, std::vector<std::string>{"Asynchronous socket error 10054."});
  testing_support::PumpFor(50);
  EXPECT_EQ(LogLines().size(), 3u);  // no disconnect lines
  EXPECT_EQ(Form1().VisitCount, 0);
}

struct TextRow {
  const char* name;
  std::string sent;
  std::string shown;
};

class VisitTextTest : public VisitsWindowTest, public ::testing::WithParamInterface<TextRow> {};

TEST_P(VisitTextTest, TextIsDecodedAndControlsEscaped) {
  StartCounting();
  LoopbackClient client(Form1().VisitPort());
  client.Send(GetParam().sent);
  ASSERT_TRUE(WaitForLines(4));
  EXPECT_EQ(LogLines()[3], std::string(kStamp) + "计算机" + GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, VisitTextTest,
                         ::testing::Values(TextRow{"Gbk", "\xBC\xC6\xCB\xE3\xBB\xFA", "计算机"},
                                           TextRow{"Utf8", "办公室-PC", "办公室-PC"},
                                           TextRow{"LineEnd", "PC07\r\n", "PC07\\r\\n"}),
                         [](const ::testing::TestParamInfo<TextRow>& info) {
                           return info.param.name;
                         });

TEST_F(VisitsWindowTest, HeadlessWritesEveryLineToStandardOutput) {
  options_.headless = true;
  StartCounting();
  {
    LoopbackClient client(Form1().VisitPort());
    client.Send("PC07");
    ASSERT_TRUE(WaitForLines(4));
    client.Close();
  }
  ASSERT_TRUE(WaitForLines(7));
  std::string expected;
  for (const std::string& line : LogLines()) expected += line + "\n";
  EXPECT_EQ(out_.str(), expected);
}

}  // namespace
