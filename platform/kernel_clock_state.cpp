/*
 * Reports the realtime clock's state: the current UTC time in nanoseconds, a precision exponent
 * measured once when the state is built, and the kernel's synchronisation status and leap flag
 * from a read-only adjtimex call. RealKernelClockState hands out a single static instance.
 */
#include "platform/kernel_clock_state.h"

#include <sys/timex.h>
#include <time.h>

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int kPrecisionReadings = 64;

int64_t ReadRealtimeNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * kNsPerSecond + now.tv_nsec;
}

// The smallest step seen between two readings that differ, or the clock's resolution
// when that is coarser: what one stamp can tell apart.
int8_t MeasurePrecision() {
  timespec resolution{};
  clock_getres(CLOCK_REALTIME, &resolution);
  // The resolution in nanoseconds, kept at least 1 so the log below is finite.
  int64_t step_ns = std::max<int64_t>(1, resolution.tv_nsec + resolution.tv_sec * kNsPerSecond);
  int64_t smallest = INT64_MAX;
  int64_t previous = ReadRealtimeNs();
  for (int i = 0; i < kPrecisionReadings; ++i) {
    const int64_t next = ReadRealtimeNs();
    // Equal readings are skipped, so a clock that did not advance never gives a zero step.
    if (next > previous) smallest = std::min(smallest, next - previous);
    previous = next;
  }
  if (smallest != INT64_MAX) step_ns = std::max(step_ns, smallest);
  // For example, a 1000 ns step gives log2(1e-6) ≈ -19.93, which rounds up to -19.
  return static_cast<int8_t>(std::ceil(std::log2(static_cast<double>(step_ns) / kNsPerSecond)));
}

class RealState : public KernelClockState {
 public:
  RealState() : precision_(MeasurePrecision()) {}

  int64_t UtcNowNs() override { return ReadRealtimeNs(); }
  int8_t PrecisionLog2() override { return precision_; }
  bool KernelStampsAgree() override { return true; }

  KernelSyncStatus SyncStatus() override {
    // modes 0: read only.
    timex tx{};
    KernelSyncStatus status;
    const int state = adjtimex(&tx);
    // A failed call, TIME_ERROR or STA_UNSYNC each return the default status, which is left
    // unsynchronised.
    if (state == -1 || state == TIME_ERROR || (tx.status & STA_UNSYNC)) return status;
    status.synchronised = true;
    status.leap = (tx.status & STA_INS) ? 1 : (tx.status & STA_DEL) ? -1 : 0;
    status.estimated_error_s = static_cast<double>(tx.esterror) / 1e6;  // microseconds
    return status;
  }

 private:
  const int8_t precision_;
};

}  // namespace

KernelClockState* RealKernelClockState() {
  // Built on the first call, so the precision measurement runs then, once.
  static RealState state;
  return &state;
}

}  // namespace platform
