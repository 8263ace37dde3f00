/*
 * Tests the shared network stack: name resolution through a scripted resolver, dotted-quad
 * parsing, socket-error messages, select over lists of at most 64 handles, local port binding
 * rules and the lifetime of the stack that components share. Each test installs a
 * platform::Services whose sockets member points at a test double, held by a ScopedServices guard,
 * and then creates a TIdComponent so that TheStack() returns a live stack. The doubles forward or
 * answer the platform calls, so tests can count look-ups, start-ups, binds and closes. Some tests
 * use real loopback sockets. The death tests run in child processes, so a failed or unloaded
 * library start stays out of the other tests.
 */
#include "net/id_stack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "net/id_component.h"
#include "net/id_exception.h"
#include "net/socket_handle.h"
#include "support/fake_resolver.h"
#include "support/silent_ports.h"

namespace {

using testing_support::FakeResolver;
using testing_support::ForwardingSockets;

// Counts the calls the stack makes at start-up and name look-ups; names are answered
// by a scripted resolver, so that no row asks the machine's nameserver.
class CountingSockets : public FakeResolver {
 public:
  // Counts each call before delegating, so a test can see how often the stack started the library.
  int Startup(uint16_t version) override {
    ++startups;
    return FakeResolver::Startup(version);
  }
  // Records the name before delegating, so the list holds every look-up in call order, failed ones
  // included.
  bool HostByName(const std::string& name, platform::HostEntry* entry) override {
    lookups.push_back(name);
    return FakeResolver::HostByName(name, entry);
  }
  int startups = 0;
  std::vector<std::string> lookups;
};

class StackTest : public testing::Test {
 protected:
  // guard_ is built from sockets_, which is declared earlier and so already constructed; the
  // double is installed before component_ creates the stack.
  StackTest() : guard_(Installed()) {}
  platform::Services Installed() {
    platform::Services services;
    services.sockets = &sockets_;
    return services;
  }
  // Non-null here only because component_ is alive; the stack belongs to whichever components
  // exist.
  TIdStack* Stack() { return TheStack(); }

  // Declaration order matters: sockets_, then guard_, then component_, so the component is
  // destroyed first and the double is removed last.
  CountingSockets sockets_;
  platform::ScopedServices guard_;
  TIdComponent component_;  // keeps the stack alive
};

// ---- Addresses ------------------------------------------------------------------------

struct ResolveCase {
  const char* host;
  const char* expected;  // nullptr: goes to the name look-up
};

class ResolveAddressTest : public StackTest, public testing::WithParamInterface<ResolveCase> {};

// Rows with an expected address must be answered without the resolver, which the still-empty
// lookups list proves.
TEST_P(ResolveAddressTest, LocalhostAndDottedQuadsNeedNoLookup) {
  const ResolveCase& c = GetParam();
  if (c.expected) {
    EXPECT_EQ(Stack()->ResolveAddress(c.host), c.expected);
    EXPECT_TRUE(sockets_.lookups.empty());
  } else {
    // Text that is not a dotted quad goes to the resolver, which answers it here.
    sockets_.Answer(c.host, "10.9.8.7");
    EXPECT_EQ(Stack()->ResolveAddress(c.host), "10.9.8.7");
    // Exactly one look-up, of the host text as given.
    EXPECT_EQ(sockets_.lookups, std::vector<std::string>{c.host});
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, ResolveAddressTest,
                         testing::Values(ResolveCase{"localhost", "127.0.0.1"},
                                         ResolveCase{"LocalHost", "127.0.0.1"},
                                         ResolveCase{"LOCALHOST", "127.0.0.1"},
                                         ResolveCase{"192.168.0.1", "192.168.0.1"},
                                         ResolveCase{"192.168.0.256", nullptr},
                                         ResolveCase{"1.2.3", nullptr},
                                         ResolveCase{"time.lan", nullptr}));

// Each failure of the resolver comes back as the socket error of its code.
struct LookupFailureCase {
  int code;
  const char* message;
};

class LookupFailureTest : public StackTest,
                          public testing::WithParamInterface<LookupFailureCase> {};

TEST_P(LookupFailureTest, ResolverFailureRaisesItsSocketError) {
  const LookupFailureCase& c = GetParam();
  // Scripts the resolver to fail this name with c.code on every look-up.
  sockets_.Fail("time.lan", c.code);
  try {
    Stack()->ResolveAddress("time.lan");
    FAIL() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), c.code);
    EXPECT_STREQ(e.what(), c.message);
  }
  // Every call looks the name up again: a failure is not remembered.
  EXPECT_THROW(Stack()->ResolveAddress("time.lan"), EIdSocketError);
  // Two look-ups, one per call.
  EXPECT_EQ(sockets_.lookups.size(), 2u);
}

// Each message is "Socket Error # ", the code, CR LF, then the text known for that code, if any.
INSTANTIATE_TEST_SUITE_P(
    Codes, LookupFailureTest,
    testing::Values(LookupFailureCase{11001, "Socket Error # 11001\r\nHost not found."},
                    // The other resolver codes have no text of their own.
                    LookupFailureCase{11002, "Socket Error # 11002\r\n"},
                    LookupFailureCase{11003, "Socket Error # 11003\r\n"},
                    LookupFailureCase{11004, "Socket Error # 11004\r\n"}));

// The rejected texts cover a field over 255, too few and too many fields, empty text, letters, an
// empty field, a sign, a trailing dot, trailing text and a host name.
TEST_F(StackTest, IsDottedQuadAcceptsFourFieldsFrom0To255) {
  for (const char* text : {"0.0.0.0", "255.255.255.255", "192.168.0.1", "127.0.0.1"}) {
    EXPECT_TRUE(Stack()->IsDottedQuad(text)) << text;
  }
  for (const char* text : {"192.168.0.256", "1.2.3", "1.2.3.4.5", "", "a.b.c.d", "1..2.3",
                           "-1.2.3.4", "1.2.3.", "1.2.3.4 x", "example.com"}) {
    EXPECT_FALSE(Stack()->IsDottedQuad(text)) << text;
  }
}

TEST_F(StackTest, ParseAndFormatDottedQuad) {
  EXPECT_EQ(Stack()->ParseDottedQuad("10.0.200.1"), (std::array<uint8_t, 4>{10, 0, 200, 1}));
  // The low 8 bits of each field; text after a fourth dot is ignored.
  EXPECT_EQ(Stack()->ParseDottedQuad("256.1.2.3"), (std::array<uint8_t, 4>{0, 1, 2, 3}));
  EXPECT_EQ(Stack()->ParseDottedQuad("1.2.3.4.5"), (std::array<uint8_t, 4>{1, 2, 3, 4}));
  // Formats each byte in decimal, joined by dots.
  EXPECT_EQ(Stack()->FormatDottedQuad({192, 168, 0, 255}), "192.168.0.255");
  try {
    // A non-numeric field raises EConvertError, whose message quotes the bad field.
    Stack()->ParseDottedQuad("1.2.x.4");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
  }
}

// input is cut in place: field is the returned text before the first delimiter, rest is what input
// holds afterwards.
struct CutCase {
  std::string input;
  std::string delimiter;
  bool delete_cut;
  bool case_sensitive;
  std::string field;
  std::string rest;
};

TEST(CutFieldTest, CutsBeforeTheFirstDelimiter) {
  // With delete_cut false, input is left whole; with no delimiter the whole input is the field
  // and, when deleting, input becomes empty; "end" only matches "END" when case_sensitive is
  // false; UTF-8 text is cut at the byte delimiter.
  const std::vector<CutCase> cases = {
      {"a.b.c", ".", true, true, "a", "b.c"},
      {"a.b.c", ".", false, true, "a", "a.b.c"},
      {"abc", ".", true, true, "abc", ""},
      {"abc", ".", false, true, "abc", "abc"},
      {".x", ".", true, true, "", "x"},
      {"keyENDvalue", "end", true, true, "keyENDvalue", ""},
      {"keyENDvalue", "end", true, false, "key", "value"},
      {"时间.服务", ".", true, true, "时间", "服务"},
  };
  for (const CutCase& c : cases) {
    // A copy, because CutField changes its argument.
    std::string input = c.input;
    EXPECT_EQ(CutField(input, c.delimiter, c.delete_cut, c.case_sensitive), c.field) << c.input;
    EXPECT_EQ(input, c.rest) << c.input;
  }
}

// ---- Errors -----------------------------------------------------------------------------

TEST_F(StackTest, SocketErrorsCarryTheCodeAndItsText) {
  // Codes with no known text, 11004 and 12345, still get the header and CR LF; the text for 10035
  // ends in a space, which is compared too.
  const std::vector<std::pair<int, std::string>> cases = {
      {11001, "Socket Error # 11001\r\nHost not found."},
      {11004, "Socket Error # 11004\r\n"},
      {10035, "Socket Error # 10035\r\nOperation would block. "},
      {10061, "Socket Error # 10061\r\nConnection refused."},
      {10066, "Socket Error # 10066\r\nDirectory not empty"},
      {10040, "Socket Error # 10040\r\nMessage too long."},
      {12345, "Socket Error # 12345\r\n"},
  };
  for (const auto& [code, message] : cases) {
    try {
      Stack()->RaiseSocketFailure(code);
    } catch (const EIdSocketError& e) {
      EXPECT_EQ(e.ErrorCode(), code);
      EXPECT_EQ(e.Message(), message);
    }
  }
}

// Non-negative results return false; -1 reads the last socket error, returns true when the code is
// listed and raises otherwise, and in both cases LastSocketError keeps the code.
TEST_F(StackTest, CheckResultIgnoresListedCodesAndRaisesOthers) {
  EXPECT_FALSE(Stack()->CheckResult(0));
  EXPECT_FALSE(Stack()->CheckResult(5));
  // Sets the error the installed double reports next, reached through platform::Current().
  platform::Current().sockets->SetLastError(10048);
  EXPECT_TRUE(Stack()->CheckResult(-1, {10048}));
  EXPECT_EQ(Stack()->LastSocketError(), 10048);
  platform::Current().sockets->SetLastError(10061);
  EXPECT_THROW(Stack()->CheckResult(-1, {10048}), EIdSocketError);
  EXPECT_EQ(Stack()->LastSocketError(), 10061);
}

// Numeric text gives its number; a name that is neither known nor numeric raises
// EIdInvalidServiceName.
TEST_F(StackTest, ServiceNamesFallBackToNumbers) {
  EXPECT_EQ(Stack()->SockServiceByName("8123"), 8123);
  try {
    Stack()->SockServiceByName("no-such-service-x");
    FAIL() << "no exception";
  } catch (const EIdInvalidServiceName& e) {
    EXPECT_STREQ(e.what(), "no-such-service-x is not a valid service.");
  }
}

// ---- Select ------------------------------------------------------------------------------

class SelectTest : public StackTest {
 protected:
  // Closes every socket Open made through the stack; the base fixture's component_ is destroyed
  // after this body, so the stack is still alive here.
  ~SelectTest() override {
    for (TIdStackSocketHandle s : sockets_open_) Stack()->SockClose(s);
  }
  std::vector<TIdStackSocketHandle> Open(int count) {
    std::vector<TIdStackSocketHandle> list;
    // Datagram sockets, each added to sockets_open_ so the destructor closes it.
    for (int i = 0; i < count; ++i) list.push_back(Stack()->NewSocket(platform::kSockDgram, 0));
    sockets_open_.insert(sockets_open_.end(), list.begin(), list.end());
    return list;
  }
  std::vector<TIdStackSocketHandle> sockets_open_;
};

TEST_F(SelectTest, SixtyFourSocketsAreAcceptedAndSixtyFiveRaise) {
  std::vector<TIdStackSocketHandle> list = Open(64);
  std::vector<TIdStackSocketHandle> read = list;
  // 64 handles fit one set; with timeout 0 none is readable, so select returns 0 and empties the
  // list.
  EXPECT_EQ(Stack()->SockSelect(&read, nullptr, nullptr, 0), 0);
  EXPECT_TRUE(read.empty());

  read = list;
  // A 65th handle makes the set too large, which raises before anything is waited on.
  read.push_back(Open(1)[0]);
  try {
    Stack()->SockSelect(&read, nullptr, nullptr, 0);
    FAIL() << "no exception";
  } catch (const EIdStackSetSizeExceeded& e) {
    EXPECT_STREQ(e.what(), "Set Size Exceeded.");
  }
  std::vector<TIdStackSocketHandle> write = read;
  // The write list is checked against the same limit.
  EXPECT_THROW(Stack()->SockSelect(nullptr, &write, nullptr, 0), EIdStackSetSizeExceeded);
}

// One datagram reaches the bound receiver; select returns 1 and the list keeps only the ready
// socket, wherever it sat (here at index 1), removing the three idle ones.
TEST_F(SelectTest, ListsKeepOnlyTheReadySockets) {
  std::vector<TIdStackSocketHandle> list = Open(3);
  TIdSocketHandle receiver;
  receiver.OpenSocket(platform::kSockDgram, 0);
  receiver.IP = "127.0.0.1";
  // With Port 0 and no client range, BindLocal lets the system pick a port and reads it back into
  // Port, used just below.
  receiver.BindLocal();
  TIdSocketHandle sender;
  sender.OpenSocket(platform::kSockDgram, 0);
  sender.SendDatagram("127.0.0.1", receiver.Port, "x", 1);

  std::vector<TIdStackSocketHandle> read = list;
  read.insert(read.begin() + 1, receiver.Socket());
  EXPECT_EQ(Stack()->SockSelect(&read, nullptr, nullptr, 2000), 1);
  EXPECT_EQ(read, std::vector<TIdStackSocketHandle>{receiver.Socket()});
}

// Removing 101 (index 1) moves the last item, 163, into that slot; indexes outside 0..Count-1
// raise; a later Add goes to the end, index 63.
TEST(SocketListTest, HoldsSixtyFourAndMovesTheLastIntoARemovedPlace) {
  TIdSocketListWindows list;
  for (int i = 0; i < 64; ++i) list.Add(100 + i);
  EXPECT_EQ(list.Count(), 64);
  EXPECT_THROW(list.Add(999), EIdStackSetSizeExceeded);
  EXPECT_THROW(list.Items(64), EIdStackSetSizeExceeded);
  EXPECT_THROW(list.Items(-1), EIdStackSetSizeExceeded);
  list.Remove(101);
  EXPECT_EQ(list.Count(), 63);
  EXPECT_EQ(list.Items(1), 163);
  list.Add(999);
  EXPECT_EQ(list.Items(63), 999);
}

// ---- Binding rules -------------------------------------------------------------------------

// Binds nothing: ports in busy are "in use", ports in denied are refused, any other port
// is taken and reported back by GetSockName.
class BindRuleSockets : public ForwardingSockets {
 public:
  // Busy ports fail with 10048, denied ports with 10013, both through SetLastError and
  // kSocketError; any other port is stored as bound.
  int Bind(platform::SocketHandle, const platform::SockAddrIn& local) override {
    int port = Port(local);
    attempts.push_back(port);
    int refusal = busy.count(port) ? 10048 : denied.count(port) ? 10013 : 0;
    if (refusal) {
      SetLastError(refusal);
      return platform::kSocketError;
    }
    bound = local;
    return 0;
  }
  // Reports the last successful bind, so BindLocal can read back the port it got.
  int GetSockName(platform::SocketHandle, platform::SockAddrIn* name) override {
    *name = bound;
    return 0;
  }
  static int Port(const platform::SockAddrIn& a) {
    // Swaps the two bytes of the network-order port; for 5000 (0x1388) the stored value 0x8813
    // gives 0x88 | 0x881300, and the cast to 16 bits leaves 0x1388.
    return static_cast<uint16_t>((a.port_be >> 8) | (a.port_be << 8));
  }
  std::set<int> busy;
  std::set<int> denied;
  std::vector<int> attempts;
  platform::SockAddrIn bound;
};

// port 0 means no fixed port; min and max are the client port range.
struct BindCase {
  const char* name;
  int port;
  int min;
  int max;
  std::set<int> busy;
  int bound;            // the port bound, when no failure
  const char* failure;  // the message raised, or nullptr
};

class BindRuleTest : public testing::TestWithParam<BindCase> {};

TEST_P(BindRuleTest, BindsTheFirstFreePortOrRaises) {
  const BindCase& c = GetParam();
  BindRuleSockets sockets;
  sockets.busy = c.busy;
  // Port 80 is refused with 10013 in every row.
  sockets.denied = {80};
  platform::Services services;
  services.sockets = &sockets;
  platform::ScopedServices guard(services);
  TIdComponent component;
  TIdSocketHandle binding;
  binding.OpenSocket(platform::kSockDgram, 0);
  binding.Port = c.port;
  binding.ClientPortMin = c.min;
  binding.ClientPortMax = c.max;
  if (c.failure) {
    try {
      binding.BindLocal();
      FAIL() << "no exception";
    } catch (const EIdException& e) {
      EXPECT_STREQ(e.what(), c.failure);
    }
  } else {
    binding.BindLocal();
    EXPECT_EQ(binding.Port, c.bound);
  }
}

// 5001 is bound because the range is tried from the top down (see the next test); an inverted
// range raises; a fixed port ignores the range, even an inverted one; a range with max 0 is not
// used, so binding succeeds.
INSTANTIATE_TEST_SUITE_P(
    Ranges, BindRuleTest,
    testing::Values(BindCase{"RangeSkipsABusyPort", 0, 5000, 5002, {5002}, 5001, nullptr},
                    BindCase{"RangeAllBusy",
                             0,
                             5000,
                             5002,
                             {5000, 5001, 5002},
                             0,
                             "Can not bind in port range (5000 - 5002)"},
                    BindCase{"InvertedRange", 0, 10, 5, {}, 0, "Invalid Port Range (10 - 5)"},
                    BindCase{"FixedPortIgnoresTheRange", 8080, 10, 5, {}, 8080, nullptr},
                    BindCase{"FixedPortBusy",
                             8080,
                             0,
                             0,
                             {8080},
                             0,
                             "Could not bind socket. Address and port are already in use."},
                    BindCase{"OtherFailureIsASocketError",
                             80,
                             0,
                             0,
                             {},
                             0,
                             "Socket Error # 10013\r\nAccess denied."},
                    BindCase{"HalfARangeIsNoRange", 0, 5000, 0, {}, 0, nullptr}),
    [](const testing::TestParamInfo<BindCase>& info) { return info.param.name; });

// Ports are tried from max down to min; when all fail, Port is left at the last one tried, 5000.
TEST(BindRangeTest, AllBusyLeavesThePortAtTheLowEndAfterTryingDownwards) {
  BindRuleSockets sockets;
  sockets.busy = {5000, 5001, 5002};
  platform::Services services;
  services.sockets = &sockets;
  platform::ScopedServices guard(services);
  TIdComponent component;
  TIdSocketHandle binding;
  binding.OpenSocket(platform::kSockDgram, 0);
  binding.ClientPortMin = 5000;
  binding.ClientPortMax = 5002;
  EXPECT_THROW(binding.BindLocal(), EIdCanNotBindPortInRange);
  EXPECT_EQ(sockets.attempts, (std::vector<int>{5002, 5001, 5000}));
  EXPECT_EQ(binding.Port, 5000);
}

// ---- Bindings over real sockets --------------------------------------------------------------

TEST_F(StackTest, AcceptFromFillsBothSidesAndAClosedListenerGivesFalse) {
  TIdSocketHandle listener;
  listener.OpenSocket(platform::kSockStream, 0);
  listener.IP = "127.0.0.1";
  listener.BindLocal();
  listener.StartListening(5);
  ASSERT_NE(listener.Port, 0);

  TIdSocketHandle client;
  client.OpenSocket(platform::kSockStream, 0);
  client.SetRemote("127.0.0.1", listener.Port);
  ASSERT_EQ(client.ConnectRemote(), 0);
  EXPECT_EQ(client.RemotePort, listener.Port);

  TIdSocketHandle accepted;
  ASSERT_TRUE(accepted.AcceptFrom(listener.Socket()));
  EXPECT_TRUE(accepted.SocketOpen());
  EXPECT_EQ(accepted.IP, "127.0.0.1");
  EXPECT_EQ(accepted.Port, listener.Port);
  EXPECT_EQ(accepted.RemotePort, client.Port);

  EXPECT_EQ(client.SendData("hi", 2, 0), 2);
  EXPECT_TRUE(accepted.WaitReadable(2000));
  char buffer[8];
  EXPECT_EQ(accepted.RecvData(buffer, sizeof buffer, 0), 2);
  // Both bytes were read, so nothing is left to wait for.
  EXPECT_FALSE(accepted.WaitReadable(0));

  // Once the listener is closed, AcceptFrom returns false instead of raising and leaves the
  // binding without a socket.
  listener.CloseSocketHandle();
  TIdSocketHandle none;
  EXPECT_FALSE(none.AcceptFrom(listener.Socket()));
  EXPECT_FALSE(none.SocketOpen());
}

// A binding that never opened a socket raises EIdConnClosedGracefully from WaitReadable.
TEST_F(StackTest, WaitReadableWithoutASocketIsAGracefulClose) {
  TIdSocketHandle binding;
  try {
    binding.WaitReadable(0);
    FAIL() << "no exception";
  } catch (const EIdConnClosedGracefully& e) {
    EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
  }
}

TEST_F(StackTest, SendDatagramTooBigRaisesPackageSizeTooBig) {
  TIdSocketHandle binding;
  binding.OpenSocket(platform::kSockDgram, 0);
  // 70000 bytes exceeds what one UDP datagram can carry, so the send raises EIdPackageSizeTooBig.
  std::string huge(70000, 'x');
  testing_support::SilentUdpPort silent;  // where it would go, had it fitted
  EXPECT_THROW(
      binding.SendDatagram("127.0.0.1", silent.Port(), huge.data(), static_cast<int>(huge.size())),
      EIdPackageSizeTooBig);
}

TEST_F(StackTest, ResetAndAssignTouchTheAddressesOnly) {
  // The function gives the port of each new binding, so Add sets Port to 37.
  TIdSocketHandles bindings([] { return 37; });
  TIdSocketHandle* first = bindings.Add();
  EXPECT_EQ(first->Port, 37);
  first->IP = "127.0.0.1";
  first->SetRemote("10.0.0.1", 99);
  TIdSocketHandle copy;
  // Assign copies the local and remote addresses but not the socket.
  copy.Assign(*first);
  EXPECT_EQ(copy.IP, "127.0.0.1");
  EXPECT_EQ(copy.Port, 37);
  EXPECT_EQ(copy.RemoteIP, "10.0.0.1");
  EXPECT_EQ(copy.RemotePort, 99);
  EXPECT_FALSE(copy.SocketOpen());
  // ResetBinding(false) keeps the local address, clears the remote port and drops the socket;
  // ResetBinding(true) clears the local address too.
  first->ResetBinding(false);
  EXPECT_EQ(first->Port, 37);
  EXPECT_EQ(first->RemotePort, 0);
  EXPECT_EQ(first->Socket(), Id_INVALID_SOCKET);
  first->ResetBinding(true);
  EXPECT_EQ(first->Port, 0);
  EXPECT_TRUE(first->IP.empty());
}

// ---- Lifetime and start-up ----------------------------------------------------------------

TEST(StackLifetimeTest, TwoComponentsShareOneStackFreedWithTheLast) {
  ASSERT_EQ(TheStack(), nullptr);
  auto first = std::make_unique<TIdComponent>();
  TIdStack* stack = TheStack();
  ASSERT_NE(stack, nullptr);
  auto second = std::make_unique<TIdComponent>();
  EXPECT_EQ(TheStack(), stack);
  EXPECT_EQ(StackUsers(), 2);
  first.reset();
  EXPECT_EQ(TheStack(), stack);
  second.reset();
  EXPECT_EQ(TheStack(), nullptr);
  EXPECT_EQ(StackUsers(), 0);
}

// The library is started at most once per process (after_first is 0 if an earlier test already
// started it), and recreating the only component does not call Startup again.
TEST(StackLifetimeTest, RecreatingTheOnlyComponentDoesNotStartTheLibraryAgain) {
  CountingSockets sockets;
  platform::Services services;
  services.sockets = &sockets;
  platform::ScopedServices guard(services);
  auto component = std::make_unique<TIdComponent>();
  EXPECT_TRUE(WinsockStarted());
  int after_first = sockets.startups;
  EXPECT_LE(after_first, 1);
  component.reset();
  EXPECT_EQ(TheStack(), nullptr);
  component = std::make_unique<TIdComponent>();
  EXPECT_NE(TheStack(), nullptr);
  EXPECT_EQ(sockets.startups, after_first);
}

class ClosingSockets : public ForwardingSockets {
 public:
  int CloseSocket(platform::SocketHandle s) override {
    closed.push_back(s);
    return ForwardingSockets::CloseSocket(s);
  }
  std::vector<platform::SocketHandle> closed;
};

// The binding outlives the stack, yet its destruction still closes its socket, once, through the
// installed double.
TEST(StackLifetimeTest, BindingOutlivingEveryComponentStillClosesItsSocket) {
  ClosingSockets sockets;
  platform::Services services;
  services.sockets = &sockets;
  platform::ScopedServices guard(services);
  auto component = std::make_unique<TIdComponent>();
  auto binding = std::make_unique<TIdSocketHandle>();
  binding->OpenSocket(platform::kSockDgram, 0);
  TIdStackSocketHandle socket = binding->Socket();
  component.reset();
  binding.reset();
  EXPECT_EQ(sockets.closed, std::vector<platform::SocketHandle>{socket});
}

// A failed start-up raises and leaves no stack and no user counted.
class RefusingSockets : public ForwardingSockets {
 public:
  // Always returns a non-zero code, so every start-up fails.
  int Startup(uint16_t) override { return 10091; }
};

TEST(StackStartupDeathTest, FailedStartupRaisesAndAnEntryBeforeStartupIsAStubError) {
  // The threadsafe style re-runs the test binary for each child, so the child begins with no
  // library state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each child is a fresh process, in which the library was never started.
  EXPECT_EXIT(
      {
        RefusingSockets sockets;
        platform::Services services;
        services.sockets = &sockets;
        platform::ScopedServices guard(services);
        try {
          // Construction must throw; exit 1 means it did not, exit 2 means the state after the
          // failure was wrong. _Exit skips destructors, so teardown cannot change the code.
          TIdComponent component;
        } catch (const EIdStackInitializationFailed& e) {
          bool ok = std::string(e.what()) == "Winsock Initialization Error." &&
                    TheStack() == nullptr && StackUsers() == 0 && !WinsockStarted();
          std::_Exit(ok ? 0 : 2);
        }
        std::_Exit(1);
      },
      testing::ExitedWithCode(0), "");
  // UnloadWinsock removes the library while the component keeps the stack, so the next socket call
  // raises EIdWS2StubError naming the function, with code 10093 and a non-empty system text.
  EXPECT_EXIT(
      {
        TIdComponent component;
        UnloadWinsock();
        try {
          TheStack()->SockSocket(platform::kAfInet, platform::kSockDgram, 0);
        } catch (const EIdWS2StubError& e) {
          bool ok = e.Title() == "Error on call Winsock2 library function socket" &&
                    e.Win32Code() == 10093 &&
                    std::string(e.what()) == e.Title() + ": " + e.Win32Text() &&
                    !e.Win32Text().empty();
          std::_Exit(ok ? 0 : 2);
        }
        std::_Exit(1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
