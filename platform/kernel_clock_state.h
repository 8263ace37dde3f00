#pragma once

// What a time server needs of the system clock besides the local time: UTC read to
// the nanosecond, how finely it can be read, and whether the kernel holds it
// synchronised (adjtimex, set by whichever NTP service disciplines the clock).
// Reading only: nothing here sets or adjusts the clock.
//
// The installed one is platform::Current().kernel_clock (the real one unless a test
// installs a fake). Any thread.

#include <cstdint>

namespace platform {

struct KernelSyncStatus {
  // STA_UNSYNC is clear: some service keeps the clock synchronised.
  bool synchronised = false;
  // A leap second is announced for the end of the day: +1 inserted, -1 deleted.
  int leap = 0;
  // The kernel's estimated error of the clock, seconds.
  double estimated_error_s = 0;
};

class KernelClockState {
 public:
  virtual ~KernelClockState() = default;
  // Now, in nanoseconds since 1970-01-01 UTC (CLOCK_REALTIME).
  virtual int64_t UtcNowNs() = 0;
  // The clock's precision as the log2 of seconds (-20 is about a microsecond): the
  // larger of its resolution and the time one reading takes.
  virtual int8_t PrecisionLog2() = 0;
  virtual KernelSyncStatus SyncStatus() = 0;
  // Whether arrival stamps the kernel puts on datagrams read the same clock as
  // UtcNowNs (true for the real clock; a fake keeps its own time).
  virtual bool KernelStampsAgree() = 0;
};

// The system's clock (process lifetime).
KernelClockState* RealKernelClockState();

}  // namespace platform
