/*
 * Keeps the bytes in a vector and sends every removal from the front through Remove into the
 * virtual DropFront, so Extract, Remove and OnBytesRemoved behave alike for both buffer types.
 */
#include "net/managed_buffer.h"

#include <cstring>

#include "net/tcp_exceptions.h"

char* TIdSimpleBuffer::Memory() { return block_.data(); }
const char* TIdSimpleBuffer::Memory() const { return block_.data(); }
std::size_t TIdSimpleBuffer::Size() const { return block_.size(); }

void TIdSimpleBuffer::SetSize(std::size_t size) { block_.resize(size); }

void TIdSimpleBuffer::Append(const void* data, std::size_t count) {
  if (count == 0) return;
  const char* bytes = static_cast<const char*>(data);
  block_.insert(block_.end(), bytes, bytes + count);
}

std::string TIdSimpleBuffer::Extract(std::size_t count) {
  // Checked before copying, so a short buffer throws with nothing removed.
  if (count > Size()) throw EIdNotEnoughDataInBuffer();
  std::string taken(Memory(), count);
  Remove(count);
  return taken;
}

void TIdSimpleBuffer::Remove(std::size_t count) {
  if (count > Size()) throw EIdNotEnoughDataInBuffer();
  // A zero-byte removal neither drops anything nor calls OnBytesRemoved.
  if (count == 0) return;
  DropFront(count);
  if (OnBytesRemoved) OnBytesRemoved(count);
}

void TIdSimpleBuffer::Clear() { block_.clear(); }

void TIdSimpleBuffer::DropFront(std::size_t count) {
  block_.erase(block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(count));
}

char* TIdManagedBuffer::Memory() { return block_.data() + offset_; }
const char* TIdManagedBuffer::Memory() const { return block_.data() + offset_; }
std::size_t TIdManagedBuffer::Size() const { return block_.size() - offset_; }

// The offset is added so that the consumed prefix, which is not visible, is kept while the visible
// part is resized.
void TIdManagedBuffer::SetSize(std::size_t size) { block_.resize(offset_ + size); }

void TIdManagedBuffer::Clear() {
  block_.clear();
  offset_ = 0;
}

void TIdManagedBuffer::DropFront(std::size_t count) {
  offset_ += count;
  // For example, removing all 40000 bytes of 40000 clears the buffer. Removing 32768 of them packs
  // the remaining 7232 bytes to the front.
  if (offset_ == block_.size()) {
    // Everything consumed: start over without moving a byte.
    Clear();
  } else if (offset_ >= kPackThreshold) {
    Pack();
  }
}

void TIdManagedBuffer::Pack() {
  const std::size_t rest = block_.size() - offset_;
  // memmove is used because source and destination overlap whenever the rest is longer than the
  // offset.
  std::memmove(block_.data(), block_.data() + offset_, rest);
  block_.resize(rest);
  offset_ = 0;
}
