/*
 * Adapts the connection's exact read and byte write to 64-bit stream counts by splitting each
 * request into pieces of at most INT_MAX bytes, the largest count the int-sized calls accept.
 */
#include "net/tcp_stream.h"

#include <algorithm>
#include <climits>

#include "net/tcp_connection.h"

int64_t TIdTCPStream::Read(void* buffer, int64_t count) {
  char* out = static_cast<char*>(buffer);
  for (int64_t done = 0; done < count;) {
    // For 3,000,000,000 bytes the loop makes two calls: 2,147,483,647, then 852,516,353.
    const int piece = static_cast<int>(std::min<int64_t>(count - done, INT_MAX));
    connection_.ReadExact(out + done, piece);
    done += piece;
  }
  return count;
}

int64_t TIdTCPStream::Write(const void* buffer, int64_t count) {
  const char* in = static_cast<const char*>(buffer);
  for (int64_t done = 0; done < count;) {
    const int piece = static_cast<int>(std::min<int64_t>(count - done, INT_MAX));
    connection_.WriteBytes(in + done, piece);
    done += piece;
  }
  return count < 0 ? 0 : count;
}
