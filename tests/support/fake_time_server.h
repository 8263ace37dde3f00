#pragma once

// A scriptable TCP server on 127.0.0.1, port chosen by the system, for tests of
// RFC 868 clients and of buffered connections. Every accepted connection runs the
// same script, step by step, then the server closes it:
//
//   FakeTimeServer server({FakeTimeServer::Send("\xE7\x5B"), FakeTimeServer::Delay(50),
//                          FakeTimeServer::Send("\x4B\x80")});
//   client.Port = server.Port();
//
// An empty script closes each connection at once. StaySilent holds the connection
// open, reading and recording whatever the client sends, until the client closes or
// the server stops. Connections are served one after another on one thread.
//
// The server always uses the real socket service (platform::RealSockets()), whatever
// fake services a test installs. Stop() (or the destructor) ends the thread within
// about 20 ms plus the remainder of a Delay step.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class FakeTimeServer {
 public:
  struct Step {
    enum Kind { kSend, kDelay, kStaySilent } kind = kSend;
    std::string bytes;  // kSend
    int delay_ms = 0;   // kDelay
  };
  static Step Send(std::string bytes) { return Step{Step::kSend, std::move(bytes), 0}; }
  static Step Delay(int ms) { return Step{Step::kDelay, {}, ms}; }
  static Step StaySilent() { return Step{Step::kStaySilent, {}, 0}; }
  // The four bytes of value, most significant first.
  static std::string BigEndian32(uint32_t value);

  // Listens at once; the constructor fails the current test (and Port() is 0)
  // when the socket cannot be set up.
  explicit FakeTimeServer(std::vector<Step> script);
  ~FakeTimeServer();
  FakeTimeServer(const FakeTimeServer&) = delete;
  FakeTimeServer& operator=(const FakeTimeServer&) = delete;

  uint16_t Port() const { return port_; }
  // Connections accepted so far, and those whose script has ended and been closed.
  int Accepted() const { return accepted_.load(); }
  int Finished() const { return finished_.load(); }
  // Waits up to timeout_ms until at least count connections have finished.
  bool WaitFinished(int count, int timeout_ms);
  // Everything the clients sent during StaySilent steps, in arrival order.
  std::string Received() const;
  // Stops accepting and ends the current connection. Idempotent.
  void Stop();

 private:
  void Serve();
  void RunScript(int peer);
  // Sleeps up to ms, in short slices; false when the server is stopping.
  bool Pause(int ms);

  std::vector<Step> script_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> finished_{0};
  mutable std::mutex mutex_;  // guards received_; with done_ signals finished_
  std::condition_variable done_;
  std::string received_;
  std::thread thread_;
};

}  // namespace testing_support
