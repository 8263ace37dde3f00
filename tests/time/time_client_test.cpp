// The RFC 868 client against scripted servers on loopback, with a fake time zone and
// ticks that the test moves.

#include "time/time_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "net/id_exception.h"
#include "net/tcp_exceptions.h"
#include "support/fake_services.h"
#include "support/fake_time_server.h"
#include "support/silent_ports.h"

namespace {

using testing_support::FakeTimeServer;

constexpr double kMsPerDay = 86400000.0;
// 2023-01-01 00:00:00 UTC as seconds since 1900: E7 5B 4B 80 on the wire.
constexpr uint32_t kNewYear2023 = 3881520000u;
const std::string kNewYear2023Bytes = "\xE7\x5B\x4B\x80";
// Local 2023-01-01 08:00:00 at UTC+8.
constexpr double kNewYear2023Local = 44927.0 + 1.0 / 3.0;

// Ticks that move on by a fixed step each time they are read, so that the exchange's
// two readings are exactly step apart.
class SteppingTicks : public platform::Ticks {
 public:
  // Each read returns the current value, then advances it by step, so two successive reads differ
  // by exactly step even across a wrap of the 32-bit counter.
  SteppingTicks(uint32_t start, uint32_t step) : now_(start), step_(step) {}
  uint32_t GetTickCount() override { return now_.fetch_add(step_); }
  void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  int64_t PerformanceCounter() override { return 0; }
  int64_t PerformanceFrequency() override { return 1000000000; }

 private:
  std::atomic<uint32_t> now_;
  uint32_t step_;
};

class TimeClientTest : public testing::Test {
 protected:
  // Points the client at a server running script, and logs every event as
  // "<sender> <text>" (sender "client" or "transport"), "connected", "disconnected",
  // "work".
  void Serve(std::vector<FakeTimeServer::Step> script) {
    // Each call starts a new server, replacing any earlier one, and rebinds every handler, so a
    // test can serve twice.
    server_ = std::make_unique<FakeTimeServer>(std::move(script));
    client_.SetHost("127.0.0.1");
    client_.SetPort(server_->Port());
    client_.OnStatus = [this](TIdComponent* sender, TIdStatus, const std::string& text) {
      log_.push_back((sender == &client_ ? "client " : "transport ") + text);
    };
    client_.OnConnected = [this](TIdComponent*) { log_.push_back("connected"); };
    client_.OnDisconnected = [this](TIdComponent*) { log_.push_back("disconnected"); };
    // All three work events log the same entry, so Count("work") counts any work bracket.
    client_.OnWorkBegin = [this](TIdComponent*, TWorkMode, int32_t) { log_.push_back("work"); };
    client_.OnWork = [this](TIdComponent*, TWorkMode, int32_t) { log_.push_back("work"); };
    client_.OnWorkEnd = [this](TIdComponent*, TWorkMode) { log_.push_back("work"); };
  }
  int Count(const std::string& entry) const {
    return static_cast<int>(std::count(log_.begin(), log_.end(), entry));
  }

  testing_support::ScopedFakeServices fakes_;  // UTC+8 without daylight time
  std::unique_ptr<FakeTimeServer> server_;
  TIdTime client_;
  std::vector<std::string> log_;
};

// BaseDate 2.0 is 1900-01-01 counted in days from 1899-12-30, the zero of TDateTime.
TEST_F(TimeClientTest, Defaults) {
  EXPECT_EQ(client_.Port(), 37);
  EXPECT_EQ(client_.BaseDate, 2.0);
  EXPECT_EQ(client_.Timeout, 2500);
  EXPECT_EQ(client_.OneWayDelay(), 0u);
}

struct ScriptRow {
  const char* name;
  std::vector<FakeTimeServer::Step> script;
};

class TimeClientScriptTest : public TimeClientTest,
                             public testing::WithParamInterface<ScriptRow> {};

TEST_P(TimeClientScriptTest, ReadsTheValueAndConvertsIt) {
  // However the bytes are split, the four of them make the value; the fake services' ticks stand
  // still, so no delay is added.
  Serve(GetParam().script);
  EXPECT_EQ(client_.ServerSeconds(), kNewYear2023);
  EXPECT_NEAR(client_.ServerDateTime(), kNewYear2023Local, 0.5 / kMsPerDay);
  EXPECT_EQ(client_.OneWayDelay(), 0u) << "the fake ticks stood still";
  EXPECT_EQ(client_.IOHandler(), nullptr) << "no transport left behind";
  EXPECT_EQ(Count("work"), 0) << "no read of this client opens a work bracket";
}

// The value arrives whole, in two pieces, byte by byte with pauses, or followed by two extra bytes
// that do not change the result.
INSTANTIATE_TEST_SUITE_P(
    Rows, TimeClientScriptTest,
    testing::Values(
        ScriptRow{"OnePiece", {FakeTimeServer::Send(kNewYear2023Bytes)}},
        ScriptRow{"TwoPieces",
                  {FakeTimeServer::Send(kNewYear2023Bytes.substr(0, 2)), FakeTimeServer::Delay(50),
                   FakeTimeServer::Send(kNewYear2023Bytes.substr(2))}},
        ScriptRow{"ByteByByte",
                  {FakeTimeServer::Send(kNewYear2023Bytes.substr(0, 1)), FakeTimeServer::Delay(20),
                   FakeTimeServer::Send(kNewYear2023Bytes.substr(1, 1)), FakeTimeServer::Delay(20),
                   FakeTimeServer::Send(kNewYear2023Bytes.substr(2, 1)), FakeTimeServer::Delay(20),
                   FakeTimeServer::Send(kNewYear2023Bytes.substr(3, 1))}},
        ScriptRow{"SixBytes", {FakeTimeServer::Send(kNewYear2023Bytes + "\x01\x02")}}),
    [](const testing::TestParamInfo<ScriptRow>& info) { return std::string(info.param.name); });

TEST_F(TimeClientTest, EventsOfAnExchangeInOrder) {
  Serve({FakeTimeServer::Send(kNewYear2023Bytes)});
  client_.SetHost("localhost");
  client_.ServerSeconds();
  // localhost is resolved first and the connect logs the address it gave; connected and
  // disconnecting events follow in this order.
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "transport Resolving hostname localhost.",
                      "transport Connecting to 127.0.0.1.", "client Connected.", "connected",
                      "client Disconnecting.", "disconnected", "client Disconnected."}));
}

struct DelayRow {
  const char* name;
  uint32_t start_ticks;
  uint32_t exchange_ms;
  uint32_t one_way_delay;
  double added_seconds;
};

class TimeClientDelayTest : public TimeClientTest, public testing::WithParamInterface<DelayRow> {};

TEST_P(TimeClientDelayTest, HalvesTheExchangeAndAddsWholeSeconds) {
  // Each tick read advances by exchange_ms, so the client measures exactly that round trip.
  SteppingTicks ticks(GetParam().start_ticks, GetParam().exchange_ms);
  platform::Services replacement;
  replacement.ticks = &ticks;
  // Only the ticks are replaced, for this test's scope.
  platform::ScopedServices guard(replacement);
  Serve({FakeTimeServer::Send(kNewYear2023Bytes)});
  const TDateTime value = client_.ServerDateTime();
  EXPECT_EQ(client_.OneWayDelay(), GetParam().one_way_delay);
  EXPECT_NEAR(value, kNewYear2023Local + GetParam().added_seconds / 86400.0, 0.5 / kMsPerDay);
}

// One-way delay is half the exchange, cut to whole milliseconds: 1999 gives 999, 3001 gives 1500;
// only whole seconds of it are added, so 999 ms adds 0 and 1500 ms adds 1. Starting 1001 ms before
// the counter wraps, the second reading is 2000, and 2000 − 4294966295 modulo 2^32 is still 3001.
INSTANTIATE_TEST_SUITE_P(
    Rows, TimeClientDelayTest,
    testing::Values(DelayRow{"Quick", 1000, 1999, 999, 0}, DelayRow{"Slow", 1000, 3001, 1500, 1},
                    DelayRow{"TickCounterWraps", 0xFFFFFFFFu - 1000, 3001, 1500, 1},
                    DelayRow{"VerySlow", 5, 10000, 5000, 5}),
    [](const testing::TestParamInfo<DelayRow>& info) { return std::string(info.param.name); });

TEST_F(TimeClientTest, ServerClosingAtOnceRaisesAfterTwoDisconnects) {
  // An empty script closes the connection at once, before any byte is sent.
  Serve({});
  try {
    client_.ServerSeconds();
    ADD_FAILURE() << "no exception";
  } catch (const EIdConnClosedGracefully& e) {
    EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
  }
  EXPECT_EQ(Count("disconnected"), 2) << "closed-peer rule, then the final close";
  EXPECT_EQ(log_.back(), "client Disconnected.");
  EXPECT_EQ(client_.IOHandler(), nullptr);
}

TEST_F(TimeClientTest, ServerClosingEarlyGivesZeroAndKeepsTheDelay) {
  // The first exchange measures 3001 ms, leaving a stored delay of 1500 ms.
  SteppingTicks ticks(0, 3001);
  platform::Services replacement;
  replacement.ticks = &ticks;
  platform::ScopedServices guard(replacement);
  Serve({FakeTimeServer::Send(kNewYear2023Bytes)});
  client_.ServerSeconds();
  ASSERT_EQ(client_.OneWayDelay(), 1500u);

  server_.reset();
  log_.clear();
  // Three of four bytes, then the close: unlike an immediate close, this returns zero from both
  // reads instead of raising.
  Serve({FakeTimeServer::Send(kNewYear2023Bytes.substr(0, 3))});
  EXPECT_EQ(client_.ServerSeconds(), 0u);
  EXPECT_EQ(client_.ServerDateTime(), 0.0);
  EXPECT_EQ(client_.OneWayDelay(), 1500u) << "a failed exchange keeps the last delay";
  EXPECT_EQ(Count("disconnected"), 4) << "two exchanges closing early, two events each";
}

TEST_F(TimeClientTest, SilentServerTimesOutAfterTimeout) {
  Serve({FakeTimeServer::StaySilent()});
  // With nothing sent, the read gives up after this 200 ms timeout.
  client_.Timeout = 200;
  const auto start = std::chrono::steady_clock::now();
  try {
    client_.ServerSeconds();
    ADD_FAILURE() << "no time-out";
  } catch (const EIdReadTimeout& e) {
    EXPECT_STREQ(e.what(), "Read Timeout");
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(195));
  EXPECT_LT(elapsed, std::chrono::seconds(10)) << "bounded, with room for a loaded machine";
  EXPECT_EQ(Count("disconnected"), 1);
  EXPECT_EQ(log_.back(), "client Disconnected.");
}

TEST_F(TimeClientTest, TimeoutBoundsEachPieceNotTheWholeExchange) {
  // No single gap reaches the 250 ms timeout, though the whole exchange takes about 300 ms.
  Serve({FakeTimeServer::Send(kNewYear2023Bytes.substr(0, 1)), FakeTimeServer::Delay(150),
         FakeTimeServer::Send(kNewYear2023Bytes.substr(1, 1)), FakeTimeServer::Delay(150),
         FakeTimeServer::Send(kNewYear2023Bytes.substr(2))});
  client_.Timeout = 250;
  EXPECT_EQ(client_.ServerSeconds(), kNewYear2023);
}

TEST_F(TimeClientTest, RefusedConnectFiresNoClosingEvents) {
  Serve({});
  testing_support::ClosedTcpPort closed;  // held: nobody can listen there meanwhile
  client_.SetPort(closed.Port());
  try {
    client_.ServerDateTime();
    ADD_FAILURE() << "connect to a closed port succeeded";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10061);
  }
  // A refused connect logs only the connecting status: no connected or disconnect events.
  EXPECT_EQ(log_, (std::vector<std::string>{"transport Connecting to 127.0.0.1."}));
}

struct ConversionRow {
  const char* name;
  uint32_t seconds;
  uint32_t delay_ms;
  TDateTime base_date;
  double bias_days;
  TDateTime expected;
};

class TimeConversionTest : public testing::TestWithParam<ConversionRow> {};

TEST_P(TimeConversionTest, Converts) {
  const ConversionRow& row = GetParam();
  // The seconds value, one-way delay in ms, base date and zone bias in days go in; the result must
  // match to half a millisecond.
  EXPECT_NEAR(TIdTime::SecondsToDateTime(row.seconds, row.delay_ms, row.base_date, row.bias_days),
              row.expected, 0.5 / kMsPerDay);
}

// 2036-02-07 06:28:16 UTC is 49710.27 days after 1899-12-30 (2 + 2^32 / 86400).
constexpr double kNextEra = 2.0 + 4294967296.0 / 86400.0;

// Local time is UTC minus the bias: −1/3 day gives UTC+8, and 5/24 gives 44927 − 5/24 = 44926 +
// 19/24. Only whole days of the base date count, so 2.75 acts as 2.0. Values with the top bit set
// count from the base date; lower values fall in the next era from 2036, and a 2 s delay carries
// 0xFFFFFFFF into it as one second past the era.
INSTANTIATE_TEST_SUITE_P(
    Rows, TimeConversionTest,
    testing::Values(
        ConversionRow{"NewYear2023", kNewYear2023, 0, 2.0, -1.0 / 3.0, kNewYear2023Local},
        ConversionRow{"BaseDateWholeDaysOnly", kNewYear2023, 0, 2.75, -1.0 / 3.0,
                      kNewYear2023Local},
        ConversionRow{"DelayBelowOneSecondAddsNothing", kNewYear2023, 999, 2.0, 0,
                      kNewYear2023Local - 1.0 / 3.0},
        ConversionRow{"WestOfUtc", kNewYear2023, 0, 2.0, 5.0 / 24.0, 44926.0 + 19.0 / 24.0},
        ConversionRow{"TopBitSetIsFrom1968On", 0x80000000u, 0, 2.0, 0,
                      2.0 + 2147483648.0 / 86400.0},
        ConversionRow{"BelowTopBitIsTheNextEra", 1, 0, 2.0, 0, kNextEra + 1.0 / 86400.0},
        ConversionRow{"DelayCarriesIntoTheNextEra", 0xFFFFFFFFu, 2000, 2.0, 0,
                      kNextEra + 1.0 / 86400.0}),
    [](const testing::TestParamInfo<ConversionRow>& info) { return std::string(info.param.name); });

}  // namespace
