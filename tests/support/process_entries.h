#pragma once

// What this process holds right now, read from /proc: its threads and its open
// descriptors; -1 when the folder cannot be read. For tests that check that work
// leaves nothing behind.

#include <filesystem>
#include <system_error>

namespace testing_support {

inline int CountProcEntries(const char* dir) {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return ec ? -1 : n;
}

inline int ThreadCount() { return CountProcEntries("/proc/self/task"); }
inline int DescriptorCount() { return CountProcEntries("/proc/self/fd"); }

}  // namespace testing_support
