// The pending-input buffer: consumption by offset, packing, removal callbacks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/managed_buffer.h"
#include "net/tcp_exceptions.h"

namespace {

TEST(ManagedBufferTest, ConsumesByOffsetWithoutMovingBytes) {
  TIdManagedBuffer buffer;
  buffer.Append(std::string("abcdefgh"));
  // Memory() is captured before extracting so the next check can show that Extract only moves a
  // read offset forward and leaves the remaining bytes where they are.
  const char* start = buffer.Memory();
  EXPECT_EQ(buffer.Extract(3), "abc");
  EXPECT_EQ(buffer.Offset(), 3u);
  EXPECT_EQ(buffer.Memory(), start + 3);
  EXPECT_EQ(std::string(buffer.Memory(), buffer.Size()), "defgh");
  buffer.Append(std::string("ij"));
  EXPECT_EQ(buffer.ExtractAll(), "defghij");
  // After ExtractAll the pending bytes are the ones left after the offset plus the ones appended
  // later.
  EXPECT_EQ(buffer.Offset(), 0u) << "an emptied buffer starts over";
}

TEST(ManagedBufferTest, PacksOnceThresholdIsConsumed) {
  TIdManagedBuffer buffer;
  std::string input;
  // 40000 bytes is more than kPackThreshold, so the reads below can cross it and still leave input
  // behind.
  for (int i = 0; i < 40000; ++i) input.push_back(static_cast<char>('a' + i % 26));
  buffer.Append(input);
  std::string taken;
  // Many small reads: no packing until 32768 bytes are consumed.
  while (taken.size() + 100 <= TIdManagedBuffer::kPackThreshold) taken += buffer.Extract(100);
  EXPECT_EQ(buffer.Offset(), taken.size());
  // 32800 consumed bytes pass the threshold. The remaining 7200 bytes are moved to the front and
  // the offset returns to 0.
  taken += buffer.Extract(100);  // crosses the threshold
  EXPECT_EQ(buffer.Offset(), 0u);
  EXPECT_EQ(buffer.Size(), input.size() - taken.size());
  taken += buffer.ExtractAll();
  EXPECT_EQ(taken, input);
}

TEST(ManagedBufferTest, OverdrawRaisesAndKeepsContent) {
  for (bool managed : {false, true}) {
    TIdManagedBuffer managed_buffer;
    TIdSimpleBuffer simple_buffer;
    // The same checks run through a base-class reference, once for each buffer type.
    TIdSimpleBuffer& buffer = managed ? managed_buffer : simple_buffer;
    buffer.Append(std::string("xyz"));
    // Removing one byte leaves "yz", so asking for 3 bytes overdraws by one.
    buffer.Remove(1);
    try {
      buffer.Extract(3);
      ADD_FAILURE() << "no exception, managed=" << managed;
    } catch (const EIdNotEnoughDataInBuffer& e) {
      EXPECT_STREQ(e.what(), "Not enough data in buffer.");
    }
    EXPECT_THROW(buffer.Remove(5), EIdNotEnoughDataInBuffer);
    EXPECT_EQ(buffer.ExtractAll(), "yz");
  }
}

TEST(ManagedBufferTest, ReportsEveryRemovalCount) {
  TIdManagedBuffer buffer;
  std::vector<std::size_t> removed;
  buffer.OnBytesRemoved = [&](std::size_t n) { removed.push_back(n); };
  buffer.Append(std::string("0123456789"));
  buffer.Extract(4);
  buffer.Remove(0);
  buffer.Remove(2);
  buffer.Clear();
  // Remove(0) and Clear report nothing. Only the Extract of 4 and the Remove of 2 reach the
  // callback.
  EXPECT_EQ(removed, (std::vector<std::size_t>{4, 2}));
}

}  // namespace
