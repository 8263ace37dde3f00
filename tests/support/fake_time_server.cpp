/*
 * Runs a TCP server on loopback that serves connections one at a time and plays the same script on
 * each. Serve polls the listener every 20 ms, accepts a peer, runs RunScript, closes the peer and
 * then increments finished_ under mutex_ before notifying done_, which WaitFinished waits on.
 * Setup failures are reported through gtest's ADD_FAILURE and leave no thread running and a port
 * of 0. stop_ is checked between steps, between Delay slices and in the silent read loop.
 */
#include "fake_time_server.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/real_services.h"
#include "platform/services.h"

namespace testing_support {
namespace {

constexpr int kPollMs = 20;

// Every call goes to the real sockets, never to installed fakes.
platform::Sockets& Net() { return *platform::RealSockets(); }

// True when s becomes readable within ms (false also on a select failure).
bool Readable(int s, int ms) {
  std::vector<platform::SocketHandle> read{s};
  return Net().Select(&read, nullptr, nullptr, ms) == 1;
}

}  // namespace

// Example: 0x01020304 gives the bytes 1, 2, 3, 4.
std::string FakeTimeServer::BigEndian32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
  return bytes;
}

FakeTimeServer::FakeTimeServer(std::vector<Step> script) : script_(std::move(script)) {
  listener_ = Net().Socket(platform::kAfInet, platform::kSockStream, platform::kIpProtoTcp);
  if (listener_ == platform::kInvalidSocket) {
    ADD_FAILURE() << "fake server: no socket, error " << Net().LastError();
    return;
  }
  platform::SockAddrIn local;
  local.addr = {127, 0, 0, 1};
  platform::SockAddrIn bound;
  // GetSockName reads back the port the system assigned to the listener.
  if (Net().Bind(listener_, local) != 0 || Net().Listen(listener_, 16) != 0 ||
      Net().GetSockName(listener_, &bound) != 0) {
    ADD_FAILURE() << "fake server: cannot listen, error " << Net().LastError();
    Net().CloseSocket(listener_);
    // -1 marks no listener, so Stop skips closing it.
    listener_ = -1;
    return;
  }
  // Converts the network-order port back to host order, masking the low byte before shifting it
  // up.
  port_ = static_cast<uint16_t>((bound.port_be >> 8) | ((bound.port_be & 0xFF) << 8));
  thread_ = std::thread([this] { Serve(); });
}

FakeTimeServer::~FakeTimeServer() { Stop(); }

// The flag is set first, then the thread is joined, then the listener is closed, so the thread
// never selects on a closed socket. A second call finds no joinable thread and a listener of -1.
void FakeTimeServer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ != -1) {
    Net().CloseSocket(listener_);
    listener_ = -1;
  }
}

bool FakeTimeServer::WaitFinished(int count, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Serve increments finished_ under the same mutex, so a notify cannot fall between the predicate
  // check and the wait.
  return done_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return finished_.load() >= count; });
}

std::string FakeTimeServer::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void FakeTimeServer::Serve() {
  while (!stop_) {
    if (!Readable(listener_, kPollMs)) continue;
    const int peer = Net().Accept(listener_, nullptr);
    if (peer == platform::kInvalidSocket) continue;
    // Counted before the script runs, while finished_ is counted after the close, so Accepted()
    // minus Finished() is 0 or 1.
    ++accepted_;
    RunScript(peer);
    Net().CloseSocket(peer);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++finished_;
    }
    done_.notify_all();
  }
}

void FakeTimeServer::RunScript(int peer) {
  for (const Step& step : script_) {
    if (stop_) return;
    switch (step.kind) {
      case Step::kSend: {
        std::size_t sent = 0;
        while (sent < step.bytes.size()) {
          const int n = Net().Send(peer, step.bytes.data() + sent,
                                   static_cast<int>(step.bytes.size() - sent), 0);
          // A send error or zero return ends the script early; the connection is still closed and
          // counted as finished.
          if (n <= 0) return;
          sent += static_cast<std::size_t>(n);
        }
        break;
      }
      case Step::kDelay:
        if (!Pause(step.delay_ms)) return;
        break;
      case Step::kStaySilent:
        // Later steps never run; the loop ends when the client closes (Recv returns 0), on an
        // error or on stop.
        while (!stop_) {
          if (!Readable(peer, kPollMs)) continue;
          char chunk[4096];
          const int n = Net().Recv(peer, chunk, sizeof chunk, 0);
          if (n <= 0) return;
          std::lock_guard<std::mutex> lock(mutex_);
          received_.append(chunk, static_cast<std::size_t>(n));
        }
        return;
    }
  }
}

// Slices are at most 20 ms: a 50 ms pause sleeps 20, 20 and 10, checking stop_ between them.
bool FakeTimeServer::Pause(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stop_) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::milliseconds(0)) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(kPollMs)));
  }
  return false;
}

}  // namespace testing_support
