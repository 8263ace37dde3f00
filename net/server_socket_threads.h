#pragma once

// The thread-blocking mode of the server socket: the thread that accepts, and the cached
// threads that each serve one connection at a time and pass its events to the main
// thread one at a time.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/server_win_socket.h"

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
