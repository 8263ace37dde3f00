#pragma once

// Byte streams for the skin store: memory and file streams, and the zlib adapters
// (a write-only compressor and a read-only decompressor).
//
// Reading returns the number of bytes produced (fewer at the end of the data); the
// Read*/Write* helpers throw ESkinError. Threads: one thread per stream.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "skin/skin_types.h"

enum class TSeSeekOrigin { kBeginning, kCurrent, kEnd };

class TSeStream {
 public:
  virtual ~TSeStream() = default;
  virtual size_t Read(void* buffer, size_t count) = 0;
  virtual size_t Write(const void* buffer, size_t count) = 0;
  // The new position; throws ESkinError "Invalid stream operation" when the stream
  // cannot seek that way.
  virtual int64_t Seek(int64_t offset, TSeSeekOrigin origin) = 0;

  // Reads exactly count bytes or throws ESkinError "Skin store is truncated".
  void ReadExact(void* buffer, size_t count);
  void WriteAll(const void* buffer, size_t count);
  int32_t ReadInt32();
  void WriteInt32(int32_t value);
};

class TSeMemoryStream : public TSeStream {
 public:
  TSeMemoryStream() = default;
  explicit TSeMemoryStream(std::string data) : data_(std::move(data)) {}
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeSeekOrigin origin) override;
  const std::string& Data() const { return data_; }
  size_t Position() const { return position_; }

 private:
  std::string data_;
  size_t position_ = 0;
};

// A read-only view of bytes that must outlive the stream.
class TSeViewStream : public TSeStream {
 public:
  explicit TSeViewStream(std::string_view data) : data_(data) {}
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeSeekOrigin origin) override;

 private:
  std::string_view data_;
  size_t position_ = 0;
};

class TSeFileStream : public TSeStream {
 public:
  enum class Mode { kRead, kCreate };
  // Throws ESkinError "Cannot open file <path>" when the file cannot be opened.
  TSeFileStream(const std::string& path, Mode mode);
  ~TSeFileStream() override;
  TSeFileStream(const TSeFileStream&) = delete;
  TSeFileStream& operator=(const TSeFileStream&) = delete;
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeSeekOrigin origin) override;

 private:
  std::FILE* file_ = nullptr;
};

// Deflates everything written into dest (which must outlive it) at the given zlib
// level; the zlib stream is finished when the adapter is destroyed (or Finish()).
class TSeCompressionStream : public TSeStream {
 public:
  TSeCompressionStream(int level, TSeStream* dest);
  ~TSeCompressionStream() override;
  TSeCompressionStream(const TSeCompressionStream&) = delete;
  TSeCompressionStream& operator=(const TSeCompressionStream&) = delete;
  size_t Read(void* buffer, size_t count) override;  // throws "Invalid stream operation"
  size_t Write(const void* buffer, size_t count) override;
  // Only Seek(0, kCurrent): the count of bytes written so far.
  int64_t Seek(int64_t offset, TSeSeekOrigin origin) override;
  void Finish();

 private:
  struct State;
  State* state_;
};

// Inflates what it pulls from source (8192 bytes at a time); throws ESkinError "error"
// on corrupt data.
class TSeDecompressionStream : public TSeStream {
 public:
  explicit TSeDecompressionStream(TSeStream* source);
  ~TSeDecompressionStream() override;
  TSeDecompressionStream(const TSeDecompressionStream&) = delete;
  TSeDecompressionStream& operator=(const TSeDecompressionStream&) = delete;
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;  // throws "Invalid stream operation"
  // Seek(0, kCurrent) tells the position; forward seeks read and discard.
  int64_t Seek(int64_t offset, TSeSeekOrigin origin) override;

 private:
  struct State;
  State* state_;
};

// Counted strings of the skin store: int32 byte count, then the bytes. Counts above
// kSeMaxCountedString, negative counts and short data throw ESkinError.
constexpr int32_t kSeMaxCountedString = 64 * 1024 * 1024;
std::string ReadCountedString(TSeStream& stream);
// Exactly count bytes, read in pieces so that memory grows only with the data there.
std::string ReadBlock(TSeStream& stream, size_t count);
void WriteCountedString(TSeStream& stream, std::string_view text);
