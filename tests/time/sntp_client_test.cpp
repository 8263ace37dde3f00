/*
 * Drives the SNTP client TIdSNTP against a scripted datagram server on loopback, with a fake local
 * clock, time zone and name resolver in place for the fixture's lifetime. Helpers turn local times
 * into NTP stamps, so each scripted reply carries exactly chosen receive and transmit times. The
 * tests then read back the originate, destination, offset and delay the client derived from those
 * stamps. Parameterised suites list the header values that make a reply rejected and the datagrams
 * that must be skipped while waiting for the genuine answer. Other cases pin timeouts, error
 * codes, resolver use and keeping the same socket across host changes.
 */
#include "time/sntp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "net/id_exception.h"
#include "support/fake_resolver.h"
#include "support/fake_services.h"
#include "support/fake_sntp_server.h"

namespace {

using testing_support::FakeSntpServer;
using testing_support::ScopedFakeServices;
using testing_support::SntpDatagram;
using testing_support::SntpReply;

constexpr double kSecondsPerDay = 86400.0;
constexpr double kMs = 1.0 / kSecondsPerDay / 1000.0;  // one millisecond in days

// The NTP stamp of a local time given to the millisecond, with the fraction rounded up
// so that reading it back (which cuts to whole milliseconds) gives the same millisecond.
void Stamp(TDateTime value, uint32_t& seconds, uint32_t& fraction) {
  // Rounding to whole milliseconds first removes the error of the day fraction; ms then holds the
  // part below one second, e.g. 20 for 10:00:05.020.
  double whole_ms = std::round(value * kSecondsPerDay * 1000.0);
  double ms = std::fmod(whole_ms, 1000.0);
  uint32_t ignored = 0;
  // The seconds field comes from the whole second alone. Adding half a second keeps that value off
  // a second boundary, so the field does not hinge on how the conversion treats a value a hair
  // under a whole second. The fraction the conversion returns is discarded.
  DateTimeToNtpStamp((whole_ms - ms + 500.0) / 1000.0 / kSecondsPerDay, seconds, ignored);
  // Rounding up keeps the read-back in the same millisecond: 20 ms gives 0.02 × 2^32 =
  // 85899345.92, stored as 85899346, which reads back as 20.0000000186 ms and cuts to 20; stored
  // as 85899345 it would read back just under 20 and cut to 19.
  fraction = static_cast<uint32_t>(std::ceil(ms / 1000.0 * 4294967296.0));
}

// A reply whose receive and transmit stamps are the given local times.
SntpReply ReplyAt(TDateTime receive, TDateTime transmit) {
  SntpReply reply;
  Stamp(receive, reply.receive_seconds, reply.receive_fraction);
  Stamp(transmit, reply.transmit_seconds, reply.transmit_fraction);
  return reply;
}

// Wraps a reply as one scripted datagram; by default it comes from the server's port at once,
// while from and delay_ms let a test send it from elsewhere or late.
SntpDatagram Send(SntpReply reply, SntpDatagram::From from = SntpDatagram::From::kServerPort,
                  int delay_ms = 0) {
  return SntpDatagram{reply, from, delay_ms};
}

class SntpClientTest : public testing::Test {
 protected:
  // Every test starts at local 10:00:00.000 against its own fake server, so the client's T1 is
  // that time unless a test moves the clock.
  SntpClientTest() {
    // In UTC the client's own stamp of 10:00:00.000 reads back exactly; in other zones
    // the cut to whole milliseconds may take one off the echoed T1.
    fakes_.time_zone.Set(0);
    fakes_.clock.SetLocal(2004, 3, 7, 10, 0, 0, 0);
    sntp_.Host = "127.0.0.1";
    sntp_.Port = server_.Port();
    // Three seconds leaves room on a loaded machine; tests that expect no answer lower it so they
    // end quickly.
    sntp_.ReceiveTimeout = 3000;
  }

  // The local time of the fake clock.
  static TDateTime At(int hour, int minute, int second, int ms) {
    return EncodeDateTime(2004, 3, 7, hour, minute, second, ms);
  }

  // Declared first, so the fake clock and zone are built before, and destroyed after, every member
  // that uses them.
  ScopedFakeServices fakes_;
  // Host names are answered by a script, never by the machine's nameserver.
  testing_support::FakeResolver resolver_;
  // The lambda builds the Services value in place so the guard can be a member initialised after
  // resolver_, which it points at.
  platform::ScopedServices resolver_guard_{[this] {
    platform::Services services;
    services.sockets = &resolver_;
    return services;
  }()};
  FakeSntpServer server_;
  TIdSNTP sntp_;
};

// A fresh client shows the defaults untouched by the fixture: port 123, the stratum check on, and
// offset and delay zero before any exchange.
TEST_F(SntpClientTest, StartsWithPort123AndTheStratumCheck) {
  TIdSNTP fresh;
  EXPECT_EQ(fresh.Port, 123);
  EXPECT_TRUE(fresh.StratumCheck);
  EXPECT_EQ(fresh.ClockOffset(), 0);
  EXPECT_EQ(fresh.TransitDelay(), 0);
}

TEST_F(SntpClientTest, RequestCarriesTheHeaderAndTheLocalTimeAsTransmitStamp) {
  // A non-UTC zone and another local time make the expected transmit seconds in bytes 40–43 depend
  // on the zone being applied.
  fakes_.time_zone.Set(-480);
  fakes_.clock.SetLocal(2004, 3, 7, 9, 5, 31, 0);
  // No reply is scripted, so a zero timeout returns at once; only the request the server captured
  // is checked.
  sntp_.ReceiveTimeout = 0;
  // An oversized buffer is set to show that the exchange puts it back to the 48-byte packet size.
  sntp_.BufferSize = 32768;
  sntp_.ServerDateTime();
  ASSERT_TRUE(server_.WaitForRequests(1, 2000));
  testing_support::SntpPacket request = server_.Requests()[0];
  // 0x1B is leap 0, version 3, mode 3 (client); every other byte before the transmit stamp must be
  // zero.
  EXPECT_EQ(request[0], 0x1B);
  for (int i = 1; i < 40; ++i) EXPECT_EQ(request[i], 0) << "byte " << i;
  EXPECT_EQ(request[40], 0xC3);
  EXPECT_EQ(request[41], 0xF4);
  EXPECT_EQ(request[42], 0xF3);
  EXPECT_EQ(request[43], 0xDB);
  EXPECT_EQ(sntp_.BufferSize, 48);
}

// T1 = 10:00:00.000, T2 = 10:00:05.020, T3 = 10:00:05.021, T4 = 10:00:00.050.
TEST_F(SntpClientTest, WorkedExchangeGivesOffsetDelayAndTheTimeToSet) {
  // The clock jumps to 10:00:00.050 when the request arrives, so the client reads T4 50 ms after
  // its T1.
  server_.SetOnRequest([this](const auto&) { fakes_.clock.SetLocal(2004, 3, 7, 10, 0, 0, 50); });
  server_.SetDefault({Send(ReplyAt(At(10, 0, 5, 20), At(10, 0, 5, 21)))});

  TDateTime server_time = sntp_.ServerDateTime();
  EXPECT_NEAR(server_time, At(10, 0, 5, 21), 0.01 * kMs);
  EXPECT_NEAR(sntp_.OriginateTime(), At(10, 0, 0, 0), 0.01 * kMs);
  EXPECT_NEAR(sntp_.DestinationTime(), At(10, 0, 0, 50), 0.01 * kMs);
  // Offset = ((T2 − T1) + (T3 − T4)) / 2 = (5.020 + 4.971) / 2 = 4.9955 s.
  EXPECT_NEAR(sntp_.ClockOffset() * kSecondsPerDay, 4.9955, 1e-6);
  EXPECT_NEAR(sntp_.TransitDelay() * kSecondsPerDay, 0.051, 1e-6);

  // SyncClock runs an exchange of its own; putting the clock back at T1 lets the scripted reply
  // and clock jump repeat the first exchange exactly.
  fakes_.clock.SetLocal(2004, 3, 7, 10, 0, 0, 0);
  EXPECT_TRUE(sntp_.SyncClock());
  // Exactly one set call is recorded, and its fields are checked down to the second.
  std::vector<platform::SystemTime> sets = fakes_.clock.Sets();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].wYear, 2004);
  EXPECT_EQ(sets[0].wHour, 10);
  EXPECT_EQ(sets[0].wMinute, 0);
  EXPECT_EQ(sets[0].wSecond, 5);
  // 10:00:05.0465 lies halfway between two milliseconds; after the arithmetic in days
  // either neighbour is the nearest.
  EXPECT_TRUE(sets[0].wMilliseconds == 46 || sets[0].wMilliseconds == 47) << sets[0].wMilliseconds;
}

TEST_F(SntpClientTest, SyncClockLeavesTheClockAloneWithoutAReply) {
  // No reply is scripted; 50 ms keeps the failing wait short.
  sntp_.ReceiveTimeout = 50;
  EXPECT_FALSE(sntp_.SyncClock());
  EXPECT_TRUE(fakes_.clock.Sets().empty());
}

TEST_F(SntpClientTest, SyncClockReportsAClockThatRefuses) {
  server_.SetDefault({Send(ReplyAt(At(10, 0, 5, 20), At(10, 0, 5, 21)))});
  // The reply itself is acceptable, so false can only come from the refused set.
  fakes_.clock.RefuseSets(true);
  EXPECT_FALSE(sntp_.SyncClock());
}

// One header variant: the leap and stratum sent, whether the client checks the stratum, whether
// the transmit stamp is zeroed, and whether ServerDateTime should return the server time.
struct RejectionCase {
  const char* name;
  uint8_t leap;
  uint8_t stratum;
  bool stratum_check;
  bool zero_transmit;
  bool accepted;
};

class SntpRejectionTest : public SntpClientTest,
                          public testing::WithParamInterface<RejectionCase> {};

// Whatever the verdict, the stamps and delay are still taken from the reply; only the return value
// drops to zero.
TEST_P(SntpRejectionTest, RejectedRepliesGiveZeroButStillSetTheFields) {
  const RejectionCase& c = GetParam();
  SntpReply reply = ReplyAt(At(10, 0, 5, 20), At(10, 0, 5, 21));
  reply.leap = c.leap;
  reply.stratum = c.stratum;
  if (c.zero_transmit) reply.transmit_seconds = reply.transmit_fraction = 0;
  server_.SetDefault({Send(reply)});
  sntp_.StratumCheck = c.stratum_check;

  TDateTime result = sntp_.ServerDateTime();
  if (c.accepted) {
    EXPECT_NEAR(result, At(10, 0, 5, 21), 0.01 * kMs);
  } else {
    EXPECT_EQ(result, 0);
  }
  EXPECT_NEAR(sntp_.ReceiveTime(), At(10, 0, 5, 20), 0.01 * kMs);
  EXPECT_NEAR(sntp_.OriginateTime(), At(10, 0, 0, 0), 0.01 * kMs);
  EXPECT_NE(sntp_.TransitDelay(), 0);
}

// Leap 3 is refused and leap 2 passes; stratum 0 and 16 are refused with StratumCheck on and taken
// with it off; 15 is still taken; a zero transmit stamp is refused even with a good stratum.
INSTANTIATE_TEST_SUITE_P(
    Rules, SntpRejectionTest,
    testing::Values(RejectionCase{"Leap3", 3, 2, true, false, false},
                    RejectionCase{"Leap2", 2, 2, true, false, true},
                    RejectionCase{"Stratum0", 0, 0, true, false, false},
                    RejectionCase{"Stratum0Unchecked", 0, 0, false, false, true},
                    RejectionCase{"Stratum15", 0, 15, true, false, true},
                    RejectionCase{"Stratum16", 0, 16, true, false, false},
                    RejectionCase{"Stratum16Unchecked", 0, 16, false, false, true},
                    RejectionCase{"ZeroTransmit", 0, 2, true, true, false}),
    [](const testing::TestParamInfo<RejectionCase>& info) { return info.param.name; });

TEST_F(SntpClientTest, NoReplyWithinTheWaitGivesZeroAndKeepsTheFields) {
  // Push scripts one answer for the first request only, so the second call gets nothing.
  server_.Push({Send(ReplyAt(At(10, 0, 5, 20), At(10, 0, 5, 21)))});
  ASSERT_NE(sntp_.ServerDateTime(), 0);
  TDateTime offset = sntp_.ClockOffset();
  TDateTime delay = sntp_.TransitDelay();
  TDateTime transmit = sntp_.TransmitTime();

  sntp_.ReceiveTimeout = 100;
  // A minute later, fields recomputed from the clock would differ from the saved ones, so equality
  // shows a timed-out exchange leaves them alone.
  fakes_.clock.Advance(60000);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sntp_.ServerDateTime(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(sntp_.ClockOffset(), offset);
  EXPECT_EQ(sntp_.TransitDelay(), delay);
  EXPECT_EQ(sntp_.TransmitTime(), transmit);
}

TEST_F(SntpClientTest, NegativeReceiveTimeoutWaitsABoundedTime) {
  // No reply is scripted; a negative timeout must still end the call with 0, after at least 400
  // ms.
  sntp_.ReceiveTimeout = -1;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sntp_.ServerDateTime(), 0);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(400));
  // Bounded, with room for a loaded machine: an endless wait would never come back.
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST_F(SntpClientTest, ShortReplyCountsAsNoReply) {
  SntpReply reply = ReplyAt(At(10, 0, 5, 20), At(10, 0, 5, 21));
  // One byte short of the 48-byte packet: treated as if nothing arrived, so the call waits out its
  // 200 ms and ReceiveTime stays zero.
  reply.length = 47;
  server_.SetDefault({Send(reply)});
  sntp_.ReceiveTimeout = 200;
  EXPECT_EQ(sntp_.ServerDateTime(), 0);
  EXPECT_EQ(sntp_.ReceiveTime(), 0);
}

TEST_F(SntpClientTest, OversizeReplyRaisesMessageTooLong) {
  SntpReply reply = ReplyAt(At(10, 0, 5, 20), At(10, 0, 5, 21));
  // One byte over the packet size surfaces as a socket error rather than a silent drop, and no
  // stamps are taken.
  reply.length = 49;
  server_.SetDefault({Send(reply)});
  try {
    sntp_.ServerDateTime();
    FAIL() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10040);
    EXPECT_STREQ(e.what(), "Socket Error # 10040\r\nMessage too long.");
  }
  EXPECT_EQ(sntp_.ReceiveTime(), 0);
}

TEST_F(SntpClientTest, UnresolvableHostRaisesHostNotFoundBeforeSending) {
  // The fake resolver has no answer for this name, so resolution fails after one lookup and the
  // server sees no request.
  sntp_.Host = "no-such-server.lan";
  try {
    sntp_.ServerDateTime();
    FAIL() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 11001);
    EXPECT_STREQ(e.what(), "Socket Error # 11001\r\nHost not found.");
  }
  EXPECT_EQ(resolver_.Calls("no-such-server.lan"), 1);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(SntpClientTest, HostNameIsAskedOfTheResolverAndItsAddressServes) {
  // The scripted answer points the name at the fake server's loopback address; one lookup and one
  // request are expected.
  resolver_.Answer("ntp.lan", "127.0.0.1");
  server_.SetDefault({Send(ReplyAt(At(10, 0, 5, 20), At(10, 0, 5, 21)))});
  sntp_.Host = "ntp.lan";
  EXPECT_NEAR(sntp_.ServerDateTime(), At(10, 0, 5, 21), 0.01 * kMs);
  EXPECT_EQ(resolver_.Calls("ntp.lan"), 1);
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// Datagrams that must not be taken for the answer, each sent before the real one.
struct IgnoredCase {
  const char* name;
  SntpDatagram datagram;
};

class SntpIgnoredDatagramTest : public SntpClientTest,
                                public testing::WithParamInterface<IgnoredCase> {};

TEST_P(SntpIgnoredDatagramTest, OnlyTheAnswerToThisRequestIsTaken) {
  // The case's datagram is scripted ahead of the genuine reply to the same request; the client
  // must skip it and return the genuine times.
  server_.SetDefault({GetParam().datagram, Send(ReplyAt(At(10, 0, 5, 20), At(10, 0, 5, 21)))});
  EXPECT_NEAR(sntp_.ServerDateTime(), At(10, 0, 5, 21), 0.01 * kMs);
  EXPECT_NEAR(sntp_.ReceiveTime(), At(10, 0, 5, 20), 0.01 * kMs);
}

SntpReply Forged() {
  // A plausible server answer with another time: taken, it would set the clock to 2001.
  TDateTime forged = EncodeDateTime(2001, 1, 1, 0, 0, 0, 0);
  return ReplyAt(forged, forged);
}

// Same forged times, but the echoed originate is replaced so it no longer matches the request's
// transmit stamp.
SntpReply WithOriginate(std::array<uint8_t, 8> originate) {
  SntpReply reply = Forged();
  reply.originate = originate;
  return reply;
}

// Same forged times with the mode field replaced.
SntpReply WithMode(uint8_t mode) {
  SntpReply reply = Forged();
  reply.mode = mode;
  return reply;
}

SntpReply WithLength(size_t length) {
  SntpReply reply = Forged();
  reply.length = length;
  return reply;
}

// Each row differs from a genuine answer in one way: the source port, the echoed originate
// (another or zero), the mode, or a length far below 48.
INSTANTIATE_TEST_SUITE_P(
    Forgeries, SntpIgnoredDatagramTest,
    testing::Values(IgnoredCase{"FromAnotherPort", Send(Forged(), SntpDatagram::From::kOtherPort)},
                    IgnoredCase{"WrongOriginate",
                                Send(WithOriginate({0xC3, 0xF4, 0, 0, 0, 0, 0, 1}))},
                    IgnoredCase{"ZeroOriginate", Send(WithOriginate({0, 0, 0, 0, 0, 0, 0, 0}))},
                    IgnoredCase{"ClientMode", Send(WithMode(3))},
                    IgnoredCase{"BroadcastMode", Send(WithMode(5))},
                    IgnoredCase{"Short", Send(WithLength(20))}),
    [](const testing::TestParamInfo<IgnoredCase>& info) { return info.param.name; });

TEST_F(SntpClientTest, LateReplyToAnEarlierRequestIsIgnored) {
  // The first answer comes after the client gave up; it is still queued when the second
  // exchange starts.
  server_.Push({Send(Forged(), SntpDatagram::From::kServerPort, 300)});
  server_.Push({Send(ReplyAt(At(10, 0, 5, 20), At(10, 0, 5, 21)))});
  sntp_.ReceiveTimeout = 50;
  // The delayed forgery arrives after the 50 ms have run out, so the first exchange returns 0 and
  // the forgery stays queued.
  EXPECT_EQ(sntp_.ServerDateTime(), 0);

  fakes_.clock.Advance(1000);  // the second request carries another transmit stamp
  sntp_.ReceiveTimeout = 3000;
  // The queued forgery echoes the first request's stamp, not the second's, so it is skipped and
  // the genuine reply taken.
  EXPECT_NEAR(sntp_.ServerDateTime(), At(10, 0, 5, 21), 0.01 * kMs);
  EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(SntpClientTest, IgnoredDatagramsDoNotExtendTheWait) {
  // Forgeries keep arriving; the exchange still ends when its time-out is spent.
  std::vector<SntpDatagram> noise;
  // 200 forgeries, 25 ms apart: a wait restarted by each would last past 5 s, far more
  // than the 150 ms asked for plus what a loaded machine adds.
  for (int i = 0; i < 200; ++i) {
    noise.push_back(Send(Forged(), SntpDatagram::From::kOtherPort, 25));
  }
  server_.SetDefault(noise);
  sntp_.ReceiveTimeout = 150;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sntp_.ServerDateTime(), 0);
  // 4 s stays well below the 5 s a restarting wait would need.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
}

TEST_F(SntpClientTest, ChangingHostSendsTheNextRequestThereOnTheSameSocket) {
  FakeSntpServer other;
  other.SetDefault({Send(ReplyAt(At(11, 0, 0, 0), At(11, 0, 0, 0)))});
  server_.SetDefault({Send(ReplyAt(At(10, 0, 5, 20), At(10, 0, 5, 21)))});
  EXPECT_NEAR(sntp_.ServerDateTime(), At(10, 0, 5, 21), 0.01 * kMs);
  // Reads back the local port the client's socket is bound to after the first exchange.
  sntp_.Binding()->RefreshLocal();
  int local_port = sntp_.Binding()->Port;
  ASSERT_NE(local_port, 0);

  // Switching host and port sends the next request to the second server; the local port must stay
  // the same, so the socket is kept.
  sntp_.Host = "localhost";
  sntp_.Port = other.Port();
  EXPECT_NEAR(sntp_.ServerDateTime(), At(11, 0, 0, 0), 0.01 * kMs);
  sntp_.Binding()->RefreshLocal();
  EXPECT_EQ(sntp_.Binding()->Port, local_port);
  EXPECT_EQ(other.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests().size(), 1u);
}

}  // namespace
