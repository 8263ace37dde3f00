#pragma once

// Asynchronous socket notifications in the Winsock manner (WSAAsyncSelect): the
// network events of a socket arrive as a message posted to a message window, wParam
// the socket, the low word of lParam the event bit and the high word an error code.
//
// Notifications follow Winsock's re-enabling rule, not the level-triggered rule of
// the system underneath: after FD_READ is posted, the next FD_READ (or FD_CLOSE) for
// that socket comes only after the program has received through AsyncRecv (or called
// AsyncReenable); after FD_ACCEPT, only after AsyncAccept; after FD_WRITE, only after
// AsyncSend would block. Readable with nothing waiting is the peer's close (FD_CLOSE,
// error 0); a reset is FD_CLOSE with 10054. FD_CLOSE comes once.
//
// Threads: AsyncSelect, AsyncCloseSocket and the re-enabling calls for a selected
// socket belong on the thread that selected it, which must be the window's thread and
// run Qt's event loop (or PumpMessages). Re-enabling from another thread is queued to
// that thread. The socket calls go through platform::Current().sockets.

#include <cstdint>

#include "platform/qt/message_window.h"
#include "platform/services.h"

namespace platform {

constexpr uint32_t kFdRead = 0x01;
constexpr uint32_t kFdWrite = 0x02;
constexpr uint32_t kFdOob = 0x04;
constexpr uint32_t kFdAccept = 0x08;
constexpr uint32_t kFdConnect = 0x10;
constexpr uint32_t kFdClose = 0x20;

constexpr int kWsaEWouldBlock = 10035;
constexpr int kWsaENotSock = 10038;
constexpr int kWsaEInval = 10022;
constexpr int kWsaEMFile = 10024;
constexpr int kWsaENoBufs = 10055;

// How long accepting pauses after an accept failed for want of descriptors.
constexpr int kAcceptPauseMs = 100;

// lParam of a notification (WSAMAKESELECTREPLY) and its two halves.
constexpr intptr_t MakeSelectReply(uint32_t event, uint32_t error) {
  return static_cast<intptr_t>(((error & 0xFFFFu) << 16) | (event & 0xFFFFu));
}
constexpr uint32_t SelectEvent(intptr_t lparam) { return static_cast<uint32_t>(lparam) & 0xFFFFu; }
constexpr uint32_t SelectError(intptr_t lparam) {
  return (static_cast<uint32_t>(lparam) >> 16) & 0xFFFFu;
}

// Requests the events (kFd* bits) of socket s as `message` posted to window; events 0
// switches the socket's notifications off (pending posted ones stay queued). A new
// request replaces the previous one. Puts the socket into non-blocking mode.
// Returns 0, or kSocketError with LastError set (10038 bad socket, 10022 no window).
int AsyncSelect(SocketHandle s, WindowHandle window, uint32_t message, uint32_t events);

// Recv, then re-enables FD_READ (and close detection) for s.
int AsyncRecv(SocketHandle s, void* buffer, int length, int flags);

// Accept, then re-enables FD_ACCEPT for s. peer may be null. When the accept failed for
// want of descriptors or memory (10024, 10055), FD_ACCEPT comes again only after
// kAcceptPauseMs: the pending connection keeps the listener readable, and asking again
// at once would spin. From the selecting thread.
SocketHandle AsyncAccept(SocketHandle s, SockAddrIn* peer);

// Send; when it would block, FD_WRITE is re-enabled for when space frees.
int AsyncSend(SocketHandle s, const void* buffer, int length, int flags);

// Re-enables the given notifications of s, as the matching calls above do.
void AsyncReenable(SocketHandle s, uint32_t events);

// Switches the notifications of s off and drops its watchers, then closes it. Always
// use this (or AsyncSelect with 0 first) for a selected socket: descriptor numbers are
// reused at once, and a watcher left on a closed number would watch the next socket.
int AsyncCloseSocket(SocketHandle s);

// True while s has notifications requested.
bool AsyncSelected(SocketHandle s);

}  // namespace platform
