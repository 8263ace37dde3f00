#pragma once

// The layout of the 48-byte NTP header (RFC 5905 section 7.3) shared by the SNTP
// client and server: field offsets, mode and leap values, and the big-endian words.

#include <cstddef>
#include <cstdint>

namespace ntp_packet {

constexpr int kSize = 48;

constexpr size_t kStratumOffset = 1;
constexpr size_t kPollOffset = 2;
constexpr size_t kPrecisionOffset = 3;
constexpr size_t kRootDelayOffset = 4;
constexpr size_t kRootDispersionOffset = 8;
constexpr size_t kReferenceIdOffset = 12;
constexpr size_t kReferenceOffset = 16;
constexpr size_t kOriginateOffset = 24;
constexpr size_t kReceiveOffset = 32;
constexpr size_t kTransmitOffset = 40;
constexpr size_t kStampSize = 8;

constexpr int kModeClient = 3;
constexpr int kModeServer = 4;
constexpr int kLeapNone = 0;
constexpr int kLeapInsert = 1;
constexpr int kLeapDelete = 2;
constexpr int kLeapUnsynchronised = 3;

// NTP words go most significant byte first on the wire.
inline void PutWord(uint8_t* at, uint32_t word) {
  at[0] = static_cast<uint8_t>(word >> 24);
  at[1] = static_cast<uint8_t>(word >> 16);
  at[2] = static_cast<uint8_t>(word >> 8);
  at[3] = static_cast<uint8_t>(word);
}

inline uint32_t GetWord(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// A 16.16 fixed-point word (root delay, root dispersion) in seconds.
inline double ShortToSeconds(uint32_t word) { return word / 65536.0; }

}  // namespace ntp_packet
