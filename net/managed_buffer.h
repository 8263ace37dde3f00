#pragma once

// Growable byte blocks for received input.
//
// TIdSimpleBuffer is a block with a size: bytes are appended at the end and taken
// from the front (Extract returns them, Remove drops them). After every removal the
// optional OnBytesRemoved callback is told the count.
//
// TIdManagedBuffer (a connection's PendingInput) does not move the remaining bytes
// on each removal: it advances a consumed-prefix offset and packs the rest to the
// front only once kPackThreshold bytes have been consumed, so many small reads from
// a large input copy nothing. Memory() and Size() always describe the visible part.
//
// Not thread-safe: a buffer belongs to the one thread that drives its connection.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class TIdSimpleBuffer {
 public:
  TIdSimpleBuffer() = default;
  virtual ~TIdSimpleBuffer() = default;
  TIdSimpleBuffer(const TIdSimpleBuffer&) = delete;
  TIdSimpleBuffer& operator=(const TIdSimpleBuffer&) = delete;

  // The visible bytes: Size() of them from Memory(). Memory() stays valid until the
  // next call that appends, resizes or removes.
  virtual char* Memory();
  virtual const char* Memory() const;
  virtual std::size_t Size() const;
  bool Empty() const { return Size() == 0; }

  // Sets the visible size; new bytes are zero. Used as a receive block.
  virtual void SetSize(std::size_t size);
  // Appends count bytes from data at the end.
  void Append(const void* data, std::size_t count);
  void Append(const std::string& data) { Append(data.data(), data.size()); }
  // The first count bytes as a string, removed from the buffer. Throws
  // EIdNotEnoughDataInBuffer (and removes nothing) when fewer are held.
  std::string Extract(std::size_t count);
  // All visible bytes, removed.
  std::string ExtractAll() { return Extract(Size()); }
  // Drops the first count bytes; EIdNotEnoughDataInBuffer when fewer are held.
  void Remove(std::size_t count);
  // Drops everything without calling OnBytesRemoved.
  virtual void Clear();

  // Called with the count after every removal of at least one byte.
  std::function<void(std::size_t)> OnBytesRemoved;

 protected:
  // Drops count (<= Size()) bytes from the front of the visible part.
  virtual void DropFront(std::size_t count);

  std::vector<char> block_;
};

class TIdManagedBuffer : public TIdSimpleBuffer {
 public:
  // Consumed bytes are packed away once at least this many have accumulated.
  static constexpr std::size_t kPackThreshold = 32768;

  char* Memory() override;
  const char* Memory() const override;
  std::size_t Size() const override;
  void SetSize(std::size_t size) override;
  void Clear() override;

  // Bytes consumed but not yet packed away (for tests and diagnostics).
  std::size_t Offset() const { return offset_; }

 protected:
  void DropFront(std::size_t count) override;

 private:
  void Pack();

  std::size_t offset_ = 0;
};
