#pragma once

// Loopback ports that a test owns and that never answer, for the clients a test does
// not exercise: they must go somewhere, and port 123 or 37 of this machine may belong
// to a real daemon.
//
// SilentUdpPort: a UDP socket bound on 127.0.0.1 that never reads or replies, so a
// request sent there gets no answer and no error. ClosedTcpPort: a TCP socket bound on
// 127.0.0.1 that never listens, so a connect there is refused at once; the port stays
// taken for the object's lifetime, so no other test can start listening on it.
//
// Both use the system's sockets directly, whatever services a test installed.
// Construction fails the current test (and Port() is 0) when no socket can be had.

#include <cstdint>

namespace testing_support {

class SilentUdpPort {
 public:
  SilentUdpPort();
  ~SilentUdpPort();
  SilentUdpPort(const SilentUdpPort&) = delete;
  SilentUdpPort& operator=(const SilentUdpPort&) = delete;

  uint16_t Port() const { return port_; }
  // Datagrams that arrived so far (read and discarded), to show a client did send.
  int Received();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  int received_ = 0;
};

class ClosedTcpPort {
 public:
  ClosedTcpPort();
  ~ClosedTcpPort();
  ClosedTcpPort(const ClosedTcpPort&) = delete;
  ClosedTcpPort& operator=(const ClosedTcpPort&) = delete;

  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace testing_support
