/*
 * Runs the thread-blocking mode. An accept thread polls the listener and hands each accepted
 * connection to the server. Client threads each serve one connection and pass its events to the
 * main thread through the server's Synchronize. Start registers a client thread and runs Execute,
 * and StartConnect waits for ReActivate to hand over a connection. ClientExecute then polls that
 * connection, and EndConnect deletes it and decides, under the server's list lock, whether the
 * thread stays cached. A thread that leaves the cache removes itself from the server and deletes
 * itself.
 */
#include "net/server_socket_threads.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/qt/async_select.h"

namespace {

// This is both the accept poll timeout and the pause after running out of descriptors. It bounds
// how long the destructor's join waits.
constexpr int kAcceptPollMs = 100;

platform::Sockets& Api() { return *platform::Current().sockets; }

// An exception met on a worker thread is shown by the main thread's error display.
void ReportOnWindowThread(platform::WindowHandle window, const std::string& message) {
  // If the task cannot be posted, the message goes to stderr instead of being lost.
  if (!platform::PostWindowTask(window,
                                [message] { platform::HandleException(Exception(message)); })) {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
}

}  // namespace

// ---- TServerAcceptThread -----------------------------------------------------------------

TServerAcceptThread::TServerAcceptThread(TServerWinSocket* server)
    : server_(server), thread_([this] { Execute(); }) {}

TServerAcceptThread::~TServerAcceptThread() {
  // Execute tests this flag on every pass, so the join returns within about one poll interval plus
  // any HandleAccept in progress.
  terminated_ = true;
  if (thread_.joinable()) thread_.join();
}

void TServerAcceptThread::Execute() {
  const platform::SocketHandle listener = server_->SocketHandle();
  while (!terminated_ && server_->Connected()) {
    std::vector<platform::SocketHandle> readable{listener};
    int ready = Api().Select(&readable, nullptr, nullptr, kAcceptPollMs);
    // A failed select ends the thread, just as a listener that is no longer connected does.
    if (ready < 0) break;
    if (ready == 0 || terminated_) continue;
    try {
      server_->HandleAccept(listener);
    } catch (const std::exception& error) {
      ReportOnWindowThread(server_->main_window_, error.what());
    }
    // Out of descriptors the listener stays readable: ask again after a pause, not at
    // once, or this thread would spin until a descriptor frees.
    if (server_->AcceptStarved() && !terminated_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptPollMs));
    }
  }
}

// ---- TServerClientThread -----------------------------------------------------------------

TServerClientThread::TServerClientThread(bool create_suspended, TServerClientWinSocket* socket)
    : client_(nullptr), server_(socket ? socket->ServerWinSocket() : nullptr) {
  // ReActivate ignores a null socket. A thread made without one waits in StartConnect for its
  // first connection.
  ReActivate(socket);
  if (!create_suspended) Start();
}

TServerClientThread::~TServerClientThread() {
  // A joinable std::thread would call std::terminate when destroyed. Execute deletes this object
  // from inside its own thread, where a join could never return.
  if (thread_.joinable()) thread_.detach();
}

void TServerClientThread::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Start may be called again, for example by GetServerThread on a thread that OnGetThread
  // supplied. This flag makes each call after the first do nothing.
  if (started_) return;
  started_ = true;
  // The thread is registered before it runs, so StopThreads waits for it and its own RemoveThread
  // always finds it.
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
    // Error reports are given up, like events, once this thread is terminated.
    server_->Synchronize([this, s, e, &code] { server_->ClientError(s, e, code); }, terminated_);
  };
  // This is set under mutex_, so a StartConnect waiting on wake_ cannot miss the handover.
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
  // OnThreadStart and OnThreadEnd run on this worker thread, not on the main thread.
  if (server->OnThreadStart) server->OnThreadStart(server, this);
  try {
    for (;;) {
      if (StartConnect()) ClientExecute();
      if (EndConnect()) break;
    }
  } catch (const std::exception& error) {
    ReportOnWindowThread(server->main_window_, error.what());
    // After an exception the connection is still freed, and the thread then ends.
    EndConnect();
  }
  if (server->OnThreadEnd) server->OnThreadEnd(server, this);
  if (thread_.joinable()) thread_.detach();
  // RemoveThread wakes StopThreads, which may let the server be destroyed. Nothing touches server
  // after this call, and delete this comes last.
  server->RemoveThread(this);  // after this the server may be gone
  delete this;
}

bool TServerClientThread::StartConnect() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Clearing has_work_ means the next wait blocks until ReActivate or Terminate signals again.
  wake_.wait(lock, [this] { return has_work_ || terminated_; });
  has_work_ = false;
  return !terminated_ && client_ != nullptr;
}

void TServerClientThread::ClientExecute() {
  TServerClientWinSocket* client = client_;
  // If the connect event was cancelled, the connection is not served, and EndConnect closes it.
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
  // client_ is cleared and retired_ is set under the lock that GetServerThread holds while it
  // searches. A retiring thread is therefore never seen as idle and handed a connection.
  std::lock_guard<std::recursive_mutex> list(server_->list_lock_);
  client_ = nullptr;
  int idle = 0;
  for (TServerClientThread* thread : server_->active_threads_) {
    if (thread != this && thread->Idle()) ++idle;
  }
  // With a cache size of 10, a thread that counts 9 other idle threads stays cached, but one that
  // counts 10 retires. StopThreads sets the size to 0, so every thread retires.
  KeepInCache = !terminated_ && idle < server_->thread_cache_size_;
  if (!KeepInCache) retired_ = true;
  return !KeepInCache;
}
