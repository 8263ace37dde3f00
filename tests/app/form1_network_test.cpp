// The main window never waits on the network: servers that stay silent, resolvers
// that do not answer, hosts that drop the connect. Each test shows that events keep
// running while an exchange waits, that an operation's steps keep their order, and
// that a second operation is not started inside the first. Also the display's polite
// polling (interval, kiss-o'-death codes) and its continuity across a clock set.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/form2.h"
#include "form1_fixture.h"
#include "skin/form_animation.h"
#include "skin/skin_form.h"
#include "sntp_replies.h"
#include "platform/name_lookups.h"
#include "support/fake_resolver.h"
#include "support/fake_sntp_server.h"
#include "support/fake_time_server.h"
#include "support/qt/async_test_client.h"
#include "time/sntp_client.h"
#include "time/time_client.h"
#include "time/time_values.h"

namespace {

using form1_testing::Form1Test;
using form1_testing::ReplyAt;
using testing_support::FakeResolver;
using testing_support::FakeSntpServer;
using testing_support::FakeTimeServer;
using testing_support::LoopbackClient;
using testing_support::PumpUntil;
using testing_support::SntpDatagram;


SntpDatagram Kiss(const char code[5]) {
  SntpDatagram datagram = ReplyAt(EncodeDateTime(2024, 5, 17, 12, 0, 0, 0));
  datagram.reply.stratum = 0;
  datagram.reply.reference_id = uint32_t{uint8_t(code[0])} << 24 | uint32_t{uint8_t(code[1])} << 16 |
                                uint32_t{uint8_t(code[2])} << 8 | uint8_t(code[3]);
  return datagram;
}

// The resolver fake outlives every look-up thread: threads released at a test's end
// may still be on their way out of it when the next test starts.
FakeResolver& Resolver() {
  static FakeResolver* resolver = new FakeResolver();
  return *resolver;
}

// Counts how often the event loop ran a 5 ms timer, and the longest gap between two
// runs: the window's thread being held shows as a long gap.
class LoopWatch {
 public:
  LoopWatch() {
    clock_.start();
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      if (runs_ > 0) longest_gap_ms_ = std::max(longest_gap_ms_, now - last_);
      last_ = now;
      ++runs_;
    });
    timer_.start();
  }
  int Runs() const { return runs_; }
  qint64 LongestGapMs() const { return longest_gap_ms_; }

 private:
  QElapsedTimer clock_;
  QTimer timer_;
  int runs_ = 0;
  qint64 last_ = 0;
  qint64 longest_gap_ms_ = 0;
};

class NetworkWaitsTest : public Form1Test {
 protected:
  void SetUp() override {
    Form1Test::SetUp();
    platform::ForgetNameLookups();
    Resolver().ReleaseAll();
    Resolver().AnswerReverse("127.0.0.1", "localhost");
    options_.sntp_port = sntp_.Port();
  }
  void TearDown() override {
    Form1Test::TearDown();
    Resolver().ReleaseAll();
    platform::ForgetNameLookups();
  }
  void StartQuiet() {
    Start();
    Form1().Timer2->stop();
  }
  // A second tick after the poll interval: the next poll is due.
  void PassPollInterval() {
    fakes_.ticks.Advance(static_cast<uint32_t>(Form1().SntpPollIntervalS()) * 1000);
  }

  platform::Services resolver_services_ = [] {
    platform::Services services;
    services.sockets = &Resolver();
    return services;
  }();
  platform::ScopedServices resolver_guard_{resolver_services_};
  FakeSntpServer sntp_;
  const TDateTime server_time_ = EncodeDateTime(2024, 5, 17, 12, 30, 45, 0);
};

// ---- The display's polls -------------------------------------------------------------

TEST_F(NetworkWaitsTest, DisplayPollsOnceAtStartThenOncePerInterval) {
  StartQuiet();
  sntp_.SetDefault({ReplyAt(server_time_)});
  EXPECT_EQ(Form1().SntpPollIntervalS(), 64);
  Form1().Timer2Timer();
  EXPECT_EQ(sntp_.Requests().size(), 1u);
  // 63 more ticks, a second apart: no request, but both labels move each second.
  for (int second = 1; second < 64; ++second) {
    fakes_.ticks.Advance(1000);
    fakes_.clock.Advance(1000);
    Form1().Timer2Timer();
  }
  EXPECT_EQ(sntp_.Requests().size(), 1u);
  EXPECT_EQ(Form1().Label8->Caption(), DefaultDateTimeText(LocalNow()));
  EXPECT_EQ(Form1().Label10->Caption(), DefaultDateTimeText(LocalNow() + Form1().DisplayOffset()));
  EXPECT_EQ(Form1().Label10->Caption(), DefaultDateTimeText(server_time_ + 63.0 / 86400));
  fakes_.ticks.Advance(1000);
  Form1().Timer2Timer();
  EXPECT_EQ(sntp_.Requests().size(), 2u);
}

TEST_F(NetworkWaitsTest, PollIntervalComesFromTheOption) {
  options_.sntp_poll_s = 16;
  StartQuiet();
  sntp_.SetDefault({ReplyAt(server_time_)});
  Form1().Timer2Timer();
  fakes_.ticks.Advance(15999);
  Form1().Timer2Timer();
  EXPECT_EQ(sntp_.Requests().size(), 1u);
  fakes_.ticks.Advance(1);
  Form1().Timer2Timer();
  EXPECT_EQ(sntp_.Requests().size(), 2u);
}

TEST_F(NetworkWaitsTest, SwitchAsksTheNewServerAtOnceAndRestartsTheInterval) {
  StartQuiet();
  sntp_.SetDefault({ReplyAt(server_time_)});
  Form1().Timer2Timer();
  ASSERT_EQ(sntp_.Requests().size(), 1u);
  app_->RunCommandLine("server 127.0.0.1");
  // The switch's own exchange comes through the event loop, not a second later.
  ASSERT_TRUE(PumpUntil([&] { return sntp_.Requests().size() == 2u; }, 2000));
  Form1().Timer2->stop();
  fakes_.ticks.Advance(63000);
  Form1().Timer2Timer();
  EXPECT_EQ(sntp_.Requests().size(), 2u);
}

struct KissRow {
  const char* code;
  bool stops;
  int interval_after;
};

class KissOfDeathTest : public NetworkWaitsTest, public ::testing::WithParamInterface<KissRow> {};

TEST_P(KissOfDeathTest, CodesStopOrSlowThePolling) {
  StartQuiet();
  sntp_.SetDefault({Kiss(GetParam().code)});
  const std::string shown = Form1().Label10->Caption();
  Form1().Timer2Timer();
  EXPECT_EQ(Form1().Label10->Caption(), shown);  // a kiss is no time
  EXPECT_NE(Panel(1).find(GetParam().code), std::string::npos) << Panel(1);
  EXPECT_EQ(Form1().SntpPollingStopped(), GetParam().stops);
  EXPECT_EQ(Form1().SntpPollIntervalS(), GetParam().interval_after);
  // One interval later: a stopped client stays silent, a slowed one waits longer.
  fakes_.ticks.Advance(64000);
  Form1().Timer2Timer();
  EXPECT_EQ(sntp_.Requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Codes, KissOfDeathTest,
                         ::testing::Values(KissRow{"DENY", true, 64}, KissRow{"RSTR", true, 64},
                                           KissRow{"RATE", false, 128}));

TEST_F(NetworkWaitsTest, RateDoublesUpTo1024AndASwitchResetsIt) {
  StartQuiet();
  sntp_.SetDefault({Kiss("RATE")});
  std::vector<int> intervals;
  for (int poll = 0; poll < 6; ++poll) {
    PassPollInterval();
    Form1().Timer2Timer();
    intervals.push_back(Form1().SntpPollIntervalS());
  }
  EXPECT_EQ(intervals, (std::vector<int>{128, 256, 512, 1024, 1024, 1024}));
  EXPECT_EQ(sntp_.Requests().size(), 6u);
  app_->RunCommandLine("server 127.0.0.1");
  EXPECT_EQ(Form1().SntpPollIntervalS(), 64);
}

TEST_F(NetworkWaitsTest, SyncClickResumesPollingAfterDeny) {
  StartQuiet();
  sntp_.Push({Kiss("DENY")});
  sntp_.SetDefault({ReplyAt(server_time_)});
  Form1().Timer2Timer();
  ASSERT_TRUE(Form1().SntpPollingStopped());
  Form1().SeSkinButton2Click();
  EXPECT_FALSE(Form1().SntpPollingStopped());
  EXPECT_EQ(LogLines().size(), 1u);
  EXPECT_EQ(sntp_.Requests().size(), 3u);  // the poll, then "校时"'s read and sync
}

// ---- The display across a clock set ----------------------------------------------------

TEST_F(NetworkWaitsTest, DisplayStaysOnTheServersTimeWhenTheClockIsSet) {
  // The machine is an hour behind the server; "校时" sets the fake clock.
  fakes_.clock.SetLocal(2024, 5, 17, 11, 30, 45);
  StartQuiet();
  sntp_.SetDefault({ReplyAt(server_time_)});
  Form1().SeSkinButton2Click();
  ASSERT_EQ(fakes_.clock.Sets().size(), 1u);
  ASSERT_EQ(LogTimeStamp(LocalNow()), "2024.05.17-12:30:45");
  fakes_.ticks.Advance(1000);
  fakes_.clock.Advance(1000);
  Form1().Timer2Timer();
  EXPECT_EQ(sntp_.Requests().size(), 2u);  // no poll: "校时" was this interval's
  EXPECT_EQ(Form1().Label10->Caption(), DefaultDateTimeText(server_time_ + 1.0 / 86400));
  EXPECT_EQ(Form1().Label8->Caption(), Form1().Label10->Caption());
}

TEST_F(NetworkWaitsTest, DisplayKeepsTheDifferenceWhenTheClockIsNotSet) {
  fakes_.clock.SetLocal(2024, 5, 17, 11, 30, 45);
  fakes_.clock.RefuseSets(true);
  StartQuiet();
  sntp_.SetDefault({ReplyAt(server_time_)});
  Form1().SeSkinButton2Click();
  ASSERT_EQ(LogLines().size(), 1u);  // written either way
  fakes_.ticks.Advance(1000);
  fakes_.clock.Advance(1000);
  Form1().Timer2Timer();
  EXPECT_EQ(Form1().Label10->Caption(), DefaultDateTimeText(server_time_ + 1.0 / 86400));
  EXPECT_EQ(Form1().Label8->Caption(),
            DefaultDateTimeText(EncodeDateTime(2024, 5, 17, 11, 30, 46, 0)));
}

// ---- Waits that run the events -----------------------------------------------------------

TEST_F(NetworkWaitsTest, SilentSntpServerDoesNotHoldTheWindow) {
  StartQuiet();  // the server stays silent by default
  LoopWatch watch;
  QElapsedTimer clock;
  clock.start();
  Form1().Timer2Timer();  // one poll: waits out the client's 500 ms
  EXPECT_GE(clock.elapsed(), 500);
  EXPECT_EQ(sntp_.Requests().size(), 1u);
  EXPECT_GE(watch.Runs(), 10) << "the timer did not run during the wait";
  EXPECT_LT(watch.LongestGapMs(), 200);
  EXPECT_EQ(Form1().Label10->Caption(), "正在连接...");
}

TEST_F(NetworkWaitsTest, ResolverThatDoesNotAnswerDoesNotHoldTheWindow) {
  Resolver().Answer("slow.sntp.test", "127.0.0.1");
  Resolver().Block("slow.sntp.test");
  options_.sntp_host = "slow.sntp.test";
  StartQuiet();
  sntp_.SetDefault({ReplyAt(server_time_)});
  LoopWatch watch;
  // Released a little later from another thread: until then the tick waits, and the
  // loop goes on.
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Resolver().Release("slow.sntp.test");
  });
  Form1().Timer2Timer();
  release.join();
  EXPECT_GE(watch.Runs(), 20);
  EXPECT_LT(watch.LongestGapMs(), 200);
  EXPECT_EQ(sntp_.Requests().size(), 1u);
  EXPECT_EQ(Form1().Label10->Caption(), DefaultDateTimeText(server_time_));
}

TEST_F(NetworkWaitsTest, ForwardAnswerIsReusedForAMinute) {
  Resolver().Answer("ntp.lan.test", "127.0.0.1");
  ASSERT_EQ(Resolver().Calls("ntp.lan.test"), 0);
  options_.sntp_host = "ntp.lan.test";
  options_.sntp_poll_s = 16;
  StartQuiet();
  sntp_.SetDefault({ReplyAt(server_time_)});
  for (int poll = 0; poll < 4; ++poll) {  // at 0, 16, 32 and 48 s
    Form1().Timer2Timer();
    fakes_.ticks.Advance(16000);
  }
  EXPECT_EQ(sntp_.Requests().size(), 4u);
  EXPECT_EQ(Resolver().Calls("ntp.lan.test"), 1);
  Form1().Timer2Timer();  // at 64 s: the answer is older than a minute
  EXPECT_EQ(Resolver().Calls("ntp.lan.test"), 2);
}

TEST_F(NetworkWaitsTest, FailedForwardLookUpKeepsItsMessageAndIsNotKept) {
  Resolver().Fail("gone.test", 11001);
  options_.sntp_host = "gone.test";
  StartQuiet();
  RunGuarded([&] { Form1().SeSkinButton2Click(); });
  RunGuarded([&] { Form1().SeSkinButton2Click(); });
  EXPECT_EQ(shown_boxes_,
            (std::vector<std::string>{"Socket Error # 11001\r\nHost not found.",
                                      "Socket Error # 11001\r\nHost not found."}));
  EXPECT_EQ(Resolver().Calls("gone.test"), 2);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(NetworkWaitsTest, SecondSyncClickWhileOneRunsStartsNothing) {
  StartQuiet();
  sntp_.Push({});  // the first request goes unanswered: the click waits 500 ms
  sntp_.SetDefault({ReplyAt(server_time_)});
  QTimer::singleShot(50, [this] { Form1().SeSkinButton2->Click(); });
  Form1().SeSkinButton2Click();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(sntp_.Requests().size(), 1u);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(NetworkWaitsTest, SyncClickDuringAPollRunsRightAfterIt) {
  StartQuiet();
  sntp_.Push({});  // the poll goes unanswered
  sntp_.SetDefault({ReplyAt(server_time_)});
  QElapsedTimer clock;
  std::mutex mutex;
  std::vector<qint64> arrivals;
  sntp_.SetOnRequest([&](const testing_support::SntpPacket&) {
    std::lock_guard<std::mutex> lock(mutex);
    arrivals.push_back(clock.elapsed());
  });
  QTimer::singleShot(50, [this] { Form1().SeSkinButton2->Click(); });
  clock.start();
  Form1().Timer2Timer();
  ASSERT_TRUE(PumpUntil([&] { return LogLines().size() == 1u; }, 3000));
  sntp_.SetOnRequest(nullptr);
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(arrivals.size(), 3u);
  // The click's read went out once the poll had waited out its 500 ms.
  EXPECT_GE(arrivals[1], 450) << arrivals[0] << " " << arrivals[2];
}

TEST_F(NetworkWaitsTest, SwitchDuringAPollWaitsForIt) {
  StartQuiet();
  sntp_.Push({});
  sntp_.SetDefault({ReplyAt(server_time_)});
  QTimer::singleShot(50, [this] { app_->RunCommandLine("server 127.0.0.1"); });
  Form1().Timer2Timer();
  // The poll's socket was not closed under it: the wait ran its course, no error.
  EXPECT_TRUE(shown_boxes_.empty());
  EXPECT_EQ(sntp_.Requests().size(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return sntp_.Requests().size() == 2u; }, 3000));
  EXPECT_EQ(Form1().Label6->Caption(), "127.0.0.1");
}

// A listening socket whose one-place accept queue is full: the system answers no
// further SYN, as a firewalled host does.
class FullListener {
 public:
  FullListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (int& filler : fillers_) {
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~FullListener() {
    for (int filler : fillers_) ::close(filler);
    ::close(listener_);
  }
  int Port() const { return port_; }

 private:
  int listener_ = -1;
  int fillers_[2] = {-1, -1};
  int port_ = 0;
};

TEST_F(NetworkWaitsTest, HostThatDropsTheConnectFailsWithinTheLimit) {
  FullListener host;
  options_.time_port = host.Port();
  StartQuiet();
  EXPECT_EQ(Form1().dayTime->ConnectTimeout, 5000);
  Form1().dayTime->ConnectTimeout = 400;
  LoopWatch watch;
  QElapsedTimer clock;
  clock.start();
  Form1().SeSkinButton1->Click();
  EXPECT_LT(clock.elapsed(), 3000);
  EXPECT_EQ(shown_boxes_, std::vector<std::string>{"Connect timed out."});
  EXPECT_GE(watch.Runs(), 20);
  EXPECT_LT(watch.LongestGapMs(), 200);
  // The texts of the attempt up to the failure: connecting, then nothing more.
  EXPECT_EQ(Panel(1), "Connecting to 127.0.0.1.");
}

TEST_F(NetworkWaitsTest, SecondObservatoryRunWhileOneWaitsStartsNothing) {
  FakeTimeServer server({FakeTimeServer::StaySilent()});
  options_.time_port = server.Port();
  StartQuiet();
  Form1().dayTime->Timeout = 300;
  int nested_runs = 0;
  QTimer::singleShot(50, [&] {
    ++nested_runs;
    Form1().SeSkinButton1->Click();
    Form1().Timer1->OnTimer();
  });
  Form1().SeSkinButton1->Click();
  EXPECT_EQ(nested_runs, 1);
  EXPECT_EQ(server.Accepted(), 1);
  EXPECT_EQ(shown_boxes_, std::vector<std::string>{"Read Timeout."});
  EXPECT_EQ(Panel(1), "Disconnected.");
}

TEST_F(NetworkWaitsTest, ExitDuringAPendingWaitEndsTheWaitAtOnce) {
  FakeTimeServer server({FakeTimeServer::StaySilent()});
  options_.time_port = server.Port();
  StartQuiet();
  bool closed = false;
  Form1().OnClose = [&] { closed = true; };
  QTimer::singleShot(100, [this] { Form1().N3Click(); });  // "退出"
  QElapsedTimer clock;
  clock.start();
  Form1().SeSkinButton1->Click();  // would wait 5 s for each of three attempts
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(shown_boxes_.empty());
  EXPECT_TRUE(LogLines().empty());
}

// ---- Visits while names are looked up ----------------------------------------------------

class VisitNamesTest : public NetworkWaitsTest {
 protected:
  void StartCounting() {
    StartQuiet();
    Form1().Button1->setFocus();
  }
  bool WaitForLines(size_t count, int ms = 5000) {
    return PumpUntil([&] { return LogLines().size() >= count; }, ms);
  }
  static std::string Tail(const std::string& line) {
    return line.substr(std::min<size_t>(line.size(), 19));  // after the time stamp
  }
};

TEST_F(VisitNamesTest, LinesWaitInOrderForTheNameAndGiveUpAfterASecond) {
  const int calls_before = Resolver().Calls("127.0.0.1");
  Resolver().Block("127.0.0.1");
  StartCounting();
  QElapsedTimer clock;
  clock.start();
  {
    LoopbackClient client(Form1().VisitPort());
    client.Send("PC07");
    ASSERT_TRUE(PumpUntil([&] { return Form1().VisitCount == 1; }, 3000));
    // Counted at once; its lines wait for the name.
    EXPECT_TRUE(LogLines().empty());
    client.Close();
  }
  ASSERT_TRUE(WaitForLines(7, 3000));
  EXPECT_GE(clock.elapsed(), Form1().kPeerNameWaitMs - 50);
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(Tail(lines[0]), "连接者:");
  EXPECT_EQ(lines[1], "----IP:127.0.0.1;");
  EXPECT_EQ(lines[2], "----计算机:。");
  EXPECT_EQ(Tail(lines[3]), "计算机PC07");
  EXPECT_EQ(Tail(lines[4]), "断开者:");
  EXPECT_EQ(lines[5], "----IP:127.0.0.1;");
  EXPECT_EQ(lines[6], "----计算机:。");
  EXPECT_EQ(Resolver().Calls("127.0.0.1"), calls_before + 1);  // one look-up for both
}

TEST_F(VisitNamesTest, NameArrivingLateIsWrittenWithTheLinesInOrder) {
  Resolver().Block("127.0.0.1");
  StartCounting();
  LoopbackClient client(Form1().VisitPort());
  client.Send("A");
  ASSERT_TRUE(PumpUntil([&] { return Form1().VisitCount == 1; }, 3000));
  QTimer::singleShot(100, [] { Resolver().Release("127.0.0.1"); });
  ASSERT_TRUE(WaitForLines(4, 900));
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(lines[2], "----计算机:localhost。");
  EXPECT_EQ(Tail(lines[3]), "计算机A");
}

TEST_F(VisitNamesTest, NamesAreKeptPerAddress) {
  const int calls_before = Resolver().Calls("127.0.0.1");
  StartCounting();
  for (int visit = 0; visit < 3; ++visit) {
    LoopbackClient client(Form1().VisitPort());
    client.Send("PC");
    client.Close();
    ASSERT_TRUE(WaitForLines(7u * (visit + 1)));
  }
  EXPECT_EQ(Resolver().Calls("127.0.0.1"), calls_before + 1);
  EXPECT_EQ(LogLines()[9], "----计算机:localhost。");
}

TEST_F(VisitNamesTest, VisitIsLoggedWhileAnExchangeWaits) {
  StartCounting();  // the SNTP server stays silent: a poll waits 500 ms
  std::unique_ptr<LoopbackClient> client;
  QTimer::singleShot(20, [&] {
    client = std::make_unique<LoopbackClient>(Form1().VisitPort());
    client->Send("PC07");
  });
  Form1().Timer2Timer();
  // Before the poll returned, the visit was counted and all its lines written.
  EXPECT_EQ(Form1().VisitCount, 1);
  ASSERT_GE(LogLines().size(), 4u);
  EXPECT_EQ(Tail(LogLines()[3]), "计算机PC07");
}

TEST_F(VisitNamesTest, CounterWindowFadesInEvenlyWhileAnExchangeWaits) {
  StartCounting();  // windows drawn (not headless); the SNTP server stays silent
  TSeCustomForm* counter = app_->Form2()->SeSkinForm1;
  std::unique_ptr<LoopbackClient> client;
  QTimer::singleShot(20, [&] {
    client = std::make_unique<LoopbackClient>(Form1().VisitPort());
    client->Send("PC07");
  });
  // Samples the animation's progress every millisecond: each change is a frame.
  QElapsedTimer clock;
  clock.start();
  std::vector<qint64> frames;
  int last_progress = -1;
  bool started = false;
  QTimer sampler;
  sampler.setInterval(1);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    TSeShowAnimation* animation = counter->RunningAnimation();
    if (!animation) return;
    started = true;
    if (animation->LastProgress() != last_progress) {
      last_progress = animation->LastProgress();
      frames.push_back(clock.elapsed());
    }
  });
  sampler.start();
  Form1().Timer2Timer();  // the poll waits 500 ms for a reply that never comes
  const qint64 poll_ended = clock.elapsed();
  ASSERT_TRUE(PumpUntil([&] { return started && !counter->RunningAnimation(); }, 3000));
  sampler.stop();
  std::vector<qint64> during;
  for (qint64 at : frames) {
    if (at <= poll_ended) during.push_back(at);
  }
  ASSERT_GE(during.size(), 10u) << "the fade-in stood still while the poll waited";
  qint64 longest_gap = 0;
  for (size_t i = 1; i < during.size(); ++i) {
    longest_gap = std::max(longest_gap, during[i] - during[i - 1]);
  }
  EXPECT_LT(longest_gap, 100) << during.size() << " frames during the wait";
}

}  // namespace
