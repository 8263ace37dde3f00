/*
 * Implements the component layer of the event-driven server socket: setters that refuse changes
 * while the socket is active, activation that waits while loading, and the passing of socket
 * notifications to the user's handlers. Activation goes from SetActive or Loaded into DoActivate,
 * which makes the owned TServerWinSocket listen or close. The listener reports back through
 * lambdas that call Event and Error. Event keeps active_ in step with the listener, because
 * DoActivate never sets active_ itself.
 */
#include "net/server_socket.h"

#include <algorithm>

namespace {

using platform::kInvalidSocket;

// The four-iterator std::equal also compares lengths, so "Http" equals "HTTP" but "Http" never
// equals "Https". Only ASCII capitals are folded.
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

// ---- Components ----------------------------------------------------------------------------

void TAbstractSocket::SetActive(bool value) {
  // Repeating the current value does nothing, so Open on a socket that is already active does not
  // listen again.
  if (value == active_) return;
  if (loading_) {
    active_ = value;
  } else {
    DoActivate(value);
  }
}

void TAbstractSocket::Loaded() {
  // This is cleared before DoActivate runs, so CheckInactive and SetActive work normally from here
  // on.
  loading_ = false;
  try {
    DoActivate(active_);
  } catch (...) {
    // The recorded value must not claim a listener that failed to start.
    active_ = false;
    throw;
  }
}

void TAbstractSocket::CheckInactive() const {
  if (!loading_ && active_) throw ESocketError("Can't change value while socket is active");
}

void TAbstractSocket::SetPort(int value) {
  if (value == port_) return;
  CheckInactive();
  port_ = value;
}

void TAbstractSocket::SetService(const std::string& value) {
  if (SameTextIgnoringCase(value, service_)) return;
  CheckInactive();
  service_ = value;
}

void TCustomSocket::Event(TCustomWinSocket* socket, TSocketEventKind kind) {
  // Handlers receive a TAbstractSocket* as void*. A handler must cast Sender back to that exact
  // type before it converts it any further.
  void* self = static_cast<TAbstractSocket*>(this);
  switch (kind) {
    case skLookup:
      if (OnLookup) OnLookup(self, socket);
      break;
    case skConnecting:
      if (OnConnecting) OnConnecting(self, socket);
      break;
    case skConnect:
      // Connect and listen set active_, and disconnect clears it. Active therefore shows the
      // listener's real state.
      active_ = true;
      if (OnConnect) OnConnect(self, socket);
      break;
    case skListen:
      active_ = true;
      if (OnListen) OnListen(self, socket);
      break;
    case skDisconnect:
      active_ = false;
      if (OnDisconnect) OnDisconnect(self, socket);
      break;
    case skAccept:
      if (OnAccept) OnAccept(self, socket);
      break;
    case skWrite:
      if (OnWrite) OnWrite(self, socket);
      break;
    case skRead:
      if (OnRead) OnRead(self, socket);
      break;
  }
}

void TCustomSocket::Error(TCustomWinSocket* socket, TErrorEvent error_event, int& error_code) {
  if (OnError) OnError(static_cast<TAbstractSocket*>(this), socket, error_event, error_code);
}

// The event references bind to slots inside server_socket_. This works only because server_socket_
// is declared before them, so it is constructed first.
TCustomServerSocket::TCustomServerSocket()
    : server_socket_(std::make_unique<TServerWinSocket>(kInvalidSocket)),
      OnGetSocket(server_socket_->OnGetSocket),
      OnGetThread(server_socket_->OnGetThread),
      OnThreadStart(server_socket_->OnThreadStart),
      OnThreadEnd(server_socket_->OnThreadEnd),
      OnClientConnect(server_socket_->OnClientConnect),
      OnClientDisconnect(server_socket_->OnClientDisconnect),
      OnClientRead(server_socket_->OnClientRead),
      OnClientWrite(server_socket_->OnClientWrite),
      OnClientError(server_socket_->OnClientError) {
  // These lambdas capture this, so the listener must not outlive the component.
  server_socket_->OnSocketEvent = [this](TCustomWinSocket* socket, TSocketEventKind kind) {
    Event(socket, kind);
  };
  server_socket_->OnErrorEvent = [this](TCustomWinSocket* socket, TErrorEvent e, int& code) {
    Error(socket, e, code);
  };
}

TCustomServerSocket::~TCustomServerSocket() { server_socket_.reset(); }

void TCustomServerSocket::SetServerType(TServerType value) {
  // The value is compared first, so assigning the current type to an active server does not raise.
  if (value == server_socket_->ServerType()) return;
  CheckInactive();
  server_socket_->SetServerType(value);
}

void TCustomServerSocket::DoActivate(bool value) {
  TServerWinSocket& socket = *server_socket_;
  if (value == socket.Connected()) {
    // Still looking up its service: stopping cancels the look-up.
    if (!value && socket.SocketHandle() != kInvalidSocket) socket.CloseConnection();
    return;
  }
  if (socket.Connected()) {
    socket.CloseConnection();
  } else {
    socket.Listen(host_, address_, service_, port_, ListenQueue);
  }
}

TServerSocket::TServerSocket() {
  // The listener is set directly here, without CheckInactive, because a new component is never
  // active.
  server_socket_->SetThreadCacheSize(10);
  server_socket_->SetServerType(stNonBlocking);
}
