#pragma once

// A scriptable SNTP server on 127.0.0.1 (port chosen by the system) for tests. Each
// request it receives is answered by the next script pushed with Push (or by the
// default script when none is queued): a list of datagrams sent in order, each after
// its delay, from the server's own port or from another port. An empty script is
// silence. The server runs on its own thread over the real socket service, whatever
// services a test has installed.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/services.h"

namespace testing_support {

using SntpPacket = std::array<uint8_t, 48>;

struct SntpReply {
  uint8_t leap = 0;
  uint8_t version = 4;
  uint8_t mode = 4;  // server
  uint8_t stratum = 2;
  // Bytes 12-15: an upstream's address, or with stratum 0 a kiss code such as "DENY".
  uint32_t reference_id = 0;
  // Bytes 24-31; by default the request's transmit stamp (bytes 40-47), as a server does.
  std::optional<std::array<uint8_t, 8>> originate;
  uint32_t receive_seconds = 0;
  uint32_t receive_fraction = 0;
  uint32_t transmit_seconds = 0;
  uint32_t transmit_fraction = 0;
  // Bytes sent: shorter cuts the packet, longer pads it with zeros.
  size_t length = 48;
};

struct SntpDatagram {
  enum class From { kServerPort, kOtherPort };
  SntpReply reply;
  From from = From::kServerPort;
  int delay_ms = 0;  // before this datagram
};

class FakeSntpServer {
 public:
  FakeSntpServer();  // bound and running on return
  ~FakeSntpServer();
  FakeSntpServer(const FakeSntpServer&) = delete;
  FakeSntpServer& operator=(const FakeSntpServer&) = delete;

  int Port() const { return port_; }
  // The port the kOtherPort datagrams come from.
  int OtherPort() const { return other_port_; }

  // The script for the next request not yet answered.
  void Push(std::vector<SntpDatagram> script);
  // Used when no pushed script is waiting (initially: silence).
  void SetDefault(std::vector<SntpDatagram> script);
  // Called on the server thread with each request before it is answered.
  void SetOnRequest(std::function<void(const SntpPacket& request)> on_request);

  // Every request received (the first 48 bytes), in order.
  std::vector<SntpPacket> Requests() const;
  // Waits until at least count requests came in, or timeout_ms passed.
  bool WaitForRequests(size_t count, int timeout_ms) const;

  // The 48-byte packet of a reply to request.
  static std::vector<uint8_t> Build(const SntpReply& reply, const SntpPacket& request);

 private:
  void Run();
  void Answer(const SntpPacket& request, const platform::SockAddrIn& client);

  platform::Sockets* sockets_;
  platform::SocketHandle socket_ = platform::kInvalidSocket;
  platform::SocketHandle other_ = platform::kInvalidSocket;
  int port_ = 0;
  int other_port_ = 0;
  std::atomic<bool> stop_{false};

  mutable std::mutex mutex_;
  std::deque<std::vector<SntpDatagram>> scripts_;      // guarded by mutex_
  std::vector<SntpDatagram> default_script_;           // guarded by mutex_
  std::function<void(const SntpPacket&)> on_request_;  // guarded by mutex_
  std::vector<SntpPacket> requests_;                   // guarded by mutex_
  std::thread thread_;
};

}  // namespace testing_support
