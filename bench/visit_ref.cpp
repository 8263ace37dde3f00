// Reference visit counter for the visit load benchmark: one thread, one epoll loop,
// level-triggered. It counts what the program's visit service counts (one visit per
// read notification that finds data) and does nothing else: no log, no peer look-up,
// no window. The bench gives it the program's listen backlog, so that both lose the same
// connections when the accept queue is full.
//
// Prints "port N" once listening. Prints "count N" (N: visits so far) on the command
// line "count" on standard input and on SIGUSR1; prints it once more and exits on end
// of input, "quit", SIGTERM, SIGINT or when --max-seconds have passed.
// Usage: visit_ref [--port P] [--backlog B] [--max-seconds S]
// Traffic: it listens on 127.0.0.1 only.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Options {
  int port = 0;
  int backlog = 5;
  int max_seconds = 900;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const int value = std::atoi(argv[++i]);
    if (a == "--port") {
      o->port = value;
    } else if (a == "--backlog") {
      o->backlog = value;
    } else if (a == "--max-seconds") {
      o->max_seconds = value;
    } else {
      return false;
    }
  }
  return o->port >= 0 && o->backlog > 0 && o->max_seconds > 0;
}

int ListenLoopback(int port, int backlog) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  const int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, backlog) != 0) {
    close(s);
    return -1;
  }
  return s;
}

int BoundPort(int s) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

void PrintCount(uint64_t visits) {
  std::printf("count %llu\n", static_cast<unsigned long long>(visits));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    std::fprintf(stderr, "usage: visit_ref [--port P] [--backlog B] [--max-seconds S]\n");
    return 2;
  }
  const int listener = ListenLoopback(o.port, o.backlog);
  if (listener < 0) {
    std::perror("visit_ref: listen");
    return 1;
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGUSR1);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signal_fd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
  const int ep = epoll_create1(EPOLL_CLOEXEC);
  if (signal_fd < 0 || ep < 0) {
    std::perror("visit_ref: setup");
    return 1;
  }
  auto watch = [ep](int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    return epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
  };
  watch(listener);
  watch(signal_fd);
  watch(STDIN_FILENO);  // fails harmlessly when standard input is a regular file

  std::printf("port %d\n", BoundPort(listener));
  std::fflush(stdout);

  uint64_t visits = 0;
  std::string command;
  bool running = true;
  char buffer[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.max_seconds);
  epoll_event events[64];
  while (running && std::chrono::steady_clock::now() < deadline) {
    const int n = epoll_wait(ep, events, 64, 200);
    for (int i = 0; i < n && running; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listener) {
        // One accept per notification, as the program does.
        const int client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client >= 0 && watch(client) != 0) close(client);
      } else if (fd == signal_fd) {
        signalfd_siginfo info{};
        while (read(signal_fd, &info, sizeof info) == sizeof info) {
          if (info.ssi_signo == SIGUSR1) {
            PrintCount(visits);
          } else {
            running = false;
          }
        }
      } else if (fd == STDIN_FILENO) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
          running = false;
          break;
        }
        command.append(buffer, static_cast<size_t>(got));
        for (size_t end; running && (end = command.find('\n')) != std::string::npos;) {
          const std::string line = command.substr(0, end);
          command.erase(0, end + 1);
          if (line == "count") PrintCount(visits);
          if (line == "quit") running = false;
        }
      } else {
        // One read per notification; data left over makes the next one.
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
          ++visits;
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          close(fd);  // closing drops it from the epoll set
        }
      }
    }
  }
  PrintCount(visits);
  return 0;
}
