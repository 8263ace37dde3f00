#pragma once

// A system clock for the SNTP server's tests: UTC stands still until the test moves
// it, the kernel's synchronisation state is whatever the test says, and received
// datagrams' kernel stamps are not used (they read the real clock).

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/kernel_clock_state.h"

namespace testing_support {

class FakeKernelClockState : public platform::KernelClockState {
 public:
  // 2026-01-01 00:00:00.123456789 UTC.
  static constexpr int64_t kStartNs = 1767225600LL * 1000000000 + 123456789;

  int64_t UtcNowNs() override { return now_ns_.load(); }
  int8_t PrecisionLog2() override { return -20; }
  bool KernelStampsAgree() override { return false; }
  platform::KernelSyncStatus SyncStatus() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++status_reads_;
    return status_;
  }

  void AdvanceNs(int64_t ns) { now_ns_ += ns; }
  void AdvanceS(double s) { now_ns_ += static_cast<int64_t>(s * 1e9); }
  void SetStatus(const platform::KernelSyncStatus& status) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
  }
  int StatusReads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_reads_;
  }

 private:
  std::atomic<int64_t> now_ns_{kStartNs};
  std::mutex mutex_;
  platform::KernelSyncStatus status_;  // not synchronised
  int status_reads_ = 0;
};

}  // namespace testing_support
