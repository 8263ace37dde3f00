/*
 * Exercises the real POSIX sockets service through its Winsock-style interface. It covers mapping
 * of errno values and resolver results to Winsock codes, and the code each failing call leaves in
 * the per-thread last error. It also covers select on vectors of handles, options in Winsock
 * numbers and layouts, name lookups, the bind privilege raised around a privileged port, and
 * TransmitFile over a loopback stream pair. Open and Bound record each handle so the fixture's
 * destructor closes it. A root-only case runs the real resolver in a child process against a
 * nameserver that never answers.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/real_services.h"
#include "platform/winsock_errors.h"
#include "support/fake_services.h"

namespace {

using platform::SockAddrIn;
using platform::SocketHandle;

// Several errno values share a code. EWOULDBLOCK and EAGAIN both give 10035, ESHUTDOWN and EPIPE
// both give 10058, and ENOENT, which has no counterpart, gives 10107.
TEST(WinsockErrorsTest, ErrnoValuesMapToWinsockCodes) {
  const std::vector<std::pair<int, int>> cases = {
      {0, 0},
      {ECONNREFUSED, 10061},
      {EADDRINUSE, 10048},
      {EWOULDBLOCK, 10035},
      {EAGAIN, 10035},
      {ECONNRESET, 10054},
      {ETIMEDOUT, 10060},
      {ENOTSOCK, 10038},
      {EBADF, 10009},
      {EMSGSIZE, 10040},
      {EINPROGRESS, 10036},
      {EISCONN, 10056},
      {ENOTCONN, 10057},
      {ESHUTDOWN, 10058},
      {EPIPE, 10058},
      {ECONNABORTED, 10053},
      {EADDRNOTAVAIL, 10049},
      {ENETUNREACH, 10051},
      {EHOSTUNREACH, 10065},
      {EACCES, 10013},
      {EINVAL, 10022},
      {EMFILE, 10024},
      {EINTR, 10004},
      {ENOBUFS, 10055},
      {ENOENT, 10107},  // no counterpart: system call failure
  };
  for (const auto& [error, code] : cases) {
    EXPECT_EQ(platform::WinsockErrorFromErrno(error), code) << "errno " << error;
  }
}

TEST(WinsockErrorsTest, ResolverResultsMapToWinsockCodes) {
  const std::vector<std::pair<int, int>> cases = {
      {0, 0}, {EAI_NONAME, 11001}, {EAI_AGAIN, 11002}, {EAI_FAIL, 11003}, {EAI_NODATA, 11004},
  };
  for (const auto& [result, code] : cases) {
    EXPECT_EQ(platform::WinsockErrorFromResolver(result), code) << "result " << result;
  }
  // EAI_SYSTEM defers to errno as it stands at the call, so it maps as the errno table does:
  // ECONNREFUSED gives 10061.
  errno = ECONNREFUSED;
  EXPECT_EQ(platform::WinsockErrorFromResolver(EAI_SYSTEM), 10061);
}

SockAddrIn Loopback(uint16_t port) {
  SockAddrIn address;
  // port_be holds the port with its two bytes swapped, so 123 (0x007B) is stored as 0x7B00. Port 0
  // lets the system pick.
  address.port_be = static_cast<uint16_t>((port >> 8) | (port << 8));
  address.addr = {127, 0, 0, 1};
  return address;
}

uint16_t HostPort(const SockAddrIn& address) {
  // The same swap undoes itself: 0x7B00 gives back 123.
  return static_cast<uint16_t>((address.port_be >> 8) | (address.port_be << 8));
}

class PosixSocketsTest : public testing::Test {
 protected:
  ~PosixSocketsTest() override {
    // Every handle that Open recorded is closed here, including those from tests that stopped at a
    // failed assertion.
    for (SocketHandle s : open_) sockets_->CloseSocket(s);
  }
  SocketHandle Open(int type) {
    SocketHandle s = sockets_->Socket(platform::kAfInet, type, 0);
    EXPECT_NE(s, platform::kInvalidSocket);
    open_.push_back(s);
    return s;
  }
  // A socket bound to 127.0.0.1 on a port the system picks; *port receives it.
  SocketHandle Bound(int type, uint16_t* port) {
    SocketHandle s = Open(type);
    EXPECT_EQ(sockets_->Bind(s, Loopback(0)), 0);
    SockAddrIn name;
    EXPECT_EQ(sockets_->GetSockName(s, &name), 0);
    *port = HostPort(name);
    return s;
  }

  platform::Sockets* sockets_ = platform::RealSockets();
  std::vector<SocketHandle> open_;
};

TEST_F(PosixSocketsTest, RefusedConnectAndBusyAddressGiveTheirCodes) {
  uint16_t port = 0;
  Bound(platform::kSockStream, &port);  // bound, not listening: connects are refused
  SocketHandle client = Open(platform::kSockStream);
  EXPECT_EQ(sockets_->Connect(client, Loopback(port)), platform::kSocketError);
  EXPECT_EQ(sockets_->LastError(), 10061);

  // Binding another socket to the port the first still holds finds the address in use.
  SocketHandle second = Open(platform::kSockStream);
  EXPECT_EQ(sockets_->Bind(second, Loopback(port)), platform::kSocketError);
  EXPECT_EQ(sockets_->LastError(), 10048);
}

TEST_F(PosixSocketsTest, DatagramLongerThanTheBufferIsMessageSizeAndIsConsumed) {
  uint16_t port = 0;
  SocketHandle receiver = Bound(platform::kSockDgram, &port);
  SocketHandle sender = Open(platform::kSockDgram);
  std::string big(49, 'x');
  // Two datagrams are queued, 49 bytes then 48, against a 48-byte buffer. The first read fails
  // with 10040 yet removes the oversized datagram, so the second read returns the 48-byte one.
  ASSERT_EQ(sockets_->SendTo(sender, big.data(), 49, 0, Loopback(port)), 49);
  ASSERT_EQ(sockets_->SendTo(sender, big.data(), 48, 0, Loopback(port)), 48);
  char buffer[48];
  SockAddrIn from;
  std::vector<SocketHandle> read{receiver};
  // Select waits up to 2000 ms, so the datagram has arrived before the read.
  ASSERT_EQ(sockets_->Select(&read, nullptr, nullptr, 2000), 1);
  EXPECT_EQ(sockets_->RecvFrom(receiver, buffer, 48, 0, &from), platform::kSocketError);
  EXPECT_EQ(sockets_->LastError(), 10040);
  read = {receiver};
  ASSERT_EQ(sockets_->Select(&read, nullptr, nullptr, 2000), 1);
  EXPECT_EQ(sockets_->RecvFrom(receiver, buffer, 48, 0, &from), 48);
  EXPECT_EQ(from.addr, (std::array<uint8_t, 4>{127, 0, 0, 1}));
}

TEST_F(PosixSocketsTest, SelectTimesOutEmptyAndReportsOnlyReadySockets) {
  uint16_t port_a = 0, port_b = 0;
  SocketHandle a = Bound(platform::kSockDgram, &port_a);
  SocketHandle b = Bound(platform::kSockDgram, &port_b);
  std::vector<SocketHandle> read{a, b};
  // Select rewrites each vector to hold only the ready handles. An idle 20 ms wait therefore
  // leaves read empty, and each later call must refill it first.
  EXPECT_EQ(sockets_->Select(&read, nullptr, nullptr, 20), 0);
  EXPECT_TRUE(read.empty());

  ASSERT_EQ(sockets_->SendTo(a, "z", 1, 0, Loopback(port_b)), 1);
  read = {a, b};
  std::vector<SocketHandle> write{a};
  // The count is the total over all sets: b readable plus a writable makes 2.
  EXPECT_EQ(sockets_->Select(&read, &write, nullptr, 2000), 2);
  EXPECT_EQ(read, std::vector<SocketHandle>{b});
  EXPECT_EQ(write, std::vector<SocketHandle>{a});
  uint32_t waiting = 0;
  // BytesAvailable returns 0 on success and reports the one queued byte.
  EXPECT_EQ(sockets_->BytesAvailable(b, &waiting), 0);
  EXPECT_EQ(waiting, 1u);
}

TEST_F(PosixSocketsTest, ClosedDescriptorsAreReportedNotCrashed) {
  // This socket does not go through Open, so the fixture does not close it a second time.
  SocketHandle s = sockets_->Socket(platform::kAfInet, platform::kSockDgram, 0);
  ASSERT_EQ(sockets_->CloseSocket(s), 0);
  char buffer[4];
  EXPECT_EQ(sockets_->Recv(s, buffer, 4, 0), platform::kSocketError);
  EXPECT_EQ(sockets_->LastError(), 10009);
  // An invalid handle is not a socket (10038), whereas a closed descriptor is a bad one (10009).
  EXPECT_EQ(sockets_->CloseSocket(platform::kInvalidSocket), platform::kSocketError);
  EXPECT_EQ(sockets_->LastError(), 10038);
}

TEST_F(PosixSocketsTest, SendingAfterShutdownFailsWithoutSignal) {
  uint16_t port = 0;
  SocketHandle listener = Bound(platform::kSockStream, &port);
  ASSERT_EQ(sockets_->Listen(listener, 1), 0);
  SocketHandle client = Open(platform::kSockStream);
  ASSERT_EQ(sockets_->Connect(client, Loopback(port)), 0);
  SockAddrIn peer;
  SocketHandle accepted = sockets_->Accept(listener, &peer);
  ASSERT_NE(accepted, platform::kInvalidSocket);
  open_.push_back(accepted);
  EXPECT_EQ(HostPort(peer) != 0, true);
  // Sending on a shut-down stream fails with 10058 instead of ending the process with SIGPIPE.
  ASSERT_EQ(sockets_->Shutdown(client, platform::kSdSend), 0);
  EXPECT_EQ(sockets_->Send(client, "x", 1, 0), platform::kSocketError);
  EXPECT_EQ(sockets_->LastError(), 10058);
}

TEST_F(PosixSocketsTest, OptionsUseWinsockNumbersAndLayouts) {
  SocketHandle s = Open(platform::kSockStream);
  // A boolean option takes any nonzero 32-bit value, and -1 reads back as nonzero.
  int32_t on = -1;
  EXPECT_EQ(sockets_->SetSockOpt(s, platform::kSolSocket, platform::kSoBroadcast, &on, 4), 0);
  int32_t value = 0;
  int length = 4;
  EXPECT_EQ(sockets_->GetSockOpt(s, platform::kSolSocket, platform::kSoBroadcast, &value, &length),
            0);
  EXPECT_NE(value, 0);

  // The receive timeout is a 32-bit count of milliseconds and reads back unchanged.
  uint32_t timeout_ms = 1500;
  EXPECT_EQ(sockets_->SetSockOpt(s, platform::kSolSocket, platform::kSoRcvTimeo, &timeout_ms, 4),
            0);
  uint32_t read_back = 0;
  length = 4;
  EXPECT_EQ(
      sockets_->GetSockOpt(s, platform::kSolSocket, platform::kSoRcvTimeo, &read_back, &length), 0);
  EXPECT_EQ(read_back, 1500u);

  // Linger is two 16-bit fields, the on flag then the time, four bytes in all as Winsock lays it
  // out.
  uint16_t linger[2] = {1, 7};
  EXPECT_EQ(sockets_->SetSockOpt(s, platform::kSolSocket, platform::kSoLinger, linger, 4), 0);
  uint16_t linger_back[2] = {0, 0};
  length = 4;
  EXPECT_EQ(
      sockets_->GetSockOpt(s, platform::kSolSocket, platform::kSoLinger, linger_back, &length), 0);
  EXPECT_EQ(linger_back[0], 1);
  EXPECT_EQ(linger_back[1], 7);

  int32_t type = 0;
  length = 4;
  EXPECT_EQ(sockets_->GetSockOpt(s, platform::kSolSocket, platform::kSoType, &type, &length), 0);
  EXPECT_EQ(type, platform::kSockStream);

  // An option number the interface does not know fails with 10042.
  EXPECT_EQ(sockets_->SetSockOpt(s, platform::kSolSocket, 0x7777, &on, 4), platform::kSocketError);
  EXPECT_EQ(sockets_->LastError(), 10042);
}

TEST_F(PosixSocketsTest, NamesResolveLocallyAndReservedNamesFailAtOnce) {
  platform::HostEntry entry;
  ASSERT_TRUE(sockets_->HostByName("localhost", &entry));
  ASSERT_FALSE(entry.addresses.empty());
  EXPECT_EQ(entry.addresses[0][0], 127);
  // Names in the reserved invalid domain fail with 11001, whatever their depth and case, with or
  // without the trailing dot.
  for (const char* name : {"nowhere.invalid", "A.B.INVALID.", "invalid"}) {
    EXPECT_FALSE(sockets_->HostByName(name, &entry)) << name;
    EXPECT_EQ(sockets_->LastError(), 11001) << name;
  }
}

// The real resolver against a nameserver that never answers. A child process gets a
// private mount namespace in which a resolv.conf naming 127.0.0.2 lies over the
// system's; a silent UDP socket of the test's own listens there, so the query reaches
// nothing beyond this machine. Root only.
TEST(PosixResolverTest, SilentNameserverFailsTheLookupWithTryAgain) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  // The socket is non-blocking, so the later recv returns at once even if no query came.
  const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in nameserver{};
  nameserver.sin_family = AF_INET;
  nameserver.sin_port = htons(53);
  nameserver.sin_addr.s_addr = inet_addr("127.0.0.2");
  if (::bind(silent, reinterpret_cast<sockaddr*>(&nameserver), sizeof nameserver) != 0) {
    ::close(silent);
    GTEST_SKIP() << "port 53 of 127.0.0.2 cannot be had here (errno " << errno << ")";
  }
  const std::filesystem::path conf =
      std::filesystem::temp_directory_path() / ("chronode-resolv-" + std::to_string(getpid()));
  // One try with a one-second timeout bounds how long the child's lookup waits, and the elapsed
  // check below relies on that bound.
  std::ofstream(conf) << "nameserver 127.0.0.2\noptions timeout:1 attempts:1\n";

  constexpr int kNoNamespace = 77;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child gets its own mount namespace and makes every mount private, so the bind stays out
    // of the parent's view. It then lays the file over /etc/resolv.conf. If any step fails it
    // exits with 77, so the parent skips.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
      // _exit leaves the child without running the exit handlers it inherited from the test
      // framework.
      _exit(kNoNamespace);
    }
    platform::HostEntry entry;
    platform::Sockets* sockets = platform::RealSockets();
    const bool found = sockets->HostByName("chronode-resolver-test.lan", &entry);
    // The exit status carries the outcome: 1 if a name came back, otherwise the last error less
    // 11000.
    _exit(found ? 1 : sockets->LastError() - 11000);  // 2 for 11002
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  std::filesystem::remove(conf);
  char query[512];
  // The queue is read only after the child has exited, so any query that was sent is already
  // waiting.
  const ssize_t received = ::recv(silent, query, sizeof query, 0);
  ::close(silent);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 2) << "1: a name was found; n: the code 11000 + n";
  // The question reached our nameserver, and the resolver waited for its answer.
  ASSERT_GT(received, 0);
  // On the wire each label carries a length prefix. Only the first label therefore appears as one
  // contiguous string, never the dotted name.
  EXPECT_NE(std::string(query, static_cast<size_t>(received)).find("chronode-resolver-test"),
            std::string::npos);
  // At least 900 ms shows the resolver waited out its one-second timeout rather than failing at
  // once.
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
}

TEST_F(PosixSocketsTest, LastErrorBelongsToTheCallingThread) {
  // The value set on this thread survives another thread setting its own.
  sockets_->SetLastError(10061);
  int seen_there = -1;
  std::thread([&] {
    sockets_->SetLastError(10054);
    seen_there = sockets_->LastError();
  }).join();
  EXPECT_EQ(seen_there, 10054);
  EXPECT_EQ(sockets_->LastError(), 10061);
}

TEST_F(PosixSocketsTest, PrivilegedPortIsBoundWithTheBindPrivilegeRaisedAroundIt) {
  // The fakes replace the privileges service, so each raise and restore around a bind is recorded.
  testing_support::ScopedFakeServices fakes;
  // A socket bound already cannot be bound again: the second bind fails whatever the
  // privilege, so the test never takes port 1023 from anyone.
  uint16_t port = 0;
  SocketHandle s = Bound(platform::kSockDgram, &port);  // port 0: no privilege needed
  using Call = testing_support::FakePrivileges::Call;
  EXPECT_TRUE(fakes.privileges.Calls().empty());
  // 1023 is a privileged port, so the bind raises kBindService first and restores it afterwards.
  // The bind itself fails with 10022 because the socket is already bound. LastError gives that
  // code, not anything from the restore.
  EXPECT_EQ(sockets_->Bind(s, Loopback(1023)), platform::kSocketError);
  EXPECT_EQ(sockets_->LastError(), 10022) << "the failure of the bind itself comes back";
  EXPECT_EQ(fakes.privileges.Calls(),
            (std::vector<Call>{{Call::kRaise, platform::Privilege::kBindService, true},
                               {Call::kRestore, platform::Privilege::kBindService, true}}));
}

// A connected stream pair on loopback and a temporary file, for file transmits.
class TransmitFileTest : public PosixSocketsTest {
 protected:
  ~TransmitFileTest() override {
    // The derived destructor runs before the base one, so the reader is joined before its socket
    // is closed. The file is then removed.
    if (reader_.joinable()) reader_.join();
    std::filesystem::remove(path_);
  }
  // Connects sender_ to receiver_; a receive buffer of receive_buffer bytes (0: the
  // system's) is set on the listener before it listens, so the accepted side has it.
  void ConnectPair(int32_t receive_buffer = 0) {
    uint16_t port = 0;
    SocketHandle listener = Bound(platform::kSockStream, &port);
    // The buffer is set on the listener before Listen so the accepted socket inherits it. A small
    // buffer makes a large transmit wait for room many times.
    if (receive_buffer > 0) {
      ASSERT_EQ(sockets_->SetSockOpt(listener, platform::kSolSocket, platform::kSoRcvBuf,
                                     &receive_buffer, 4),
                0);
    }
    ASSERT_EQ(sockets_->Listen(listener, 1), 0);
    sender_ = Open(platform::kSockStream);
    ASSERT_EQ(sockets_->Connect(sender_, Loopback(port)), 0);
    receiver_ = sockets_->Accept(listener, nullptr);
    ASSERT_NE(receiver_, platform::kInvalidSocket);
    // The accepted handle is recorded for closing; sender_ already is, through Open.
    open_.push_back(receiver_);
  }
  void WriteFile(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }
  // Reads on another thread until the sender closes; the bytes land in received_.
  void StartReading() {
    reader_ = std::thread([this] {
      char buffer[65536];
      for (;;) {
        const int n = sockets_->Recv(receiver_, buffer, sizeof buffer, 0);
        // Recv returns 0 once the sender shuts its sending side, and less than 0 on error; either
        // ends the loop.
        if (n <= 0) break;
        received_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  std::string Finish() {
    // Shutting the send side gives the reader its end of stream; without it the join would wait
    // forever.
    sockets_->Shutdown(sender_, platform::kSdSend);
    reader_.join();
    return received_;
  }

  const std::filesystem::path path_ =
      std::filesystem::temp_directory_path() / ("posix_sockets_test_" + std::to_string(getpid()));
  SocketHandle sender_ = platform::kInvalidSocket;
  SocketHandle receiver_ = platform::kInvalidSocket;
  std::thread reader_;
  std::string received_;
};

std::string VariedBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Multiplying by 31 varies neighbouring bytes, and i >> 11 changes every 2048 bytes. So a chunk
  // that is repeated or misplaced is unlikely to pass the comparison.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31) ^ (i >> 11));
  return bytes;
}

struct TransmitRow {
  const char* name;
  std::size_t size;
  bool non_blocking;  // the sender waits for room itself instead of the kernel
};

class TransmitContentTest : public TransmitFileTest,
                            public testing::WithParamInterface<TransmitRow> {};

TEST_P(TransmitContentTest, WholeFileArrivesIntact) {
  const TransmitRow& row = GetParam();
  const std::string content = VariedBytes(row.size);
  WriteFile(content);
  ConnectPair(8192);  // small window: a large file needs many waits for room
  ASSERT_EQ(sockets_->SetNonBlocking(sender_, row.non_blocking), 0);
  StartReading();
  // TransmitFile returns the bytes it sent, here the whole file: 0 for the empty row and 4194304
  // (4u << 20) for the large rows.
  EXPECT_EQ(sockets_->TransmitFile(sender_, path_.string()), static_cast<int64_t>(row.size));
  const std::string received = Finish();
  EXPECT_EQ(received.size(), content.size());
  // EXPECT_TRUE keeps a mismatch from printing megabytes of both strings, and the size check above
  // gives the readable failure.
  EXPECT_TRUE(received == content);
}

INSTANTIATE_TEST_SUITE_P(Rows, TransmitContentTest,
                         testing::Values(TransmitRow{"Empty", 0, false},
                                         TransmitRow{"OneByte", 1, false},
                                         TransmitRow{"FourMiB", 4u << 20, false},
                                         TransmitRow{"FourMiBNonBlocking", 4u << 20, true}),
                         [](const testing::TestParamInfo<TransmitRow>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(TransmitFileTest, FilesAndSocketsThatCannotBeUsedGiveTheirCodes) {
  ConnectPair();
  WriteFile("abc");
  struct Case {
    SocketHandle s;
    std::string path;
    int code;
  };
  const std::vector<Case> cases = {
      {sender_, "/nonexistent/none.bin", 10107},                 // ENOENT: no counterpart
      {sender_, std::filesystem::temp_directory_path(), 10022},  // not a regular file
      {platform::kInvalidSocket, path_.string(), 10038},
      {Open(platform::kSockStream), path_.string(), 10058},  // never connected: EPIPE, as Send
  };
  for (const Case& c : cases) {
    // The last error is cleared to 0 before each call, so a code left by the previous case cannot
    // satisfy this one.
    sockets_->SetLastError(0);
    EXPECT_EQ(sockets_->TransmitFile(c.s, c.path), -1) << c.path;
    EXPECT_EQ(sockets_->LastError(), c.code) << c.path;
  }
}

TEST_F(TransmitFileTest, ShutDownSenderFailsWithoutSignalLeftPending) {
  ConnectPair();
  WriteFile(VariedBytes(1000));
  ASSERT_EQ(sockets_->Shutdown(sender_, platform::kSdSend), 0);
  EXPECT_EQ(sockets_->TransmitFile(sender_, path_.string()), -1);
  EXPECT_EQ(sockets_->LastError(), 10058);
  // Whatever keeps SIGPIPE from ending the process must leave no SIGPIPE pending and must leave
  // the thread's mask as it was.
  sigset_t pending;
  sigemptyset(&pending);
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  sigset_t mask;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
  EXPECT_EQ(sigismember(&mask, SIGPIPE), 0) << "the signal mask was not restored";
}

TEST_F(TransmitFileTest, BlockingSendTimeOutIsTimedOut) {
  ConnectPair(4096);
  // Both buffers are 4096 bytes and sends give up after 100 ms. With no reader the file stalls, so
  // the blocking send times out with 10060.
  int32_t small = 4096;
  ASSERT_EQ(sockets_->SetSockOpt(sender_, platform::kSolSocket, platform::kSoSndBuf, &small, 4), 0);
  uint32_t timeout_ms = 100;
  ASSERT_EQ(
      sockets_->SetSockOpt(sender_, platform::kSolSocket, platform::kSoSndTimeo, &timeout_ms, 4),
      0);
  WriteFile(VariedBytes(4u << 20));  // far more than both buffers; nobody reads
  EXPECT_EQ(sockets_->TransmitFile(sender_, path_.string()), -1);
  EXPECT_EQ(sockets_->LastError(), 10060);
}

}  // namespace
