#include "net/server_socket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

#include "net/id_stack.h"
#include "platform/qt/async_select.h"

namespace {

using platform::kInvalidSocket;
using platform::kSocketError;

constexpr uint16_t kWinsockVersion11 = 0x0101;
constexpr int kOpenTypeSynchronous = 32;  // SO_SYNCHRONOUS_NONALERT
constexpr int kWsaNoData = 11004;
constexpr int kAcceptPollMs = 100;
constexpr int kSynchronizePollMs = 50;
constexpr size_t kSendPieceBytes = 4096;
constexpr uint32_t kClientStyles =
    platform::kFdRead | platform::kFdWrite | platform::kFdConnect | platform::kFdClose;

platform::Sockets& Api() { return *platform::Current().sockets; }

thread_local TSocketErrorProc socket_error_proc;

uint16_t SwapBytes(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

std::string Dotted(const std::array<uint8_t, 4>& addr) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", addr[0], addr[1], addr[2], addr[3]);
  return text;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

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

// An exception met on a worker thread is shown by the main thread's error display.
void ReportOnWindowThread(platform::WindowHandle window, const std::string& message) {
  if (!platform::PostWindowTask(window,
                                [message] { platform::HandleException(Exception(message)); })) {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
}

}  // namespace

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
  int result = Api().Startup(kWinsockVersion11);
  if (result != 0) {
    if (socket != kInvalidSocket) Api().CloseSocket(socket);
    throw ESocketError::Winsock(result, "WSAStartup");
  }
  startup_ok_ = true;
  async_styles_ = kClientStyles;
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
    // A failed notification is reported, not dispatched: a reset raises no disconnect
    // and the object stays in the client list until the listener stops. Its descriptor
    // is given back at once, though: the peer is gone, and a service that kept one
    // descriptor per reset client would run out of them.
    int code = error;
    Error(this, ErrorEventOf(event), code);
    if (event == platform::kFdClose) CloseSilently();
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
    if (socket == kInvalidSocket || socket != socket_ || closing_) return;
    closing_ = true;
  }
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
  int result = platform::AsyncCloseSocket(socket_);
  int code = result == kSocketError ? Api().LastError() : 0;
  socket_ = kInvalidSocket;
  addr_ = platform::SockAddrIn{};
  connected_ = false;
  sending_stream_ = false;
  send_stream_.clear();
  if (raised) std::rethrow_exception(raised);
  if (result == kSocketError) {
    Api().SetLastError(code);
    CheckSocketResult(result, "closesocket");
  }
}

void TCustomWinSocket::CloseConnection() {
  Hold hold(this);
  HandleClose(socket_);
}

void TCustomWinSocket::CloseSilently() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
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
  if (holds_ == 0) delete this;
}

void TCustomWinSocket::Event(TCustomWinSocket* socket, TSocketEventKind kind) {
  if (OnSocketEvent) OnSocketEvent(socket, kind);
}

void TCustomWinSocket::Error(TCustomWinSocket* socket, TErrorEvent error_event, int& error_code) {
  if (OnErrorEvent) OnErrorEvent(socket, error_event, error_code);
}

int TCustomWinSocket::CheckSocketResult(int result, const char* api) {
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
  if (socket_ != kInvalidSocket) DoSetAsyncStyles();
}

void TCustomWinSocket::DoSetAsyncStyles() {
  if (socket_ == kInvalidSocket) return;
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
        addr_.port_be = SwapBytes(static_cast<uint16_t>(port));
      }
      DoListen(queue_size);
    } else {
      lookup_state_ = lpIdle;
      AsyncInitSocket();
    }
  } catch (...) {
    HandleClose(socket_);
    throw;
  }
}

void TCustomWinSocket::AsyncInitSocket() {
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
          static uintptr_t next_task = 1;
          lookup_handle_ = next_task++;
          lookup_state_ = lpService;
          if (!platform::PostWindowMessage(Handle(), kLookupMessage, lookup_handle_,
                                           platform::MakeSelectReply(0, error))) {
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
    Error(this, eeLookup, code);
    HandleClose(socket_);
    if (code != 0) throw ESocketError::Winsock(error, "ASync Lookup");
    return;
  }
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
  DoSetAsyncStyles();
  if (queue_size > kMaxListenQueue) queue_size = kMaxListenQueue;
  Event(this, skListen);
  CheckSocketResult(Api().Listen(socket_, queue_size), "listen");
  lookup_state_ = lpIdle;
  connected_ = true;
}

int TCustomWinSocket::PendingLength() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!connected_ || socket_ == kInvalidSocket) return 0;
  uint32_t count = 0;
  if (Api().BytesAvailable(socket_, &count) != 0) return 0;
  return static_cast<int>(count);
}

int TCustomWinSocket::Transfer(TErrorEvent error_event, const char* api,
                               const std::function<int(platform::SocketHandle)>& call) {
  Hold hold(this);
  int result = 0;
  int code = 0;
  platform::SocketHandle socket = kInvalidSocket;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!connected_ || socket_ == kInvalidSocket) return 0;
    socket = socket_;
    result = call(socket);
    if (result == kSocketError) code = Api().LastError();
  }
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
    const size_t piece = std::min(kSendPieceBytes, send_stream_.size() - send_offset_);
    int sent = SendBuf(send_stream_.data() + send_offset_, static_cast<int>(piece));
    if (sent <= 0) return;  // would block (the next FD_WRITE goes on) or closed
    send_offset_ += static_cast<size_t>(sent);
  }
  if (!sending_stream_) return;
  sending_stream_ = false;
  send_stream_.clear();
  if (drop_after_send_) HandleClose(socket_);
}

bool TCustomWinSocket::Peer(platform::SockAddrIn* peer) {
  if (!connected_ || socket_ == kInvalidSocket) return false;
  // A connected socket's peer does not change: the system is asked once.
  if (!peer_known_ || peer_socket_ != socket_) {
    if (CheckSocketResult(Api().GetPeerName(socket_, &peer_), "getpeername") != 0) return false;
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
  return SwapBytes(peer.port_be);
}

std::string TCustomWinSocket::PeerHostName() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  platform::SockAddrIn peer;
  if (!Peer(&peer)) return {};
  if (!peer_name_known_) {
    if (!Api().NameInfo(peer.addr, &peer_name_)) peer_name_.clear();
    peer_name_known_ = true;
  }
  return peer_name_;
}

int TCustomWinSocket::LocalPort() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (socket_ == kInvalidSocket) return 0;
  platform::SockAddrIn local;
  if (Api().GetSockName(socket_, &local) != 0) return 0;
  return SwapBytes(local.port_be);
}

// ---- TServerClientWinSocket --------------------------------------------------------------

TServerClientWinSocket::TServerClientWinSocket(platform::SocketHandle socket,
                                               TServerWinSocket* server)
    : TCustomWinSocket(socket), server_(server) {
  // Held through construction: a handler of the connect event may pump, and a release
  // that comes meanwhile must wait for the accept that is still using this object.
  ++holds_;
  try {
    if (server_) {
      server_->AddClient(this);
      if (server_->ServerType() == stNonBlocking) {
        OnSocketEvent = [server](TCustomWinSocket* s, TSocketEventKind kind) {
          server->ClientEvent(s, kind);
        };
        OnErrorEvent = [server](TCustomWinSocket* s, TErrorEvent e, int& code) {
          server->ClientError(s, e, code);
        };
        async_styles_ = kClientStyles;
      } else {
        async_styles_ = 0;
      }
    }
    DoSetAsyncStyles();
    if (connected_) Event(this, skConnect);
  } catch (...) {
    --holds_;
    OnSocketEvent = nullptr;
    OnErrorEvent = nullptr;
    if (server_) server_->RemoveClient(this);
    throw;
  }
  --holds_;
}

TServerClientWinSocket::~TServerClientWinSocket() {
  OnSocketEvent = nullptr;
  OnErrorEvent = nullptr;
  if (server_) server_->RemoveClient(this);
}

// ---- TServerWinSocket ------------------------------------------------------------------

TServerWinSocket::TServerWinSocket(platform::SocketHandle socket) : TCustomWinSocket(socket) {
  async_styles_ = platform::kFdAccept;
}

TServerWinSocket::~TServerWinSocket() {
  release_pending_ = false;
  OnSocketEvent = nullptr;
  OnErrorEvent = nullptr;
  try {
    HandleClose(socket_);
  } catch (...) {
  }
}

void TServerWinSocket::Listen(const std::string& name, const std::string& address,
                              const std::string& service, int port, int queue_size) {
  const bool blocking = server_type_ == stThreadBlocking;
  if (blocking) main_window_ = Handle();  // the worker threads' way to the main thread
  TCustomWinSocket::Listen(name, address, service, port, queue_size, blocking);
  if (connected_ && blocking) accept_thread_ = std::make_unique<TServerAcceptThread>(this);
}

void TServerWinSocket::SetServerType(TServerType type) {
  if (type == server_type_) return;
  server_type_ = type;
  SetASyncStyles(type == stThreadBlocking ? 0 : platform::kFdAccept);
}

void TServerWinSocket::SetThreadCacheSize(int size) {
  std::lock_guard<std::recursive_mutex> lock(list_lock_);
  thread_cache_size_ = size;
}

int TServerWinSocket::ActiveConnections() {
  std::lock_guard<std::recursive_mutex> lock(list_lock_);
  return static_cast<int>(connections_.size());
}

TServerClientWinSocket* TServerWinSocket::Connections(int index) {
  std::lock_guard<std::recursive_mutex> lock(list_lock_);
  if (index < 0 || index >= static_cast<int>(connections_.size())) return nullptr;
  return connections_[static_cast<size_t>(index)];
}

int TServerWinSocket::ActiveThreads() {
  std::lock_guard<std::recursive_mutex> lock(list_lock_);
  return static_cast<int>(active_threads_.size());
}

int TServerWinSocket::IdleThreads() {
  std::lock_guard<std::recursive_mutex> lock(list_lock_);
  return static_cast<int>(std::count_if(active_threads_.begin(), active_threads_.end(),
                                        [](TServerClientThread* t) { return t->Idle(); }));
}

// A client object adds itself once, when it is made, and is listed at most once: the
// list is not searched on the way in, and only up to the object on the way out (the
// oldest go first, so that is near the front), as a busy listener holds many.
void TServerWinSocket::AddClient(TServerClientWinSocket* client) {
  std::lock_guard<std::recursive_mutex> lock(list_lock_);
  connections_.push_back(client);
}

void TServerWinSocket::RemoveClient(TServerClientWinSocket* client) {
  std::lock_guard<std::recursive_mutex> lock(list_lock_);
  auto it = std::find(connections_.begin(), connections_.end(), client);
  if (it != connections_.end()) connections_.erase(it);
}

void TServerWinSocket::AddThread(TServerClientThread* thread) {
  std::lock_guard<std::recursive_mutex> lock(list_lock_);
  if (std::find(active_threads_.begin(), active_threads_.end(), thread) == active_threads_.end()) {
    active_threads_.push_back(thread);
  }
}

void TServerWinSocket::RemoveThread(TServerClientThread* thread) {
  std::lock_guard<std::recursive_mutex> lock(list_lock_);
  active_threads_.erase(std::remove(active_threads_.begin(), active_threads_.end(), thread),
                        active_threads_.end());
  threads_changed_.notify_all();
}

void TServerWinSocket::FreeClient(TServerClientWinSocket* client) {
  // Silently: events off first, so no disconnect is raised.
  client->OnSocketEvent = nullptr;
  client->OnErrorEvent = nullptr;
  if (client->holds_ > 0) {
    // A handler of this connection is still running (it pumped): detach and close now,
    // free when that handler returns.
    RemoveClient(client);
    client->server_ = nullptr;
    client->CloseSilently();
    client->release_pending_ = true;
  } else {
    delete client;
  }
}

void TServerWinSocket::StopThreads() {
  std::unique_lock<std::recursive_mutex> lock(list_lock_);
  const int saved_cache_size = thread_cache_size_;
  thread_cache_size_ = 0;
  for (TServerClientThread* thread : active_threads_) thread->Terminate();
  threads_changed_.wait(lock, [this] { return active_threads_.empty(); });
  thread_cache_size_ = saved_cache_size;
}

void TServerWinSocket::HandleClose(platform::SocketHandle socket) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  stopping_ = true;
  // The accept thread goes first, so that no connection or thread is added while the
  // others are stopped, and before its socket number is closed and reused.
  if (accept_thread_) accept_thread_->Terminate();
  accept_thread_.reset();
  StopThreads();
  for (;;) {
    TServerClientWinSocket* newest = nullptr;
    {
      std::lock_guard<std::recursive_mutex> list(list_lock_);
      if (connections_.empty()) break;
      newest = connections_.back();
    }
    FreeClient(newest);
  }
  stopping_ = false;
  TCustomWinSocket::HandleClose(socket);
}

TServerClientWinSocket* TServerWinSocket::GetClientSocket(platform::SocketHandle socket) {
  TServerClientWinSocket* client = nullptr;
  if (OnGetSocket) OnGetSocket(this, socket, client);
  if (!client) client = new TServerClientWinSocket(socket, this);
  return client;
}

void TServerWinSocket::HandleAccept(platform::SocketHandle socket) {
  int saved_open_type = 0;
  int length = sizeof saved_open_type;
  if (Api().GetSockOpt(kInvalidSocket, platform::kSolSocket, platform::kSoOpenType,
                       &saved_open_type, &length) != 0) {
    return;
  }
  struct RestoreOpenType {
    int value;
    ~RestoreOpenType() {
      Api().SetSockOpt(kInvalidSocket, platform::kSolSocket, platform::kSoOpenType, &value,
                       sizeof value);
    }
  } restore{saved_open_type};
  const bool blocking = server_type_ == stThreadBlocking;
  if (blocking) {
    int synchronous = kOpenTypeSynchronous;
    Api().SetSockOpt(kInvalidSocket, platform::kSolSocket, platform::kSoOpenType, &synchronous,
                     sizeof synchronous);
  }
  platform::SockAddrIn peer;
  platform::SocketHandle accepted =
      blocking ? Api().Accept(socket, &peer) : platform::AsyncAccept(socket, &peer);
  if (accepted == kInvalidSocket) return;

  if (!blocking) {
    TServerClientWinSocket* client = GetClientSocket(accepted);
    Hold hold(client);
    Event(client, skAccept);
    return;
  }
  // Blocking mode, on the accept thread: the events go to the main thread.
  TServerClientWinSocket* client = GetClientSocket(accepted);
  Synchronize([this, client] { Event(client, skAccept); }, stopping_);
  client->SetASyncStyles(0);
  GetServerThread(client);
}

void TServerWinSocket::GetServerThread(TServerClientWinSocket* client) {
  {
    std::lock_guard<std::recursive_mutex> lock(list_lock_);
    for (TServerClientThread* thread : active_threads_) {
      if (thread->Idle()) {
        thread->ReActivate(client);
        return;
      }
    }
  }
  TServerClientThread* thread = nullptr;
  if (OnGetThread) OnGetThread(this, client, thread);
  if (!thread) thread = CreateClientThread(client);
  if (thread->ClientSocket() != client) thread->ReActivate(client);
  thread->Start();
}

TServerClientThread* TServerWinSocket::CreateClientThread(TServerClientWinSocket* client) {
  return new TServerClientThread(true, client);
}

void TServerWinSocket::ClientEvent(TCustomWinSocket* socket, TSocketEventKind kind) {
  Hold hold(socket);
  switch (kind) {
    case skConnect:
      if (OnClientConnect) OnClientConnect(this, socket);
      break;
    case skDisconnect: {
      // The release is posted even when the handler raises: the connection is over.
      const bool release = server_type_ == stNonBlocking;
      try {
        if (OnClientDisconnect) OnClientDisconnect(this, socket);
      } catch (...) {
        if (release) platform::PostWindowMessage(socket->Handle(), kReleaseMessage, 0, 0);
        throw;
      }
      if (release) platform::PostWindowMessage(socket->Handle(), kReleaseMessage, 0, 0);
      break;
    }
    case skWrite:
      if (OnClientWrite) OnClientWrite(this, socket);
      break;
    case skRead:
      if (OnClientRead) OnClientRead(this, socket);
      break;
    default:
      break;
  }
}

void TServerWinSocket::ClientError(TCustomWinSocket* socket, TErrorEvent error_event,
                                   int& error_code) {
  Hold hold(socket);
  if (OnClientError) OnClientError(this, socket, error_event, error_code);
}

bool TServerWinSocket::Synchronize(const std::function<void()>& task,
                                   const std::atomic<bool>& cancel) {
  struct Call {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> task;
    bool running = false;  // guarded by mutex
    bool done = false;
    bool abandoned = false;
  };
  auto call = std::make_shared<Call>();
  call->task = task;
  bool posted = platform::PostWindowTask(main_window_, [call] {
    {
      std::lock_guard<std::mutex> lock(call->mutex);
      if (call->abandoned) return;
      call->running = true;
    }
    try {
      call->task();
    } catch (const std::exception& error) {
      platform::HandleException(error);
    }
    std::lock_guard<std::mutex> lock(call->mutex);
    call->done = true;
    call->changed.notify_all();
  });
  if (!posted) return false;
  std::unique_lock<std::mutex> lock(call->mutex);
  while (!call->done) {
    // A call not yet started is given up when this side stops (the main thread may be
    // waiting for this thread to end); one that runs is waited for.
    if (!call->running && (cancel || stopping_)) {
      call->abandoned = true;
      return false;
    }
    call->changed.wait_for(lock, std::chrono::milliseconds(kSynchronizePollMs));
  }
  return true;
}

// ---- TServerAcceptThread -----------------------------------------------------------------

TServerAcceptThread::TServerAcceptThread(TServerWinSocket* server)
    : server_(server), thread_([this] { Execute(); }) {}

TServerAcceptThread::~TServerAcceptThread() {
  terminated_ = true;
  if (thread_.joinable()) thread_.join();
}

void TServerAcceptThread::Execute() {
  const platform::SocketHandle listener = server_->SocketHandle();
  while (!terminated_ && server_->Connected()) {
    std::vector<platform::SocketHandle> readable{listener};
    int ready = Api().Select(&readable, nullptr, nullptr, kAcceptPollMs);
    if (ready < 0) break;
    if (ready == 0 || terminated_) continue;
    try {
      server_->HandleAccept(listener);
    } catch (const std::exception& error) {
      ReportOnWindowThread(server_->main_window_, error.what());
    }
  }
}

// ---- TServerClientThread -----------------------------------------------------------------

TServerClientThread::TServerClientThread(bool create_suspended, TServerClientWinSocket* socket)
    : client_(nullptr), server_(socket ? socket->ServerWinSocket() : nullptr) {
  ReActivate(socket);
  if (!create_suspended) Start();
}

TServerClientThread::~TServerClientThread() {
  if (thread_.joinable()) thread_.detach();
}

void TServerClientThread::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_) return;
  started_ = true;
  if (server_) server_->AddThread(this);
  thread_ = std::thread([this] { Execute(); });
}

void TServerClientThread::Terminate() {
  std::lock_guard<std::mutex> lock(mutex_);
  terminated_ = true;
  wake_.notify_all();
}

bool TServerClientThread::Idle() const { return client_ == nullptr && !retired_ && !terminated_; }

void TServerClientThread::ReActivate(TServerClientWinSocket* socket) {
  if (!socket) return;
  std::lock_guard<std::mutex> lock(mutex_);
  client_ = socket;
  if (!server_) server_ = socket->ServerWinSocket();
  socket->thread_ = this;
  // The connection's events come here and go on to the main thread one at a time.
  socket->OnSocketEvent = [this](TCustomWinSocket*, TSocketEventKind kind) { Event(kind); };
  socket->OnErrorEvent = [this](TCustomWinSocket* s, TErrorEvent e, int& code) {
    server_->Synchronize([this, s, e, &code] { server_->ClientError(s, e, code); }, terminated_);
  };
  has_work_ = true;
  wake_.notify_all();
}

bool TServerClientThread::Event(TSocketEventKind kind) {
  TServerClientWinSocket* client = client_;
  return server_->Synchronize([this, client, kind] { server_->ClientEvent(client, kind); },
                              terminated_);
}

void TServerClientThread::Execute() {
  { std::lock_guard<std::mutex> lock(mutex_); }  // Start has finished with thread_
  TServerWinSocket* server = server_;
  if (server->OnThreadStart) server->OnThreadStart(server, this);
  try {
    for (;;) {
      if (StartConnect()) ClientExecute();
      if (EndConnect()) break;
    }
  } catch (const std::exception& error) {
    ReportOnWindowThread(server->main_window_, error.what());
    EndConnect();
  }
  if (server->OnThreadEnd) server->OnThreadEnd(server, this);
  if (thread_.joinable()) thread_.detach();
  server->RemoveThread(this);  // after this the server may be gone
  delete this;
}

bool TServerClientThread::StartConnect() {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [this] { return has_work_ || terminated_; });
  has_work_ = false;
  return !terminated_ && client_ != nullptr;
}

void TServerClientThread::ClientExecute() {
  TServerClientWinSocket* client = client_;
  if (!Event(skConnect)) return;
  while (!terminated_ && client->Connected()) {
    std::vector<platform::SocketHandle> readable{client->SocketHandle()};
    int ready = Api().Select(&readable, nullptr, nullptr, kClientPollMs);
    if (ready < 0) break;
    if (ready == 0 || terminated_) continue;
    if (client->PendingLength() == 0) break;  // readable with nothing waiting: closed
    if (!Event(skRead)) break;
  }
}

bool TServerClientThread::EndConnect() {
  TServerClientWinSocket* client = client_;
  if (client) {
    if (!terminated_ && client->Connected()) {
      try {
        client->CloseConnection();  // tells the main thread skDisconnect
      } catch (const std::exception& error) {
        ReportOnWindowThread(server_->main_window_, error.what());
      }
    }
    client->thread_ = nullptr;
    delete client;
  }
  std::lock_guard<std::recursive_mutex> list(server_->list_lock_);
  client_ = nullptr;
  int idle = 0;
  for (TServerClientThread* thread : server_->active_threads_) {
    if (thread != this && thread->Idle()) ++idle;
  }
  KeepInCache = !terminated_ && idle < server_->thread_cache_size_;
  if (!KeepInCache) retired_ = true;
  return !KeepInCache;
}

// ---- Components ----------------------------------------------------------------------------

void TAbstractSocket::SetActive(bool value) {
  if (value == active_) return;
  if (loading_) {
    active_ = value;
  } else {
    DoActivate(value);
  }
}

void TAbstractSocket::Loaded() {
  loading_ = false;
  try {
    DoActivate(active_);
  } catch (...) {
    // The recorded value must not claim a listener that failed to start.
    active_ = false;
    throw;
  }
}

void TAbstractSocket::CheckInactive() const {
  if (!loading_ && active_) throw ESocketError("Can't change value while socket is active");
}

void TAbstractSocket::SetPort(int value) {
  if (value == port_) return;
  CheckInactive();
  port_ = value;
}

void TAbstractSocket::SetService(const std::string& value) {
  if (SameTextIgnoringCase(value, service_)) return;
  CheckInactive();
  service_ = value;
}

void TCustomSocket::Event(TCustomWinSocket* socket, TSocketEventKind kind) {
  void* self = static_cast<TAbstractSocket*>(this);
  switch (kind) {
    case skLookup:
      if (OnLookup) OnLookup(self, socket);
      break;
    case skConnecting:
      if (OnConnecting) OnConnecting(self, socket);
      break;
    case skConnect:
      active_ = true;
      if (OnConnect) OnConnect(self, socket);
      break;
    case skListen:
      active_ = true;
      if (OnListen) OnListen(self, socket);
      break;
    case skDisconnect:
      active_ = false;
      if (OnDisconnect) OnDisconnect(self, socket);
      break;
    case skAccept:
      if (OnAccept) OnAccept(self, socket);
      break;
    case skWrite:
      if (OnWrite) OnWrite(self, socket);
      break;
    case skRead:
      if (OnRead) OnRead(self, socket);
      break;
  }
}

void TCustomSocket::Error(TCustomWinSocket* socket, TErrorEvent error_event, int& error_code) {
  if (OnError) OnError(static_cast<TAbstractSocket*>(this), socket, error_event, error_code);
}

TCustomServerSocket::TCustomServerSocket()
    : server_socket_(std::make_unique<TServerWinSocket>(kInvalidSocket)),
      OnGetSocket(server_socket_->OnGetSocket),
      OnGetThread(server_socket_->OnGetThread),
      OnThreadStart(server_socket_->OnThreadStart),
      OnThreadEnd(server_socket_->OnThreadEnd),
      OnClientConnect(server_socket_->OnClientConnect),
      OnClientDisconnect(server_socket_->OnClientDisconnect),
      OnClientRead(server_socket_->OnClientRead),
      OnClientWrite(server_socket_->OnClientWrite),
      OnClientError(server_socket_->OnClientError) {
  server_socket_->OnSocketEvent = [this](TCustomWinSocket* socket, TSocketEventKind kind) {
    Event(socket, kind);
  };
  server_socket_->OnErrorEvent = [this](TCustomWinSocket* socket, TErrorEvent e, int& code) {
    Error(socket, e, code);
  };
}

TCustomServerSocket::~TCustomServerSocket() { server_socket_.reset(); }

void TCustomServerSocket::SetServerType(TServerType value) {
  if (value == server_socket_->ServerType()) return;
  CheckInactive();
  server_socket_->SetServerType(value);
}

void TCustomServerSocket::DoActivate(bool value) {
  TServerWinSocket& socket = *server_socket_;
  if (value == socket.Connected()) {
    // Still looking up its service: stopping cancels the look-up.
    if (!value && socket.SocketHandle() != kInvalidSocket) socket.CloseConnection();
    return;
  }
  if (socket.Connected()) {
    socket.CloseConnection();
  } else {
    socket.Listen(host_, address_, service_, port_, kMaxListenQueue);
  }
}

TServerSocket::TServerSocket() {
  server_socket_->SetThreadCacheSize(10);
  server_socket_->SetServerType(stNonBlocking);
}
