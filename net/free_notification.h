#pragma once

// Removal notification between components that refer to each other without owning:
// an object that others keep a raw pointer to tells them when it is going away, so
// that they stop using it and forget the pointer.
//
// Contract: a watcher registers a handler under a key of its own (usually itself) and
// removes it before it goes itself. The handler runs once, on the thread that destroys
// the watched object, while the object is still whole: a descendant whose operations
// the watchers call (virtual ones especially) calls NotifyDestroying() first in its own
// destructor; the base destructor calls it again, which does nothing the second time.
// Registration and removal may come from any thread.

#include <functional>
#include <map>
#include <mutex>
#include <utility>

class TIdFreeNotifier {
 public:
  TIdFreeNotifier() = default;
  TIdFreeNotifier(const TIdFreeNotifier&) = delete;
  TIdFreeNotifier& operator=(const TIdFreeNotifier&) = delete;

  // Registers (or replaces) the handler of key.
  void FreeNotification(const void* key, std::function<void()> handler) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!destroying_) handlers_[key] = std::move(handler);
  }
  void RemoveFreeNotification(const void* key) {
    std::lock_guard<std::mutex> guard(mutex_);
    handlers_.erase(key);
  }

 protected:
  ~TIdFreeNotifier() { NotifyDestroying(); }

  // Runs every handler once and forgets them all.
  void NotifyDestroying() {
    std::map<const void*, std::function<void()>> handlers;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      destroying_ = true;
      handlers.swap(handlers_);
    }
    for (auto& [key, handler] : handlers) handler();
  }

 private:
  std::mutex mutex_;  // guards handlers_ and destroying_
  std::map<const void*, std::function<void()>> handlers_;
  bool destroying_ = false;
};
