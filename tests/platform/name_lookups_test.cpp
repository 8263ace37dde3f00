// Name look-ups off the caller's thread: answers, failures with their codes, the
// caller never held by a resolver that does not answer, forward answers kept for a
// minute (failures not at all), reverse answers kept per address, and the bound on
// reverse look-ups waiting at once.

#include "platform/name_lookups.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/fake_resolver.h"
#include "support/fake_services.h"

namespace {

using testing_support::FakeResolver;

// Outlives every look-up thread (released threads may still be leaving it).
FakeResolver& Resolver() {
  static FakeResolver* resolver = new FakeResolver();
  return *resolver;
}

class NameLookupsTest : public ::testing::Test {
 protected:
  NameLookupsTest() {
    platform::ForgetNameLookups();
    platform::Services services;
    services.sockets = &Resolver();
    services.ticks = &ticks_;
    guard_ = std::make_unique<platform::ScopedServices>(services);
  }
  ~NameLookupsTest() override {
    Resolver().ReleaseAll();
    // Every waiting thread has left the fake before the next test scripts it.
    for (int i = 0; i < 200 && Resolver().Waiting() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    guard_.reset();
    platform::ForgetNameLookups();
  }

  testing_support::FakeTicks ticks_;
  std::unique_ptr<platform::ScopedServices> guard_;
};

struct ForwardRow {
  const char* name;
  int failure;  // 0: answers 10.1.2.3; -1: not scripted at all
  int expected_code;
};

class ForwardLookupTest : public NameLookupsTest, public ::testing::WithParamInterface<ForwardRow> {};

TEST_P(ForwardLookupTest, AnswersOrFailsWithItsCode) {
  const ForwardRow& row = GetParam();
  if (row.failure == 0) {
    Resolver().Answer(row.name, "10.1.2.3");
  } else if (row.failure > 0) {
    Resolver().Fail(row.name, row.failure);
  }
  auto lookup = platform::LookUpHost(row.name);
  ASSERT_TRUE(lookup->WaitFor(5000));
  EXPECT_EQ(lookup->Succeeded(), row.failure == 0);
  EXPECT_EQ(lookup->ErrorCode(), row.expected_code);
  if (row.failure == 0) {
    EXPECT_EQ(lookup->Address(), (std::array<uint8_t, 4>{10, 1, 2, 3}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ForwardLookupTest,
    ::testing::Values(ForwardRow{"ok.test", 0, 0}, ForwardRow{"missing.test", 11001, 11001},
                      ForwardRow{"again.test", 11002, 11002},
                      ForwardRow{"nodata.test", 11004, 11004},
                      ForwardRow{"unscripted.test", -1, 11001}));

TEST_F(NameLookupsTest, SilentResolverNeverHoldsTheCaller) {
  Resolver().Answer("slow.test", "10.0.0.1");
  Resolver().Block("slow.test");
  const auto start = std::chrono::steady_clock::now();
  auto lookup = platform::LookUpHost("slow.test");
  EXPECT_FALSE(lookup->WaitFor(50));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // A second caller joins the running look-up instead of starting another.
  auto second = platform::LookUpHost("slow.test");
  EXPECT_EQ(second, lookup);
  std::atomic<int> called{0};
  lookup->WhenDone([&] { ++called; });
  EXPECT_EQ(called.load(), 0);
  Resolver().Release("slow.test");
  ASSERT_TRUE(lookup->WaitFor(5000));
  for (int i = 0; i < 200 && called.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(called.load(), 1);
  EXPECT_EQ(Resolver().Calls("slow.test"), 1);
  // Once done, a callback runs at once on the caller's thread.
  lookup->WhenDone([&] { ++called; });
  EXPECT_EQ(called.load(), 2);
}

TEST_F(NameLookupsTest, ForwardAnswersAreKeptForAMinuteFailuresNot) {
  Resolver().Answer("kept.test", "10.0.0.2");
  ASSERT_TRUE(platform::LookUpHost("kept.test")->WaitFor(5000));
  ticks_.Advance(platform::kForwardCacheMs - 1);
  ASSERT_TRUE(platform::LookUpHost("kept.test")->WaitFor(5000));
  EXPECT_EQ(Resolver().Calls("kept.test"), 1);
  ticks_.Advance(1);
  ASSERT_TRUE(platform::LookUpHost("kept.test")->WaitFor(5000));
  EXPECT_EQ(Resolver().Calls("kept.test"), 2);

  Resolver().Fail("flaky.test", 11002);
  ASSERT_TRUE(platform::LookUpHost("flaky.test")->WaitFor(5000));
  Resolver().Answer("flaky.test", "10.0.0.3");
  auto again = platform::LookUpHost("flaky.test");
  ASSERT_TRUE(again->WaitFor(5000));
  EXPECT_TRUE(again->Succeeded());
  EXPECT_EQ(Resolver().Calls("flaky.test"), 2);
}

TEST_F(NameLookupsTest, ReverseAnswersAreKeptPerAddressNamedOrNot) {
  Resolver().AnswerReverse("10.9.9.1", "pc07.lan");
  const std::array<uint8_t, 4> named{10, 9, 9, 1};
  const std::array<uint8_t, 4> nameless{10, 9, 9, 2};
  for (int round = 0; round < 3; ++round) {
    auto a = platform::LookUpAddress(named);
    auto b = platform::LookUpAddress(nameless);
    ASSERT_TRUE(a->WaitFor(5000) && b->WaitFor(5000));
    EXPECT_EQ(a->Name(), "pc07.lan");
    EXPECT_EQ(b->Name(), "");
  }
  EXPECT_EQ(Resolver().Calls("10.9.9.1"), 1);
  EXPECT_EQ(Resolver().Calls("10.9.9.2"), 1);
  ticks_.Advance(platform::kReverseCacheMs);
  ASSERT_TRUE(platform::LookUpAddress(named)->WaitFor(5000));
  EXPECT_EQ(Resolver().Calls("10.9.9.1"), 2);
}

TEST_F(NameLookupsTest, ReverseLookUpsWaitingAtOnceAreBounded) {
  std::vector<std::shared_ptr<platform::NameLookup>> waiting;
  for (int i = 0; i < platform::kMaxReverseInFlight; ++i) {
    const std::string dotted = "10.8.0." + std::to_string(i + 1);
    Resolver().Block(dotted);
    waiting.push_back(platform::LookUpAddress({10, 8, 0, static_cast<uint8_t>(i + 1)}));
  }
  // One more address: no thread joins the queue; it has no name, at once.
  auto over = platform::LookUpAddress({10, 8, 1, 1});
  EXPECT_TRUE(over->Done());
  EXPECT_EQ(over->Name(), "");
  EXPECT_EQ(Resolver().Calls("10.8.1.1"), 0);
  Resolver().ReleaseAll();
  for (auto& lookup : waiting) ASSERT_TRUE(lookup->WaitFor(5000));
  // With the queue drained the address is asked for real.
  auto later = platform::LookUpAddress({10, 8, 1, 1});
  ASSERT_TRUE(later->WaitFor(5000));
  EXPECT_EQ(Resolver().Calls("10.8.1.1"), 1);
}

}  // namespace
