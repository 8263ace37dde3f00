/*
 * Runs a UDP server on loopback over the real socket service, with one worker thread started by
 * the constructor. Run polls the main socket every 20 ms, copies up to 48 bytes of each datagram
 * into a request and hands it to Answer. Answer logs the request, takes the next pushed script or
 * a copy of the default, calls the request hook outside the lock, then builds each datagram with
 * Build and sends it. The destructor sets stop_, joins the thread and only then closes both
 * sockets, so the thread never uses a closed handle.
 */
#include "fake_sntp_server.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace testing_support {
namespace {

// Select timeout; it bounds how long an idle server takes to notice stop_.
constexpr int kPollMs = 20;

// Swaps the port's two bytes into network order: 123 (0x007B) becomes 0x7B00. Port 0 lets the
// system choose.
platform::SockAddrIn Loopback(uint16_t port) {
  platform::SockAddrIn address;
  address.port_be = static_cast<uint16_t>((port >> 8) | (port << 8));
  address.addr = {127, 0, 0, 1};
  return address;
}

// Reverses the swap; the cast drops the bits shifted past 16.
int HostPort(const platform::SockAddrIn& address) {
  return static_cast<uint16_t>((address.port_be >> 8) | (address.port_be << 8));
}

// Binds to port 0, then reads back the port the system picked; on failure the socket is closed
// before throwing.
platform::SocketHandle OpenLoopback(platform::Sockets* sockets, int* port) {
  platform::SocketHandle s = sockets->Socket(platform::kAfInet, platform::kSockDgram, 0);
  if (s == platform::kInvalidSocket) throw std::runtime_error("fake SNTP server: no socket");
  platform::SockAddrIn bound = Loopback(0);
  if (sockets->Bind(s, bound) != 0 || sockets->GetSockName(s, &bound) != 0) {
    sockets->CloseSocket(s);
    throw std::runtime_error("fake SNTP server: cannot bind 127.0.0.1");
  }
  *port = HostPort(bound);
  return s;
}

// Most significant byte first: 0x01020304 is written as 1, 2, 3, 4.
void PutWord(uint8_t* at, uint32_t word) {
  at[0] = static_cast<uint8_t>(word >> 24);
  at[1] = static_cast<uint8_t>(word >> 16);
  at[2] = static_cast<uint8_t>(word >> 8);
  at[3] = static_cast<uint8_t>(word);
}

}  // namespace

FakeSntpServer::FakeSntpServer() : sockets_(platform::RealServices().sockets) {
  socket_ = OpenLoopback(sockets_, &port_);
  other_ = OpenLoopback(sockets_, &other_port_);
  thread_ = std::thread([this] { Run(); });
}

FakeSntpServer::~FakeSntpServer() {
  stop_.store(true);
  thread_.join();
  sockets_->CloseSocket(socket_);
  sockets_->CloseSocket(other_);
}

void FakeSntpServer::Push(std::vector<SntpDatagram> script) {
  std::lock_guard<std::mutex> guard(mutex_);
  scripts_.push_back(std::move(script));
}

void FakeSntpServer::SetDefault(std::vector<SntpDatagram> script) {
  std::lock_guard<std::mutex> guard(mutex_);
  default_script_ = std::move(script);
}

void FakeSntpServer::SetOnRequest(std::function<void(const SntpPacket&)> on_request) {
  std::lock_guard<std::mutex> guard(mutex_);
  on_request_ = std::move(on_request);
}

std::vector<SntpPacket> FakeSntpServer::Requests() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

bool FakeSntpServer::WaitForRequests(size_t count, int timeout_ms) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (requests_.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_.size() >= count;
}

std::vector<uint8_t> FakeSntpServer::Build(const SntpReply& reply, const SntpPacket& request) {
  // Built at full size (or longer), then cut: growing a vector here upsets GCC 12's
  // bounds analysis in optimised builds.
  std::vector<uint8_t> packet(std::max<size_t>(48, reply.length), 0);
  // Defaults leap 0, version 4, mode 4 pack to 0 << 6 | 4 << 3 | 4 = 36; bytes not set below stay
  // zero.
  packet[0] =
      static_cast<uint8_t>((reply.leap & 3) << 6 | (reply.version & 7) << 3 | (reply.mode & 7));
  packet[1] = reply.stratum;
  PutWord(&packet[12], reply.reference_id);
  if (reply.originate) {
    std::memcpy(&packet[24], reply.originate->data(), 8);
  } else {
    // Echoes the request's transmit stamp (bytes 40-47) into the originate field.
    std::memcpy(&packet[24], &request[40], 8);
  }
  PutWord(&packet[32], reply.receive_seconds);
  PutWord(&packet[36], reply.receive_fraction);
  PutWord(&packet[40], reply.transmit_seconds);
  PutWord(&packet[44], reply.transmit_fraction);
  // Cut after all fields are written; a length of 40 keeps the receive stamp but drops the
  // transmit stamp.
  if (reply.length < packet.size()) packet.erase(packet.begin() + reply.length, packet.end());
  return packet;
}

void FakeSntpServer::Run() {
  while (!stop_.load()) {
    std::vector<platform::SocketHandle> read{socket_};
    // A timeout or select error just loops back to check stop_.
    if (sockets_->Select(&read, nullptr, nullptr, kPollMs) <= 0) continue;
    uint8_t buffer[512];
    platform::SockAddrIn client;
    int received = sockets_->RecvFrom(socket_, buffer, sizeof buffer, 0, &client);
    if (received < 0) continue;
    SntpPacket request{};
    // Longer datagrams are cut to 48 bytes; shorter ones leave the rest of the value-initialised
    // request at zero.
    std::memcpy(request.data(), buffer, std::min<size_t>(static_cast<size_t>(received), 48));
    Answer(request, client);
  }
}

// Each request consumes exactly one pushed script, even an empty one; the default is copied and
// reused. It runs on the server thread, so delays here hold up later requests.
void FakeSntpServer::Answer(const SntpPacket& request, const platform::SockAddrIn& client) {
  std::vector<SntpDatagram> script;
  std::function<void(const SntpPacket&)> on_request;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    requests_.push_back(request);
    if (scripts_.empty()) {
      script = default_script_;
    } else {
      script = std::move(scripts_.front());
      scripts_.pop_front();
    }
    on_request = on_request_;
  }
  if (on_request) on_request(request);
  for (const SntpDatagram& datagram : script) {
    if (datagram.delay_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(datagram.delay_ms));
    }
    // Checked after each delay, so stopping still waits out the delay in progress but sends
    // nothing more.
    if (stop_.load()) return;
    std::vector<uint8_t> bytes = Build(datagram.reply, request);
    // kOtherPort datagrams go out from the second socket, whose port differs from Port().
    platform::SocketHandle from =
        datagram.from == SntpDatagram::From::kServerPort ? socket_ : other_;
    sockets_->SendTo(from, bytes.data(), static_cast<int>(bytes.size()), 0, client);
  }
}

}  // namespace testing_support
