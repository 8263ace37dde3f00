#pragma once

// Name look-ups that never hold their caller: each runs on a thread of its own
// through the installed Sockets service (HostByName, NameInfo), and the caller waits
// for it in slices (running its event loop in between) or not at all. A resolver that
// does not answer (an offline machine, a dead nameserver) then costs the caller
// nothing but the wait it chooses.
//
// Forward answers that succeeded are kept for kForwardCacheMs, so that a caller that
// asks every few seconds asks the system once a minute; failures are not kept.
// Reverse answers (a name or none) are kept per address for kReverseCacheMs. At most
// kMaxReverseInFlight reverse look-ups run at once; beyond that a new address gets
// "no name" at once instead of one more thread waiting on a silent resolver. The
// tables are bounded (kMaxCacheEntries each, the oldest dropped).
//
// Ages are measured with the installed Ticks service (tests move fake ticks). Every
// function here is thread-safe. A look-up's thread outlives its callers when it must:
// it touches only the shared result, never the caller.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class Sockets;

constexpr uint32_t kForwardCacheMs = 60 * 1000;
constexpr uint32_t kReverseCacheMs = 10 * 60 * 1000;
constexpr int kMaxReverseInFlight = 16;
constexpr size_t kMaxCacheEntries = 1024;

// One look-up's result, filled by its thread.
class NameLookup {
 public:
  virtual ~NameLookup() = default;
  // Waits up to ms milliseconds (negative: until done); true once the result is in.
  virtual bool WaitFor(int ms) = 0;
  bool Done() { return WaitFor(0); }
  // Calls callback once the result is in: on the look-up's thread as it finishes, or
  // at once on the calling thread when it has finished already. Several may wait.
  virtual void WhenDone(std::function<void()> callback) = 0;
  // Valid once done. Forward: the first IPv4 address on success, else the Winsock
  // code of the failure (11001 host not found ...). Reverse: the name, empty when
  // the address has none.
  virtual bool Succeeded() const = 0;
  virtual int ErrorCode() const = 0;
  virtual std::array<uint8_t, 4> Address() const = 0;
  virtual std::string Name() const = 0;
};

// The forward look-up of name: a finished one from the cache, the one already
// running for the same name, or a new one.
std::shared_ptr<NameLookup> LookUpHost(const std::string& name);

// The reverse look-up of an address (a name required).
std::shared_ptr<NameLookup> LookUpAddress(const std::array<uint8_t, 4>& address);

// Forgets every kept answer (tests; a change of network).
void ForgetNameLookups();

}  // namespace platform
