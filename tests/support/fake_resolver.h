#pragma once

// A socket service whose name services answer from a script instead of the system's
// resolver, so that no test asks a nameserver. Every other call goes to the target
// (the real sockets by default). Install it with platform::ScopedServices.
//
// Forward look-ups (HostByName): a scripted name answers its address or fails with
// its Winsock code; an unknown name fails with 11001 (host not found). Reverse
// look-ups (NameInfo, HostByAddr): a scripted address answers its name; an unknown
// one has no name (NameInfo false with 11004). A blocked name or address makes its
// callers wait until it is released (or the fake goes), which is how a resolver that
// does not answer looks to the program.
//
// Thread-safe: look-ups run on whatever thread asks (the resolver's workers).

#include <array>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "support/forwarding_sockets.h"

namespace testing_support {

class FakeResolver : public ForwardingSockets {
 public:
  explicit FakeResolver(platform::Sockets* target = platform::RealServices().sockets)
      : ForwardingSockets(target) {}
  ~FakeResolver() override { ReleaseAll(); }

  void Answer(const std::string& name, const std::string& dotted) {
    std::lock_guard<std::mutex> lock(mutex_);
    forward_[name] = dotted;
    failures_.erase(name);
  }
  void Fail(const std::string& name, int winsock_code) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_[name] = winsock_code;
    forward_.erase(name);
  }
  void AnswerReverse(const std::string& dotted, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    reverse_[dotted] = name;
  }
  // Callers for key (a name, or a dotted address for reverse look-ups) wait until
  // Release(key) or ReleaseAll().
  void Block(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    blocked_.insert(key);
  }
  void Release(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    blocked_.erase(key);
    released_.notify_all();
  }
  void ReleaseAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    blocked_.clear();
    released_.notify_all();
  }
  // How many look-ups have been asked for key, and how many wait right now.
  int Calls(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = calls_.find(key);
    return it == calls_.end() ? 0 : it->second;
  }
  int Waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
  }

  bool HostByName(const std::string& name, platform::HostEntry* entry) override {
    std::unique_lock<std::mutex> lock(mutex_);
    WaitWhileBlocked(lock, name);
    if (auto failed = failures_.find(name); failed != failures_.end()) {
      const int code = failed->second;
      lock.unlock();
      SetLastError(code);
      return false;
    }
    auto found = forward_.find(name);
    if (found == forward_.end()) {
      lock.unlock();
      SetLastError(11001);
      return false;
    }
    entry->official_name = name;
    entry->aliases.clear();
    entry->addresses = {Parse(found->second)};
    return true;
  }

  bool NameInfo(const std::array<uint8_t, 4>& addr, std::string* name) override {
    const std::string dotted = Format(addr);
    std::unique_lock<std::mutex> lock(mutex_);
    WaitWhileBlocked(lock, dotted);
    auto found = reverse_.find(dotted);
    if (found == reverse_.end()) {
      lock.unlock();
      SetLastError(11004);
      return false;
    }
    *name = found->second;
    return true;
  }

  bool HostByAddr(const std::array<uint8_t, 4>& addr, platform::HostEntry* entry) override {
    std::string name;
    if (!NameInfo(addr, &name)) return false;
    entry->official_name = name;
    entry->aliases.clear();
    entry->addresses = {addr};
    return true;
  }

 private:
  void WaitWhileBlocked(std::unique_lock<std::mutex>& lock, const std::string& key) {
    ++calls_[key];
    ++waiting_;
    released_.wait(lock, [&] { return blocked_.count(key) == 0; });
    --waiting_;
  }
  static std::array<uint8_t, 4> Parse(const std::string& dotted) {
    std::array<uint8_t, 4> out{};
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) == 4) {
      out = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
             static_cast<uint8_t>(d)};
    }
    return out;
  }
  static std::string Format(const std::array<uint8_t, 4>& addr) {
    return std::to_string(addr[0]) + "." + std::to_string(addr[1]) + "." +
           std::to_string(addr[2]) + "." + std::to_string(addr[3]);
  }

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::map<std::string, std::string> forward_;  // guarded by mutex_
  std::map<std::string, int> failures_;         // guarded by mutex_
  std::map<std::string, std::string> reverse_;  // guarded by mutex_
  std::set<std::string> blocked_;               // guarded by mutex_
  std::map<std::string, int> calls_;            // guarded by mutex_
  int waiting_ = 0;                             // guarded by mutex_
};

}  // namespace testing_support
