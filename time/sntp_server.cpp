#include "time/sntp_server.h"

#include <chrono>

#include "platform/kernel_clock_state.h"

namespace {

// Longer than the longest request anyone sends (extension fields, MACs); a longer
// datagram is no NTP request and is dropped.
constexpr int kReceiveBufferSize = 1024;
constexpr uint32_t kAnyAddress = 0;

uint32_t HostOrder(const std::array<uint8_t, 4>& addr) {
  return uint32_t{addr[0]} << 24 | uint32_t{addr[1]} << 16 | uint32_t{addr[2]} << 8 | addr[3];
}

}  // namespace

SntpServer::SntpServer(platform::KernelClockState* clock)
    : clock_(clock ? clock : platform::Current().kernel_clock), responder_(clock_) {}

SntpServer::~SntpServer() { Stop(); }

int64_t SntpServer::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool SntpServer::Start(int port, const std::array<uint8_t, 4>& address, int* error_code) {
  Stop();
  sockets_ = platform::Current().sockets;
  const auto fail = [&](platform::SocketHandle s) {
    *error_code = sockets_->LastError();
    if (s != platform::kInvalidSocket) sockets_->CloseSocket(s);
    return false;
  };
  const platform::SocketHandle s =
      sockets_->Socket(platform::kAfInet, platform::kSockDgram, platform::kIpProtoUdp);
  if (s == platform::kInvalidSocket) return fail(s);
  platform::SockAddrIn local;
  local.port_be = static_cast<uint16_t>((port & 0xFF) << 8 | (port >> 8 & 0xFF));
  local.addr = address;
  if (sockets_->Bind(s, local) == platform::kSocketError) return fail(s);
  // Stop wakes the thread by shutting the socket down; the slice is the fallback
  // where a system does not wake a waiting receive that way.
  const uint32_t slice_ms = kStopWaitMs;
  if (sockets_->SetSockOpt(s, platform::kSolSocket, platform::kSoRcvTimeo, &slice_ms,
                           sizeof slice_ms) == platform::kSocketError) {
    return fail(s);
  }
  platform::SockAddrIn bound;
  if (sockets_->GetSockName(s, &bound) == platform::kSocketError) return fail(s);
  port_ = (bound.port_be & 0xFF) << 8 | bound.port_be >> 8;
  // Arrival stamps from the kernel take the wait in the socket queue and the
  // thread's wake-up out of the receive time; a clock of another kind cannot use
  // them, and without them the stamp is read as the datagram is taken.
  kernel_stamps_ =
      clock_->KernelStampsAgree() && sockets_->EnableReceiveStamps(s) != platform::kSocketError;
  socket_ = s;
  stop_ = false;
  for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this] { Run(); });
  return true;
}

void SntpServer::Stop() {
  if (threads_.empty()) return;
  stop_ = true;
  sockets_->Shutdown(socket_, platform::kSdBoth);
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  sockets_->CloseSocket(socket_);
  socket_ = platform::kInvalidSocket;
  port_ = 0;
}

void SntpServer::Run() {
  uint8_t request[kReceiveBufferSize];
  uint8_t reply[SntpResponder::kPacketSize];
  while (!stop_) {
    platform::SockAddrIn from;
    int64_t arrival_ns = -1;
    const int received =
        sockets_->RecvFromStamped(socket_, request, sizeof request, 0, &from, &arrival_ns);
    // A time-out ends a slice; any other failure (an oversize datagram, an ICMP
    // error left by an earlier reply) concerns one datagram only.
    if (received == platform::kSocketError || received == 0) continue;
    const uint32_t client = HostOrder(from.addr);
    // Port 0 cannot be answered, and "all zero" is no sender.
    if (from.port_be == 0 || client == kAnyAddress) continue;
    if (!kernel_stamps_) arrival_ns = -1;
    const int length = responder_.Respond(request, received, client, arrival_ns, NowMs(), reply);
    if (length > 0) sockets_->SendTo(socket_, reply, length, 0, from);
  }
}

std::string SntpSummaryText(const SntpServerCounters& c) {
  return "SNTP 服务：已回答 " + std::to_string(c.served) + " 次，限速回复 " +
         std::to_string(c.kissed) + " 次，丢弃 " + std::to_string(c.dropped) + " 次，最近一小时 " +
         std::to_string(c.clients_last_hour) + " 个客户端";
}
