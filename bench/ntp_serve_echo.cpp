// The machine's limit for the SNTP load: one thread that takes each 48-byte datagram
// and sends it straight back with the request's transmit stamp as its originate stamp
// (what the load program matches), nothing else. Binds 127.0.0.1 on a free port and
// prints "echo on port N"; runs until killed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

int main() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof local;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    std::perror("ntp_serve_echo");
    return 1;
  }
  std::printf("echo on port %d\n", ntohs(local.sin_port));
  std::fflush(stdout);
  uint8_t packet[48];
  for (;;) {
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    const ssize_t n =
        recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    if (n != 48) continue;
    std::memcpy(packet + 24, packet + 40, 8);
    sendto(fd, packet, 48, 0, reinterpret_cast<sockaddr*>(&from), from_length);
  }
}
