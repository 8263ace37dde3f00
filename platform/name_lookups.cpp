/*
 * Runs forward and reverse name look-ups on detached threads and shares each result through a
 * Lookup that callers hold by shared_ptr. LookUpHost and LookUpAddress work under the tables'
 * mutex: they return a kept entry when Reusable allows it. Otherwise they drop the stale entry,
 * trim the table with Bound, store a fresh Lookup and start its thread. The thread asks the
 * Sockets service, then Finish stores the result under the Lookup's own mutex, wakes waiters and
 * runs queued callbacks. The reverse path also counts its running threads in reverse_in_flight,
 * which each thread lowers itself.
 */
#include "platform/name_lookups.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/services.h"

namespace platform {
namespace {

constexpr int kWsaNoBuffers = 10055;  // no thread could be made for the look-up

class Lookup : public NameLookup {
 public:
  // A negative ms waits without limit. Otherwise wait_for returns the predicate's value, so a
  // time-out that races with Finish still reports true once done_ is set.
  bool WaitFor(int ms) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (ms < 0) {
      done_changed_.wait(lock, [this] { return done_; });
      return true;
    }
    return done_changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; });
  }
  // The check of done_ and the push share one lock with Finish's swap. A callback is therefore
  // either queued before Finish takes the list or sees done_ and runs at once; it is never lost or
  // run twice. It runs outside the lock so that it may call the getters.
  void WhenDone(std::function<void()> callback) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!done_) {
        callbacks_.push_back(std::move(callback));
        return;
      }
    }
    callback();
  }
  bool Succeeded() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return succeeded_;
  }
  int ErrorCode() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_code_;
  }
  std::array<uint8_t, 4> Address() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return address_;
  }
  std::string Name() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return name_;
  }

  // The callbacks are swapped out under the lock and run after it is released, on the finishing
  // thread. A callback that reads the result through the getters therefore does not block on
  // mutex_.
  void Finish(bool succeeded, int error_code, const std::array<uint8_t, 4>& address,
              const std::string& name, uint32_t tick) {
    std::vector<std::function<void()>> callbacks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      succeeded_ = succeeded;
      error_code_ = error_code;
      address_ = address;
      name_ = name;
      finished_tick_ = tick;
      done_ = true;
      callbacks.swap(callbacks_);
      done_changed_.notify_all();
    }
    for (auto& callback : callbacks) callback();
  }
  // Whether it finished, and when.
  bool Finished(uint32_t* tick) const {
    std::lock_guard<std::mutex> lock(mutex_);
    *tick = finished_tick_;
    return done_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;         // guarded by mutex_
  bool succeeded_ = false;    // guarded by mutex_
  int error_code_ = 0;        // guarded by mutex_
  std::array<uint8_t, 4> address_{};  // guarded by mutex_
  std::string name_;          // guarded by mutex_
  uint32_t finished_tick_ = 0;  // guarded by mutex_
  std::vector<std::function<void()>> callbacks_;  // guarded by mutex_
};

// Every field is guarded by mutex. reverse_in_flight counts reverse threads that were started and
// have not yet passed their decrement.
struct Tables {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Lookup>> forward;  // by name
  std::map<std::array<uint8_t, 4>, std::shared_ptr<Lookup>> reverse;
  int reverse_in_flight = 0;
};

Tables& TheTables() {
  // Never destroyed: look-up threads may finish after static destruction began.
  static Tables* tables = new Tables;
  return *tables;
}

// A kept entry may serve a new caller: running, or finished well within its age.
bool Reusable(const Lookup& lookup, uint32_t max_age_ms, bool only_successes, uint32_t now) {
  // A running look-up is always reusable. Example: with kForwardCacheMs 60000, an answer finished
  // at tick 1000 serves until tick 60999. The unsigned subtraction keeps the age right across a
  // wrap of the tick counter.
  uint32_t finished = 0;
  if (!lookup.Finished(&finished)) return true;
  if (only_successes && !lookup.Succeeded()) return false;
  return now - finished < max_age_ms;
}

template <typename Key>
void Bound(std::map<Key, std::shared_ptr<Lookup>>& table, uint32_t now) {
  // The oldest finished answer goes first; the table is small, so a scan is cheap.
  while (table.size() >= kMaxCacheEntries) {
    // oldest_age starts at 0 and the test is >=, so the later of equally old finished entries is
    // chosen. When none has finished, victim stays at begin(). That running look-up leaves the
    // table, but its thread and its holders keep it alive.
    auto victim = table.begin();
    uint32_t oldest_age = 0;
    for (auto it = table.begin(); it != table.end(); ++it) {
      uint32_t finished = 0;
      if (it->second->Finished(&finished) && now - finished >= oldest_age) {
        oldest_age = now - finished;
        victim = it;
      }
    }
    table.erase(victim);
  }
}

// False when no thread could be made; the look-up is then finished as failed.
template <typename Work>
bool Start(const std::shared_ptr<Lookup>& lookup, Ticks* ticks, Work work) {
  // std::thread reports a failure to create a thread as std::system_error. The look-up is then
  // finished at once, so that waiters and WhenDone callers are released.
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error&) {
    lookup->Finish(false, kWsaNoBuffers, {}, {}, ticks->GetTickCount());
    return false;
  }
}

}  // namespace

// only_successes is true here, so a finished failure is erased and asked again, while a running
// look-up is shared by every caller of the same name. The thread captures lookup, name and the
// service pointers by value and never touches the tables.
std::shared_ptr<NameLookup> LookUpHost(const std::string& name) {
  Tables& tables = TheTables();
  Sockets* sockets = Current().sockets;
  Ticks* ticks = Current().ticks;
  std::lock_guard<std::mutex> lock(tables.mutex);
  auto found = tables.forward.find(name);
  if (found != tables.forward.end() &&
      Reusable(*found->second, kForwardCacheMs, true, ticks->GetTickCount())) {
    return found->second;
  }
  if (found != tables.forward.end()) tables.forward.erase(found);
  Bound(tables.forward, ticks->GetTickCount());
  auto lookup = std::make_shared<Lookup>();
  tables.forward[name] = lookup;
  Start(lookup, ticks, [lookup, name, sockets, ticks] {
    HostEntry entry;
    const bool found_host = sockets->HostByName(name, &entry);
    int code = found_host ? 0 : sockets->LastError();
    if (found_host && entry.addresses.empty()) code = 11004;  // a name without an address
    lookup->Finish(code == 0, code, code == 0 ? entry.addresses.front() : std::array<uint8_t, 4>{},
                   {}, ticks->GetTickCount());
  });
  return lookup;
}

// Failures are kept too (only_successes false), so an address without a name is not asked again
// for kReverseCacheMs.
std::shared_ptr<NameLookup> LookUpAddress(const std::array<uint8_t, 4>& address) {
  Tables& tables = TheTables();
  Sockets* sockets = Current().sockets;
  Ticks* ticks = Current().ticks;
  std::lock_guard<std::mutex> lock(tables.mutex);
  auto found = tables.reverse.find(address);
  if (found != tables.reverse.end() &&
      Reusable(*found->second, kReverseCacheMs, false, ticks->GetTickCount())) {
    return found->second;
  }
  if (found != tables.reverse.end()) tables.reverse.erase(found);
  auto lookup = std::make_shared<Lookup>();
  if (tables.reverse_in_flight >= kMaxReverseInFlight) {
    // Not kept: the address is asked again once the resolver has caught up.
    lookup->Finish(false, kWsaNoBuffers, address, {}, ticks->GetTickCount());
    return lookup;
  }
  Bound(tables.reverse, ticks->GetTickCount());
  tables.reverse[address] = lookup;
  // The count is raised under tables.mutex before the thread starts. The thread's decrement also
  // needs that mutex, so it can never run first.
  ++tables.reverse_in_flight;
  const bool started = Start(lookup, ticks, [lookup, address, sockets, ticks] {
    std::string name;
    const bool named = sockets->NameInfo(address, &name);
    const int code = named ? 0 : sockets->LastError();
    {
      Tables& tables = TheTables();
      std::lock_guard<std::mutex> lock(tables.mutex);
      // The slot is freed before Finish. By the time any waiter or callback sees the result, the
      // count already excludes this thread.
      --tables.reverse_in_flight;
    }
    lookup->Finish(named, code, address, named ? name : std::string(), ticks->GetTickCount());
  });
  // Start's failure path has already finished the look-up as failed. The count taken above is
  // given back here, still under tables.mutex.
  if (!started) --tables.reverse_in_flight;
  return lookup;
}

// Only the tables are emptied. Running threads and callers keep their Lookup objects, and
// reverse_in_flight is left as it is because those threads still lower it.
void ForgetNameLookups() {
  Tables& tables = TheTables();
  std::lock_guard<std::mutex> lock(tables.mutex);
  tables.forward.clear();
  tables.reverse.clear();
}

}  // namespace platform
