#include "net/server_win_socket.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "net/server_socket_threads.h"
#include "platform/qt/async_select.h"

namespace {

using platform::kInvalidSocket;

constexpr int kOpenTypeSynchronous = 32;  // SO_SYNCHRONOUS_NONALERT
constexpr int kSynchronizePollMs = 50;

platform::Sockets& Api() { return *platform::Current().sockets; }

}  // namespace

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

void TServerClientWinSocket::HandleRead(platform::SocketHandle socket) {
  if (server_) last_active_ = ++server_->activity_;
  TCustomWinSocket::HandleRead(socket);
}

void TServerClientWinSocket::ClosedByError() {
  if (server_ && server_->ServerType() == stNonBlocking) {
    platform::PostWindowMessage(Handle(), kReleaseMessage, 0, 0);
  }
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
  client->last_active_ = ++activity_;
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
  if (accepted == kInvalidSocket) {
    AcceptFailed(Api().LastError());
    return;
  }
  accept_starved_ = false;

  if (!blocking) {
    // Room is made before the newcomer's connect event, so that the log reads as what
    // happened: one left, one came. A disconnect handler that raises does not cost the
    // newcomer its connection; the error goes on after it is in.
    std::exception_ptr raised;
    try {
      MakeRoom();
    } catch (...) {
      raised = std::current_exception();
    }
    TServerClientWinSocket* client = GetClientSocket(accepted);
    Hold hold(client);
    Event(client, skAccept);
    if (raised) std::rethrow_exception(raised);
    return;
  }
  // Blocking mode, on the accept thread: the events go to the main thread.
  TServerClientWinSocket* client = GetClientSocket(accepted);
  Synchronize([this, client] { Event(client, skAccept); }, stopping_);
  client->SetASyncStyles(0);
  GetServerThread(client);
}

void TServerWinSocket::AcceptFailed(int code) {
  // Out of descriptors, the listener stays readable: the notification layer pauses
  // before it asks again (the accept thread waits), and the operator hears of it once.
  if (!IsOutOfDescriptors(code) || accept_starved_.exchange(true)) return;
  auto report = [this, code] {
    int error_code = code;
    Error(this, eeAccept, error_code);
  };
  if (server_type_ == stThreadBlocking) {
    Synchronize(report, stopping_);
  } else {
    report();
  }
}

void TServerWinSocket::MakeRoom() {
  if (max_connections_ <= 0) return;
  for (;;) {
    TServerClientWinSocket* idlest = nullptr;
    int open = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(list_lock_);
      for (TServerClientWinSocket* client : connections_) {
        if (client->SocketHandle() == kInvalidSocket) continue;  // closed, release queued
        ++open;
        if (client->holds_ > 0) continue;
        if (!idlest || client->last_active_ < idlest->last_active_) idlest = client;
      }
    }
    if (open < max_connections_ || !idlest) return;
    idlest->CloseConnection();
  }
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
