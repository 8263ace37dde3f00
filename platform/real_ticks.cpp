// Ticks from the monotonic clock: never steps when the wall clock is set.

#include <chrono>
#include <thread>

#include "platform/real_services.h"

namespace platform {
namespace {

class SteadyTicks : public Ticks {
 public:
  uint32_t GetTickCount() override {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));  // wraps at 2^32
  }

  void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  int64_t PerformanceCounter() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  int64_t PerformanceFrequency() override { return 1000000000; }
};

}  // namespace

Ticks* RealTicks() {
  static SteadyTicks ticks;
  return &ticks;
}

}  // namespace platform
