#pragma once

// Shared pieces of the two minimal RFC 868 reference servers of the load benchmark:
// the listening socket, the answer to one client, and the run limit. Standalone (they
// talk to the system's sockets directly) so that they show what the machine can do.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace rfc868_ref {

constexpr uint32_t kSecondsFrom1900To1970 = 2208988800u;

struct Options {
  int port = 0;           // 0: the system picks one; printed as "port N"
  int max_seconds = 600;  // the server stops by itself after this long
  int backlog = 15;       // listen backlog (the time server's ListenQueue by default)
};

inline Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--port") o.port = std::atoi(argv[i + 1]);
    if (a == "--max-seconds") o.max_seconds = std::atoi(argv[i + 1]);
    if (a == "--backlog") o.backlog = std::atoi(argv[i + 1]);
  }
  return o;
}

// Listens on 127.0.0.1; prints "port N" and flushes. Exits on failure.
inline int ListenLoopback(int port, int backlog) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(s, backlog) != 0) {
    std::perror("listen");
    std::exit(1);
  }
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("port %d\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  return s;
}

// Writes the current time as 4 bytes in network order and closes the connection.
inline void Serve(int client) {
  uint32_t seconds = static_cast<uint32_t>(std::time(nullptr)) + kSecondsFrom1900To1970;
  uint32_t wire = htonl(seconds);
  (void)send(client, &wire, sizeof wire, MSG_NOSIGNAL);
  close(client);
}

// Accepts until the run limit passes, handing each client to serve.
template <class ServeFn>
void AcceptLoop(int listener, int max_seconds, ServeFn serve) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(max_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    int client = accept(listener, nullptr, nullptr);
    if (client >= 0) serve(client);
  }
  close(listener);
}

}  // namespace rfc868_ref
