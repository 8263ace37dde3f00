/*
 * Checks asynchronous socket selection. AsyncSelect ties a socket to a message window, and each
 * readiness change arrives as a kNotify message: wParam holds the socket and lParam packs the
 * event and the error. The fixture's window turns every such message into a Note in notes_, and
 * tests pump the Qt loop with PumpUntil or PumpFor before comparing notes_. The cases show that
 * read, accept and write notices come once and come again only after the program reacts. They also
 * show that a close waits for unread data, and that unselecting, closing or bad input stops
 * notices. Each socket a test opens goes into fds_, so TearDown unselects and closes it.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/qt/async_select.h"
#include "support/qt/msg_pump.h"

namespace platform {
namespace {

using testing_support::EnsureQtApplication;
using testing_support::PumpFor;
using testing_support::PumpUntil;

// Message number the tests ask AsyncSelect to post; the window procedure ignores every other
// message.
constexpr uint32_t kNotify = 0x401;
constexpr int kQuietMs = 60;  // long enough for a level-triggered notifier to fire again

// One decoded notification. The defaulted == lets whole notes_ vectors be compared, and operator<<
// prints them when an expectation fails.
struct Note {
  SocketHandle socket;
  uint32_t event;
  uint32_t error;
  bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Note& n) {
  return out << "{socket " << n.socket << ", event " << n.event << ", error " << n.error << "}";
}

class AsyncSelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    // wParam carries the socket, and lParam packs the event and error that SelectEvent and
    // SelectError unpack.
    window_ = std::make_unique<MessageWindow>([this](uint32_t m, uintptr_t w, intptr_t l) {
      if (m == kNotify)
        notes_.push_back({static_cast<SocketHandle>(w), SelectEvent(l), SelectError(l)});
      return intptr_t{0};
    });
  }
  void TearDown() override {
    // Unselects before closing, so no watch outlives a number the system may hand to the next
    // socket.
    for (int fd : fds_) {
      if (AsyncSelected(fd)) AsyncSelect(fd, kNoWindow, 0, 0);
      ::close(fd);
    }
  }

  // A connected pair of stream sockets on this machine; both closed at the end.
  std::pair<int, int> Pair() {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fds_.push_back(sv[0]);
    fds_.push_back(sv[1]);
    return {sv[0], sv[1]};
  }

  // A TCP listener on 127.0.0.1 and a port the system picked.
  int Listener(uint16_t* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets bind pick a free port, which getsockname then reads back into port.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 5), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    fds_.push_back(fd);
    return fd;
  }

  int Connect(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    fds_.push_back(fd);
    return fd;
  }

  void Select(int fd, uint32_t events) {
    ASSERT_EQ(AsyncSelect(fd, window_->Handle(), kNotify, events), 0);
  }

  static void Write(int fd, const char* text) {
    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE; a short send fails the
    // test.
    ASSERT_EQ(::send(fd, text, std::strlen(text), MSG_NOSIGNAL),
              static_cast<ssize_t>(std::strlen(text)));
  }

  // Closes fd at once (not at the end of the test).
  void CloseNow(int fd) {
    ::close(fd);
    // Dropped from fds_ so TearDown does not close the number again after it may have been reused.
    fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
  }

  size_t Count(uint32_t event) const {
    return std::count_if(notes_.begin(), notes_.end(),
                         [&](const Note& n) { return n.event == event; });
  }

  std::unique_ptr<MessageWindow> window_;
  std::vector<Note> notes_;
  std::vector<int> fds_;
};

TEST_F(AsyncSelectTest, OneReadNotificationUntilTheProgramReceives) {
  auto [mine, peer] = Pair();
  Select(mine, kFdRead | kFdClose);
  Write(peer, "abc");
  ASSERT_TRUE(PumpUntil([&] { return Count(kFdRead) == 1; }));
  Write(peer, "def");  // more data, but nothing received yet
  PumpFor(kQuietMs);
  // Still one note, although 6 bytes now wait.
  EXPECT_EQ(notes_, (std::vector<Note>{{mine, kFdRead, 0}}));

  // A partial receive re-enables: data still waits, so another FD_READ comes.
  char buffer[16];
  // Receiving 2 of the 6 bytes leaves 4, so the re-enabled read fires again; the next receive
  // takes exactly those 4.
  ASSERT_EQ(AsyncRecv(mine, buffer, 2, 0), 2);
  ASSERT_TRUE(PumpUntil([&] { return Count(kFdRead) == 2; }));
  ASSERT_EQ(AsyncRecv(mine, buffer, sizeof buffer, 0), 4);
  PumpFor(kQuietMs);
  EXPECT_EQ(Count(kFdRead), 2u) << "nothing left to read, so no further FD_READ";
}

TEST_F(AsyncSelectTest, PeerCloseWithNothingWaitingIsOneCloseWithoutError) {
  auto [mine, peer] = Pair();
  Select(mine, kFdRead | kFdWrite | kFdClose);
  // A fresh connected socket is writable, so one FD_WRITE comes first; waiting for it fixes its
  // place ahead of the close.
  ASSERT_TRUE(PumpUntil([&] { return Count(kFdWrite) == 1; }));
  CloseNow(peer);
  ASSERT_TRUE(PumpUntil([&] { return Count(kFdClose) == 1; }));
  PumpFor(kQuietMs);
  EXPECT_EQ(notes_, (std::vector<Note>{{mine, kFdWrite, 0}, {mine, kFdClose, 0}}));
}

TEST_F(AsyncSelectTest, DataBeforeCloseIsReadFirstThenTheCloseComes) {
  auto [mine, peer] = Pair();
  Select(mine, kFdRead | kFdClose);
  // Data and close arrive together, yet only FD_READ may be posted until the 3 bytes are received.
  Write(peer, "bye");
  CloseNow(peer);
  ASSERT_TRUE(PumpUntil([&] { return Count(kFdRead) == 1; }));
  PumpFor(kQuietMs);
  EXPECT_EQ(Count(kFdClose), 0u) << "close must wait until the data is received";
  char buffer[8];
  ASSERT_EQ(AsyncRecv(mine, buffer, sizeof buffer, 0), 3);
  ASSERT_TRUE(PumpUntil([&] { return Count(kFdClose) == 1; }));
  EXPECT_EQ(notes_.back(), (Note{mine, kFdClose, 0}));
}

TEST_F(AsyncSelectTest, ResetIsCloseWithConnectionResetCode) {
  uint16_t port = 0;
  int listener = Listener(&port);
  int client = Connect(port);
  int mine = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(mine, 0);
  fds_.push_back(mine);
  Select(mine, kFdRead | kFdClose);
  linger abort_on_close{1, 0};  // close sends a reset
  ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  CloseNow(client);
  ASSERT_TRUE(PumpUntil([&] { return Count(kFdClose) == 1; }));
  // A reset yields one FD_CLOSE carrying error 10054 and no FD_READ.
  EXPECT_EQ(notes_, (std::vector<Note>{{mine, kFdClose, 10054}}));
}

TEST_F(AsyncSelectTest, AcceptIsNotifiedAgainOnlyAfterAccepting) {
  uint16_t port = 0;
  int listener = Listener(&port);
  Select(listener, kFdAccept);
  Connect(port);
  Connect(port);
  ASSERT_TRUE(PumpUntil([&] { return Count(kFdAccept) == 1; }));
  PumpFor(kQuietMs);
  EXPECT_EQ(Count(kFdAccept), 1u);

  // Accepting the first client re-enables the notice, and the second queued client makes it fire
  // again.
  SocketHandle first = AsyncAccept(listener, nullptr);
  ASSERT_NE(first, kInvalidSocket);
  fds_.push_back(first);
  ASSERT_TRUE(PumpUntil([&] { return Count(kFdAccept) == 2; })) << "second client still waits";
  EXPECT_EQ(notes_.back(), (Note{listener, kFdAccept, 0}));
}

TEST_F(AsyncSelectTest, WriteIsNotifiedAgainOnlyAfterASendWouldBlock) {
  auto [mine, peer] = Pair();
  Select(mine, kFdWrite);
  ASSERT_TRUE(PumpUntil([&] { return Count(kFdWrite) == 1; }));
  // 64 KiB chunks are sent until a send returns 0 or less, which fills both socket buffers.
  std::vector<char> chunk(65536, 'x');
  int sent = 0;
  while (AsyncSend(mine, chunk.data(), static_cast<int>(chunk.size()), 0) > 0) ++sent;
  ASSERT_GT(sent, 0);
  ASSERT_EQ(Current().sockets->LastError(), kWsaEWouldBlock);
  PumpFor(kQuietMs);
  EXPECT_EQ(Count(kFdWrite), 1u) << "still full";
  std::vector<char> drain(chunk.size());
  // Drains without blocking until recv returns 0 or fails, freeing room for a second FD_WRITE.
  while (::recv(peer, drain.data(), drain.size(), MSG_DONTWAIT) > 0) {
  }
  EXPECT_TRUE(PumpUntil([&] { return Count(kFdWrite) == 2; }));
}

TEST_F(AsyncSelectTest, ClosedSocketsWatchDoesNotFollowItsReusedNumber) {
  auto [mine, peer] = Pair();
  Select(mine, kFdRead | kFdClose);
  // AsyncCloseSocket closes the number itself, so the number leaves fds_ to avoid a second close
  // in TearDown.
  ASSERT_EQ(AsyncCloseSocket(mine), 0);
  fds_.erase(std::remove(fds_.begin(), fds_.end(), mine), fds_.end());
  EXPECT_FALSE(AsyncSelected(mine));
  auto [reused, other] = Pair();  // the lowest free number: very likely mine's
  Write(other, "x");
  CloseNow(peer);
  PumpFor(kQuietMs);
  EXPECT_TRUE(notes_.empty()) << "socket " << reused << " was never selected";
}

TEST_F(AsyncSelectTest, SelectingNoEventsStopsNotifications) {
  auto [mine, peer] = Pair();
  Select(mine, kFdRead | kFdClose);
  // Zero events and kNoWindow cancel the watch.
  ASSERT_EQ(AsyncSelect(mine, kNoWindow, 0, 0), 0);
  Write(peer, "x");
  PumpFor(kQuietMs);
  EXPECT_TRUE(notes_.empty());
}

TEST_F(AsyncSelectTest, RejectsBadSocketAndMissingWindow) {
  auto [mine, peer] = Pair();
  EXPECT_EQ(AsyncSelect(kInvalidSocket, window_->Handle(), kNotify, kFdRead), kSocketError);
  EXPECT_EQ(Current().sockets->LastError(), kWsaENotSock);
  // The window is a temporary destroyed at the end of this statement, so gone names a window that
  // no longer exists.
  const WindowHandle gone =
      MessageWindow([](uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; }).Handle();
  EXPECT_EQ(AsyncSelect(mine, gone, kNotify, kFdRead), kSocketError);
  EXPECT_EQ(Current().sockets->LastError(), kWsaEInval);
  EXPECT_FALSE(AsyncSelected(mine));
}

TEST(SelectReplyTest, PacksEventLowAndErrorHigh) {
  const intptr_t reply = MakeSelectReply(kFdClose, 10054);
  // Traced: 10054 << 16 is 658898944, and adding 0x20 gives 658898976. So kFdClose sits in the low
  // 16 bits as 0x20 and the error in the high 16.
  EXPECT_EQ(static_cast<uint32_t>(reply), (10054u << 16) | 0x20u);
  EXPECT_EQ(SelectEvent(reply), kFdClose);
  EXPECT_EQ(SelectError(reply), 10054u);
}

}  // namespace
}  // namespace platform
