/*
 * Keeps one datagram socket behind Active. Sends and receives call EnsureBinding, which creates
 * and opens the socket on demand and applies the broadcast option on each open, while DropBinding
 * frees it. Active also reads true while a value stored during loading waits for Loaded, which
 * clears the stored flag before replaying it through SetActive.
 */
#include "net/udp_client.h"

TIdUDPBase::TIdUDPBase() = default;

TIdUDPBase::~TIdUDPBase() {
  stored_active_ = false;
  binding_.reset();
}

bool TIdUDPBase::Active() const { return stored_active_ || (binding_ && binding_->SocketOpen()); }

void TIdUDPBase::SetActive(bool value) {
  if (value == Active()) return;
  if (Loading()) {
    stored_active_ = value;
    return;
  }
  if (value) {
    EnsureBinding();
  } else {
    DropBinding();
  }
}

void TIdUDPBase::Loaded() {
  TIdComponent::Loaded();
  bool value = stored_active_;
  // Active() reads the stored flag, so it is cleared first; left set, SetActive(true) would see
  // Active() already true and return without opening the socket.
  stored_active_ = false;
  SetActive(value);
}

void TIdUDPBase::SetBroadcastEnabled(bool value) {
  if (value == broadcast_enabled_) return;
  broadcast_enabled_ = value;
  // While loading, a stored Active must not open the socket early; Loaded() opens it
  // and the option is applied then.
  if (Active() && !Loading()) ApplyBroadcast();
}

TIdSocketHandle* TIdUDPBase::EnsureBinding() {
  if (!binding_) binding_ = std::make_unique<TIdSocketHandle>();
  if (!binding_->SocketOpen()) {
    binding_->OpenSocket(platform::kSockDgram, 0);
    // Each newly opened socket gets the current broadcast setting. ApplyBroadcast calls
    // EnsureBinding again, which finds the socket open and returns it without recursing.
    ApplyBroadcast();
  }
  return binding_.get();
}

void TIdUDPBase::DropBinding() { binding_.reset(); }

void TIdUDPBase::ApplyBroadcast() {
  int32_t value = broadcast_enabled_ ? -1 : 0;
  EnsureBinding()->SetOption(platform::kSolSocket, platform::kSoBroadcast, &value, sizeof value);
}

void TIdUDPBase::SendBytesTo(const std::string& host, int port, const void* buffer, int count) {
  std::string ip = TheStack()->ResolveAddress(host);
  EnsureBinding()->SendDatagram(ip, port, buffer, count);
}

void TIdUDPBase::SendTextTo(const std::string& host, int port, const std::string& text) {
  SendBytesTo(host, port, text.data(), static_cast<int>(text.size()));
}

int TIdUDPBase::ReceiveBytes(void* buffer, int length, std::string& ip, int& port, int timeout) {
  if (timeout == TimeoutDefault) timeout = ReceiveTimeout;
  TIdSocketHandle* binding = EnsureBinding();
  // On a time-out nothing is read, and the outputs are reset so no sender from an earlier call is
  // left in them.
  if (!binding->WaitReadable(timeout)) {
    ip.clear();
    port = 0;
    return 0;
  }
  int received = binding->RecvDatagram(buffer, length, 0, ip, port);
  TheStack()->CheckResult(received);
  return received;
}

std::string TIdUDPBase::ReceiveText(std::string& ip, int& port, int timeout) {
  // A negative BufferSize gives an empty buffer; otherwise the string is trimmed to the received
  // count, so 8192 bytes shrink to 5 for a five-byte datagram.
  std::string text(static_cast<size_t>(BufferSize > 0 ? BufferSize : 0), '\0');
  int received = ReceiveBytes(text.data(), static_cast<int>(text.size()), ip, port, timeout);
  text.resize(static_cast<size_t>(received));
  return text;
}

std::string TIdUDPBase::ReceiveText(int timeout) {
  std::string ip;
  int port = 0;
  return ReceiveText(ip, port, timeout);
}

void TIdUDPClient::SendText(const std::string& text) { SendTextTo(Host, Port, text); }

void TIdUDPClient::SendBuffer(const void* buffer, int count) {
  SendBytesTo(Host, Port, buffer, count);
}

int TIdUDPClient::ReceiveBuffer(void* buffer, int length, int timeout) {
  std::string ip;
  int port = 0;
  return ReceiveBytes(buffer, length, ip, port, timeout);
}
