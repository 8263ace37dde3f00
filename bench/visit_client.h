#pragma once

// The client side of a visit on loopback, shared by the visit load program and the
// visit robustness test: connect, send the whole text, close once the text is surely
// in the server's socket.
//
// Why the wait: with the listen queue full, the kernel may take a connection with a SYN
// cookie and drop it later. connect and send then succeed, yet the text never reaches
// the server and the client is reset. A client that waits until the server's kernel has
// acknowledged its FIN (and so all its data) knows whether the text arrived.
// Header only, on the system's sockets alone; callable from any thread.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>

namespace visit_client {

// kLost: reset before the text arrived, so the server never had it (making the visit
// again counts it once); kFailed: no connection, or no word either way in time (made
// again, it might be counted twice).
enum class Delivery { kDelivered, kLost, kFailed };

inline sockaddr_in LoopbackAddress(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Sends (and a blocking connect) on s give up after timeout_ms.
inline void SetSendTimeout(int s, int timeout_ms) {
  const timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// A socket connected to 127.0.0.1:port, or -1. A connect that the full accept queue
// keeps waiting gives up after timeout_ms. The caller closes the socket.
inline int ConnectLoopback(int port, int timeout_ms) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  SetSendTimeout(s, timeout_ms);
  const sockaddr_in addr = LoopbackAddress(port);
  if (connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// As ConnectLoopback, but a connect still unanswered after retry_ms is given up and
// made afresh (counted in *reconnects) instead of waiting for the kernel to resend the
// SYN after 1 s, then 3 s. On loopback a handshake the server's queue takes completes
// at once, so an unanswered one was dropped by a full queue: the server never saw it.
// retry_ms 0 leaves the waiting to the kernel. A connect that fails outright (refused:
// no server) gives -1 at once, as does running out of timeout_ms in all.
inline int ConnectLoopbackRetrying(int port, int timeout_ms, int retry_ms, int* reconnects) {
  if (retry_ms <= 0) return ConnectLoopback(port, timeout_ms);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const sockaddr_in addr = LoopbackAddress(port);
  for (int attempt = 0;; ++attempt) {
    if (attempt > 0) ++*reconnects;
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return -1;
    bool connected = connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (!connected && errno != EINPROGRESS) {
      close(s);
      return -1;
    }
    if (!connected) {
      pollfd p{s, POLLOUT, 0};
      if (poll(&p, 1, retry_ms) == 1) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
          close(s);
          return -1;
        }
        connected = true;
      }
    }
    if (connected) {
      fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK);
      SetSendTimeout(s, timeout_ms);
      return s;
    }
    close(s);  // no answer within retry_ms: the full queue dropped the SYN
    if (std::chrono::steady_clock::now() > deadline) return -1;
  }
}

// After shutdown(SHUT_WR): kDelivered once the peer's kernel has acknowledged our FIN.
inline Delivery WaitDelivered(int s, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return Delivery::kFailed;
    if (info.tcpi_state == TCP_FIN_WAIT2 || info.tcpi_state == TCP_TIME_WAIT ||
        info.tcpi_state == TCP_CLOSING) {
      return Delivery::kDelivered;
    }
    if (info.tcpi_state == TCP_CLOSE) {  // closed by the peer after our FIN, or reset
      int error = 0;
      socklen_t error_length = sizeof error;
      getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &error_length);
      return error == 0 ? Delivery::kDelivered : Delivery::kLost;
    }
    if (std::chrono::steady_clock::now() > deadline) return Delivery::kFailed;
    pollfd p{s, POLLRDHUP, 0};
    poll(&p, 1, 1);
  }
}

// Sends all of text on the connected socket s, ends the sending side and waits until
// the text is delivered. Does not close s.
inline Delivery SendAndWait(int s, const std::string& text, int timeout_ms) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = send(s, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Delivery::kFailed;
    if (n <= 0) return Delivery::kLost;
    done += static_cast<size_t>(n);
  }
  if (shutdown(s, SHUT_WR) != 0) return Delivery::kLost;
  return WaitDelivered(s, timeout_ms);
}

}  // namespace visit_client
