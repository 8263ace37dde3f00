#include "time/sntp_client.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "time/ntp_packet.h"

namespace {

using namespace ntp_packet;

constexpr uint8_t kRequestHeader = 0x1B;  // leap 0, version 3, mode 3 (client)
constexpr int kLeapAlarm = kLeapUnsynchronised;
constexpr int kHighestStratum = 15;

TDateTime StampAt(const uint8_t* at) { return NtpStampToDateTime(GetWord(at), GetWord(at + 4)); }

}  // namespace

TIdSNTP::TIdSNTP() { Port = kDefaultPort; }

bool TIdSNTP::ReplyRejected(const Packet& reply) const {
  if ((reply[0] >> 6) == kLeapAlarm) return true;
  if (std::all_of(reply.begin() + kTransmitOffset, reply.end(), [](uint8_t b) { return b == 0; })) {
    return true;
  }
  return StratumCheck && (reply[1] == 0 || reply[1] > kHighestStratum);
}

TDateTime TIdSNTP::GetServerDateTime() {
  Packet request{};
  request[0] = kRequestHeader;
  uint32_t seconds = 0;
  uint32_t fraction = 0;
  DateTimeToNtpStamp(LocalNow(), seconds, fraction);
  PutWord(&request[kTransmitOffset], seconds);
  PutWord(&request[kTransmitOffset + 4], fraction);

  BufferSize = kPacketSize;
  answered_ = false;
  // Resolved once, so that the reply can be matched to where the request went.
  const std::string server_ip = TheStack()->ResolveAddress(Host);
  const int server_port = Port;
  SendBytesTo(server_ip, server_port, request.data(), kPacketSize);

  // A negative time-out other than "infinite" is bounded like every other wait.
  const int timeout = ReceiveTimeout == TimeoutInfinite ? TimeoutInfinite
                      : ReceiveTimeout < 0              ? kNegativeTimeoutWaitMs
                                                        : ReceiveTimeout;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);

  for (;;) {
    int wait = TimeoutInfinite;
    if (timeout != TimeoutInfinite) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    std::string from_ip;
    int from_port = 0;
    std::string reply = ReceiveText(from_ip, from_port, wait);
    if (reply.empty()) return 0;  // nothing (more) within the time-out

    // Only the answer to this request may set the clock: from the server the request
    // went to, in server mode, echoing our transmit stamp as its originate stamp.
    if (reply.size() < static_cast<size_t>(kPacketSize) || from_ip != server_ip ||
        from_port != server_port) {
      continue;
    }
    Packet packet;
    std::copy_n(reply.begin(), kPacketSize, packet.begin());
    if ((packet[0] & 0x07) != kModeServer ||
        !std::equal(packet.begin() + kOriginateOffset,
                    packet.begin() + kOriginateOffset + kStampSize,
                    request.begin() + kTransmitOffset)) {
      continue;
    }

    destination_time_ = LocalNow();
    answered_ = true;
    last_stratum_ = packet[1];
    last_reference_id_ = GetWord(&packet[kReferenceIdOffset]);
    last_root_delay_s_ = ShortToSeconds(GetWord(&packet[kRootDelayOffset]));
    last_root_dispersion_s_ = ShortToSeconds(GetWord(&packet[kRootDispersionOffset]));
    originate_time_ = StampAt(&packet[kOriginateOffset]);
    receive_time_ = StampAt(&packet[kReceiveOffset]);
    transmit_time_ = StampAt(&packet[kTransmitOffset]);
    // The delay as this client has always reported it: (T4 - T1) - (T2 - T3).
    transit_delay_ = (destination_time_ - originate_time_) - (receive_time_ - transmit_time_);
    // RFC 2030: offset = ((T2 - T1) + (T3 - T4)) / 2.
    clock_offset_ = ((receive_time_ - originate_time_) + (transmit_time_ - destination_time_)) / 2;
    if (ReplyRejected(packet)) return 0;
    // A time that no server can honestly send (a count from 1970 read as 1956) is
    // no time: it must not set the clock.
    const TDateTime transmit = StampAt(&packet[kTransmitOffset]);
    return PlausibleServerTime(transmit) ? transmit : 0;
  }
}

std::string TIdSNTP::LastKissCode() const {
  // RFC 4330, section 8: stratum 0 carries a kiss code of four ASCII letters.
  if (!answered_ || last_stratum_ != 0) return {};
  std::string code;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((last_reference_id_ >> shift) & 0xFF);
    if (c < 0x20 || c > 0x7E) return {};
    code += c;
  }
  return code;
}

bool TIdSNTP::SyncClock() {
  if (GetServerDateTime() == 0) return false;
  return SetLocalClock(originate_time_ + clock_offset_ + transit_delay_);
}
