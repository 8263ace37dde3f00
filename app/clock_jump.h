#pragma once

// How far setting the clock moved local time: made before the set, read after it.
// The change of local time less the time that passed on the steady tick counter
// meanwhile, in days; 0 (to the tick) when nothing was set. The clock display uses it
// to keep showing the server's time across a step of the clock.

#include <cstdint>

#include "platform/services.h"
#include "time/time_values.h"

class ClockJump {
 public:
  ClockJump() : local_(LocalNow()), tick_(platform::Current().ticks->GetTickCount()) {}
  double Days() const {
    constexpr double kMsPerDay = 86400000.0;
    const uint32_t elapsed_ms = platform::Current().ticks->GetTickCount() - tick_;
    return (LocalNow() - local_) - elapsed_ms / kMsPerDay;
  }

 private:
  TDateTime local_;
  uint32_t tick_;
};
