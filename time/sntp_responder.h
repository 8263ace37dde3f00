#pragma once

// The answering side of SNTP (RFC 4330 section 5, the server half of RFC 5905's
// on-wire protocol), without sockets or threads: one datagram in, the reply out.
// SntpServer (time/sntp_server.h) runs it on a UDP socket.
//
// What the replies claim:
// - Synchronised by this program: after a set of the clock from an SNTP server in the
//   last kSyncValidS seconds, leap 0, stratum = the upstream's + 1, reference id =
//   the upstream's IPv4 address, reference time = the time of the set, root delay =
//   the upstream's + the measured delay, root dispersion = the upstream's + the time
//   since the set at kDispersionRate. After an RFC 868 set the upstream counts as
//   stratum 2 with root dispersion kRfc868Dispersion (it gives whole seconds).
// - Otherwise, when the kernel reports the clock synchronised by another service:
//   leap as the kernel announces, stratum kKernelStratum, reference id 127.127.1.1
//   (a local reference), reference time now, root dispersion the kernel's estimated
//   error.
// - Otherwise not synchronised: leap 3, stratum 16, reference id 0.
// Only client requests are answered (mode 3, version 1-4, 48 bytes or more; the
// version is echoed); everything else is dropped. A reply is 48 bytes, never longer
// than its request.
//
// Rate limit: each client address has a bucket of kBurst requests that refills at
// one per kRefillMs. A request over it gets a "RATE" kiss-o'-death at most once per
// kRefillMs per address and is otherwise dropped. The table of addresses holds at
// most kTableCapacity entries; the one seen least recently makes room.
//
// Thread-safe: every member may be called from any thread.

#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>

#include "platform/kernel_clock_state.h"

struct SntpServerCounters {
  uint64_t served = 0;        // replies with the time
  uint64_t kissed = 0;        // "RATE" kiss-o'-death replies
  uint64_t dropped = 0;       // malformed, not a client request, or over the rate limit
  int clients_last_hour = 0;  // addresses answered or limited in the last hour
};

class SntpResponder {
 public:
  static constexpr int kPacketSize = 48;
  static constexpr int kBurst = 16;
  static constexpr int64_t kRefillMs = 1000;
  static constexpr size_t kTableCapacity = 4096;
  static constexpr int64_t kSyncValidS = 24 * 60 * 60;
  static constexpr double kDispersionRate = 15e-6;  // seconds per second
  static constexpr double kRfc868Dispersion = 0.5;  // seconds
  static constexpr uint8_t kRfc868UpstreamStratum = 2;
  static constexpr uint8_t kKernelStratum = 10;
  static constexpr uint8_t kUnsynchronisedStratum = 16;
  static constexpr int64_t kClientWindowMs = 60 * 60 * 1000;

  // clock must outlive the responder.
  explicit SntpResponder(platform::KernelClockState* clock);

  // Turns the rate limit on (the default) or off (load tests on loopback).
  void SetRateLimit(bool on);

  // The clock was set from an SNTP server: its stratum, IPv4 address (host order),
  // root delay and root dispersion (seconds) and the delay measured to it.
  void NoteSntpSet(uint8_t stratum, uint32_t address, double root_delay_s, double root_dispersion_s,
                   double delay_s);
  // The clock was set from an RFC 868 server at address (host order; 0 unknown).
  void NoteRfc868Set(uint32_t address);

  // Answers one datagram from client (IPv4, host order). arrival_ns: when it arrived
  // (UTC nanoseconds; -1 to read the clock now); now_ms: a monotonic time for the
  // rate limit. Writes the reply to reply (kPacketSize bytes) and returns its length,
  // or 0 when nothing is to be sent. The transmit stamp is read last.
  int Respond(const uint8_t* request, int length, uint32_t client, int64_t arrival_ns,
              int64_t now_ms, uint8_t* reply);

  SntpServerCounters Counters(int64_t now_ms) const;

 private:
  struct Client {
    uint32_t address;
    double tokens;
    int64_t last_ms;       // last request
    int64_t last_kiss_ms;  // last "RATE" sent; INT64_MIN never
  };
  enum class Admission { kServe, kKiss, kDrop };
  struct Upstream {
    bool valid = false;
    uint8_t stratum = 0;
    uint32_t reference_id = 0;
    double root_delay_s = 0;
    double root_dispersion_s = 0;
    int64_t set_ns = 0;
  };

  Admission Admit(uint32_t address, int64_t now_ms);  // mutex_ held
  // The kernel's state, asked at most once per kKernelRecheckMs.
  platform::KernelSyncStatus KernelStatus(int64_t now_ms);
  void NoteSet(const Upstream& upstream);

  platform::KernelClockState* clock_;
  mutable std::mutex mutex_;
  bool rate_limit_ = true;       // guarded by mutex_
  Upstream upstream_;            // guarded by mutex_
  SntpServerCounters counters_;  // guarded by mutex_ (clients_last_hour unused)
  // Most recently seen first; guarded by mutex_.
  std::list<Client> clients_;
  std::unordered_map<uint32_t, std::list<Client>::iterator> by_address_;

  std::mutex kernel_mutex_;
  bool kernel_known_ = false;          // guarded by kernel_mutex_
  int64_t kernel_checked_ms_ = 0;      // guarded by kernel_mutex_
  platform::KernelSyncStatus kernel_;  // guarded by kernel_mutex_
};
