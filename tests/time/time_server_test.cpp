#include "time/time_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/id_exception.h"
#include "tests/net/wire_client.h"
#include "tests/support/fake_services.h"
#include "tests/support/process_entries.h"

namespace {

using testing_support::DescriptorCount;
using testing_support::FakeClock;
using testing_support::FakeTimeZone;
using testing_support::ThreadCount;
using testing_support::WireClient;

std::string Bytes(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

uint32_t Value(const std::string& bytes) {
  uint32_t v = 0;
  for (unsigned char c : bytes) v = (v << 8) | c;
  return v;
}

// A time server on 127.0.0.1 with a fake clock and time zone (8 hours east of UTC).
// The ticks stay real: deactivation really waits for its peer threads.
class TimeServerTest : public ::testing::Test {
 protected:
  TimeServerTest() : guard_(Fakes()) { zone_.Set(-480); }

  int Listen() {
    TIdSocketHandle* binding = server_.Bindings().Add();
    binding->IP = "127.0.0.1";
    binding->Port = 0;  // not the default 37: a port of the system's choosing
    server_.SetActive(true);
    return binding->Port;
  }

  platform::Services Fakes() {
    platform::Services s;
    s.clock = &clock_;
    s.time_zone = &zone_;
    return s;
  }

  FakeClock clock_;
  FakeTimeZone zone_;
  platform::ScopedServices guard_;
  TIdTimeServer server_;
};

TEST_F(TimeServerTest, DefaultsFollowTheTimeProtocol) {
  EXPECT_EQ(server_.DefaultPort(), 37);
  EXPECT_EQ(server_.BaseDate, 2.0);
  EXPECT_EQ(server_.Greeting.NumericCode(), 0);
  EXPECT_FALSE(server_.Active());
}

TEST_F(TimeServerTest, SendsUniversalTimeAsFourBytesThenCloses) {
  clock_.SetLocal(2023, 1, 1, 8, 0, 0, 500);
  WireClient client(Listen());
  std::string got = client.ReadAll();
  EXPECT_EQ(got, "\xE7\x5B\x4B\x80");
  EXPECT_EQ(Value(got), 3881520000u);
  EXPECT_TRUE(client.closed());
}

struct SecondsCase {
  double utc;
  double base;
  uint32_t seconds;
};

TEST(TimeServerSecondsTest, CountsWholeSecondsSinceTheWholeBaseDay) {
  const double kDay = 86400.0;
  const std::vector<SecondsCase> cases = {
      // 2023-01-01 00:00:00.000 UTC, exactly on a second: never one below.
      {44927.0, 2.0, 3881520000u},
      {44927.0 + 1.0 / kDay, 2.0, 3881520001u},
      {44927.0 + 0.999 / kDay, 2.0, 3881520000u},
      {44927.0 + 0.9996 / kDay, 2.0, 3881520001u},  // the nearest millisecond is 1.000
      {2.0, 2.0, 0u},
      {3.5, 2.75, 129600u},  // only the whole days of the base count
      // 2036-02-07 06:28:16 UTC wraps to 0 (low 32 bits).
      {49712.0 + (6 * 3600 + 28 * 60 + 16) / kDay, 2.0, 0u},
  };
  for (const SecondsCase& c : cases) {
    EXPECT_EQ(TIdTimeServer::SecondsSinceBase(c.utc, c.base), c.seconds) << c.utc;
  }
}

TEST_F(TimeServerTest, TheValueIsTheTimeOfServiceNotOfTheAccept) {
  clock_.SetLocal(2023, 1, 1, 8, 0, 0, 0);
  // Runs on the peer thread after the accept and before HandleConnection.
  server_.OnConnect = [this](TIdPeerThread*) { clock_.Advance(10000); };
  WireClient client(Listen());
  EXPECT_EQ(Value(client.ReadAll()), 3881520010u);
}

TEST_F(TimeServerTest, TwoClientsAtOnceEachGetTheirOwnAnswer) {
  clock_.SetLocal(2023, 1, 1, 8, 0, 0, 0);
  // Each peer waits in OnConnect until the other one is there too. Served side by side,
  // both see the other; served one after the other, the first gives up at its deadline
  // without having seen the second, and the test fails.
  std::mutex mutex;
  std::condition_variable arrived;
  int waiting = 0;
  int met = 0;
  server_.OnConnect = [&](TIdPeerThread*) {
    std::unique_lock<std::mutex> lock(mutex);
    ++waiting;
    arrived.notify_all();
    if (arrived.wait_for(lock, std::chrono::seconds(10), [&] { return waiting >= 2; })) ++met;
  };
  int port = Listen();
  WireClient a(port);
  WireClient b(port);
  EXPECT_EQ(a.ReadAll(15000), Bytes(3881520000u));
  EXPECT_EQ(b.ReadAll(15000), Bytes(3881520000u));
  EXPECT_TRUE(a.closed());
  EXPECT_TRUE(b.closed());
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(met, 2) << "the peers were not served at the same time";
}

TEST_F(TimeServerTest, PortInUseFailsActivation) {
  int port = Listen();
  TIdTimeServer second;
  second.SetDefaultPort(port);
  EXPECT_THROW(second.SetActive(true), EIdCouldNotBindSocket);
  EXPECT_FALSE(second.Active());
}

// Thousands of connections from several clients at once, every third one reset by its
// client before the answer: every other client is served, and the threads and
// descriptors of the process come back to what they were.
TEST(TimeServerSoakTest, ServesEveryClientThatStaysAndLeaksNothing) {
  constexpr int kClients = 8;
  constexpr int kConnectionsEach = 400;
  TIdTimeServer server;
  std::atomic<int> peer_errors{0};
  server.OnException = [&](TIdPeerThread*, const std::exception&) { ++peer_errors; };
  // A client reset before its accept completed is reported by the listener (its
  // address cannot be read any more); nothing else may be.
  std::atomic<int> listen_errors{0}, other_listen_errors{0};
  server.OnListenException = [&](TIdListenerThread*, const std::exception& e) {
    const auto* socket_error = dynamic_cast<const EIdSocketError*>(&e);
    if (socket_error && (socket_error->ErrorCode() == 10054 || socket_error->ErrorCode() == 10057))
      ++listen_errors;
    else
      ++other_listen_errors;
  };
  TIdSocketHandle* binding = server.Bindings().Add();
  binding->IP = "127.0.0.1";
  binding->Port = 0;
  server.SetActive(true);
  const int port = binding->Port;

  // Idle: the server listening, nobody connected.
  const int idle_threads = ThreadCount();
  const int idle_fds = DescriptorCount();
  ASSERT_GT(idle_threads, 0);

  std::atomic<int> served_right{0}, wrong{0}, lost{0}, resets{0};
  auto begin = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < kConnectionsEach; ++i) {
        // The answer must lie between the second this connection began in and the
        // moment it was read: exact below, as late as the machine makes it above.
        const auto before = std::chrono::system_clock::now();
        WireClient client(port);
        if (!client.Connected()) {
          ++lost;
          continue;
        }
        if ((c + i) % 3 == 0) {
          client.Reset();
          ++resets;
          continue;
        }
        std::string got = client.ReadAll(5000);
        const auto after = std::chrono::system_clock::now();
        if (got.size() != 4 || !client.closed()) {
          ++lost;
          continue;
        }
        const int64_t served = static_cast<int64_t>(Value(got)) - 2208988800;
        const int64_t earliest =
            std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
        const int64_t latest =
            std::chrono::ceil<std::chrono::seconds>(after.time_since_epoch()).count();
        if (served >= earliest && served <= latest) {
          ++served_right;
        } else {
          ++wrong;
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60));

  EXPECT_EQ(served_right + resets, kClients * kConnectionsEach);
  EXPECT_EQ(lost.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(listen_errors.load(), resets.load());
  EXPECT_EQ(other_listen_errors.load(), 0);

  // The last peers finish on their own; give them a moment.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((ThreadCount() > idle_threads || DescriptorCount() > idle_fds) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ThreadCount(), idle_threads);
  EXPECT_EQ(DescriptorCount(), idle_fds);
  EXPECT_TRUE(server.PeerThreads.IsEmpty());
  EXPECT_EQ(server.ThreadManager()->ManagedThreads.Count(), 0);
  EXPECT_NO_THROW(server.SetActive(false));
}

}  // namespace
