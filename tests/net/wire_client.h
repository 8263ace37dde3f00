#pragma once

// A plain blocking TCP client on 127.0.0.1 for tests of servers, on the installed
// socket service (the real one unless a test replaced it). It knows nothing of the
// network library, so a server's bytes are seen exactly as they go on the wire.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/services.h"

namespace testing_support {

class WireClient {
 public:
  // Connects at once; Connected() tells whether it worked.
  explicit WireClient(int port) {
    platform::Sockets& s = Sockets();
    socket_ = s.Socket(platform::kAfInet, platform::kSockStream, platform::kIpProtoTcp);
    platform::SockAddrIn to;
    to.port_be = static_cast<uint16_t>(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
    to.addr = {127, 0, 0, 1};
    connected_ = socket_ != platform::kInvalidSocket && s.Connect(socket_, to) == 0;
  }
  ~WireClient() { Close(); }
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  bool Connected() const { return connected_; }

  // Reads until the server closes, an error, or timeout_ms; closed() tells which.
  std::string ReadAll(int timeout_ms = 5000) { return Read(SIZE_MAX, timeout_ms); }
  // Reads until count bytes came, the server closed, or timeout_ms passed.
  std::string Read(size_t count, int timeout_ms = 5000) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buffer[4096];
    while (got.size() < count && socket_ != platform::kInvalidSocket) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count());
      if (left <= 0) break;
      std::vector<platform::SocketHandle> readable{socket_};
      if (Sockets().Select(&readable, nullptr, nullptr, left) <= 0) continue;
      size_t want = std::min(sizeof buffer, count - got.size());
      int n = Sockets().Recv(socket_, buffer, static_cast<int>(want), 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  // True once a read saw the server's close (or a reset).
  bool closed() const { return closed_; }

  bool Send(const std::string& data) {
    return Sockets().Send(socket_, data.data(), static_cast<int>(data.size()), 0) ==
           static_cast<int>(data.size());
  }

  void Close() {
    if (socket_ == platform::kInvalidSocket) return;
    Sockets().CloseSocket(socket_);
    socket_ = platform::kInvalidSocket;
  }
  // Closes with a reset (linger on, time 0) instead of an orderly close.
  void Reset() {
    if (socket_ == platform::kInvalidSocket) return;
    uint16_t linger[2] = {1, 0};
    Sockets().SetSockOpt(socket_, platform::kSolSocket, platform::kSoLinger, linger,
                         sizeof linger);
    Close();
  }

 private:
  static platform::Sockets& Sockets() { return *platform::Current().sockets; }
  platform::SocketHandle socket_ = platform::kInvalidSocket;
  bool connected_ = false;
  bool closed_ = false;
};

}  // namespace testing_support
