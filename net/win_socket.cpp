/*
 * Wraps one stream socket whose readiness notifications arrive as messages on a window created on
 * first need. WindowProc takes a Hold for each message and passes socket notifications to
 * DispatchNotification, which routes them to the Handle methods and on to OnSocketEvent or
 * OnErrorEvent. Listening either resolves address and service at once or steps through
 * AsyncInitSocket, whose service answer returns as a posted message to LookupComplete. Reads and
 * writes go through Transfer, which closes the connection on any failure but would-block. Holds
 * and release_pending_ keep the object alive until the last running handler returns, and lock_
 * orders use of the descriptor against its close.
 */
#include "net/win_socket.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <utility>

#include "net/id_stack.h"
#include "platform/qt/async_select.h"

namespace {

using platform::kInvalidSocket;
using platform::kSocketError;

constexpr uint16_t kWinsockVersion11 = 0x0101;
constexpr int kWsaNoData = 11004;
constexpr int kWsaENotConn = 10057;
constexpr size_t kSendPieceBytes = 4096;

platform::Sockets& Api() { return *platform::Current().sockets; }

// Being thread_local, a handler set by SetSocketErrorProc applies only to errors checked on the
// thread that set it; when present, CheckSocketResult calls it instead of throwing.
thread_local TSocketErrorProc socket_error_proc;

// Swaps the two bytes of a 16-bit port, used in both directions; 0x0050 becomes 0x5000 and back.
uint16_t SwapBytes(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

std::string Dotted(const std::array<uint8_t, 4>& addr) {
  // Sixteen bytes hold the longest dotted form, four three-digit parts and three dots (15
  // characters), plus the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", addr[0], addr[1], addr[2], addr[3]);
  return text;
}

// Turns a notification kind into the error kind passed to OnErrorEvent; any kind not listed
// reports eeGeneral.
TErrorEvent ErrorEventOf(uint32_t event) {
  switch (event) {
    case platform::kFdRead:
      return eeReceive;
    case platform::kFdWrite:
      return eeSend;
    case platform::kFdAccept:
      return eeAccept;
    case platform::kFdConnect:
      return eeConnect;
    case platform::kFdClose:
      return eeDisconnect;
    default:
      return eeGeneral;
  }
}

}  // namespace

// True for the two Winsock codes that report exhausted resources: too many open sockets, or no
// buffer space.
bool IsOutOfDescriptors(int code) {
  return code == platform::kWsaEMFile || code == platform::kWsaENoBufs;
}

// ---- ESocketError ------------------------------------------------------------------

ESocketError ESocketError::Winsock(int code, const std::string& api) {
  return ESocketError("Windows socket error: " + IdSocketErrorText(code) + " (" +
                      std::to_string(code) + "), on API '" + api + "'");
}

ESocketError ESocketError::Async(int code) {
  return ESocketError("Asynchronous socket error " + std::to_string(code));
}

void SetSocketErrorProc(TSocketErrorProc proc) { socket_error_proc = std::move(proc); }

// ---- TCustomWinSocket ----------------------------------------------------------------

TCustomWinSocket::TCustomWinSocket(platform::SocketHandle socket) : socket_(socket) {
  // Each object starts the socket library once, and the destructor cleans up only when startup_ok_
  // is set, so the calls stay paired. On failure a descriptor passed in is closed here, since a
  // constructor that throws leaves no object to own it.
  int result = Api().Startup(kWinsockVersion11);
  if (result != 0) {
    if (socket != kInvalidSocket) Api().CloseSocket(socket);
    throw ESocketError::Winsock(result, "WSAStartup");
  }
  startup_ok_ = true;
  async_styles_ = kClientStyles;
  // An object built around an existing descriptor counts as connected at once.
  connected_ = socket_ != kInvalidSocket;
}

TCustomWinSocket::~TCustomWinSocket() {
  release_pending_ = false;  // being freed already: a hold ending now must not free again
  OnSocketEvent = nullptr;
  OnErrorEvent = nullptr;
  CloseSilently();
  window_.reset();
  if (startup_ok_) Api().Cleanup();
}

TCustomWinSocket::Hold::Hold(TCustomWinSocket* socket) : socket_(socket) { ++socket_->holds_; }

TCustomWinSocket::Hold::~Hold() {
  if (--socket_->holds_ == 0 && socket_->release_pending_) delete socket_;
}

platform::WindowHandle TCustomWinSocket::Handle() {
  // Sockets that never register asynchronous styles never create a window.
  if (!window_) {
    window_ = std::make_unique<platform::MessageWindow>(
        [this](uint32_t message, uintptr_t wparam, intptr_t lparam) {
          return WindowProc(message, wparam, lparam);
        });
  }
  return window_->Handle();
}

intptr_t TCustomWinSocket::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // The hold keeps this object through the handlers below; a release (0x402) only marks
  // it, and the last hold to end frees it.
  Hold hold(this);
  switch (message) {
    case kSocketMessage:
      // wparam carries the descriptor the notification is for, and lparam packs the event kind and
      // the error.
      DispatchNotification(static_cast<platform::SocketHandle>(wparam), lparam);
      break;
    case kReleaseMessage:
      release_pending_ = true;
      break;
    case kLookupMessage:
      LookupComplete(wparam, lparam);
      break;
    default:
      break;
  }
  return 0;
}

void TCustomWinSocket::DispatchNotification(platform::SocketHandle socket, intptr_t lparam) {
  // A notification still queued for a descriptor this object has closed belongs to
  // nobody now (the number may already name another socket).
  if (socket_ == kInvalidSocket || socket != socket_) return;
  const uint32_t event = platform::SelectEvent(lparam);
  const int error = static_cast<int>(platform::SelectError(lparam));
  if (error != 0) {
    // A failed notification is reported, not dispatched: a reset raises no disconnect.
    // The connection is over all the same: its descriptor is given back at once and its
    // object released after this, or every reset would keep both until the listener
    // stops, and any peer could wear the service down.
    int code = error;
    // Error takes the code by reference: a handler that sets it to 0 suppresses the exception
    // below.
    Error(this, ErrorEventOf(event), code);
    if (event == platform::kFdClose) {
      CloseSilently();
      ClosedByError();
    }
    if (code != 0) throw ESocketError::Async(code);
    return;
  }
  switch (event) {
    case platform::kFdRead:
      HandleRead(socket);
      break;
    case platform::kFdWrite:
      HandleWrite(socket);
      break;
    case platform::kFdAccept:
      HandleAccept(socket);
      break;
    case platform::kFdConnect:
      HandleConnect(socket);
      break;
    case platform::kFdClose:
      HandleClose(socket);
      break;
    default:
      break;
  }
}

void TCustomWinSocket::HandleAccept(platform::SocketHandle) {}

void TCustomWinSocket::HandleConnect(platform::SocketHandle socket) {
  // Each handler checks the descriptor again because it can also be reached outside
  // DispatchNotification.
  if (socket_ == kInvalidSocket || socket != socket_) return;
  connected_ = true;
  Event(this, skConnect);
}

void TCustomWinSocket::HandleRead(platform::SocketHandle socket) {
  if (socket_ == kInvalidSocket || socket != socket_) return;
  Event(this, skRead);
}

void TCustomWinSocket::HandleWrite(platform::SocketHandle socket) {
  if (socket_ == kInvalidSocket || socket != socket_) return;
  // While SendStream has data outstanding, write readiness resumes the queued pieces instead of
  // reaching OnSocketEvent.
  if (sending_stream_) {
    SendPieces();
  } else {
    Event(this, skWrite);
  }
}

void TCustomWinSocket::HandleClose(platform::SocketHandle socket) {
  // The lock is not held while the hook runs: in the blocking mode the hook waits for
  // the main thread, whose handler may query this socket.
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    lookup_handle_ = 0;  // cancels a running look-up: its answer is ignored
    // closing_ keeps the close from running twice: a disconnect handler that calls CloseConnection
    // comes back here and returns instead of raising a second skDisconnect.
    if (socket == kInvalidSocket || socket != socket_ || closing_) return;
    closing_ = true;
  }
  // The hold keeps the object alive if the disconnect handler requests a release.
  Hold hold(this);
  // A handler that raises still gets its socket closed: the error goes on once the
  // descriptor is given back, as for any other close.
  std::exception_ptr raised;
  try {
    Event(this, skDisconnect);
  } catch (...) {
    raised = std::current_exception();
  }
  std::lock_guard<std::recursive_mutex> lock(lock_);
  closing_ = false;
  if (socket_ != socket) {  // a handler closed it meanwhile
    if (raised) std::rethrow_exception(raised);
    return;
  }
  // The error code is taken right after the close and put back with SetLastError below, so
  // CheckSocketResult reports the close's own failure.
  int result = platform::AsyncCloseSocket(socket_);
  int code = result == kSocketError ? Api().LastError() : 0;
  socket_ = kInvalidSocket;
  addr_ = platform::SockAddrIn{};
  connected_ = false;
  sending_stream_ = false;
  send_stream_.clear();
  // A handler's exception takes precedence: a close failure is then not reported.
  if (raised) std::rethrow_exception(raised);
  if (result == kSocketError) {
    Api().SetLastError(code);
    CheckSocketResult(result, "closesocket");
  }
}

void TCustomWinSocket::CloseConnection() {
  Hold hold(this);
  // HandleClose returns at once when no descriptor is open, so closing twice does nothing.
  HandleClose(socket_);
}

void TCustomWinSocket::CloseSilently() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Unlike HandleClose this raises no disconnect event and ignores close errors; the destructor
  // and a failed close notification use it.
  lookup_handle_ = 0;
  if (socket_ != kInvalidSocket) platform::AsyncCloseSocket(socket_);
  socket_ = kInvalidSocket;
  addr_ = platform::SockAddrIn{};
  connected_ = false;
  sending_stream_ = false;
  send_stream_.clear();
}

void TCustomWinSocket::RequestRelease() {
  release_pending_ = true;
  // Deletes at once when no handler is running; otherwise the last Hold to end deletes. When
  // holds_ was 0 the caller must not touch the object afterwards.
  if (holds_ == 0) delete this;
}

void TCustomWinSocket::Event(TCustomWinSocket* socket, TSocketEventKind kind) {
  if (OnSocketEvent) OnSocketEvent(socket, kind);
}

void TCustomWinSocket::Error(TCustomWinSocket* socket, TErrorEvent error_event, int& error_code) {
  if (OnErrorEvent) OnErrorEvent(socket, error_event, error_code);
}

int TCustomWinSocket::CheckSocketResult(int result, const char* api) {
  // Only kSocketError is checked; any other result passes through unchanged, and a zero or
  // would-block error code is not treated as a failure.
  if (result == 0 || result != kSocketError) return result;
  int code = Api().LastError();
  if (code == 0 || code == platform::kWsaEWouldBlock) return result;
  if (socket_error_proc) {
    socket_error_proc(code);
    return result;
  }
  throw ESocketError::Winsock(code, api);
}

void TCustomWinSocket::SetASyncStyles(uint32_t styles) {
  if (styles == async_styles_) return;
  async_styles_ = styles;
  // New styles reach an open socket immediately; a closed one gets them when DoListen registers
  // them.
  if (socket_ != kInvalidSocket) DoSetAsyncStyles();
}

void TCustomWinSocket::DoSetAsyncStyles() {
  if (socket_ == kInvalidSocket) return;
  // Nonzero styles send the chosen notifications to this object's window; zero cancels them and
  // puts the socket back into blocking mode.
  if (async_styles_ != 0) {
    platform::AsyncSelect(socket_, Handle(), kSocketMessage, async_styles_);
  } else {
    platform::AsyncSelect(socket_, platform::kNoWindow, 0, 0);
    Api().SetNonBlocking(socket_, false);
  }
}

void TCustomWinSocket::Listen(const std::string& name, const std::string& address,
                              const std::string& service, int port, int queue_size, bool block) {
  if (connected_ || socket_ != kInvalidSocket) {
    throw ESocketError("Can't listen on an open socket");
  }
  socket_ = Api().Socket(platform::kAfInet, platform::kSockStream, platform::kIpProtoIp);
  if (socket_ == kInvalidSocket) throw ESocketError("Can't create new socket");
  try {
    // skLookup is raised before the pending values are stored and the address resolved.
    Event(this, skLookup);
    pending_name_ = name;
    pending_address_ = address;
    pending_service_ = service;
    pending_port_ = port;
    pending_queue_size_ = queue_size;
    pending_client_ = false;
    if (block) {
      addr_ = platform::SockAddrIn{};
      if (!address.empty() || !name.empty()) {
        platform::HostEntry host;
        // The address is preferred over the name and only its first resolved address is used. A
        // failed resolution throws unless the error is zero or would-block or an error proc is
        // installed, and listening then goes on with the zeroed address.
        if (!Api().HostByName(address.empty() ? name : address, &host) || host.addresses.empty()) {
          CheckSocketResult(kSocketError, "gethostbyname");
        } else {
          addr_.addr = host.addresses.front();
        }
      }
      if (!service.empty()) {
        // An unknown service is a failure, not a listen on a port the system picks.
        platform::ServiceEntry entry;
        if (!Api().ServiceByName(service, "tcp", &entry)) {
          int code = Api().LastError();
          throw ESocketError::Winsock(code != 0 ? code : kWsaNoData, "getservbyname");
        }
        addr_.port_be = SwapBytes(entry.port);
      } else {
        // Without a service, the numeric port is used; a service, when given, takes precedence
        // over it.
        addr_.port_be = SwapBytes(static_cast<uint16_t>(port));
      }
      DoListen(queue_size);
    } else {
      lookup_state_ = lpIdle;
      // The non-blocking path finishes now when no service is named, and otherwise later in
      // LookupComplete.
      AsyncInitSocket();
    }
  } catch (...) {
    // Any failure closes the new descriptor through HandleClose, so OnSocketEvent sees
    // skDisconnect before the exception goes on.
    HandleClose(socket_);
    throw;
  }
}

void TCustomWinSocket::AsyncInitSocket() {
  // A small state machine, lpIdle to lpAddress to lpService and then DoListen. Without a service
  // all three steps run in this one call; with a service it stops after posting the answer, and
  // LookupComplete re-enters at lpService.
  for (;;) {
    switch (lookup_state_) {
      case lpIdle:
        // A listener takes every local address.
        lookup_state_ = lpAddress;
        addr_ = platform::SockAddrIn{};
        break;
      case lpAddress:
        if (!pending_service_.empty()) {
          // The services database answers at once here; the answer still comes as
          // message 0x403 so that the phases run as they do with a slow look-up.
          if (!lookup_buffer_) lookup_buffer_ = std::make_unique<platform::ServiceEntry>();
          int error = 0;
          if (!Api().ServiceByName(pending_service_, "tcp", lookup_buffer_.get())) {
            error = Api().LastError();
            if (error == 0) error = kWsaNoData;
          }
          // The counter is shared by all objects and starts at 1, so 0 stays free to mean that no
          // look-up is pending.
          static uintptr_t next_task = 1;
          lookup_handle_ = next_task++;
          lookup_state_ = lpService;
          if (!platform::PostWindowMessage(Handle(), kLookupMessage, lookup_handle_,
                                           platform::MakeSelectReply(0, error))) {
            // If the post fails, the handle is cleared so no answer is awaited, and the failure is
            // reported as an invalid argument.
            lookup_handle_ = 0;
            Api().SetLastError(platform::kWsaEInval);
            CheckSocketResult(kSocketError, "WSAASyncGetServByName");
          }
          return;
        }
        lookup_state_ = lpService;
        addr_.port_be = SwapBytes(static_cast<uint16_t>(pending_port_));
        break;
      case lpService:
        lookup_state_ = lpIdle;
        DoListen(pending_queue_size_);
        return;
    }
  }
}

void TCustomWinSocket::LookupComplete(uintptr_t task, intptr_t lparam) {
  if (lookup_handle_ == 0 || task != lookup_handle_) return;  // cancelled or stale
  lookup_handle_ = 0;
  const int error = static_cast<int>(platform::SelectError(lparam));
  if (error != 0) {
    int code = error;
    // As with notifications, a handler may zero the code to suppress the throw; the socket is
    // closed either way.
    Error(this, eeLookup, code);
    HandleClose(socket_);
    if (code != 0) throw ESocketError::Winsock(error, "ASync Lookup");
    return;
  }
  // Only an answer arriving in the service phase continues to DoListen.
  if (lookup_state_ != lpService) return;
  addr_.port_be = SwapBytes(lookup_buffer_->port);
  pending_port_ = 0;
  pending_service_.clear();
  try {
    AsyncInitSocket();
  } catch (...) {
    HandleClose(socket_);
    throw;
  }
}

void TCustomWinSocket::DoListen(int queue_size) {
  CheckSocketResult(Api().Bind(socket_, addr_), "bind");
  // The styles are registered and skListen raised between bind and listen.
  DoSetAsyncStyles();
  Event(this, skListen);
  CheckSocketResult(Api().Listen(socket_, queue_size), "listen");
  lookup_state_ = lpIdle;
  // Marking the listener connected makes a second Listen call refuse, and lets PendingLength and
  // Transfer treat the socket as open.
  connected_ = true;
}

int TCustomWinSocket::PendingLength() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!connected_ || socket_ == kInvalidSocket) return 0;
  uint32_t count = 0;
  // A failed query reads as nothing pending.
  if (Api().BytesAvailable(socket_, &count) != 0) return 0;
  return static_cast<int>(count);
}

int TCustomWinSocket::Transfer(TErrorEvent error_event, const char* api,
                               const std::function<int(platform::SocketHandle)>& call) {
  // The hold covers HandleClose below, whose handlers may request a release.
  Hold hold(this);
  int result = 0;
  int code = 0;
  platform::SocketHandle socket = kInvalidSocket;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // A closed or unconnected socket gives 0, the same as a transfer of no bytes.
    if (!connected_ || socket_ == kInvalidSocket) return 0;
    socket = socket_;
    result = call(socket);
    // The error is read under the lock, directly after the call, before any handler can overwrite
    // it.
    if (result == kSocketError) code = Api().LastError();
  }
  // A would-block result returns kSocketError to the caller without closing the connection.
  if (result == kSocketError && code != platform::kWsaEWouldBlock) {
    // A failure closes the connection before it raises, so its release follows.
    Error(this, error_event, code);
    HandleClose(socket);
    if (code != 0) throw ESocketError::Winsock(code, api);
  }
  return result;
}

int TCustomWinSocket::ReadInto(void* buffer, int count) {
  return Transfer(eeReceive, "recv", [&](platform::SocketHandle socket) {
    return platform::AsyncRecv(socket, buffer, count, 0);
  });
}

std::string TCustomWinSocket::ReadAvailableText() {
  // With 12 bytes pending and 12 received the text has 12 characters; a would-block result of
  // kSocketError is clamped, giving an empty string.
  std::string text(static_cast<size_t>(PendingLength()), '\0');
  int got = ReadInto(text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(std::max(got, 0)));
  return text;
}

int TCustomWinSocket::SendBuf(const void* buffer, int count) {
  return Transfer(eeSend, "send", [&](platform::SocketHandle socket) {
    return platform::AsyncSend(socket, buffer, count, 0);
  });
}

int TCustomWinSocket::SendText(const std::string& text) {
  return SendBuf(text.data(), static_cast<int>(text.size()));
}

bool TCustomWinSocket::SendStream(std::string data, bool drop_after_send) {
  Hold hold(this);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Only one stream is sent at a time: false while one is still in progress or the socket is
  // closed.
  if (!connected_ || socket_ == kInvalidSocket || sending_stream_) return false;
  send_stream_ = std::move(data);
  send_offset_ = 0;
  drop_after_send_ = drop_after_send;
  sending_stream_ = true;
  SendPieces();
  return true;
}

void TCustomWinSocket::SendPieces() {
  while (sending_stream_ && send_offset_ < send_stream_.size()) {
    // Pieces are at most 4096 bytes, and the offset advances by what was actually sent; 10,000
    // bytes go as 4096, 4096 and 1808 when every call sends in full.
    const size_t piece = std::min(kSendPieceBytes, send_stream_.size() - send_offset_);
    int sent = SendBuf(send_stream_.data() + send_offset_, static_cast<int>(piece));
    if (sent <= 0) return;  // would block (the next FD_WRITE goes on) or closed
    send_offset_ += static_cast<size_t>(sent);
  }
  // A failure inside SendBuf closes through HandleClose, which clears sending_stream_, so the loop
  // ends here without the drop.
  if (!sending_stream_) return;
  sending_stream_ = false;
  send_stream_.clear();
  // The connection is closed only after the last byte was sent, when the caller asked for it.
  if (drop_after_send_) HandleClose(socket_);
}

bool TCustomWinSocket::Peer(platform::SockAddrIn* peer) {
  if (!connected_ || socket_ == kInvalidSocket) return false;
  // A connected socket's peer does not change: the system is asked once.
  if (!peer_known_ || peer_socket_ != socket_) {
    if (Api().GetPeerName(socket_, &peer_) != 0) {
      // A peer that reset before it was asked about leaves the socket not connected:
      // no address, and nothing to report about this machine.
      if (Api().LastError() == kWsaENotConn) return false;
      CheckSocketResult(kSocketError, "getpeername");
      return false;
    }
    peer_known_ = true;
    peer_socket_ = socket_;
    peer_name_known_ = false;  // a new peer: its name is still to be looked up
  }
  *peer = peer_;
  return true;
}

std::string TCustomWinSocket::PeerAddress() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  platform::SockAddrIn peer;
  if (!Peer(&peer)) return {};
  return Dotted(peer.addr);
}

int TCustomWinSocket::PeerPort() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  platform::SockAddrIn peer;
  if (!Peer(&peer)) return 0;
  // The byte swap turns the stored port back into a plain number.
  return SwapBytes(peer.port_be);
}

std::string TCustomWinSocket::PeerHostName() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  platform::SockAddrIn peer;
  if (!Peer(&peer)) return {};
  if (!peer_name_known_) {
    // A failed reverse look-up caches an empty name, so it is not retried for the same peer.
    if (!Api().NameInfo(peer.addr, &peer_name_)) peer_name_.clear();
    peer_name_known_ = true;
  }
  return peer_name_;
}

int TCustomWinSocket::LocalPort() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (socket_ == kInvalidSocket) return 0;
  platform::SockAddrIn local;
  // A failed query reports port 0, the same as a closed socket.
  if (Api().GetSockName(socket_, &local) != 0) return 0;
  return SwapBytes(local.port_be);
}
