// The visit counter with real clients on loopback: the lines of a visit in order,
// the counts, the counter window's pop-up, empty and reset connections, and text
// from Chinese Windows machines.

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <atomic>
#include <thread>

#include "app/form2.h"
#include "app/tray_icon.h"
#include "form1_fixture.h"
#include "skin/skin_label.h"
#include "support/qt/async_test_client.h"

namespace {

using form1_testing::Form1Test;
using testing_support::LoopbackClient;
using testing_support::PumpUntil;

// The fixture clock's time in log stamp form, which begins each line a visit writes.
constexpr const char* kStamp = "2004.03.07-09:05:31";

// rfind from position 0 can only match at the start, so it never scans the rest of the string.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool EndsWith(const std::string& s, const std::string& suffix) {
  // The size check comes first, so the subtraction cannot wrap when the suffix is longer than s.
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class VisitsWindowTest : public Form1Test {
 protected:
  void StartCounting() {
    Start();
    // Timer2 is stopped to keep its ticks out. Button1 takes the focus so that a test can see a
    // visit move it to Memo1.
    Form1().Timer2->stop();
    Form1().Button1->setFocus();
  }
  bool WaitForLines(size_t count) {
    // Pumps the event loop for up to 5 s; false means the lines never came.
    return PumpUntil([&] { return LogLines().size() >= count; }, 5000);
  }
  // The three lines of a connect or disconnect, starting at first.
  void ExpectPeerLines(size_t first, const std::string& who) {
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), first + 3);
    EXPECT_EQ(lines[first], std::string(kStamp) + who);
    EXPECT_EQ(lines[first + 1], "----IP:127.0.0.1;");
    // The middle of the computer line is the peer's name, which differs from machine to machine,
    // so only its two ends are checked.
    EXPECT_TRUE(StartsWith(lines[first + 2], "----计算机:")) << lines[first + 2];
    EXPECT_TRUE(EndsWith(lines[first + 2], "。")) << lines[first + 2];
  }
};

// A visit writes seven lines: three on connect, the sent text at index 3 and three on disconnect.
// It pops up the 164-wide counter at the primary screen's right edge (x = 1756 on a 1920-wide
// screen), two window heights up from the bottom, and sets the tray icon cycling.
TEST_F(VisitsWindowTest, VisitLogsConnectVisitDisconnectInOrderAndPopsUpTheCounter) {
  StartCounting();
  {
    LoopbackClient client(Form1().VisitPort());
    client.Send("PC07");
    // Waiting for the visit line before closing keeps it ahead of the disconnect lines.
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

// Each read of sent text counts as its own visit, even on a single connection.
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
  // The count is a signed 32-bit int, so one more visit after 2147483647 wraps to -2147483648, and
  // the caption shows the wrapped value.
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
    // A connection that sends nothing writes only its six connect and disconnect lines: no count,
    // no counter window and no cycling.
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

TEST_F(VisitsWindowTest, ResetIsOneErrorLineWithoutBoxOrStandardErrorAndFreesTheConnection) {
  StartCounting();
  {
    LoopbackClient client(Form1().VisitPort());
    ASSERT_TRUE(WaitForLines(3));
    client.Reset();
  }
  // The reset goes through the error path, which writes one line to memo2 and frees the
  // connection. Pumping 100 ms more gives any late line or box time to appear before the checks.
  ASSERT_TRUE(PumpUntil([&] { return Form1().memo2->Count() > 0; }));
  ASSERT_TRUE(PumpUntil([&] { return Form1().ServerSocket1->Socket()->ActiveConnections() == 0; }));
  testing_support::PumpFor(100);
  EXPECT_EQ(Form1().memo2->Lines(),
            std::vector<std::string>{std::string(kStamp) + "客户端出现错误。"});
  // What a remote machine did is no fault of this one: no box, nothing on standard error.
  EXPECT_TRUE(shown_boxes_.empty());
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(LogLines().size(), 3u);  // no disconnect lines
  EXPECT_EQ(Form1().VisitCount, 0);
}

TEST_F(VisitsWindowTest, AtTheCapTheLongestIdleVisitorLeavesWithItsLinesAndTheNewcomerCounts) {
  StartCounting();
  // With a cap of two, the third connection pushes out the second, idle since it connected,
  // because the first has just sent. Log entries 7 to 9 are the second's disconnect, 10 to 12 are
  // the third's connect, and the count ends at two.
  Form1().ServerSocket1->SetMaxConnections(2);
  LoopbackClient first(Form1().VisitPort());
  ASSERT_TRUE(WaitForLines(3));
  LoopbackClient second(Form1().VisitPort());
  ASSERT_TRUE(WaitForLines(6));
  first.Send("PC01");  // the second is now idle the longest
  ASSERT_TRUE(WaitForLines(7));
  LoopbackClient third(Form1().VisitPort());
  ASSERT_TRUE(WaitForLines(13));
  ExpectPeerLines(7, "断开者:");
  ExpectPeerLines(10, "连接者:");
  EXPECT_TRUE(second.ClosedByServer(3000));
  third.Send("PC03");
  ASSERT_TRUE(WaitForLines(14));
  EXPECT_EQ(LogLines()[13], std::string(kStamp) + "计算机PC03");
  EXPECT_EQ(Form1().VisitCount, 2);
  EXPECT_EQ(Form1().ServerSocket1->Socket()->ActiveConnections(), 2);
  EXPECT_TRUE(shown_boxes_.empty());
}

struct TextRow {
  const char* name;
  std::string sent;
  std::string shown;
};

class VisitTextTest : public VisitsWindowTest, public ::testing::WithParamInterface<TextRow> {};

// The cut counts characters, not bytes. "a" followed by 400 办 keeps "a" and 255 办, 256 characters,
// before the mark. 200 carriage returns escape to two characters each, so 128 escapes fill the
// 256.
TEST_P(VisitTextTest, TextIsDecodedAndControlsEscaped) {
  StartCounting();
  LoopbackClient client(Form1().VisitPort());
  client.Send(GetParam().sent);
  ASSERT_TRUE(WaitForLines(4));
  EXPECT_EQ(LogLines()[3], std::string(kStamp) + "计算机" + GetParam().shown);
}

// Returns piece repeated times; zero or a negative count gives an empty string.
std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// What a visit shows is cut at 256 characters with a mark, whatever the encoding, and
// a cut never turns UTF-8 into another encoding's text.
INSTANTIATE_TEST_SUITE_P(
    Texts, VisitTextTest,
    ::testing::Values(TextRow{"Gbk", "\xBC\xC6\xCB\xE3\xBB\xFA", "计算机"},
                      TextRow{"Utf8", "办公室-PC", "办公室-PC"},
                      TextRow{"LineEnd", "PC07\r\n", "PC07\\r\\n"},
                      TextRow{"Exactly256", Repeat("x", 256), Repeat("x", 256)},
                      TextRow{"Ascii257", Repeat("x", 257), Repeat("x", 256) + "…"},
                      TextRow{"Utf8Long", Repeat("办", 2000), Repeat("办", 256) + "…"},
                      TextRow{"Utf8CutInsideACharacter", "a" + Repeat("办", 400),
                              "a" + Repeat("办", 255) + "…"},
                      TextRow{"GbkLong", Repeat("\xBC\xC6", 600), Repeat("计", 256) + "…"},
                      TextRow{"EscapesCount", Repeat("\r", 200), Repeat("\\r", 128) + "…"}),
    [](const ::testing::TestParamInfo<TextRow>& info) { return info.param.name; });

TEST_F(VisitsWindowTest, HeadlessWritesEveryLineToStandardOutputAndKeepsNone) {
  options_.headless = true;
  StartCounting();
  auto out_lines = [&] {
    const std::string out = out_.str();
    // Each newline ends one line written to standard output, so the count is the number of lines
    // written.
    return std::count(out.begin(), out.end(), '\n');
  };
  {
    LoopbackClient client(Form1().VisitPort());
    client.Send("PC07");
    ASSERT_TRUE(PumpUntil([&] { return out_lines() >= 4; }, 5000));
    client.Close();
  }
  ASSERT_TRUE(PumpUntil([&] { return out_lines() >= 7; }, 5000));
  const std::string out = out_.str();
  // The output must begin with the connect lines, and the visit line must be followed at once by
  // the disconnect stamp.
  EXPECT_EQ(out.rfind(std::string(kStamp) + "连接者:\n----IP:127.0.0.1;\n", 0), 0u) << out;
  EXPECT_NE(out.find("\n" + std::string(kStamp) + "计算机PC07\n" + kStamp + "断开者:\n"),
            std::string::npos)
      << out;
  // In headless mode Memo1 keeps no lines.
  EXPECT_EQ(Form1().Memo1->Count(), 0);
}

TEST_F(VisitsWindowTest, AStreamIsCountedPerReadAndEachLineIsBounded) {
  StartCounting();
  constexpr int kBytes = 1 << 20;
  LoopbackClient client(Form1().VisitPort());
  ASSERT_TRUE(WaitForLines(3));
  // The 1 MiB stream is read in buffers of at most TForm1::kVisitReadBytes bytes, and each read
  // counts as one visit with its own line.
  client.Send(std::string(kBytes, 'S'));
  client.ShutdownSend();
  ASSERT_TRUE(PumpUntil(
      [&] {
        // The wait ends once the disconnect lines are in: the third line from the end names the
        // disconnect, and the last line is non-empty.
        return LogLines().size() >= 6 && LogLines().back() != "" &&
               LogLines()[LogLines().size() - 3].find("断开者:") != std::string::npos;
      },
      10000));
  const std::vector<std::string> lines = LogLines();
  const int visits = Form1().VisitCount;
  EXPECT_GE(visits, kBytes / TForm1::kVisitReadBytes) << "one buffer a read at most";
  // Three connect lines, one line per visit and three disconnect lines.
  EXPECT_EQ(lines.size(), static_cast<size_t>(visits) + 6);
  for (int i = 0; i < visits; ++i) {
    const std::string& line = lines[3 + i];
    EXPECT_TRUE(StartsWith(line, std::string(kStamp) + "计算机S")) << line;
    // A visit line holds at most the stamp, the fixed word, 256 single-byte S characters and the
    // three UTF-8 bytes of the ellipsis.
    EXPECT_LE(line.size(), std::string(kStamp).size() + std::string("计算机").size() + 256 + 3);
  }
}

TEST_F(VisitsWindowTest, StreamingPeersDoNotNestReadHandlersWithoutBound) {
  StartCounting();
  // The read handler pumps, and with peers that keep sending, some other read is ready
  // in every pump: each handler would run inside the one before for as long as they
  // send, until the stack gave out.
  int depth = 0;
  int deepest = 0;
  // The window's own handler is kept and wrapped, so depth counts how many reads are running
  // inside one another.
  const TSocketNotifyEvent handler = Form1().ServerSocket1->OnClientRead;
  Form1().ServerSocket1->OnClientRead = [&](void* sender, TCustomWinSocket* socket) {
    deepest = std::max(deepest, ++depth);
    handler(sender, socket);
    --depth;
  };
  constexpr int kPeers = 4;
  constexpr size_t kBytes = 4u << 20;  // each
  std::vector<std::unique_ptr<LoopbackClient>> peers;
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(std::make_unique<LoopbackClient>(Form1().VisitPort()));
  }
  ASSERT_TRUE(WaitForLines(3 * kPeers));
  std::atomic<int> sent{0};
  std::vector<std::thread> senders;
  for (auto& peer : peers) {
    // Each peer sends from its own thread, so the pumps on this thread find reads from every peer
    // ready at once.
    senders.emplace_back([&, client = peer.get()] {
      client->Send(std::string(kBytes, 'S'));
      client->ShutdownSend();
      ++sent;
    });
  }
  auto disconnects = [&] {
    const std::vector<std::string> lines = LogLines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("断开者:") != std::string::npos;
    });
  };
  const bool ended = PumpUntil([&] { return sent == kPeers && disconnects() == kPeers; }, 20000);
  // The threads are joined before the assertion, since a failing ASSERT returns early and
  // destroying a joinable std::thread ends the program.
  for (auto& thread : senders) thread.join();
  ASSERT_TRUE(ended);
  EXPECT_GE(Form1().VisitCount, static_cast<int>(kPeers * kBytes / TForm1::kVisitReadBytes));
  // A bound of 8 allows some nesting but not one more level for each pump.
  EXPECT_LE(deepest, 8) << "read handlers nested in each other's pumps";
}

TEST_F(VisitsWindowTest, EachLogKeepsItsNewest10000Lines) {
  StartCounting();
  TForm1& form = Form1();
  // kLogLinesKept + 5 appends drop the five oldest lines from each log, so each log starts at
  // entry 5 and ends with the last line written.
  const int total = TForm1::kLogLinesKept + 5;
  for (int i = 0; i < total; ++i) {
    form.AppendLogLine("line " + std::to_string(i));
    form.AppendErrorLogLine("error " + std::to_string(i));
  }
  ASSERT_EQ(form.Memo1->Count(), TForm1::kLogLinesKept);
  ASSERT_EQ(form.memo2->Count(), TForm1::kLogLinesKept);
  EXPECT_EQ(form.Memo1->Items(0), "line 5");
  EXPECT_EQ(form.Memo1->Items(TForm1::kLogLinesKept - 1), "line " + std::to_string(total - 1));
  EXPECT_EQ(form.memo2->Items(0), "error 5");
  // The selection still follows the newest line.
  EXPECT_EQ(form.Memo1->ItemIndex(), TForm1::kLogLinesKept - 1);
}

}  // namespace
