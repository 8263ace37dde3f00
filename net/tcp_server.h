#pragma once

// The threaded TCP server: one listener thread per binding accepts connections, a
// thread manager makes one peer thread per accepted connection, and the peer thread
// runs the connection (ConnectionStarted, HandleConnection while connected,
// ConnectionEnded) and then frees itself. Descendants replace HandleConnection.
//
// Threads: properties are set, and the server activated, deactivated and destroyed,
// on one controlling thread (the user-interface thread). OnConnect, OnExecute,
// OnDisconnect, OnException, OnListenException and the command-layer events run on
// the server's listener and peer threads, concurrently for different connections;
// they must not touch widgets. PeerThreads and Listeners are locked lists.

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "net/command_handler.h"
#include "net/free_notification.h"
#include "net/id_component.h"
#include "net/id_thread.h"
#include "net/io_handler.h"
#include "net/rfc_reply.h"
#include "net/socket_handle.h"
#include "net/tcp_connection.h"
#include "net/thread_mgr.h"

class TIdTCPServer;
class TIdListenerThread;
class TIdPeerThread;

enum TIdReuseSocket { rsOSDependent, rsTrue, rsFalse };

// A connection accepted by a server.
class TIdTCPServerConnection : public TIdTCPConnection {
 public:
  explicit TIdTCPServerConnection(TIdTCPServer* server) : server_(server) {}
  ~TIdTCPServerConnection() override;

  TIdTCPServer* Server() const { return server_; }

  // Closing the socket and stopping it from outside are ordered by one lock, so the
  // server never touches a descriptor that this connection's thread already closed.
  void DropSocket() override;
  void CloseConnection() override;
  // From any thread: shuts both directions of the socket down, so that a read or a
  // write pending on the connection's own thread fails at once (the peer's close is
  // seen); the descriptor stays with the connection's thread, which closes it.
  void AbortIO();

 private:
  TIdTCPServer* server_;
  std::recursive_mutex socket_lock_;
};

// Accepts connections for a server (the base accepts nothing). A server that uses one
// it does not own is told when it is destroyed (TIdFreeNotifier).
class TIdServerIOHandler : public TIdComponent, public TIdFreeNotifier {
 public:
  // Before the bindings listen; does nothing.
  virtual void PrepareListening() {}
  // A transport holding the accepted connection, or null when none was accepted (the
  // listener was stopped or closed). The caller owns the result.
  virtual TIdIOHandler* AcceptConnection(TIdSocketHandle* listening, TIdListenerThread* thread) {
    return nullptr;
  }
};

class TIdServerIOHandlerSocket : public TIdServerIOHandler {
 public:
  // Its users stop accepting first, while AcceptConnection still works.
  ~TIdServerIOHandlerSocket() override { NotifyDestroying(); }
  // Waits for a connection in steps of kAcceptWaitMs, checking between the steps
  // whether thread was stopped (then null); accepts into a new socket transport.
  // Accept failures other than a closed listener raise EIdSocketError.
  TIdIOHandler* AcceptConnection(TIdSocketHandle* listening, TIdListenerThread* thread) override;

  static constexpr int kAcceptWaitMs = 100;
};

// Gives each new connection of a server an intercept (none in this system). The
// server is told when it is destroyed (TIdFreeNotifier) and forgets it.
class TIdServerIntercept : public TIdFreeNotifier {
 public:
  virtual ~TIdServerIntercept() = default;
  // The intercept for connection; the server does not own it.
  virtual TIdConnectionIntercept* Accept(TIdTCPConnection* connection) = 0;
};

// Accepts on one binding of a server.
class TIdListenerThread : public TIdThread {
 public:
  TIdListenerThread(TIdTCPServer* server, TIdSocketHandle* binding);

  TIdSocketHandle* const Binding;
  TIdTCPServer* const Server;

 protected:
  // Accepts one connection and hands it to a new peer thread (or refuses it).
  void LoopStep() override;
  // Closes the listening socket.
  void LoopEnded() override;
};

// Serves one connection. Made by the server's thread manager; frees itself at the end.
class TIdPeerThread : public TIdThread {
 public:
  explicit TIdPeerThread(bool create_suspended = true) : TIdThread(create_suspended) {}
  // Frees a connection still held (a thread discarded without running).
  ~TIdPeerThread() override;

  // Owned; freed when the thread leaves the server.
  std::unique_ptr<TIdTCPServerConnection> PeerConnection;

 protected:
  void LoopStarting() override;
  void LoopStep() override;
  void LoopEnded() override;
  void ReleaseData() override;
};

using TIdServerThreadEvent = std::function<void(TIdPeerThread* AThread)>;
using TIdServerThreadExceptionEvent =
    std::function<void(TIdPeerThread* AThread, const std::exception& AException)>;
using TIdListenExceptionEvent =
    std::function<void(TIdListenerThread* AThread, const std::exception& AException)>;
using TIdBeforeCommandHandlerEvent =
    std::function<void(TIdTCPServer* ASender, const std::string& AData, TIdPeerThread* AThread)>;
using TIdAfterCommandHandlerEvent =
    std::function<void(TIdTCPServer* ASender, TIdPeerThread* AThread)>;
using TIdNoCommandHandlerEvent =
    std::function<void(TIdTCPServer* ASender, const std::string& AData, TIdPeerThread* AThread)>;

class TIdTCPServer : public TIdComponent {
 public:
  TIdTCPServer();
  // StopForDestruction, then frees what it owns.
  ~TIdTCPServer() override;

  // ---- published ----
  bool Active() const { return active_; }
  // true: listen on every binding (raises what a bind or listen raised, and then
  // nothing listens). false: stop the listeners, stop the peers' sockets and wait up
  // to TerminateWaitTime for the peer threads; raises EIdTerminateThreadTimeout when
  // some remain (the server then stays active). While loading only the value is kept.
  void SetActive(bool value);

  TIdSocketHandles& Bindings() { return bindings_; }
  // Replaces the bindings by copies of source's addresses and ports.
  void SetBindings(const TIdSocketHandles& source);
  int DefaultPort() const { return default_port_; }
  void SetDefaultPort(int port) { default_port_ = port; }

  int ListenQueue = 15;
  // rsOSDependent sets SO_REUSEADDR on Linux too: there it only allows binding a port
  // with connections in TIME_WAIT, and still refuses a port someone listens on.
  TIdReuseSocket ReuseSocket = rsOSDependent;
  int MaxConnections = 0;
  TIdRFCReply MaxConnectionReply;
  TIdRFCReply Greeting;
  TIdRFCReplies ReplyTexts;
  int TerminateWaitTime = 5000;  // ms
  TIdCommandHandlers CommandHandlers;
  bool CommandHandlersEnabled = true;
  int ReplyExceptionCode = 0;
  TIdRFCReply ReplyUnknownCommand;

  // The three objects below are not owned when set from outside: set them only while
  // inactive. Destroying one of them tells the server (on the destroying thread):
  // the intercept is forgotten; the I/O handler is forgotten after the listeners that
  // accept through it have stopped (the server stays active, listening no more); the
  // thread manager is forgotten after the peer threads were stopped, the next one
  // made on demand.
  TIdServerIntercept* Intercept() const { return intercept_.load(); }
  void SetIntercept(TIdServerIntercept* intercept);
  // Null until activation makes (and owns) a TIdServerIOHandlerSocket.
  TIdServerIOHandler* IOHandler() const { return io_handler_.load(); }
  void SetIOHandler(TIdServerIOHandler* handler);
  // Null until ThreadManager() makes (and owns) a TIdThreadMgrDefault.
  TIdThreadMgr* ThreadMgr() const;
  void SetThreadMgr(TIdThreadMgr* manager);

  TIdServerThreadEvent OnConnect;
  TIdServerThreadEvent OnExecute;
  TIdServerThreadEvent OnDisconnect;
  TIdServerThreadExceptionEvent OnException;
  TIdListenExceptionEvent OnListenException;
  TIdBeforeCommandHandlerEvent OnBeforeCommandHandler;
  TIdAfterCommandHandlerEvent OnAfterCommandHandler;
  TIdNoCommandHandlerEvent OnNoCommandHandler;

  // ---- the rest ----
  // A stored Active = true takes effect now.
  void Loaded() override;

  // The manager: ThreadMgr, or one made and owned on first need. Any thread.
  TIdThreadMgr* ThreadManager();
  // Running peer threads.
  TIdThreadList PeerThreads;
  // Makes the peer threads (a TIdPeerThread, created suspended).
  TIdThreadClass PeerThreadClass;

  // Runs on peer threads.
  virtual void ConnectionStarted(TIdPeerThread* thread);
  virtual void ConnectionEnded(TIdPeerThread* thread);
  // One round of serving: the command layer or OnExecute; false when neither exists.
  virtual bool HandleConnection(TIdPeerThread* thread);
  // Run once before the first activation; nothing here.
  virtual void SetupCommandHandlers() {}

  // The two halves of deactivation.
  void StopListeners();
  void StopPeerThreads();

  // Listener threads; present while active. Owned by the server.
  int ListenerCount() const { return listeners_ ? listeners_->Count() : 0; }

  // Reports to OnException / OnListenException when assigned (exceptions thrown by
  // the handlers themselves are swallowed: they run on server threads).
  void DoException(TIdPeerThread* thread, const std::exception& e);
  void DoListenException(TIdListenerThread* thread, const std::exception& e);

 protected:
  // Deactivates without raising and waits, without limit, for peer threads that
  // outlive TerminateWaitTime (they still use this object). A descendant that
  // overrides an operation the server's threads call (HandleConnection ...) calls this
  // in its own destructor, so that no thread calls into a half-destroyed object.
  void StopForDestruction() noexcept;

 private:
  friend class TIdListenerThread;
  friend class TIdPeerThread;

  void Activate();
  void Deactivate();
  // Dispatches one line to the command handlers.
  void DoExecuteCommand(TIdPeerThread* thread, const std::string& line);

  bool active_ = false;
  bool stored_active_ = false;  // SetActive while loading
  bool handlers_prepared_ = false;
  int default_port_ = 0;
  TIdSocketHandles bindings_;
  // Removal notifications of the objects set from outside.
  void IOHandlerDestroying();
  void ThreadMgrDestroying();
  void DropFreeNotifications();

  std::atomic<TIdServerIntercept*> intercept_{nullptr};
  std::atomic<TIdServerIOHandler*> io_handler_{nullptr};
  std::unique_ptr<TIdServerIOHandler> owned_io_handler_;
  mutable std::mutex thread_mgr_lock_;  // guards thread_mgr_ and owned_thread_mgr_
  TIdThreadMgr* thread_mgr_ = nullptr;
  std::unique_ptr<TIdThreadMgr> owned_thread_mgr_;
  std::unique_ptr<TIdThreadList> listeners_;
};
