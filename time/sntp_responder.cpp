#include "time/sntp_responder.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/kernel_clock_state.h"
#include "time/ntp_packet.h"

namespace {

using namespace ntp_packet;

constexpr int kLowestVersion = 1;
constexpr int kHighestVersion = 4;
constexpr uint32_t kLocalReferenceId = 0x7F7F0101;  // 127.127.1.1
constexpr uint32_t kKissRate = 0x52415445;          // "RATE"
constexpr int64_t kNsPerSecond = 1000000000;
constexpr uint64_t kSecondsFrom1900To1970 = 2208988800;
constexpr int64_t kKernelRecheckMs = 1000;

// UTC nanoseconds since 1970 as an NTP time stamp: seconds since 1900 (the low 32
// bits, so 2036 wraps to era 1 as RFC 5905 section 6 has it) and a 32-bit fraction.
void PutStamp(uint8_t* at, int64_t utc_ns) {
  const int64_t seconds = utc_ns / kNsPerSecond;
  const int64_t nanos = utc_ns % kNsPerSecond;
  PutWord(at, static_cast<uint32_t>(static_cast<uint64_t>(seconds) + kSecondsFrom1900To1970));
  PutWord(at + 4, static_cast<uint32_t>((static_cast<uint64_t>(nanos) << 32) / kNsPerSecond));
}

// Seconds in NTP short format (16.16 fixed point), saturating.
uint32_t ShortFormat(double seconds) {
  if (!(seconds > 0)) return 0;
  const double units = seconds * 65536.0 + 0.5;
  return units >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(units);
}

}  // namespace

SntpResponder::SntpResponder(platform::KernelClockState* clock) : clock_(clock) {}

void SntpResponder::SetRateLimit(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  rate_limit_ = on;
}

void SntpResponder::NoteSntpSet(uint8_t stratum, uint32_t address, double root_delay_s,
                                double root_dispersion_s, double delay_s) {
  Upstream upstream;
  upstream.stratum = stratum;
  upstream.reference_id = address;
  upstream.root_delay_s = std::max(0.0, root_delay_s) + std::max(0.0, delay_s);
  upstream.root_dispersion_s = std::max(0.0, root_dispersion_s);
  NoteSet(upstream);
}

void SntpResponder::NoteRfc868Set(uint32_t address) {
  Upstream upstream;
  upstream.stratum = kRfc868UpstreamStratum;
  upstream.reference_id = address;
  upstream.root_dispersion_s = kRfc868Dispersion;
  NoteSet(upstream);
}

void SntpResponder::NoteSet(const Upstream& given) {
  Upstream upstream = given;
  upstream.valid = true;
  upstream.set_ns = clock_->UtcNowNs();
  std::lock_guard<std::mutex> lock(mutex_);
  upstream_ = upstream;
}

SntpResponder::Admission SntpResponder::Admit(uint32_t address, int64_t now_ms) {
  auto found = by_address_.find(address);
  if (found == by_address_.end()) {
    if (clients_.size() >= kTableCapacity) {
      by_address_.erase(clients_.back().address);
      clients_.pop_back();
    }
    clients_.push_front(Client{address, static_cast<double>(kBurst), now_ms, INT64_MIN});
    by_address_[address] = clients_.begin();
  } else {
    clients_.splice(clients_.begin(), clients_, found->second);
  }
  Client& client = clients_.front();
  // Token bucket: one request's worth comes back every kRefillMs, up to kBurst.
  const int64_t elapsed = std::max<int64_t>(0, now_ms - client.last_ms);
  client.tokens =
      std::min<double>(kBurst, client.tokens + static_cast<double>(elapsed) / kRefillMs);
  client.last_ms = now_ms;
  if (!rate_limit_ || client.tokens >= 1.0) {
    if (rate_limit_) client.tokens -= 1.0;
    return Admission::kServe;
  }
  if (client.last_kiss_ms != INT64_MIN && now_ms - client.last_kiss_ms < kRefillMs) {
    return Admission::kDrop;
  }
  client.last_kiss_ms = now_ms;
  return Admission::kKiss;
}

int SntpResponder::Respond(const uint8_t* request, int length, uint32_t client, int64_t arrival_ns,
                           int64_t now_ms, uint8_t* reply) {
  if (arrival_ns < 0) arrival_ns = clock_->UtcNowNs();
  // RFC 4330 section 5: a server answers a client-mode request; the version number
  // of the reply is that of the request. A request shorter than the 48-byte header,
  // of another mode or of an unknown version gets nothing.
  const int version = length > 0 ? (request[0] >> 3) & 0x07 : 0;
  const int mode = length > 0 ? request[0] & 0x07 : 0;
  std::unique_lock<std::mutex> lock(mutex_);
  if (length < kPacketSize || mode != kModeClient || version < kLowestVersion ||
      version > kHighestVersion) {
    ++counters_.dropped;
    return 0;
  }
  const Admission admission = Admit(client, now_ms);
  if (admission == Admission::kDrop) {
    ++counters_.dropped;
    return 0;
  }

  std::memset(reply, 0, kPacketSize);
  reply[kPollOffset] = request[kPollOffset];
  // The request's transmit stamp comes back as the originate stamp, so that the
  // client can match the reply to its request (RFC 4330 section 5).
  std::memcpy(reply + kOriginateOffset, request + kTransmitOffset, kStampSize);

  if (admission == Admission::kKiss) {
    // RFC 5905 section 7.4: a kiss-o'-death has stratum 0 and the code in the
    // reference id. It carries no time: receive and transmit repeat the client's own
    // stamp, so that a client that ignores the kiss sets nothing from it.
    ++counters_.kissed;
    reply[0] = static_cast<uint8_t>(kLeapUnsynchronised << 6 | version << 3 | kModeServer);
    PutWord(reply + kReferenceIdOffset, kKissRate);
    std::memcpy(reply + kReceiveOffset, request + kTransmitOffset, kStampSize);
    std::memcpy(reply + kTransmitOffset, request + kTransmitOffset, kStampSize);
    return kPacketSize;
  }

  int leap = kLeapUnsynchronised;
  uint8_t stratum = kUnsynchronisedStratum;
  uint32_t reference_id = 0;
  int64_t reference_ns = 0;
  double root_delay = 0;
  double root_dispersion = 0;
  const int64_t now_ns = arrival_ns;
  // A request that arrived while the set was being noted is served as after it.
  const int64_t age_ns = std::max<int64_t>(0, now_ns - upstream_.set_ns);
  const bool own_sync = upstream_.valid && age_ns / kNsPerSecond < kSyncValidS;
  if (own_sync) {
    leap = kLeapNone;
    stratum = static_cast<uint8_t>(std::min<int>(upstream_.stratum + 1, kUnsynchronisedStratum));
    reference_id = upstream_.reference_id;
    reference_ns = upstream_.set_ns;
    root_delay = upstream_.root_delay_s;
    // Dispersion grows at 15 µs per second from the set (RFC 5905 section 11.2,
    // PHI), on top of what the upstream claimed.
    root_dispersion =
        upstream_.root_dispersion_s + kDispersionRate * static_cast<double>(age_ns) / kNsPerSecond;
    if (stratum >= kUnsynchronisedStratum) leap = kLeapUnsynchronised;
  } else {
    lock.unlock();  // the kernel is asked without holding up other threads' counters
    const platform::KernelSyncStatus kernel = KernelStatus(now_ms);
    lock.lock();
    if (kernel.synchronised) {
      leap = kernel.leap > 0 ? kLeapInsert : kernel.leap < 0 ? kLeapDelete : kLeapNone;
      stratum = kKernelStratum;
      reference_id = kLocalReferenceId;
      reference_ns = now_ns;
      root_dispersion = kernel.estimated_error_s;
    }
  }
  ++counters_.served;
  lock.unlock();

  reply[0] = static_cast<uint8_t>(leap << 6 | version << 3 | kModeServer);
  reply[kStratumOffset] = stratum;
  reply[kPrecisionOffset] = static_cast<uint8_t>(clock_->PrecisionLog2());
  PutWord(reply + kRootDelayOffset, ShortFormat(root_delay));
  PutWord(reply + kRootDispersionOffset, ShortFormat(root_dispersion));
  PutWord(reply + kReferenceIdOffset, reference_id);
  if (reference_ns > 0) PutStamp(reply + kReferenceOffset, reference_ns);
  PutStamp(reply + kReceiveOffset, arrival_ns);
  // The transmit stamp last of all, as close to the send as the engine can be.
  PutStamp(reply + kTransmitOffset, clock_->UtcNowNs());
  return kPacketSize;
}

platform::KernelSyncStatus SntpResponder::KernelStatus(int64_t now_ms) {
  std::lock_guard<std::mutex> lock(kernel_mutex_);
  if (!kernel_known_ || now_ms - kernel_checked_ms_ >= kKernelRecheckMs ||
      now_ms < kernel_checked_ms_) {
    kernel_ = clock_->SyncStatus();
    kernel_known_ = true;
    kernel_checked_ms_ = now_ms;
  }
  return kernel_;
}

SntpServerCounters SntpResponder::Counters(int64_t now_ms) const {
  std::lock_guard<std::mutex> lock(mutex_);
  SntpServerCounters counters = counters_;
  // Most recent first: the count stops at the first client older than the window.
  counters.clients_last_hour = 0;
  for (const Client& client : clients_) {
    if (now_ms - client.last_ms >= kClientWindowMs) break;
    ++counters.clients_last_hour;
  }
  return counters;
}
