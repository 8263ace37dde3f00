#pragma once

// Thread managers: make the server's peer threads and take them back.
//
// TIdThreadList is a list of threads with its own lock, held only for one add,
// remove, count or pass over the items. TIdThreadMgr makes threads of MadeThreadClass;
// TIdThreadMgrDefault makes one per request and frees it when it is returned (no pool).
//
// Threads: AcquireThread is called by listener threads and ReturnThread by peer
// threads, at the same time; ManagedThreads is the only shared state and is locked.

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "net/free_notification.h"
#include "net/id_thread.h"

// A locked list of raw pointers; it owns nothing.
template <class T>
class TIdLockedList {
 public:
  void Add(T* item) {
    std::lock_guard<std::mutex> guard(mutex_);
    items_.push_back(item);
  }
  // True when item was in the list.
  bool Remove(T* item) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return false;
    items_.erase(it);
    return true;
  }
  bool Contains(T* item) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return std::find(items_.begin(), items_.end(), item) != items_.end();
  }
  int Count() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(items_.size());
  }
  bool IsEmpty() const { return Count() == 0; }
  // Calls f on every item with the lock held; f must not call back into this list.
  template <class F>
  void ForEachLocked(F&& f) const {
    std::lock_guard<std::mutex> guard(mutex_);
    for (T* item : items_) f(item);
  }
  // Runs f with the lock held (f must not call back into this list).
  template <class F>
  void WithLock(F&& f) {
    std::lock_guard<std::mutex> guard(mutex_);
    f();
  }
  // Takes every item out (under the lock) and returns them.
  std::vector<T*> TakeAll() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<T*> all;
    all.swap(items_);
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<T*> items_;
};

using TIdThreadList = TIdLockedList<TIdThread>;

// Makes a thread, created suspended; the caller owns the result.
using TIdThreadClass = std::function<TIdThread*()>;

// A server that uses a manager it does not own is told when the manager is destroyed
// (TIdFreeNotifier): it stops its peer threads and forgets the manager.
class TIdThreadMgr : public TIdFreeNotifier {
 public:
  TIdThreadMgr() = default;
  virtual ~TIdThreadMgr() = default;
  TIdThreadMgr(const TIdThreadMgr&) = delete;
  TIdThreadMgr& operator=(const TIdThreadMgr&) = delete;

  // A new suspended thread of MadeThreadClass with MadeThreadPriority; the caller owns
  // it. EIdThreadClassNotSpecified when no class is set.
  virtual TIdThread* MakeThread();
  // A thread for the caller, registered in ManagedThreads.
  virtual TIdThread* AcquireThread() = 0;
  // Takes back a thread from AcquireThread; see TIdThreadMgrDefault for the rules.
  virtual void ReturnThread(TIdThread* thread) = 0;
  // Does nothing here (a manager with threads of its own stops them).
  virtual void TerminateThreads() {}

  // Threads handed out and not yet returned. Not owned.
  TIdThreadList ManagedThreads;
  TIdThreadClass MadeThreadClass;
  TThreadPriority MadeThreadPriority = tpNormal;
};

class TIdThreadMgrDefault : public TIdThreadMgr {
 public:
  // Its users stop first, while ReturnThread still works.
  ~TIdThreadMgrDefault() override { NotifyDestroying(); }
  // MakeThread, then adds it to ManagedThreads.
  TIdThread* AcquireThread() override;
  // From the thread itself: marks it free-on-terminate and shuts it down, so it frees
  // itself when its body returns. From any other thread: terminates it and waits
  // for it (unless it never ran) and frees it. Either way it leaves ManagedThreads.
  void ReturnThread(TIdThread* thread) override;
};
