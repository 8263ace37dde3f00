/*
 * Tests the SNTP server in two layers: SntpResponder, which turns one request buffer into a reply
 * given a client address, an arrival stamp and a millisecond clock, and SntpServer, which runs it
 * on a UDP socket. A fake kernel clock state supplies the time, the kernel's sync status and a
 * count of status reads, so every reply field can be checked exactly. Parameterised cases cover
 * what the reply claims in each synchronisation state and which packets are answered or dropped.
 * Further tests pin the per-address rate limit with its kiss replies, the bounded client table,
 * the counters and their summary line, and, through a real loopback client, threading, real-clock
 * stamps and port release.
 */
#include "time/sntp_server.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel_clock_state.h"
#include "support/fake_kernel_clock_state.h"
#include "time/sntp_responder.h"

namespace {

using testing_support::FakeKernelClockState;

constexpr int64_t kNs = 1000000000;
constexpr uint64_t kSecondsFrom1900To1970 = 2208988800;
constexpr double kShortUnit = 1.0 / 65536;  // one step of the 16.16 format
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kClientA = 0x0A000001;
constexpr uint32_t kUpstream = 0xC0A80101;  // 192.168.1.1
// An arbitrary transmit stamp the client sends; every reply must echo it as originate.
constexpr std::array<uint8_t, 8> kClientStamp = {0xED, 0x01, 0x02, 0x03, 0x44, 0x55, 0x66, 0x77};

uint32_t Word(const uint8_t* at) {
  // Reads four bytes big-endian, the byte order of NTP fields on the wire.
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// An NTP stamp (era 0) back to UTC nanoseconds since 1970.
int64_t StampNs(const uint8_t* at) {
  // Subtracting the seconds from 1900 to 1970 moves the era-0 seconds field to the Unix epoch.
  const int64_t seconds =
      static_cast<int64_t>(Word(at)) - static_cast<int64_t>(kSecondsFrom1900To1970);
  // The 32-bit fraction counts 2^-32 s; multiplying by 10^9 and shifting cuts toward zero, e.g.
  // 0x80000000 gives 500000000 ns.
  const int64_t nanos = static_cast<int64_t>((uint64_t{Word(at + 4)} * kNs) >> 32);
  return seconds * kNs + nanos;
}

// Stamps cut their fraction to 2^-32 s, so a stamp read back may lie 1 ns early.
bool WithinOneNs(int64_t a, int64_t b) { return a - b <= 1 && b - a <= 1; }

// Reads a 16.16 fixed-point field, as root delay and dispersion use: 0x00010000 is 1.0 s.
double Short(const uint8_t* at) { return Word(at) / 65536.0; }

// Leap 0, version and mode go in byte 0, poll in byte 2 and the transmit stamp at byte 40; shorter
// lengths leave out fields that do not fit, so malformed sizes can be built.
std::vector<uint8_t> Request(int version = 4, int mode = 3, size_t length = 48, uint8_t poll = 10,
                             std::array<uint8_t, 8> transmit = kClientStamp) {
  std::vector<uint8_t> request(length, 0);
  if (length > 0) request[0] = static_cast<uint8_t>(version << 3 | mode);
  if (length > 2) request[2] = poll;
  if (length >= 48) std::copy(transmit.begin(), transmit.end(), request.begin() + 40);
  return request;
}

// length is what Respond returned; leap is the top two bits of byte 0, version the next three,
// mode the low three.
struct Reply {
  int length = 0;
  std::array<uint8_t, 48> bytes{};
  int leap() const { return bytes[0] >> 6; }
  int version() const { return bytes[0] >> 3 & 7; }
  int mode() const { return bytes[0] & 7; }
  int stratum() const { return bytes[1]; }
  uint32_t reference_id() const { return Word(&bytes[12]); }
  std::array<uint8_t, 8> Stamp(size_t offset) const {
    std::array<uint8_t, 8> s;
    std::copy_n(bytes.begin() + offset, 8, s.begin());
    return s;
  }
};

// Requests in these tests arrive this long before the reply is made.
constexpr int64_t kArrivalAgeNs = 1000;
// The same age in seconds, the expected reference age when the reference stamp is the arrival
// time.
constexpr double kArrivalAgeS = kArrivalAgeNs / 1e9;

class ResponderTest : public ::testing::Test {
 protected:
  // Hands the request over as if it arrived kArrivalAgeNs before the fake clock's now; now_ms is
  // the separate millisecond clock the rate limit and client table run on.
  Reply Ask(const std::vector<uint8_t>& request, uint32_t client = kClientA, int64_t now_ms = 0) {
    Reply reply;
    reply.length =
        responder_.Respond(request.data(), static_cast<int>(request.size()), client,
                           clock_.UtcNowNs() - kArrivalAgeNs, now_ms, reply.bytes.data());
    return reply;
  }

  FakeKernelClockState clock_;
  // Built after clock_, which it reads for every reply.
  SntpResponder responder_{&clock_};
};

// ---- What the reply claims, state by state -------------------------------------------------

struct StateCase {
  const char* name;
  // Brings responder and clock into the state under test before the request is asked.
  std::function<void(SntpResponder&, FakeKernelClockState&)> arrange;
  int leap;
  int stratum;
  uint32_t reference_id;
  // Seconds before now of the reference stamp; < 0: the stamp is zero.
  double reference_age_s;
  // Expected root delay and dispersion in seconds, compared to within one 16.16 step.
  double root_delay_s;
  double root_dispersion_s;
};

// A kernel status reporting sync, with the leap indicator and estimated error the reply should
// pass on.
platform::KernelSyncStatus KernelSynced(int leap = 0, double error_s = 0.002) {
  platform::KernelSyncStatus status;
  status.synchronised = true;
  status.leap = leap;
  status.estimated_error_s = error_s;
  return status;
}

const std::vector<StateCase>& StateCases() {
  // E.g. after NoteSntpSet with an upstream at stratum 2 and 1000 s of waiting: stratum 3, root
  // delay 0.010 + 0.004 = 0.014, root dispersion 0.020 + 1000 × 15 µs = 0.035.
  static const std::vector<StateCase> cases = {
      {"NeverSet", [](SntpResponder&, FakeKernelClockState&) {}, 3, 16, 0, -1, 0, 0},
      {"AfterSntpSet",
       [](SntpResponder& r, FakeKernelClockState& c) {
         r.NoteSntpSet(2, kUpstream, 0.010, 0.020, 0.004);
         c.AdvanceS(1000);
       },
       0, 3, kUpstream, 1000, 0.014, 0.020 + 1000 * 15e-6},
      {"AfterRfc868Set",
       [](SntpResponder& r, FakeKernelClockState& c) {
         // An RFC 868 set starts from 0.5 s of dispersion and no root delay, then grows by 15 µs a
         // second like an SNTP set.
         r.NoteRfc868Set(kUpstream);
         c.AdvanceS(100);
       },
       0, 3, kUpstream, 100, 0, 0.5 + 100 * 15e-6},
      {"KernelSynchronised",
       [](SntpResponder&, FakeKernelClockState& c) { c.SetStatus(KernelSynced(0, 0.002)); }, 0, 10,
       0x7F7F0101, kArrivalAgeS, 0, 0.002},
      {"KernelAnnouncesLeapSecond",
       [](SntpResponder&, FakeKernelClockState& c) { c.SetStatus(KernelSynced(1, 0.001)); }, 1, 10,
       0x7F7F0101, kArrivalAgeS, 0, 0.001},
      {"OwnSetWinsOverKernel",
       [](SntpResponder& r, FakeKernelClockState& c) {
         // The responder's own set wins: stratum 2 from an upstream at 1, not the kernel's 10.
         c.SetStatus(KernelSynced());
         r.NoteSntpSet(1, kUpstream, 0, 0.0001, 0.001);
       },
       0, 2, kUpstream, 0, 0.001, 0.0001},
      {"SetOverADayAgo",
       [](SntpResponder& r, FakeKernelClockState& c) {
         r.NoteSntpSet(2, kUpstream, 0.010, 0.020, 0.004);
         // One second past a day the set no longer counts, and the reply falls back to
         // unsynchronised.
         c.AdvanceS(24 * 3600 + 1);
       },
       3, 16, 0, -1, 0, 0},
      {"SetOverADayAgoKernelSynchronised",
       [](SntpResponder& r, FakeKernelClockState& c) {
         r.NoteRfc868Set(kUpstream);
         c.AdvanceS(24 * 3600 + 1);
         // With the set expired, a synchronised kernel still gives stratum 10, its error as
         // dispersion and the arrival as reference time.
         c.SetStatus(KernelSynced(0, 0.003));
       },
       0, 10, 0x7F7F0101, kArrivalAgeS, 0, 0.003},
      {"UpstreamAtStratum15",
       [](SntpResponder& r, FakeKernelClockState&) { r.NoteSntpSet(15, kUpstream, 0, 0, 0); }, 3,
       16, kUpstream, 0, 0, 0},
  };
  return cases;
}

class ReplyStateTest : public ResponderTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(ReplyStateTest, ClaimsWhatTheClockIs) {
  const StateCase& c = GetParam();
  c.arrange(responder_, clock_);
  // Read before asking, so the transmit stamp can be compared to it.
  const int64_t now = clock_.UtcNowNs();
  // Version 3 and poll 7 are chosen to show that both are echoed.
  const Reply reply = Ask(Request(3, 3, 48, 7));
  ASSERT_EQ(reply.length, 48);
  EXPECT_EQ(reply.leap(), c.leap);
  EXPECT_EQ(reply.version(), 3);
  EXPECT_EQ(reply.mode(), 4);
  EXPECT_EQ(reply.stratum(), c.stratum);
  EXPECT_EQ(reply.bytes[2], 7) << "poll echoed";
  // -20 is log2 of the precision, 2^-20 s or about 0.95 µs.
  EXPECT_EQ(static_cast<int8_t>(reply.bytes[3]), -20) << "the clock's precision";
  EXPECT_NEAR(Short(&reply.bytes[4]), c.root_delay_s, kShortUnit);
  EXPECT_NEAR(Short(&reply.bytes[8]), c.root_dispersion_s, kShortUnit);
  EXPECT_EQ(reply.reference_id(), c.reference_id);
  if (c.reference_age_s < 0) {
    EXPECT_EQ(reply.Stamp(16), (std::array<uint8_t, 8>{})) << "no reference time";
  } else {
    EXPECT_PRED2(WithinOneNs, StampNs(&reply.bytes[16]),
                 now - static_cast<int64_t>(c.reference_age_s * 1e9));
  }
  EXPECT_EQ(reply.Stamp(24), kClientStamp) << "originate = the request's transmit";
  EXPECT_PRED2(WithinOneNs, StampNs(&reply.bytes[32]), now - kArrivalAgeNs) << "receive = arrival";
  EXPECT_PRED2(WithinOneNs, StampNs(&reply.bytes[40]), now) << "transmit = now";
}

INSTANTIATE_TEST_SUITE_P(States, ReplyStateTest, ::testing::ValuesIn(StateCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResponderTest, KernelIsAskedAtMostOnceASecond) {
  // Each of the 100 requests comes from another address so none hits the rate limit, all at 500
  // ms.
  for (int i = 0; i < 100; ++i) Ask(Request(), kClientA + i, 500);
  EXPECT_EQ(clock_.StatusReads(), 1);
  clock_.SetStatus(KernelSynced());
  // The status changed, but under a second has passed since the read at 500 ms, so the old
  // unsynchronised status is still used; at 1500 ms it is read anew.
  EXPECT_EQ(Ask(Request(), kLoopback, 1400).stratum(), 16) << "still the state read at 500 ms";
  EXPECT_EQ(Ask(Request(), kLoopback, 1500).stratum(), 10);
}

// ---- What is answered and what is dropped ----------------------------------------------------

struct PacketCase {
  const char* name;
  std::vector<uint8_t> request;
  bool answered;
};

class PacketTest : public ResponderTest, public ::testing::WithParamInterface<PacketCase> {};

TEST_P(PacketTest, OnlyClientRequestsAreAnswered) {
  const PacketCase& c = GetParam();
  const Reply reply = Ask(c.request);
  // Each request counts once, as served or as dropped.
  const SntpServerCounters counters = responder_.Counters(0);
  if (c.answered) {
    EXPECT_EQ(reply.length, 48) << "never longer than 48, whatever the request's size";
    EXPECT_EQ(reply.version(), c.request[0] >> 3 & 7);
    EXPECT_EQ(counters.served, 1u);
    EXPECT_EQ(counters.dropped, 0u);
  } else {
    EXPECT_EQ(reply.length, 0);
    EXPECT_EQ(reply.bytes, (std::array<uint8_t, 48>{})) << "nothing written";
    EXPECT_EQ(counters.served, 0u);
    EXPECT_EQ(counters.dropped, 1u);
  }
}

// Versions 1 to 4 in client mode are answered at any length of 48 or more; shorter packets,
// versions 0 and 5 to 7, and every other mode are dropped.
INSTANTIATE_TEST_SUITE_P(
    Packets, PacketTest,
    ::testing::Values(
        PacketCase{"Version1", Request(1), true}, PacketCase{"Version2", Request(2), true},
        PacketCase{"Version3", Request(3), true}, PacketCase{"Version4", Request(4), true},
        PacketCase{"WithMac68Bytes", Request(4, 3, 68), true},
        PacketCase{"WithExtensions1000Bytes", Request(4, 3, 1000), true},
        PacketCase{"Empty", Request(4, 3, 0), false},
        PacketCase{"OneByte", Request(4, 3, 1), false},
        PacketCase{"ShortBy1", Request(4, 3, 47), false}, PacketCase{"Version0", Request(0), false},
        PacketCase{"Version5", Request(5), false}, PacketCase{"Version7", Request(7), false},
        PacketCase{"Mode0", Request(4, 0), false},
        PacketCase{"SymmetricActive", Request(4, 1), false},
        PacketCase{"SymmetricPassive", Request(4, 2), false},
        PacketCase{"ServerReply", Request(4, 4), false},
        PacketCase{"Broadcast", Request(4, 5), false}, PacketCase{"Control", Request(4, 6), false},
        PacketCase{"Private", Request(4, 7), false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Rate limit ------------------------------------------------------------------------------

TEST_F(ResponderTest, BurstThenOneASecondWithOneKissPerSecond) {
  // kBurst requests at one instant drain a full bucket; each still gets the normal reply.
  for (int i = 0; i < SntpResponder::kBurst; ++i) {
    ASSERT_EQ(Ask(Request(), kClientA, 0).stratum(), 16) << "request " << i << " of the burst";
  }
  // The first request over the limit gets a kiss reply instead of being dropped.
  const Reply kiss = Ask(Request(), kClientA, 0);
  ASSERT_EQ(kiss.length, 48);
  EXPECT_EQ(kiss.stratum(), 0);
  EXPECT_EQ(kiss.leap(), 3);
  EXPECT_EQ(kiss.mode(), 4);
  EXPECT_EQ(kiss.reference_id(), 0x52415445u) << "RATE";
  EXPECT_EQ(kiss.Stamp(24), kClientStamp);
  EXPECT_EQ(kiss.Stamp(32), kClientStamp) << "a kiss carries no time of ours";
  EXPECT_EQ(kiss.Stamp(40), kClientStamp);

  EXPECT_EQ(Ask(Request(), kClientA, 0).length, 0) << "one kiss a second, the rest dropped";
  EXPECT_EQ(Ask(Request(), kClientA, 999).length, 0);
  EXPECT_EQ(Ask(Request(), kLoopback, 999).stratum(), 16) << "another address has its own bucket";
  EXPECT_EQ(Ask(Request(), kClientA, 1000).stratum(), 16) << "a token back after a second";
  EXPECT_EQ(Ask(Request(), kClientA, 1000).stratum(), 0) << "over again: the next kiss";
  EXPECT_EQ(Ask(Request(), kClientA, 3000).stratum(), 16);
  EXPECT_EQ(Ask(Request(), kClientA, 3000).stratum(), 16) << "two seconds, two tokens";
  EXPECT_EQ(Ask(Request(), kClientA, 3000).stratum(), 0);

  const SntpServerCounters counters = responder_.Counters(3000);
  // Served: 16 in the burst, one at 999 ms from the other address, one at 1000, two at 3000;
  // kissed at 0, 1000 and 3000; dropped at 0 and 999.
  EXPECT_EQ(counters.served, 16u + 1 + 1 + 2);
  EXPECT_EQ(counters.kissed, 3u);
  EXPECT_EQ(counters.dropped, 2u);
  EXPECT_EQ(counters.clients_last_hour, 2);
}

TEST_F(ResponderTest, BucketRefillsToTheBurstOnly) {
  for (int i = 0; i < SntpResponder::kBurst; ++i) Ask(Request(), kClientA, 0);
  int served = 0;
  // An hour later the bucket holds at most kBurst tokens, so only kBurst of 40 back-to-back
  // requests are served.
  for (int i = 0; i < 40; ++i) served += Ask(Request(), kClientA, 3600 * 1000).stratum() == 16;
  EXPECT_EQ(served, SntpResponder::kBurst);
}

TEST_F(ResponderTest, RateLimitOffServesEveryRequest) {
  // With the limit off, 1000 requests at one instant all get the normal reply.
  responder_.SetRateLimit(false);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(Ask(Request(), kClientA, 0).stratum(), 16);
}

// A drained client stays limited while the table holds it; once the table is full, the
// address seen least recently makes room and comes back with a full bucket.
TEST_F(ResponderTest, TableIsBoundedDroppingTheLeastRecentClient) {
  // With capacity − 1 others the table still holds the drained client; with capacity others it is
  // full and the client, seen first and so least recently, is evicted.
  for (size_t others : {SntpResponder::kTableCapacity - 1, SntpResponder::kTableCapacity}) {
    SCOPED_TRACE(others);
    // A fresh responder per round, so the rounds share no table.
    SntpResponder responder(&clock_);
    auto ask = [&](uint32_t client) {
      Reply reply;
      const auto request = Request();
      // now_ms stays 0 throughout, so no token is refilled and only the table decides the outcome.
      reply.length = responder.Respond(request.data(), 48, client, -1, 0, reply.bytes.data());
      return reply;
    };
    for (int i = 0; i <= SntpResponder::kBurst; ++i) ask(kClientA);  // drained, kissed
    // Distinct addresses, each seen once after kClientA.
    for (size_t i = 0; i < others; ++i) ask(0x0B000000 + static_cast<uint32_t>(i));
    EXPECT_EQ(responder.Counters(0).clients_last_hour,
              static_cast<int>(std::min(others + 1, SntpResponder::kTableCapacity)));
    const Reply again = ask(kClientA);
    if (others + 1 > SntpResponder::kTableCapacity) {
      EXPECT_EQ(again.stratum(), 16) << "forgotten: a new bucket";
    } else {
      EXPECT_EQ(again.length, 0) << "remembered: still over the limit";
    }
  }
}

TEST_F(ResponderTest, ClientsOfTheLastHour) {
  // kClientA is seen at 0, kLoopback at 10 minutes; at exactly 60 minutes kClientA has dropped
  // out, so a client seen an hour ago no longer counts.
  Ask(Request(), kClientA, 0);
  Ask(Request(), kLoopback, 10 * 60 * 1000);
  EXPECT_EQ(responder_.Counters(10 * 60 * 1000).clients_last_hour, 2);
  EXPECT_EQ(responder_.Counters(60 * 60 * 1000).clients_last_hour, 1);
  EXPECT_EQ(responder_.Counters(70 * 60 * 1000).clients_last_hour, 0);
}

TEST(SntpSummary, OneLineWithEachCounter) {
  SntpServerCounters counters;
  counters.served = 1234;
  counters.kissed = 5;
  counters.dropped = 67;
  counters.clients_last_hour = 8;
  // The summary is a single line carrying each of the four counter values.
  EXPECT_EQ(SntpSummaryText(counters),
            "SNTP 服务：已回答 1234 次，限速回复 5 次，丢弃 67 次，最近一小时 8 个客户端");
}

// ---- The server on a socket ----------------------------------------------------------------

constexpr std::array<uint8_t, 4> kLoopbackAddr = {127, 0, 0, 1};
// How long Receive waits before giving up with an empty datagram.
constexpr uint32_t kReplyWaitMs = 2000;

// A client socket on 127.0.0.1 through the platform's sockets.
class Client {
 public:
  explicit Client(int server_port) : sockets_(platform::Current().sockets) {
    socket_ = sockets_->Socket(platform::kAfInet, platform::kSockDgram, platform::kIpProtoUdp);
    to_.addr = kLoopbackAddr;
    // Swaps the port's two bytes for the big-endian field: 123 (0x007B) is stored as 0x7B00.
    to_.port_be = static_cast<uint16_t>((server_port & 0xFF) << 8 | server_port >> 8);
    SetWait(kReplyWaitMs);
  }
  ~Client() { sockets_->CloseSocket(socket_); }
  void SetWait(uint32_t ms) {
    sockets_->SetSockOpt(socket_, platform::kSolSocket, platform::kSoRcvTimeo, &ms, sizeof ms);
  }
  void Send(const std::vector<uint8_t>& datagram) {
    ASSERT_EQ(sockets_->SendTo(socket_, datagram.data(), static_cast<int>(datagram.size()), 0, to_),
              static_cast<int>(datagram.size()));
  }
  // The next datagram, or an empty one after the wait.
  std::vector<uint8_t> Receive() {
    std::vector<uint8_t> buffer(2048);
    platform::SockAddrIn from;
    const int n =
        sockets_->RecvFrom(socket_, buffer.data(), static_cast<int>(buffer.size()), 0, &from);
    // A timeout or error gives n ≤ 0, which becomes an empty datagram.
    buffer.resize(n > 0 ? n : 0);
    return buffer;
  }

 private:
  platform::Sockets* sockets_;
  platform::SocketHandle socket_;
  platform::SockAddrIn to_;
};

int64_t RealNowNs() { return platform::RealKernelClockState()->UtcNowNs(); }

TEST(SntpServerTest, AnswersOnItsOwnThreadAndIgnoresWhatIsNoRequest) {
  FakeKernelClockState clock;
  // The server reads time from the fake clock, so its transmit stamp can be compared exactly.
  SntpServer server(&clock);
  int error = 0;
  // Port 0 lets the system pick a free port, read back through Port().
  ASSERT_TRUE(server.Start(0, kLoopbackAddr, &error)) << error;
  ASSERT_GT(server.Port(), 0);
  Client client(server.Port());
  // Three datagrams that get nothing, then a request marked by its own stamp: the
  // first answer that comes is the request's.
  client.Send(Request(4, 3, 47));
  client.Send(Request(4, 4));
  client.Send(Request(4, 3, 4000));  // longer than any request
  const std::array<uint8_t, 8> mark = {0xED, 9, 9, 9, 9, 9, 9, 9};
  client.Send(Request(4, 3, 48, 6, mark));
  const std::vector<uint8_t> reply = client.Receive();
  ASSERT_EQ(reply.size(), 48u);
  // Bytes 24–31 (originate) echo the mark, so this answer belongs to the fourth datagram.
  EXPECT_TRUE(std::equal(mark.begin(), mark.end(), reply.begin() + 24));
  EXPECT_PRED2(WithinOneNs, StampNs(&reply[40]), clock.UtcNowNs())
      << "the server's clock, not the system's";
  client.SetWait(200);
  EXPECT_TRUE(client.Receive().empty()) << "nothing more came";
  const SntpServerCounters counters = server.Responder().Counters(INT64_MAX / 2);
  // Only the marked request was served; the 47-byte and server-mode datagrams count as dropped.
  EXPECT_EQ(counters.served, 1u);
  EXPECT_EQ(counters.dropped, 2u) << "the oversize datagram is not even read as a request";
}

TEST(SntpServerTest, RealClockStampsBracketTheExchange) {
  SntpServer server;
  int error = 0;
  ASSERT_TRUE(server.Start(0, kLoopbackAddr, &error)) << error;
  Client client(server.Port());
  // Exactly kBurst requests, so the rate limit never turns one into a kiss.
  for (int i = 0; i < SntpResponder::kBurst; ++i) {
    const int64_t sent = RealNowNs();
    client.Send(Request());
    const std::vector<uint8_t> reply = client.Receive();
    const int64_t received = RealNowNs();
    ASSERT_EQ(reply.size(), 48u);
    const int64_t receive = StampNs(&reply[32]);
    const int64_t transmit = StampNs(&reply[40]);
    // One nanosecond of slack: the stamps' fraction is cut, not rounded.
    EXPECT_LE(sent, receive + 1);
    EXPECT_LE(receive, transmit);
    EXPECT_LE(transmit, received + 1);
    EXPECT_LT(static_cast<int8_t>(reply[3]), -10) << "precision finer than a millisecond";
  }
}

TEST(SntpServerTest, TakenPortFailsAndStopFreesThePort) {
  FakeKernelClockState clock;
  SntpServer first(&clock);
  int error = 0;
  ASSERT_TRUE(first.Start(0, kLoopbackAddr, &error));
  const int port = first.Port();
  SntpServer second(&clock);
  // first holds the port, so second fails, reports the bind error and does not run.
  EXPECT_FALSE(second.Start(port, kLoopbackAddr, &error));
  EXPECT_EQ(error, 10048);
  EXPECT_FALSE(second.Running());

  const auto before = std::chrono::steady_clock::now();
  first.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_FALSE(first.Running());
  // After Stop the port is free again and a new server answers on it.
  ASSERT_TRUE(second.Start(port, kLoopbackAddr, &error)) << error;
  Client client(port);
  client.Send(Request());
  EXPECT_EQ(client.Receive().size(), 48u);
}

}  // namespace
