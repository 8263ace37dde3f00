// The SNTP server's reading of a datagram from the network: whatever arrives, the
// answer is nothing or one 48-byte reply that echoes the request's transmit stamp and
// is no longer than the request. The first two bytes of the input pick the client
// address and the moment, so that the rate limit and its table are driven too.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/kernel_clock_state.h"
#include "time/sntp_responder.h"

namespace {

class StillClock : public platform::KernelClockState {
 public:
  int64_t UtcNowNs() override { return 1767225600LL * 1000000000; }
  int8_t PrecisionLog2() override { return -20; }
  bool KernelStampsAgree() override { return false; }
  platform::KernelSyncStatus SyncStatus() override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StillClock clock;
  static SntpResponder responder(&clock);
  static int64_t now_ms = 0;
  if (size < 2) return 0;
  const uint32_t client = 0x0A000000u | data[0];
  now_ms += data[1] * 10;
  data += 2;
  size -= 2;
  uint8_t reply[SntpResponder::kPacketSize + 1];
  reply[SntpResponder::kPacketSize] = 0xA5;  // a write past the reply shows here
  const int length = responder.Respond(data, static_cast<int>(size), client, -1, now_ms, reply);
  if (length != 0 && length != SntpResponder::kPacketSize) std::abort();
  if (reply[SntpResponder::kPacketSize] != 0xA5) std::abort();
  if (length > 0 &&
      (static_cast<size_t>(length) > size || std::memcmp(reply + 24, data + 40, 8) != 0)) {
    std::abort();
  }
  return 0;
}
