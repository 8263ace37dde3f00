#pragma once

// The event-driven server socket: a TCP listener whose connections deliver their work
// as events. In stNonBlocking mode every socket notification (accept, read, write,
// close, and a failure of any of them) arrives as message 0x401 at a hidden message
// window of the socket object, and the window procedure turns it into an event on the
// thread that owns the windows (the main thread). In stThreadBlocking mode a thread
// accepts and each connection runs on a cached thread of its own; their events are
// passed to the main thread one at a time.
//
// Threads: a component and its socket objects are created, activated, deactivated and
// destroyed on the main thread, which must pump messages (Qt's event loop or
// platform::PumpMessages) for anything to happen.
//
// Lifetime of a connection: it lives from accept until the release message 0x402 that
// its close posts, or until the listener is deactivated. A connection object outlives
// every running handler that received it: handlers may pump messages, and a release
// (or a deactivation) that comes meanwhile takes effect when the outermost handler of
// that connection has returned.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/exception.h"
#include "platform/qt/message_window.h"
#include "platform/services.h"

enum TSocketEventKind {
  skLookup,
  skConnecting,
  skConnect,
  skDisconnect,
  skListen,
  skAccept,
  skWrite,
  skRead
};

enum TErrorEvent { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept, eeLookup };

enum TServerType { stNonBlocking, stThreadBlocking };

// Progress of an asynchronous address or service look-up.
enum TLookupPhase { lpIdle, lpAddress, lpService };

// Private messages of a socket object's hidden window.
constexpr uint32_t kSocketMessage = 0x401;   // a notification: wParam socket, lParam event|error
constexpr uint32_t kReleaseMessage = 0x402;  // frees the socket object
constexpr uint32_t kLookupMessage = 0x403;   // a look-up finished: wParam task, high word error

// The listen queue is never longer than this (Winsock 1.1's SOMAXCONN).
constexpr int kMaxListenQueue = 5;

// How often a client thread of the blocking mode looks at its socket.
constexpr int kClientPollMs = 500;

// The failures of this layer. Three forms of message: a fixed text ("Can't change value
// while socket is active"), a Winsock failure ("Windows socket error: %s (%d), on API
// '%s'") and a failed notification ("Asynchronous socket error %d").
class ESocketError : public Exception {
 public:
  using Exception::Exception;
  // "Windows socket error: <text> (<code>), on API '<api>'" with the code's text.
  static ESocketError Winsock(int code, const std::string& api);
  // "Asynchronous socket error <code>".
  static ESocketError Async(int code);
};

class TCustomWinSocket;
class TServerWinSocket;
class TServerClientWinSocket;
class TServerClientThread;
class TServerAcceptThread;

// Hooks of a socket object, set by its owner.
using TSocketEventHook = std::function<void(TCustomWinSocket* Socket, TSocketEventKind Event)>;
using TSocketErrorHook =
    std::function<void(TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int& ErrorCode)>;

// Component events. Sender is the component (OnListen, OnAccept ...) or, for the client
// events, the listening TServerWinSocket.
using TSocketNotifyEvent = std::function<void(void* Sender, TCustomWinSocket* Socket)>;
using TSocketErrorEvent = std::function<void(void* Sender, TCustomWinSocket* Socket,
                                             TErrorEvent ErrorEvent, int& ErrorCode)>;
using TGetSocketEvent = std::function<void(void* Sender, platform::SocketHandle Socket,
                                           TServerClientWinSocket*& ClientSocket)>;
using TGetThreadEvent = std::function<void(void* Sender, TServerClientWinSocket* ClientSocket,
                                           TServerClientThread*& SocketThread)>;
using TThreadNotifyEvent = std::function<void(void* Sender, TServerClientThread* Thread)>;

// The calling thread's error hook: when set, Winsock failures of bind, listen,
// closesocket, getpeername, the look-up starters and the cancel are passed to it
// instead of raising ESocketError. Null clears it.
using TSocketErrorProc = std::function<void(int ErrorCode)>;
void SetSocketErrorProc(TSocketErrorProc proc);

// One Winsock socket with its hidden notification window.
class TCustomWinSocket {
 public:
  // Takes ownership of socket (kInvalidSocket for none) and starts the socket library
  // (failure raises "... on API 'WSAStartup'").
  explicit TCustomWinSocket(platform::SocketHandle socket);
  // Switches the events off, closes the socket silently, destroys the window and ends
  // the socket library use. Never throws.
  virtual ~TCustomWinSocket();
  TCustomWinSocket(const TCustomWinSocket&) = delete;
  TCustomWinSocket& operator=(const TCustomWinSocket&) = delete;

  // Listens on the local address and service (or port when service is empty); name
  // and address empty mean every local interface. queue_size is cut to 5. With block
  // false the service look-up runs asynchronously and listening starts when its answer
  // arrives. Raises ESocketError; the socket is then closed.
  virtual void Listen(const std::string& name, const std::string& address,
                      const std::string& service, int port, int queue_size, bool block);

  // Closes as on a close notification: the hook is told skDisconnect first.
  void CloseConnection();

  // The bytes waiting to be read; 0 when not connected.
  int PendingLength();
  // One receive of at most count bytes: the count read (0 at the peer's close), 0 when
  // not connected, -1 when it would block. A failure calls the error hook (eeReceive),
  // closes the connection and raises "... on API 'recv'" unless the hook cleared the code.
  int ReadInto(void* buffer, int count);
  // PendingLength bytes by one ReadInto, cut to what was read; empty when it would block.
  // Bytes as received (decode at the edge).
  std::string ReadAvailableText();

  // One send of the bytes: the count sent, -1 when it would block, 0 when not connected.
  // A failure calls the error hook (eeSend), closes and raises unless cleared.
  int SendBuf(const void* buffer, int count);
  int SendText(const std::string& text);
  // Sends data in pieces of 4096 bytes as the socket accepts them (the rest on each
  // write notification); with drop_after_send the connection closes when all is sent.
  // False when not connected.
  bool SendStream(std::string data, bool drop_after_send = false);

  // The peer's IPv4 address in dotted form; empty when not connected.
  std::string PeerAddress();
  // The peer's port; 0 when not connected.
  int PeerPort();
  // The peer's host name by the system's reverse look-up (getnameinfo, a name required:
  // the hosts file, then DNS). Empty when not connected or when no name is found.
  // Blocks the calling thread for the look-up: at most the resolver's time-out times
  // its attempts times its name servers (resolv.conf defaults: 5 s x 2 x up to 3, so
  // 30 s at worst; typically well under a second on a working network). The look-up is
  // made once per peer address of the connection: later calls answer from it, so that
  // a peer without a name stalls its connection's handlers once, not at every call.
  std::string PeerHostName();
  // The local port the socket is bound to (what a listener on port 0 got); 0 when none.
  int LocalPort();

  platform::SocketHandle SocketHandle() const { return socket_; }
  bool Connected() const { return connected_; }
  // The hidden window; created on first need, on the calling thread.
  platform::WindowHandle Handle();
  // The notification set (platform::kFd* bits); setting it requests it at once when
  // the socket is open (an empty set makes the socket blocking).
  uint32_t ASyncStyles() const { return async_styles_; }
  void SetASyncStyles(uint32_t styles);
  TLookupPhase LookupState() const { return lookup_state_; }

  // Free for the program's use.
  void* Data = nullptr;

  TSocketEventHook OnSocketEvent;
  TSocketErrorHook OnErrorEvent;

  // Keeps the object alive while a handler that received it runs (see the top of this
  // file); a release requested meanwhile happens when the last hold ends. Main thread.
  class Hold {
   public:
    explicit Hold(TCustomWinSocket* socket);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    TCustomWinSocket* socket_;
  };

 protected:
  // What the notifications dispatch to, each with the socket named by the notification.
  virtual void HandleAccept(platform::SocketHandle socket);
  virtual void HandleConnect(platform::SocketHandle socket);
  virtual void HandleClose(platform::SocketHandle socket);
  virtual void HandleRead(platform::SocketHandle socket);
  virtual void HandleWrite(platform::SocketHandle socket);

  // Tell the hooks; overridden by the socket kinds that relay.
  virtual void Event(TCustomWinSocket* socket, TSocketEventKind kind);
  virtual void Error(TCustomWinSocket* socket, TErrorEvent error_event, int& error_code);

  // Raises the Winsock failure of api (or passes it to the thread's error hook) when
  // result is kSocketError and the code is not "would block". Returns result.
  int CheckSocketResult(int result, const char* api);

  // Closes the socket without telling anyone (used before freeing).
  void CloseSilently();
  // Requests the notification set for the window, or makes the socket blocking.
  void DoSetAsyncStyles();
  // The release of 0x402: frees now, or when the last hold ends.
  void RequestRelease();

  platform::SocketHandle socket_;
  bool connected_ = false;
  std::recursive_mutex lock_;  // guards reads, peer queries and close

 private:
  friend class TServerWinSocket;
  friend class TServerClientWinSocket;

  intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam);
  void DispatchNotification(platform::SocketHandle socket, intptr_t lparam);
  void AsyncInitSocket();
  void LookupComplete(uintptr_t task, intptr_t lparam);
  void DoListen(int queue_size);
  void SendPieces();
  // The connected peer's address, asked of the system once per socket; false when not
  // connected or when the system cannot tell. Call with lock_ held.
  bool Peer(platform::SockAddrIn* peer);
  // One receive or send through call, with the failure path of both: the error hook,
  // the close, then the raise unless the hook cleared the code.
  int Transfer(TErrorEvent error_event, const char* api,
               const std::function<int(platform::SocketHandle)>& call);

  std::unique_ptr<platform::MessageWindow> window_;
  platform::SockAddrIn addr_;
  uint32_t async_styles_ = 0;
  TLookupPhase lookup_state_ = lpIdle;
  uintptr_t lookup_handle_ = 0;
  std::unique_ptr<platform::ServiceEntry> lookup_buffer_;  // the answer area, on first use
  int lookup_error_ = 0;
  // The arguments of a listen while its look-ups run.
  std::string pending_name_, pending_address_, pending_service_;
  int pending_port_ = 0;
  int pending_queue_size_ = 0;
  bool pending_client_ = false;
  std::string send_stream_;  // the outgoing stream's rest
  bool peer_known_ = false;                  // peer_ holds the peer of peer_socket_
  platform::SocketHandle peer_socket_ = platform::kInvalidSocket;
  platform::SockAddrIn peer_;
  bool peer_name_known_ = false;             // PeerHostName looked up for peer_
  std::string peer_name_;                    // its answer (empty: no name)
  size_t send_offset_ = 0;
  bool sending_stream_ = false;
  bool drop_after_send_ = false;
  bool startup_ok_ = false;
  std::atomic<int> holds_{0};  // running handlers that received this object
  bool release_pending_ = false;
  bool closing_ = false;  // a close is telling its hook
};

// One accepted connection; knows its listening socket.
class TServerClientWinSocket : public TCustomWinSocket {
 public:
  // Adds itself to server's client list. In non-blocking mode its hooks become the
  // server's client relays and it requests read, write, connect and close
  // notifications; being open it is connected and tells its hook skConnect at once.
  TServerClientWinSocket(platform::SocketHandle socket, TServerWinSocket* server);
  ~TServerClientWinSocket() override;

  TServerWinSocket* ServerWinSocket() const { return server_; }
  TServerClientThread* ServerClientThread() const { return thread_; }

 private:
  friend class TServerWinSocket;
  friend class TServerClientThread;
  TServerWinSocket* server_;               // null once detached from a stopped listener
  TServerClientThread* thread_ = nullptr;  // blocking mode: the thread serving it
};

// The listening socket: accepts, keeps the client list and relays client events.
class TServerWinSocket : public TCustomWinSocket {
 public:
  explicit TServerWinSocket(platform::SocketHandle socket = platform::kInvalidSocket);
  // Deactivates silently.
  ~TServerWinSocket() override;

  using TCustomWinSocket::Listen;
  // Listens with the blocking look-ups in thread-blocking mode, asynchronously otherwise.
  void Listen(const std::string& name, const std::string& address, const std::string& service,
              int port, int queue_size);

  TServerType ServerType() const { return server_type_; }
  void SetServerType(TServerType type);
  int ThreadCacheSize() const { return thread_cache_size_; }
  void SetThreadCacheSize(int size);

  // The connections, in order of acceptance (list lock).
  int ActiveConnections();
  TServerClientWinSocket* Connections(int index);
  // Blocking mode: threads serving or waiting in the cache.
  int ActiveThreads();
  int IdleThreads();

  // May supply the object for a newly accepted handle (a TServerClientWinSocket made
  // with new for this server; the server owns it then). Blocking mode: accept thread.
  TGetSocketEvent OnGetSocket;
  // Blocking mode, on the accept thread: may supply a thread made with new, not
  // started; it frees itself.
  TGetThreadEvent OnGetThread;
  TThreadNotifyEvent OnThreadStart;  // called on the client thread
  TThreadNotifyEvent OnThreadEnd;    // called on the client thread
  TSocketNotifyEvent OnClientConnect;
  TSocketNotifyEvent OnClientDisconnect;
  TSocketNotifyEvent OnClientRead;
  TSocketNotifyEvent OnClientWrite;
  TSocketErrorEvent OnClientError;

 protected:
  void HandleAccept(platform::SocketHandle socket) override;
  // Deactivation: stops the threads, frees every client newest first, silently, stops
  // the accept thread and closes the listening socket (the hook is told skDisconnect).
  void HandleClose(platform::SocketHandle socket) override;

  // Blocking mode: makes the thread that serves client (not yet started).
  virtual TServerClientThread* CreateClientThread(TServerClientWinSocket* client);

  // The client relays: the hooks of the connections in non-blocking mode.
  void ClientEvent(TCustomWinSocket* socket, TSocketEventKind kind);
  void ClientError(TCustomWinSocket* socket, TErrorEvent error_event, int& error_code);

 private:
  friend class TServerClientWinSocket;
  friend class TServerClientThread;
  friend class TServerAcceptThread;

  TServerClientWinSocket* GetClientSocket(platform::SocketHandle socket);
  void GetServerThread(TServerClientWinSocket* client);
  void AddClient(TServerClientWinSocket* client);
  void RemoveClient(TServerClientWinSocket* client);
  void FreeClient(TServerClientWinSocket* client);
  void AddThread(TServerClientThread* thread);
  void RemoveThread(TServerClientThread* thread);
  void StopThreads();
  // Runs task on the main thread (through the window) and waits; false when cancelled
  // because the server or the calling thread is stopping. From worker threads only.
  bool Synchronize(const std::function<void()>& task, const std::atomic<bool>& cancel);

  TServerType server_type_ = stNonBlocking;
  int thread_cache_size_ = 10;
  std::recursive_mutex list_lock_;
  std::vector<TServerClientWinSocket*> connections_;  // guarded by list_lock_; owned
  std::vector<TServerClientThread*> active_threads_;  // guarded by list_lock_
  std::condition_variable_any threads_changed_;       // with list_lock_
  std::unique_ptr<TServerAcceptThread> accept_thread_;
  platform::WindowHandle main_window_ = platform::kNoWindow;  // for Synchronize
  std::atomic<bool> stopping_{false};
};

// Blocking mode: accepts connections in a loop until terminated.
class TServerAcceptThread {
 public:
  explicit TServerAcceptThread(TServerWinSocket* server);
  // Terminates and waits for the thread.
  ~TServerAcceptThread();
  void Terminate() { terminated_ = true; }
  TServerWinSocket* ServerSocket() const { return server_; }

 private:
  friend class TServerWinSocket;
  void Execute();
  TServerWinSocket* server_;
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

// Blocking mode: serves one connection at a time, polling its socket every 500 ms, and
// waits in the server's thread cache between connections. Created suspended; the
// server starts it. Frees itself when it leaves the cache.
class TServerClientThread {
 public:
  TServerClientThread(bool create_suspended, TServerClientWinSocket* socket);
  virtual ~TServerClientThread();
  TServerClientThread(const TServerClientThread&) = delete;
  TServerClientThread& operator=(const TServerClientThread&) = delete;

  void Start();
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Hands the thread its next connection.
  void ReActivate(TServerClientWinSocket* socket);

  TServerClientWinSocket* ClientSocket() const { return client_; }
  TServerWinSocket* ServerSocket() const { return server_; }
  // Set when a connection ends: whether the thread waits in the cache for the next.
  bool KeepInCache = false;

 protected:
  // Serves ClientSocket until it closes or the thread is terminated: waits up to 500 ms
  // for data, ends at the peer's close, otherwise raises the read event.
  virtual void ClientExecute();
  // Raises a client event on the main thread; false when cancelled.
  bool Event(TSocketEventKind kind);

 private:
  friend class TServerWinSocket;
  void Execute();
  bool StartConnect();
  bool EndConnect();
  // Waiting in the cache for a connection (the server's list lock).
  bool Idle() const;

  std::atomic<TServerClientWinSocket*> client_;
  TServerWinSocket* server_;
  std::mutex mutex_;
  std::condition_variable wake_;      // a connection was handed over or terminated
  bool has_work_ = false;             // guarded by mutex_
  bool started_ = false;              // guarded by mutex_
  std::atomic<bool> retired_{false};  // leaving: not to be handed a connection
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

// The component layer: settings, loading, activation.
class TAbstractSocket {
 public:
  TAbstractSocket() = default;
  virtual ~TAbstractSocket() = default;
  TAbstractSocket(const TAbstractSocket&) = delete;
  TAbstractSocket& operator=(const TAbstractSocket&) = delete;

  bool Active() const { return active_; }
  // Activates or deactivates; while loading only records the value.
  void SetActive(bool value);
  int Port() const { return port_; }
  // Raises "Can't change value while socket is active" when active (not while loading).
  void SetPort(int value);
  std::string Service() const { return service_; }
  // Compared case-insensitively first; an equal name changes nothing.
  void SetService(const std::string& value);

  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  // Component loading: the owner calls BeginLoading before giving stored values and
  // Loaded when all its components exist; Loaded applies the recorded Active.
  void BeginLoading() { loading_ = true; }
  bool Loading() const { return loading_; }
  virtual void Loaded();

 protected:
  virtual void DoActivate(bool value) = 0;
  virtual void Event(TCustomWinSocket* socket, TSocketEventKind kind) = 0;
  virtual void Error(TCustomWinSocket* socket, TErrorEvent error_event, int& error_code) = 0;
  void CheckInactive() const;

  bool active_ = false;
  bool loading_ = false;
  int port_ = 0;
  std::string host_;
  std::string address_;
  std::string service_;
};

class TCustomSocket : public TAbstractSocket {
 public:
  TSocketNotifyEvent OnLookup;
  TSocketNotifyEvent OnConnecting;
  TSocketNotifyEvent OnConnect;
  TSocketNotifyEvent OnDisconnect;
  TSocketNotifyEvent OnListen;
  TSocketNotifyEvent OnAccept;
  TSocketNotifyEvent OnRead;
  TSocketNotifyEvent OnWrite;
  TSocketErrorEvent OnError;

 protected:
  void Event(TCustomWinSocket* socket, TSocketEventKind kind) override;
  void Error(TCustomWinSocket* socket, TErrorEvent error_event, int& error_code) override;
};

// Owns one TServerWinSocket. The client and thread events are the listening socket's
// own slots (the references below), so they receive it as Sender.
class TCustomServerSocket : public TCustomSocket {
 public:
  TCustomServerSocket();
  ~TCustomServerSocket() override;

  TServerWinSocket* Socket() const { return server_socket_.get(); }
  TServerType ServerType() const { return server_socket_->ServerType(); }
  // Raises "Can't change value while socket is active" when active.
  void SetServerType(TServerType value);
  int ThreadCacheSize() const { return server_socket_->ThreadCacheSize(); }
  void SetThreadCacheSize(int value) { server_socket_->SetThreadCacheSize(value); }

 protected:
  void DoActivate(bool value) override;

  std::unique_ptr<TServerWinSocket> server_socket_;

 public:
  TGetSocketEvent& OnGetSocket;
  TGetThreadEvent& OnGetThread;
  TThreadNotifyEvent& OnThreadStart;
  TThreadNotifyEvent& OnThreadEnd;
  TSocketNotifyEvent& OnClientConnect;
  TSocketNotifyEvent& OnClientDisconnect;
  TSocketNotifyEvent& OnClientRead;
  TSocketNotifyEvent& OnClientWrite;
  TSocketErrorEvent& OnClientError;
};

// The published listener: non-blocking, thread cache 10.
class TServerSocket : public TCustomServerSocket {
 public:
  TServerSocket();
};
