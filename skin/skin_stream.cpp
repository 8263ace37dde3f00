/*
 * Implements the skin store's byte streams and the zlib adapters. Memory and view streams share
 * SeekIn and ReadIn over a byte buffer and a position, while the file stream maps the same calls
 * onto stdio. The base class builds exact reads, full writes and little-endian 32-bit integers on
 * top of the virtual Read and Write, and the counted-string helpers sit on those. The compressor
 * pushes deflate output to its destination as it is written and must be finished before the
 * destination holds a complete zlib stream. The decompressor pulls from its source and keeps a
 * buffer of inflated bytes for small reads.
 */
#include "skin/skin_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kZlibChunk = 8192;
constexpr char kInvalidOperation[] = "Invalid stream operation";

// Positions past the end are allowed; only a negative target throws. Example: with size 10 and
// position 4, Seek(3, kCurrent) gives 7, and Seek(-11, kEnd) throws.
int64_t SeekIn(size_t size, size_t* position, int64_t offset, TSeSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeSeekOrigin::kCurrent) base = static_cast<int64_t>(*position);
  if (origin == TSeSeekOrigin::kEnd) base = static_cast<int64_t>(size);
  int64_t target = base + offset;
  if (target < 0) throw ESkinError(kInvalidOperation);
  *position = static_cast<size_t>(target);
  return target;
}

size_t ReadIn(std::string_view data, size_t* position, void* buffer, size_t count) {
  // A position at or beyond the end yields 0, which ReadExact turns into a truncation error.
  if (*position >= data.size()) return 0;
  const size_t n = std::min(count, data.size() - *position);
  std::memcpy(buffer, data.data() + *position, n);
  *position += n;
  return n;
}

}  // namespace

void TSeStream::ReadExact(void* buffer, size_t count) {
  // Any short count, including 0 at the end of the data, throws.
  if (Read(buffer, count) != count) throw ESkinError("Skin store is truncated");
}

void TSeStream::WriteAll(const void* buffer, size_t count) {
  if (Write(buffer, count) != count) throw ESkinError("Stream write error");
}

int32_t TSeStream::ReadInt32() {
  uint8_t b[4];
  ReadExact(b, 4);
  // Bytes are little-endian whatever the host order: 01 02 00 00 reads as 513.
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

void TSeStream::WriteInt32(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  WriteAll(b, 4);
}

size_t TSeMemoryStream::Read(void* buffer, size_t count) {
  return ReadIn(data_, &position_, buffer, count);
}

size_t TSeMemoryStream::Write(const void* buffer, size_t count) {
  // After a seek past the end, the gap is filled with zero bytes first.
  if (position_ > data_.size()) data_.resize(position_);
  // Bytes from the position onward are overwritten and the rest appended. Example: data "abcdef"
  // at position 4, writing "XYZ", replaces 2 bytes, giving "abcdXYZ" and position 7.
  const size_t overlap = std::min(count, data_.size() - position_);
  data_.replace(position_, overlap, static_cast<const char*>(buffer), count);
  position_ += count;
  return count;
}

int64_t TSeMemoryStream::Seek(int64_t offset, TSeSeekOrigin origin) {
  return SeekIn(data_.size(), &position_, offset, origin);
}

size_t TSeViewStream::Read(void* buffer, size_t count) {
  return ReadIn(data_, &position_, buffer, count);
}

size_t TSeViewStream::Write(const void*, size_t) { throw ESkinError(kInvalidOperation); }

int64_t TSeViewStream::Seek(int64_t offset, TSeSeekOrigin origin) {
  return SeekIn(data_.size(), &position_, offset, origin);
}

TSeFileStream::TSeFileStream(const std::string& path, Mode mode) {
  // kCreate opens with "wb", which truncates an existing file.
  file_ = std::fopen(path.c_str(), mode == Mode::kRead ? "rb" : "wb");
  if (file_ == nullptr) throw ESkinError("Cannot open file " + path);
}

TSeFileStream::~TSeFileStream() {
  if (file_ != nullptr) std::fclose(file_);
}

size_t TSeFileStream::Read(void* buffer, size_t count) { return std::fread(buffer, 1, count, file_); }

size_t TSeFileStream::Write(const void* buffer, size_t count) {
  return std::fwrite(buffer, 1, count, file_);
}

int64_t TSeFileStream::Seek(int64_t offset, TSeSeekOrigin origin) {
  const int whence = origin == TSeSeekOrigin::kBeginning ? SEEK_SET
                     : origin == TSeSeekOrigin::kCurrent ? SEEK_CUR
                                                         : SEEK_END;
  if (std::fseek(file_, static_cast<long>(offset), whence) != 0) {
    throw ESkinError(kInvalidOperation);
  }
  // The returned position comes from ftell after a successful seek.
  return std::ftell(file_);
}

// ---- Compression -------------------------------------------------------------------

struct TSeCompressionStream::State {
  z_stream z{};
  TSeStream* dest = nullptr;
  bool finished = false;
  // Counts the uncompressed bytes accepted, not the bytes sent to dest.
  int64_t written = 0;
  unsigned char out[kZlibChunk];
};

TSeCompressionStream::TSeCompressionStream(int level, TSeStream* dest) : state_(new State) {
  state_->dest = dest;
  // A throwing constructor runs no destructor, so state_ is freed here by hand.
  if (deflateInit(&state_->z, level) != Z_OK) {
    delete state_;
    throw ESkinError("error");
  }
}

TSeCompressionStream::~TSeCompressionStream() {
  try {
    // Writes the zlib trailer to dest if Finish was not called yet, so dest must still exist here.
    Finish();
  } catch (...) {
    // A destructor must not throw; a failed finish leaves the destination short.
  }
  deflateEnd(&state_->z);
  delete state_;
}

size_t TSeCompressionStream::Read(void*, size_t) { throw ESkinError(kInvalidOperation); }

size_t TSeCompressionStream::Write(const void* buffer, size_t count) {
  if (state_->finished) throw ESkinError(kInvalidOperation);
  z_stream& z = state_->z;
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t left = count;
  while (left > 0) {
    // avail_in is a zlib uInt, so input goes in slices of at most 2^30 bytes.
    const auto piece = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = piece;
    // Each pass gives deflate a fresh 8192-byte output buffer and forwards whatever it produced,
    // possibly nothing, until it has consumed the whole slice.
    while (z.avail_in > 0) {
      z.next_out = state_->out;
      z.avail_out = kZlibChunk;
      if (deflate(&z, Z_NO_FLUSH) == Z_STREAM_ERROR) throw ESkinError("error");
      state_->dest->WriteAll(state_->out, kZlibChunk - z.avail_out);
    }
    in += piece;
    left -= piece;
  }
  state_->written += static_cast<int64_t>(count);
  return count;
}

int64_t TSeCompressionStream::Seek(int64_t offset, TSeSeekOrigin origin) {
  // Reports the uncompressed count; a forward-only compressor can honour no other seek.
  if (offset == 0 && origin == TSeSeekOrigin::kCurrent) return state_->written;
  throw ESkinError(kInvalidOperation);
}

void TSeCompressionStream::Finish() {
  if (state_->finished) return;
  // Marked finished before flushing, so a later Write throws, and a second Finish or the
  // destructor does nothing, even if this flush threw.
  state_->finished = true;
  z_stream& z = state_->z;
  z.next_in = nullptr;
  z.avail_in = 0;
  int rc;
  do {
    z.next_out = state_->out;
    z.avail_out = kZlibChunk;
    // Z_FINISH must be repeated until Z_STREAM_END, because the pending output can exceed one
    // buffer.
    rc = deflate(&z, Z_FINISH);
    if (rc == Z_STREAM_ERROR) throw ESkinError("error");
    state_->dest->WriteAll(state_->out, kZlibChunk - z.avail_out);
  } while (rc != Z_STREAM_END);
}

// ---- Decompression -----------------------------------------------------------------

struct TSeDecompressionStream::State {
  z_stream z{};
  TSeStream* source = nullptr;
  bool ended = false;
  int64_t produced = 0;
  unsigned char in[kZlibChunk];
  // Inflated bytes not yet handed out: small reads (the store reads many 4-byte
  // integers) are served from here instead of a call into zlib each.
  unsigned char out[kZlibChunk];
  size_t out_pos = 0;
  size_t out_len = 0;

  // Inflates into dest until it is full, the stream ends or the source is exhausted.
  size_t Inflate(unsigned char* dest, size_t count) {
    size_t done = 0;
    // Once ended is set, no further input is used, so any bytes after the zlib stream's end are
    // ignored.
    while (done < count && !ended) {
      if (z.avail_in == 0) {
        const size_t got = source->Read(in, kZlibChunk);
        if (got == 0) break;  // the source is exhausted
        z.next_in = in;
        z.avail_in = static_cast<uInt>(got);
      }
      const auto want = static_cast<uInt>(std::min<size_t>(count - done, 1u << 30));
      z.next_out = dest + done;
      z.avail_out = want;
      const int rc = inflate(&z, Z_NO_FLUSH);
      done += want - z.avail_out;
      // Z_BUF_ERROR means no progress was possible on this call and is not treated as corruption.
      if (rc == Z_STREAM_END) {
        ended = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        throw ESkinError("error");
      }
    }
    return done;
  }
};

TSeDecompressionStream::TSeDecompressionStream(TSeStream* source) : state_(new State) {
  state_->source = source;
  if (inflateInit(&state_->z) != Z_OK) {
    delete state_;
    throw ESkinError("error");
  }
}

TSeDecompressionStream::~TSeDecompressionStream() {
  inflateEnd(&state_->z);
  delete state_;
}

size_t TSeDecompressionStream::Read(void* buffer, size_t count) {
  State& s = *state_;
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    if (s.out_pos < s.out_len) {
      const size_t n = std::min(count - done, s.out_len - s.out_pos);
      std::memcpy(out + done, s.out + s.out_pos, n);
      s.out_pos += n;
      done += n;
      continue;
    }
    // Requests with at least 8192 bytes still wanted skip the buffer, which saves a copy.
    if (count - done >= kZlibChunk) {
      // Large reads go straight into the caller's buffer.
      const size_t n = s.Inflate(out + done, count - done);
      done += n;
      if (n == 0) break;
      continue;
    }
    // Smaller requests inflate a full chunk into the buffer and are served by the copy branch on
    // the next pass. Example: reading 4 bytes from an empty buffer inflates up to 8192, copies 4
    // and leaves out_pos at 4.
    s.out_pos = 0;
    s.out_len = s.Inflate(s.out, kZlibChunk);
    // 0 means the stream ended or the source ran dry, so a short count is returned.
    if (s.out_len == 0) break;
  }
  // Counts the bytes handed out, which makes it the uncompressed position that Seek reports.
  s.produced += static_cast<int64_t>(done);
  return done;
}

size_t TSeDecompressionStream::Write(const void*, size_t) { throw ESkinError(kInvalidOperation); }

int64_t TSeDecompressionStream::Seek(int64_t offset, TSeSeekOrigin origin) {
  // Only forward moves from the current position work, done by reading and discarding up to 8192
  // bytes at a time; running out of data first throws. Seek(0, kCurrent) reads nothing.
  if (origin == TSeSeekOrigin::kCurrent && offset >= 0) {
    unsigned char sink[kZlibChunk];
    while (offset > 0) {
      const size_t got = Read(sink, std::min<size_t>(static_cast<size_t>(offset), kZlibChunk));
      if (got == 0) throw ESkinError(kInvalidOperation);
      offset -= static_cast<int64_t>(got);
    }
    return state_->produced;
  }
  throw ESkinError(kInvalidOperation);
}

std::string ReadCountedString(TSeStream& stream) {
  const int32_t count = stream.ReadInt32();
  // The bound is checked before anything is allocated, so a corrupt count cannot ask for more than
  // kSeMaxCountedString bytes.
  if (count < 0 || count > kSeMaxCountedString) throw ESkinError("Invalid string length");
  return ReadBlock(stream, static_cast<size_t>(count));
}

std::string ReadBlock(TSeStream& stream, size_t count) {
  // Growing 64 KiB per piece means that a count larger than the real data fails at ReadExact after
  // allocating only about as much as was really there.
  constexpr size_t kPiece = 64 * 1024;
  std::string text;
  size_t left = count;
  while (left > 0) {
    const size_t piece = std::min(left, kPiece);
    const size_t old = text.size();
    text.resize(old + piece);
    stream.ReadExact(text.data() + old, piece);
    left -= piece;
  }
  return text;
}

void WriteCountedString(TSeStream& stream, std::string_view text) {
  // The size goes out as an int32 ahead of the bytes, the layout ReadCountedString expects.
  stream.WriteInt32(static_cast<int32_t>(text.size()));
  stream.WriteAll(text.data(), text.size());
}
