#pragma once

// The listening socket of the event-driven server socket and the connections it accepts:
// the client list, the relays of the client events, the accept and the release of a
// connection. Main thread, except where a comment names the blocking mode's threads.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "net/win_socket.h"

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

 protected:
  // A read notification counts as activity (for choosing the longest-idle connection).
  void HandleRead(platform::SocketHandle socket) override;
  void ClosedByError() override;

 private:
  friend class TServerWinSocket;
  friend class TServerClientThread;
  TServerWinSocket* server_;               // null once detached from a stopped listener
  TServerClientThread* thread_ = nullptr;  // blocking mode: the thread serving it
  uint64_t last_active_ = 0;               // the server's activity count at the last read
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

  // The most open connections at once; 0 (the default) sets no limit. A connection
  // accepted at the limit first closes the open connection idle the longest (no read
  // since the longest time; one whose handler is running is never chosen), as if its
  // peer had closed it: the disconnect event is raised and its release follows.
  int MaxConnections() const { return max_connections_; }
  void SetMaxConnections(int count) { max_connections_ = count; }
  // True from an accept that failed for want of descriptors until the next that works.
  bool AcceptStarved() const { return accept_starved_; }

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
  // An accept failed with code: the first failure for want of descriptors of an episode
  // goes to the error hook (eeAccept); the rest are quiet until an accept works again.
  void AcceptFailed(int code);
  // Closes longest-idle connections until one more fits under MaxConnections.
  void MakeRoom();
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
  int max_connections_ = 0;
  std::atomic<bool> accept_starved_{false};
  uint64_t activity_ = 0;  // counts accepts and reads; a connection keeps its last
};
