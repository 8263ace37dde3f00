#pragma once

// The SNTP client (unicast client mode): one 48-byte request, one reply, the clock
// offset and the delay from the four time stamps, and setting the local clock.
//
// An exchange takes only the reply to its own request: a datagram from another address
// or port than the request went to, one that is not in server mode, or one whose
// originate time stamp is not this request's transmit time stamp is dropped, and the
// wait goes on for what remains of ReceiveTimeout. A datagram shorter than 48 bytes is
// dropped the same way. A datagram longer than BufferSize (48 during an exchange)
// raises EIdSocketError 10040 ("Message too long.").
//
// Threads: an exchange blocks the calling thread; one thread at a time. No status or
// work events are reported.

#include <array>
#include <cstdint>
#include <string>

#include "net/udp_client.h"
#include "time/time_values.h"

class TIdSNTP : public TIdUDPClient {
 public:
  static constexpr int kPacketSize = 48;
  static constexpr int kDefaultPort = 123;

  // Port 123, StratumCheck true; everything else as TIdUDPClient.
  TIdSNTP();

  // One exchange per read: the server's transmit time as local time, or 0 when no
  // usable reply came within ReceiveTimeout or its time fails PlausibleServerTime. Leaves BufferSize at 48. Raises
  // EIdSocketError when the host does not resolve, a send fails or the reply is too long.
  TDateTime ServerDateTime() { return GetServerDateTime(); }
  TDateTime GetServerDateTime();
  // An exchange of its own; when it yields a time, sets the local clock to
  // OriginateTime + ClockOffset + TransitDelay through SetLocalClock. False when the
  // exchange gives 0 or the clock is not set; exceptions of the exchange pass on.
  bool SyncClock();

  // The values of the last accepted reply (0 before the first), in days; the four time
  // stamps are local time. Kept when an exchange gets no reply; set by a rejected one.
  TDateTime DestinationTime() const { return destination_time_; }  // T4
  TDateTime ClockOffset() const { return clock_offset_; }          // ((T2-T1)+(T3-T4))/2
  TDateTime OriginateTime() const { return originate_time_; }      // T1
  TDateTime ReceiveTime() const { return receive_time_; }          // T2
  TDateTime TransitDelay() const { return transit_delay_; }        // (T4-T1)-(T2-T3)
  TDateTime TransmitTime() const { return transmit_time_; }        // T3

  // Enables the stratum test of ReplyRejected.
  bool StratumCheck = true;

  // The stratum of the last complete reply (accepted or not). A stratum 0 reply is a
  // kiss-o'-death whose reference identifier holds a four-letter code.
  uint8_t LastStratum() const { return last_stratum_; }
  // The kiss code of the last reply when it was a kiss-o'-death, else "".
  std::string LastKissCode() const;
  // That reply's root delay and root dispersion, seconds: how far its server is
  // from its primary reference.
  double LastRootDelay() const { return last_root_delay_s_; }
  double LastRootDispersion() const { return last_root_dispersion_s_; }

 protected:
  using Packet = std::array<uint8_t, kPacketSize>;
  // Leap indicator 3 (unsynchronised server), an all-zero transmit stamp, or (with
  // StratumCheck) stratum 0 or above 15.
  bool ReplyRejected(const Packet& reply) const;

 private:
  TDateTime destination_time_ = 0;
  TDateTime clock_offset_ = 0;
  TDateTime originate_time_ = 0;
  TDateTime receive_time_ = 0;
  TDateTime transit_delay_ = 0;
  TDateTime transmit_time_ = 0;
  bool answered_ = false;
  uint8_t last_stratum_ = 0;
  uint32_t last_reference_id_ = 0;
  double last_root_delay_s_ = 0;
  double last_root_dispersion_s_ = 0;
};
