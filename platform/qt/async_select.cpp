#include "platform/qt/async_select.h"

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <map>
#include <memory>
#include <mutex>

namespace platform {
namespace {

// The watch of one selected socket. The notifiers live on the selecting thread.
struct Watch {
  WindowHandle window = kNoWindow;
  uint32_t message = 0;
  uint32_t events = 0;
  uint64_t generation = 0;
  std::unique_ptr<QSocketNotifier> read;   // readability: data, accept, close
  std::unique_ptr<QSocketNotifier> write;  // writability: write, connect
  bool read_armed = true;                  // the next FD_READ may be posted
  bool accept_armed = true;
  bool write_armed = true;
  bool connect_pending = false;
  bool closed = false;  // FD_CLOSE was seen; nothing more comes
};

struct Table {
  std::recursive_mutex mutex;
  std::map<SocketHandle, std::unique_ptr<Watch>> watches;  // guarded by mutex
  uint64_t next_generation = 1;                            // guarded by mutex
};

Table& Watches() {
  static Table* table = new Table;  // outlives the watchers deleted at exit
  return *table;
}

Sockets& Api() { return *Current().sockets; }

void Post(const Watch& watch, SocketHandle s, uint32_t event, uint32_t error) {
  PostWindowMessage(watch.window, watch.message, static_cast<uintptr_t>(s),
                    MakeSelectReply(event, error));
}

void SetEnabled(QSocketNotifier* notifier, bool enabled) {
  if (notifier && notifier->isEnabled() != enabled) notifier->setEnabled(enabled);
}

// The watch of s made by the selection that generation names; null when that one has
// been replaced or dropped. Call with the table locked.
Watch* Find(Table& table, SocketHandle s, uint64_t generation) {
  auto it = table.watches.find(s);
  if (it == table.watches.end() || it->second->generation != generation) return nullptr;
  return it->second.get();
}

void PostRead(Watch& watch, SocketHandle s) {
  if ((watch.events & kFdRead) && watch.read_armed) {
    watch.read_armed = false;
    Post(watch, s, kFdRead, 0);
  }
}

// Level-triggered readability turned into edge-style Winsock notifications.
void OnReadable(SocketHandle s, uint64_t generation) {
  Table& table = Watches();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  Watch* found = Find(table, s, generation);
  if (!found) return;
  Watch& watch = *found;
  // Quiet until re-enabled; each branch below re-enables only what still may come.
  SetEnabled(watch.read.get(), false);
  if (watch.closed) return;

  if (watch.events & kFdAccept) {
    if (watch.accept_armed) {
      watch.accept_armed = false;
      Post(watch, s, kFdAccept, 0);
    }
    return;
  }

  // One byte peeked tells data (read) from the peer's close (0) or a failure.
  char probe = 0;
  int got = Api().Recv(s, &probe, 1, kMsgPeek);
  if (got > 0) {
    PostRead(watch, s);
    return;  // re-enabled by the receive that takes the data
  }
  int error = 0;
  if (got < 0) {
    error = Api().LastError();
    if (error == kWsaEWouldBlock) {  // nothing after all: keep watching
      SetEnabled(watch.read.get(), true);
      return;
    }
  }
  watch.closed = true;
  SetEnabled(watch.write.get(), false);
  if (watch.events & kFdClose) Post(watch, s, kFdClose, static_cast<uint32_t>(error));
}

void OnWritable(SocketHandle s, uint64_t generation) {
  Table& table = Watches();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  Watch* found = Find(table, s, generation);
  if (!found) return;
  Watch& watch = *found;
  SetEnabled(watch.write.get(), false);
  if (watch.closed) return;
  int error = 0;
  if (watch.connect_pending) {
    watch.connect_pending = false;
    int length = sizeof(error);
    if (Api().GetSockOpt(s, kSolSocket, kSoError, &error, &length) != 0) error = Api().LastError();
    if (watch.events & kFdConnect) Post(watch, s, kFdConnect, static_cast<uint32_t>(error));
  }
  if (error == 0 && (watch.events & kFdWrite) && watch.write_armed) {
    watch.write_armed = false;
    Post(watch, s, kFdWrite, 0);
  }
}

// Applies a re-enabling on the watch's own thread.
void Reenable(Watch& watch, uint32_t events) {
  if (watch.closed) return;
  if (events & (kFdRead | kFdClose)) watch.read_armed = true;
  if (events & kFdAccept) watch.accept_armed = true;
  if (events & kFdWrite) watch.write_armed = true;
  if (events & (kFdRead | kFdClose | kFdAccept | kFdOob)) SetEnabled(watch.read.get(), true);
  if (events & kFdWrite) SetEnabled(watch.write.get(), (watch.events & kFdWrite) != 0);
}

void Unwatch(SocketHandle s) {
  std::unique_ptr<Watch> gone;
  {
    Table& table = Watches();
    std::lock_guard<std::recursive_mutex> lock(table.mutex);
    auto it = table.watches.find(s);
    if (it == table.watches.end()) return;
    gone = std::move(it->second);
    table.watches.erase(it);
  }
  // Deleting a notifier disables it and drops its queued activations.
}

// FD_ACCEPT of s comes again kAcceptPauseMs from now, unless s is unwatched or
// selected anew meanwhile. On the watch's own thread.
void PauseAccepting(SocketHandle s) {
  Table& table = Watches();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  auto it = table.watches.find(s);
  if (it == table.watches.end() || !it->second->read) return;
  const uint64_t generation = it->second->generation;
  // The notifier is the timer's context: dropping the watch cancels the timer.
  QTimer::singleShot(kAcceptPauseMs, it->second->read.get(), [s, generation] {
    Table& table = Watches();
    std::lock_guard<std::recursive_mutex> lock(table.mutex);
    if (Watch* watch = Find(table, s, generation)) Reenable(*watch, kFdAccept);
  });
}

}  // namespace

int AsyncSelect(SocketHandle s, WindowHandle window, uint32_t message, uint32_t events) {
  Unwatch(s);
  if (events == 0) return 0;
  if (s == kInvalidSocket) {
    Api().SetLastError(kWsaENotSock);
    return kSocketError;
  }
  if (!IsWindow(window)) {
    Api().SetLastError(kWsaEInval);
    return kSocketError;
  }
  if (Api().SetNonBlocking(s, true) != 0) return kSocketError;

  auto watch = std::make_unique<Watch>();
  watch->window = window;
  watch->message = message;
  watch->events = events;
  if (events & kFdConnect) {
    SockAddrIn peer;
    watch->connect_pending = Api().GetPeerName(s, &peer) != 0;
  }
  Table& table = Watches();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  watch->generation = table.next_generation++;
  const uint64_t generation = watch->generation;
  if (events & (kFdRead | kFdAccept | kFdClose | kFdOob)) {
    watch->read = std::make_unique<QSocketNotifier>(s, QSocketNotifier::Read);
    QObject::connect(watch->read.get(), &QSocketNotifier::activated,
                     [s, generation] { OnReadable(s, generation); });
  }
  if (events & (kFdWrite | kFdConnect)) {
    watch->write = std::make_unique<QSocketNotifier>(s, QSocketNotifier::Write);
    QObject::connect(watch->write.get(), &QSocketNotifier::activated,
                     [s, generation] { OnWritable(s, generation); });
  }
  table.watches[s] = std::move(watch);
  return 0;
}

void AsyncReenable(SocketHandle s, uint32_t events) {
  Table& table = Watches();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  auto it = table.watches.find(s);
  if (it == table.watches.end()) return;
  Watch& watch = *it->second;
  QObject* home = watch.read ? watch.read.get() : watch.write.get();
  if (!home || home->thread() == QThread::currentThread()) {
    Reenable(watch, events);
    return;
  }
  const uint64_t generation = watch.generation;
  QMetaObject::invokeMethod(
      home,
      [s, events, generation] {
        Table& table = Watches();
        std::lock_guard<std::recursive_mutex> lock(table.mutex);
        if (Watch* watch = Find(table, s, generation)) Reenable(*watch, events);
      },
      Qt::QueuedConnection);
}

int AsyncRecv(SocketHandle s, void* buffer, int length, int flags) {
  int result = Api().Recv(s, buffer, length, flags);
  int error = result < 0 ? Api().LastError() : 0;
  AsyncReenable(s, kFdRead);
  if (result < 0) Api().SetLastError(error);
  return result;
}

SocketHandle AsyncAccept(SocketHandle s, SockAddrIn* peer) {
  SocketHandle result = Api().Accept(s, peer);
  int error = result == kInvalidSocket ? Api().LastError() : 0;
  if (error == kWsaEMFile || error == kWsaENoBufs) {
    // The connection stays queued and the listener readable: asking again at once
    // would spin the thread until a descriptor frees. Ask again after a pause.
    PauseAccepting(s);
  } else {
    AsyncReenable(s, kFdAccept);
  }
  if (result == kInvalidSocket) Api().SetLastError(error);
  return result;
}

int AsyncSend(SocketHandle s, const void* buffer, int length, int flags) {
  int result = Api().Send(s, buffer, length, flags);
  if (result < 0) {
    int error = Api().LastError();
    if (error == kWsaEWouldBlock) AsyncReenable(s, kFdWrite);
    Api().SetLastError(error);
  }
  return result;
}

int AsyncCloseSocket(SocketHandle s) {
  Unwatch(s);
  return Api().CloseSocket(s);
}

bool AsyncSelected(SocketHandle s) {
  Table& table = Watches();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  return table.watches.count(s) != 0;
}

}  // namespace platform
