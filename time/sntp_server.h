#pragma once

// The program's SNTP server: a UDP socket and kThreads threads of its own that answer
// the network's clients through an SntpResponder (time/sntp_responder.h). Arrival
// times come from the kernel's receive stamps where the system gives them.
//
// Threads: Start, Stop and the destructor on the owner's thread (the window's);
// Responder() and Port() from any thread. The server's threads never touch the
// window; the window reads the counters when it wants them.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/services.h"
#include "time/sntp_responder.h"

class SntpServer {
 public:
  // clock: the clock the replies read (the installed kernel_clock service when
  // null); must outlive the server.
  explicit SntpServer(platform::KernelClockState* clock = nullptr);
  ~SntpServer();  // stops
  SntpServer(const SntpServer&) = delete;
  SntpServer& operator=(const SntpServer&) = delete;

  // Binds port (0: any free port) on address (all of this machine's when all zero)
  // and starts answering. False when the socket cannot be had; then *error_code is
  // the Winsock code (10048 port taken, 10013 no right to it) and nothing runs.
  bool Start(int port, const std::array<uint8_t, 4>& address, int* error_code);
  // Ends the thread and closes the socket; returns at once where shutting a
  // datagram socket down wakes its receive (Linux), else within kStopWaitMs.
  void Stop();
  bool Running() const { return !threads_.empty(); }
  // The bound port; 0 when not running.
  int Port() const { return port_; }

  SntpResponder& Responder() { return responder_; }
  // The monotonic milliseconds the server gives the responder as its now.
  static int64_t NowMs();

  static constexpr int kStopWaitMs = 1000;
  // Threads that answer, each taking the next datagram from the one socket: while one
  // sends a reply, another already reads the next request.
  static constexpr int kThreads = 2;

 private:
  void Run();

  platform::KernelClockState* clock_;
  SntpResponder responder_;
  platform::Sockets* sockets_ = nullptr;
  platform::SocketHandle socket_ = platform::kInvalidSocket;
  bool kernel_stamps_ = false;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// The operator's summary of the counters, one line:
// "SNTP 服务：已回答 N 次，限速回复 K 次，丢弃 M 次，最近一小时 C 个客户端".
std::string SntpSummaryText(const SntpServerCounters& counters);
