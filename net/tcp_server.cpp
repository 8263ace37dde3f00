#include "net/tcp_server.h"

#include <chrono>
#include <thread>

#include "net/id_stack.h"
#include "net/server_exceptions.h"
#include "net/tcp_exceptions.h"
#include "platform/services.h"

namespace {

constexpr int kTerminatePollMs = 250;
// After an exception of the accept step that is not about one gone client, the
// listener pauses this long, so that a lasting failure (no descriptors or threads
// left) does not spin a core.
constexpr int kListenErrorPauseMs = 10;
// Out of descriptors the pending connection keeps the listener readable until one frees
// (peers leave): the listener asks again ten times a second, not a hundred.
constexpr int kOutOfDescriptorsPauseMs = 100;
constexpr int kWsaEMFile = 10024;
constexpr int kWsaENoBufs = 10055;

// Winsock codes after which a serving peer closes its connection.
constexpr int kWsaConnAborted = 10053;
constexpr int kWsaConnReset = 10054;
constexpr int kWsaNotConn = 10057;
constexpr int kWsaShutdown = 10058;

// True for failures that concern only the client at hand (it reset or left before its
// connection was fully taken), after which the next accept may go on at once.
bool IsOutOfDescriptors(const std::exception& e) {
  const auto* socket_error = dynamic_cast<const EIdSocketError*>(&e);
  return socket_error &&
         (socket_error->ErrorCode() == kWsaEMFile || socket_error->ErrorCode() == kWsaENoBufs);
}

bool IsClientGone(const std::exception& e) {
  const auto* socket_error = dynamic_cast<const EIdSocketError*>(&e);
  if (!socket_error) return false;
  int code = socket_error->ErrorCode();
  return code == kWsaConnAborted || code == kWsaConnReset || code == kWsaNotConn ||
         code == kWsaShutdown;
}

}  // namespace

// ---- TIdTCPServerConnection ---------------------------------------------------------

TIdTCPServerConnection::~TIdTCPServerConnection() {
  std::lock_guard<std::recursive_mutex> guard(socket_lock_);
  try {
    TIdTCPConnection::DropSocket();
  } catch (...) {
  }
}

void TIdTCPServerConnection::DropSocket() {
  std::lock_guard<std::recursive_mutex> guard(socket_lock_);
  TIdTCPConnection::DropSocket();
}

void TIdTCPServerConnection::CloseConnection() {
  std::lock_guard<std::recursive_mutex> guard(socket_lock_);
  TIdTCPConnection::CloseConnection();
}

void TIdTCPServerConnection::AbortIO() {
  std::lock_guard<std::recursive_mutex> guard(socket_lock_);
  TIdIOHandlerSocket* transport = TransportSocket();
  if (!transport || !transport->Binding() || !transport->Binding()->SocketOpen()) return;
  if (TIdStack* stack = TheStack()) {
    stack->SockShutdown(transport->Binding()->Socket(), platform::kSdBoth);
  }
}

// ---- TIdServerIOHandlerSocket -------------------------------------------------------

TIdIOHandler* TIdServerIOHandlerSocket::AcceptConnection(TIdSocketHandle* listening,
                                                         TIdListenerThread* thread) {
  auto transport = std::make_unique<TIdIOHandlerSocket>();
  transport->PrepareTransport();
  for (;;) {
    if (thread->Stopped()) return nullptr;
    if (!listening->WaitReadable(kAcceptWaitMs)) continue;
    if (transport->Binding()->AcceptFrom(listening->Socket())) return transport.release();
    return nullptr;
  }
}

// ---- TIdListenerThread --------------------------------------------------------------

TIdListenerThread::TIdListenerThread(TIdTCPServer* server, TIdSocketHandle* binding)
    : TIdThread(true), Binding(binding), Server(server) {}

void TIdListenerThread::LoopStep() {
  TIdPeerThread* peer = nullptr;
  try {
    for (;;) {
      auto connection = std::make_unique<TIdTCPServerConnection>(Server);
      TIdServerIOHandler* handler = Server->IOHandler();
      std::unique_ptr<TIdIOHandler> transport(handler ? handler->AcceptConnection(Binding, this)
                                                      : nullptr);
      if (!transport) {
        StopLoop();
        return;
      }
      TIdThread* made = Server->ThreadManager()->AcquireThread();
      peer = dynamic_cast<TIdPeerThread*>(made);
      if (!peer) {
        Server->ThreadManager()->ManagedThreads.Remove(made);
        delete made;                         // never started
        throw EIdThreadClassNotSpecified();  // made something that cannot serve
      }
      connection->SetIOHandler(transport.release(), true);
      peer->PeerConnection = std::move(connection);

      if (Server->MaxConnections > 0 && Server->PeerThreads.Count() >= Server->MaxConnections) {
        Server->ThreadManager()->ManagedThreads.Remove(peer);
        TIdPeerThread* refused = peer;
        peer = nullptr;
        std::unique_ptr<TIdPeerThread> discard(refused);
        discard->PeerConnection->WriteReply(Server->MaxConnectionReply);
        discard->PeerConnection->CloseConnection();
        continue;
      }

      Server->PeerThreads.Add(peer);
      peer->StartLoop();
      return;
    }
  } catch (const std::exception& e) {
    if (peer) {
      Server->PeerThreads.Remove(peer);
      Server->ThreadManager()->ManagedThreads.Remove(peer);
      delete peer;  // closes its connection
    }
    Server->DoListenException(this, e);
    if (!IsClientGone(e) && !Stopped()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(
          IsOutOfDescriptors(e) ? kOutOfDescriptorsPauseMs : kListenErrorPauseMs));
    }
  }
}

void TIdListenerThread::LoopEnded() { Binding->CloseSocketHandle(); }

// ---- TIdPeerThread ------------------------------------------------------------------

TIdPeerThread::~TIdPeerThread() = default;

void TIdPeerThread::LoopStarting() {
  try {
    if (!PeerConnection || !PeerConnection->IOHandler()) throw EIdTCPServerError("");
    PeerConnection->IOHandler()->PrepareAccepted();
  } catch (...) {
    SetFreeOnTerminate(true);
    throw;
  }
  TIdTCPServerConnection& connection = *PeerConnection;
  TIdTCPServer* server = connection.Server();
  if (TIdServerIntercept* intercept = server->Intercept()) {
    connection.SetIntercept(intercept->Accept(&connection));
  }
  server->ConnectionStarted(this);
  if (!connection.IsConnected()) StopLoop();
}

void TIdPeerThread::LoopStep() {
  TIdTCPServerConnection& connection = *PeerConnection;
  TIdTCPServer* server = connection.Server();
  try {
    if (!server->HandleConnection(this)) throw EIdNoExecuteSpecified();
  } catch (const EIdSocketError& e) {
    server->DoException(this, e);
    if (e.ErrorCode() == kWsaConnAborted || e.ErrorCode() == kWsaConnReset) {
      connection.CloseConnection();
    }
  } catch (const EIdClosedSocket& e) {
    server->DoException(this, e);
  } catch (const EIdConnClosedGracefully& e) {
    server->DoException(this, e);
  } catch (const std::exception& e) {
    server->DoException(this, e);
    throw;
  }
  if (!connection.IsConnected()) StopLoop();
}

void TIdPeerThread::LoopEnded() { PeerConnection->Server()->ConnectionEnded(this); }

void TIdPeerThread::ReleaseData() {
  TIdThread::ReleaseData();
  if (!PeerConnection) return;
  TIdTCPServer* server = PeerConnection->Server();
  // The thread leaves PeerThreads last: deactivation takes an empty list to mean
  // that no peer still uses the thread manager or holds a socket.
  server->ThreadManager()->ReturnThread(this);
  // Taken out under the list's lock: StopPeerThreads reaches the connection through
  // the list from another thread.
  std::unique_ptr<TIdTCPServerConnection> connection;
  server->PeerThreads.WithLock([&] { connection = std::move(PeerConnection); });
  connection.reset();
  server->PeerThreads.Remove(this);
}

// ---- TIdTCPServer -------------------------------------------------------------------

TIdTCPServer::TIdTCPServer() : bindings_([this] { return default_port_; }) {
  PeerThreadClass = [] { return new TIdPeerThread(true); };
}

TIdTCPServer::~TIdTCPServer() {
  StopForDestruction();
  DropFreeNotifications();
}

void TIdTCPServer::StopForDestruction() noexcept {
  try {
    if (active_) Deactivate();
  } catch (...) {
  }
  // Peer threads that outlived TerminateWaitTime still use this object: wait for them.
  while (!PeerThreads.IsEmpty()) platform::Current().ticks->Sleep(kTerminatePollMs);
  try {
    StopListeners();
  } catch (...) {
  }
}

void TIdTCPServer::SetBindings(const TIdSocketHandles& source) {
  bindings_.Clear();
  for (int i = 0; i < source.Count(); ++i) bindings_.Add()->Assign(*source[i]);
}

void TIdTCPServer::SetIntercept(TIdServerIntercept* intercept) {
  if (TIdServerIntercept* old = intercept_.load()) old->RemoveFreeNotification(this);
  intercept_ = intercept;
  if (intercept) intercept->FreeNotification(this, [this] { intercept_ = nullptr; });
}

void TIdTCPServer::SetIOHandler(TIdServerIOHandler* handler) {
  if (TIdServerIOHandler* old = io_handler_.load(); old && old != owned_io_handler_.get()) {
    old->RemoveFreeNotification(this);
  }
  owned_io_handler_.reset();
  io_handler_ = handler;
  if (handler) handler->FreeNotification(this, [this] { IOHandlerDestroying(); });
}

void TIdTCPServer::IOHandlerDestroying() {
  // The listeners may be waiting inside the handler's accept: they stop first.
  StopListeners();
  io_handler_ = nullptr;
}

TIdThreadMgr* TIdTCPServer::ThreadMgr() const {
  std::lock_guard<std::mutex> guard(thread_mgr_lock_);
  return thread_mgr_;
}

void TIdTCPServer::SetThreadMgr(TIdThreadMgr* manager) {
  std::lock_guard<std::mutex> guard(thread_mgr_lock_);
  if (thread_mgr_ && !owned_thread_mgr_) thread_mgr_->RemoveFreeNotification(this);
  owned_thread_mgr_.reset();
  thread_mgr_ = manager;
  if (manager) manager->FreeNotification(this, [this] { ThreadMgrDestroying(); });
}

void TIdTCPServer::ThreadMgrDestroying() {
  // Running peers return themselves to the manager as they end: they end first.
  if (!PeerThreads.IsEmpty()) {
    try {
      StopPeerThreads();
    } catch (...) {
    }
    while (!PeerThreads.IsEmpty()) platform::Current().ticks->Sleep(kTerminatePollMs);
  }
  std::lock_guard<std::mutex> guard(thread_mgr_lock_);
  thread_mgr_ = nullptr;
}

void TIdTCPServer::DropFreeNotifications() {
  if (TIdServerIntercept* intercept = intercept_.load()) intercept->RemoveFreeNotification(this);
  if (TIdServerIOHandler* handler = io_handler_.load();
      handler && handler != owned_io_handler_.get()) {
    handler->RemoveFreeNotification(this);
  }
  std::lock_guard<std::mutex> guard(thread_mgr_lock_);
  if (thread_mgr_ && !owned_thread_mgr_) thread_mgr_->RemoveFreeNotification(this);
}

TIdThreadMgr* TIdTCPServer::ThreadManager() {
  std::lock_guard<std::mutex> guard(thread_mgr_lock_);
  if (!thread_mgr_) {
    owned_thread_mgr_ = std::make_unique<TIdThreadMgrDefault>();
    // One made while active (the earlier one went away) serves the same threads.
    owned_thread_mgr_->MadeThreadClass = PeerThreadClass;
    thread_mgr_ = owned_thread_mgr_.get();
  }
  return thread_mgr_;
}

void TIdTCPServer::Loaded() {
  TIdComponent::Loaded();
  if (stored_active_) SetActive(true);
}

void TIdTCPServer::SetActive(bool value) {
  if (Loading()) {
    stored_active_ = value;
    return;
  }
  if (value == active_) return;
  if (value) {
    Activate();
  } else {
    Deactivate();
  }
}

void TIdTCPServer::Activate() {
  if (!handlers_prepared_) {
    handlers_prepared_ = true;
    SetupCommandHandlers();
  }
  if (bindings_.Count() == 0) {
    TIdSocketHandle* binding = bindings_.Add();
    binding->IP.clear();
    binding->Port = default_port_;
  }
  ThreadManager()->MadeThreadClass = PeerThreadClass;
  if (!io_handler_.load()) {
    owned_io_handler_ = std::make_unique<TIdServerIOHandlerSocket>();
    io_handler_ = owned_io_handler_.get();
  }
  listeners_ = std::make_unique<TIdThreadList>();
  try {
    io_handler_.load()->PrepareListening();
    for (int i = 0; i < bindings_.Count(); ++i) {
      TIdSocketHandle* binding = bindings_[i];
      binding->OpenSocket(platform::kSockStream, platform::kIpProtoIp);
      if (ReuseSocket != rsFalse) {
        int one = 1;
        binding->SetOption(platform::kSolSocket, platform::kSoReuseAddr, &one, sizeof one);
      }
      binding->BindLocal();
      binding->StartListening(ListenQueue);
      auto listener = std::make_unique<TIdListenerThread>(this, binding);
      listeners_->Add(listener.get());
      TIdListenerThread* started = listener.release();
      started->StartLoop();
    }
  } catch (...) {
    // Nothing stays listening after a failed activation.
    StopListeners();
    for (int i = 0; i < bindings_.Count(); ++i) bindings_[i]->CloseSocketHandle();
    throw;
  }
  active_ = true;
}

void TIdTCPServer::StopListeners() {
  if (!listeners_) return;
  for (TIdThread* thread : listeners_->TakeAll()) {
    auto* listener = static_cast<TIdListenerThread*>(thread);
    // The listener notices the stop within one accept wait and closes its socket on
    // its own thread; closing it here first could hit a descriptor number that
    // another socket of the process already reuses.
    listener->TerminateAndWaitFor();
    listener->Binding->CloseSocketHandle();
    delete listener;
  }
  listeners_.reset();
}

void TIdTCPServer::StopPeerThreads() {
  PeerThreads.ForEachLocked([](TIdThread* thread) {
    auto* peer = static_cast<TIdPeerThread*>(thread);
    if (peer->PeerConnection) peer->PeerConnection->AbortIO();
  });
  // Below one poll there is no wait at all: look once.
  bool ended = PeerThreads.IsEmpty();
  for (int i = 0; i < TerminateWaitTime / kTerminatePollMs; ++i) {
    ended = false;
    platform::Current().ticks->Sleep(kTerminatePollMs);
    if (PeerThreads.IsEmpty()) {
      ended = true;
      break;
    }
  }
  if (!ended) throw EIdTerminateThreadTimeout();
}

void TIdTCPServer::Deactivate() {
  StopListeners();
  std::exception_ptr failure;
  try {
    StopPeerThreads();
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> guard(thread_mgr_lock_);
    if (owned_thread_mgr_ && PeerThreads.IsEmpty()) {
      owned_thread_mgr_.reset();
      thread_mgr_ = nullptr;
    }
  }
  if (failure) std::rethrow_exception(failure);
  active_ = false;
}

void TIdTCPServer::ConnectionStarted(TIdPeerThread* thread) {
  // A greeting that is not set sends nothing (and gets no text from ReplyTexts).
  if (Greeting.IsSet()) {
    // A copy: peer threads run this at the same time, and Greeting is shared.
    TIdRFCReply greeting = Greeting;
    ReplyTexts.UpdateReplyText(greeting);
    thread->PeerConnection->WriteReply(greeting);
  }
  if (OnConnect) OnConnect(thread);
}

void TIdTCPServer::ConnectionEnded(TIdPeerThread* thread) {
  if (OnDisconnect) OnDisconnect(thread);
}

bool TIdTCPServer::HandleConnection(TIdPeerThread* thread) {
  if (CommandHandlersEnabled && !CommandHandlers.IsEmpty()) {
    TIdTCPServerConnection& connection = *thread->PeerConnection;
    if (connection.IsConnected()) {
      std::string line = connection.ReadLine();
      if (!line.empty()) DoExecuteCommand(thread, line);
    }
    return true;
  }
  if (!OnExecute) return false;
  OnExecute(thread);
  return true;
}

void TIdTCPServer::DoExecuteCommand(TIdPeerThread* thread, const std::string& line) {
  if (OnBeforeCommandHandler) OnBeforeCommandHandler(this, line, thread);
  try {
    bool handled = false;
    for (int i = 0; i < CommandHandlers.Count() && !handled; ++i) {
      TIdCommandHandler* handler = CommandHandlers[i];
      if (handler->Enabled) handled = handler->Check(line, thread);
    }
    if (!handled) {
      if (OnNoCommandHandler) {
        OnNoCommandHandler(this, line, thread);
      } else if (ReplyUnknownCommand.IsSet()) {
        thread->PeerConnection->WriteReply(ReplyUnknownCommand);
      } else {
        throw EIdTCPServerError("No command handler found.");
      }
    }
  } catch (...) {
    if (OnAfterCommandHandler) OnAfterCommandHandler(this, thread);
    throw;
  }
  if (OnAfterCommandHandler) OnAfterCommandHandler(this, thread);
}

void TIdTCPServer::DoException(TIdPeerThread* thread, const std::exception& e) {
  if (!OnException) return;
  try {
    OnException(thread, e);
  } catch (...) {
  }
}

void TIdTCPServer::DoListenException(TIdListenerThread* thread, const std::exception& e) {
  if (!OnListenException) return;
  try {
    OnListenException(thread, e);
  } catch (...) {
  }
}
