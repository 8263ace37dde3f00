#include "time/time_client.h"

#include <cmath>

#include "platform/services.h"

namespace {

constexpr long double kSecondsPerDay = 86400.0L;
constexpr std::size_t kValueBytes = 4;

}  // namespace

TIdTime::TIdTime() { SetPort(kDefaultPort); }

uint32_t TIdTime::ServerSeconds() {
  uint32_t result = 0;
  OpenConnection(ConnectTimeout);
  try {
    platform::Ticks& ticks = *platform::Current().ticks;
    const uint32_t start = ticks.GetTickCount();
    bool complete = true;
    do {
      // Timeout bounds each wait for the next piece, not the whole exchange.
      if (ReceiveChunk(true, Timeout, true) == 0) {
        complete = false;  // the server closed after 1 to 3 bytes
        break;
      }
    } while (PendingInput.Size() < kValueBytes);
    if (complete) {
      result = ReadUInt32(true);
      // Unsigned subtraction survives the counter's wrap after about 49.7 days.
      one_way_delay_ = (ticks.GetTickCount() - start) >> 1;
    }
  } catch (...) {
    CloseConnection();
    throw;
  }
  CloseConnection();
  return result;
}

TDateTime TIdTime::GetServerDateTime() {
  const uint32_t seconds = ServerSeconds();
  if (seconds == 0) return 0;
  return SecondsToDateTime(seconds, one_way_delay_, BaseDate, UtcBias());
}

TDateTime TIdTime::SecondsToDateTime(uint32_t seconds, uint32_t delay_ms, TDateTime base_date,
                                     double bias_days) {
  // The delay correction adds whole seconds only, wrapping as the 32-bit count does.
  const uint32_t corrected = seconds + delay_ms / 1000;
  const uint64_t count = ServerCountSeconds(corrected, base_date);
  const long double days = std::trunc(static_cast<long double>(base_date)) +
                           static_cast<long double>(count) / kSecondsPerDay -
                           static_cast<long double>(bias_days);
  return static_cast<TDateTime>(days);
}
