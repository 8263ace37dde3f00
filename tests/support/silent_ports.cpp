#include "tests/support/silent_ports.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {
namespace {

// A socket of type bound on 127.0.0.1 at a port of the system's choosing; -1 on failure.
int BoundLoopback(int type, uint16_t* port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // getsockname writes the chosen port back into address. Closing on either failure keeps the
  // descriptor from leaking.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

SilentUdpPort::SilentUdpPort() {
  // Non-blocking, so Received can drain the queue without waiting.
  fd_ = BoundLoopback(SOCK_DGRAM | SOCK_NONBLOCK, &port_);
  if (fd_ < 0) ADD_FAILURE() << "cannot bind a silent UDP port on 127.0.0.1";
}

SilentUdpPort::~SilentUdpPort() {
  if (fd_ >= 0) ::close(fd_);
}

int SilentUdpPort::Received() {
  char buffer[512];
  while (fd_ >= 0 && ::recv(fd_, buffer, sizeof buffer, 0) >= 0) ++received_;
  return received_;
}

ClosedTcpPort::ClosedTcpPort() {
  fd_ = BoundLoopback(SOCK_STREAM, &port_);
  if (fd_ < 0) ADD_FAILURE() << "cannot hold a closed TCP port on 127.0.0.1";
}

ClosedTcpPort::~ClosedTcpPort() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace testing_support
