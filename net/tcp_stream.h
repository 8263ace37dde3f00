#pragma once

// A stream view of a connection: Read is ReadExact (always the count asked, or an
// exception), Write is WriteBytes, seeking is not supported. The connection must
// outlive the view; the view is used by the connection's one thread.

#include <cstdint>

class TIdTCPConnection;

class TIdTCPStream {
 public:
  explicit TIdTCPStream(TIdTCPConnection& connection) : connection_(connection) {}

  int64_t Read(void* buffer, int64_t count);
  int64_t Write(const void* buffer, int64_t count);
  // Not supported: always -1.
  int64_t Seek(int64_t offset, int origin) { return -1; }
  TIdTCPConnection& Connection() const { return connection_; }

 private:
  TIdTCPConnection& connection_;
};
