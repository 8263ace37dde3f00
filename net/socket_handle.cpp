/*
 * Implements each binding operation by handing the socket call to TheStack(), keeping socket_ and
 * socket_open_ as the binding's state. After a bind, connect or accept it reads the local and
 * remote addresses back into the binding. BindLocal either tries IP:Port once or walks the client
 * port range downward through TryBindOnce. WaitReadable and WaitHandleReadable run the anti-freeze
 * hook after each select so that the main thread keeps working. TIdSocketHandles owns its bindings
 * through unique_ptr, so erasing one destroys it and its destructor closes the socket.
 */
#include "net/socket_handle.h"

#include <algorithm>

#include "net/id_component.h"
#include "net/id_exception.h"

TIdSocketHandle::TIdSocketHandle(TIdSocketHandles* collection) {
  // Port is copied from the collection's DefaultPort once, here; a later change of the owner's
  // default leaves existing bindings as they are.
  if (collection) Port = collection->DefaultPort();
}

TIdSocketHandle::~TIdSocketHandle() {
  try {
    CloseSocketHandle();
  } catch (...) {
    // A destructor never throws: the stack may already be gone at program end.
  }
}

void TIdSocketHandle::Assign(const TIdSocketHandle& source) {
  IP = source.IP;
  Port = source.Port;
  RemoteIP = source.RemoteIP;
  RemotePort = source.RemotePort;
}

void TIdSocketHandle::ResetBinding(bool reset_local) {
  // Only the flags and numbers are reset; no close call is made here.
  socket_open_ = false;
  socket_ = Id_INVALID_SOCKET;
  if (reset_local) {
    IP.clear();
    Port = 0;
  }
  RemoteIP.clear();
  RemotePort = 0;
}

void TIdSocketHandle::OpenSocket(int type, int protocol) {
  // Closing first keeps a reopened binding from holding two descriptors; socket_open_ turns true
  // only after NewSocket has returned.
  CloseSocketHandle();
  socket_ = TheStack()->NewSocket(type, protocol);
  socket_open_ = true;
}

void TIdSocketHandle::CloseSocketHandle() {
  // The flag is cleared before the close calls, so a repeated call, such as the destructor's after
  // an explicit close, returns here at once.
  if (!socket_open_) return;
  socket_open_ = false;
  TIdStack* stack = TheStack();
  if (!stack) {
    // Outliving every component: the descriptor is still released.
    platform::Current().sockets->CloseSocket(socket_);
    return;
  }
  // Sending is shut down before the close so that the peer sees an orderly end of the stream.
  stack->SockShutdown(socket_, platform::kSdSend);
  stack->SockClose(socket_);
}

void TIdSocketHandle::BindLocal() {
  // A fixed Port, or a range with either end 0, means a single bind attempt; for example Port 0
  // with Min 5000 and Max 0 binds port 0 and lets the system choose.
  if (Port != 0 || ClientPortMin == 0 || ClientPortMax == 0) {
    if (!TryBindOnce()) throw EIdCouldNotBindSocket();
    return;
  }
  if (ClientPortMax < ClientPortMin) throw EIdInvalidPortRange(ClientPortMin, ClientPortMax);
  if (!BindFromRange()) throw EIdCanNotBindPortInRange(ClientPortMin, ClientPortMax);
}

bool TIdSocketHandle::TryBindOnce() {
  TIdStack* stack = TheStack();
  // CheckResult raises for every failure except address-in-use, which it reports as true so that
  // the caller can try another port.
  if (stack->CheckResult(stack->SockBind(socket_, platform::kAfInet, IP, Port),
                         {Id_WSAEADDRINUSE})) {
    return false;
  }
  // Reading the local name back fills in the port the system picked when Port was 0.
  RefreshLocal();
  return true;
}

bool TIdSocketHandle::BindFromRange() {
  // Goes from the top down and writes each candidate into Port; range 5000..5002 tries 5002, 5001,
  // then 5000. When all of them fail, Port is left at ClientPortMin.
  for (int port = ClientPortMax; port >= ClientPortMin; --port) {
    Port = port;
    if (TryBindOnce()) return true;
  }
  return false;
}

int TIdSocketHandle::ConnectRemote(int family) {
  int result = TheStack()->SockConnect(socket_, family, RemoteIP, RemotePort);
  // Only a success refreshes the addresses; the raw result goes back so that the connect thread
  // can check it with its own list of ignored codes.
  if (result != Id_SOCKET_ERROR) {
    RefreshLocal();
    RefreshRemote();
  }
  return result;
}

void TIdSocketHandle::StartListening(int backlog) {
  TIdStack* stack = TheStack();
  stack->CheckResult(stack->SockListen(socket_, backlog));
}

bool TIdSocketHandle::AcceptFrom(TIdStackSocketHandle listener) {
  // Clears the earlier local and remote data, so a failed accept leaves an empty binding.
  ResetBinding(true);
  TIdStack* stack = TheStack();
  std::string ip;
  int port = 0;
  TIdStackSocketHandle accepted = stack->SockAccept(listener, ip, port);
  // A listener closed under the call: interrupted or not a socket, and on Linux also a
  // bad descriptor once the number is released.
  if (stack->CheckResult(accepted == Id_INVALID_SOCKET ? Id_SOCKET_ERROR : 0,
                         {Id_WSAEINTR, Id_WSAENOTSOCK, Id_WSAEBADF})) {
    return false;
  }
  socket_ = accepted;
  socket_open_ = true;
  RefreshLocal();
  // The accept call gave the peer's address already: asking the system again would
  // cost every connection a call for the same answer.
  RemoteIP = ip;
  RemotePort = port;
  return true;
}

bool TIdSocketHandle::WaitReadable(int milliseconds) {
  if (!socket_open_) throw EIdConnClosedGracefully();
  if (TIdAntiFreezeBase::ShouldUse()) {
    // On the main thread the wait goes in slices of the hook's idle time-out, the hook
    // running after each, so that the program goes on while the peer is silent.
    const int idle = std::max(1, TIdAntiFreezeBase::Instance()->IdleTimeOut);
    if (milliseconds == TimeoutInfinite) {
      while (!WaitHandleReadable(socket_, idle)) {
        // A handler run by the hook may have closed this socket.
        if (!socket_open_) throw EIdConnClosedGracefully();
      }
      return true;
    }
    while (milliseconds > idle) {
      if (WaitHandleReadable(socket_, idle)) return true;
      if (!socket_open_) throw EIdConnClosedGracefully();
      milliseconds -= idle;
    }
  }
  // Without the hook, or for what is left after the slices, the wait is a single select of the
  // remaining time.
  return WaitHandleReadable(socket_, milliseconds);
}

bool TIdSocketHandle::WaitHandleReadable(TIdStackSocketHandle socket, int milliseconds) {
  std::vector<TIdStackSocketHandle> read{socket};
  // Exactly one ready socket counts as readable; any other result of the select counts as not
  // readable.
  bool readable = TheStack()->SockSelect(&read, nullptr, nullptr, milliseconds) == 1;
  TIdAntiFreezeBase::DoProcess(!readable);
  return readable;
}

int TIdSocketHandle::SendData(const void* buffer, int length, int flags) {
  return TheStack()->SockSend(socket_, buffer, length, flags);
}

int TIdSocketHandle::RecvData(void* buffer, int length, int flags) {
  return TheStack()->SockRecv(socket_, buffer, length, flags);
}

void TIdSocketHandle::SendDatagram(const std::string& ip, int port, const void* buffer, int count) {
  TIdStack* stack = TheStack();
  int sent = stack->SockSendTo(socket_, buffer, count, 0, ip, port);
  if (sent == Id_SOCKET_ERROR) {
    // The size error is tested before CheckResult so that it gets its own exception.
    if (stack->SockLastError() == Id_WSAEMSGSIZE) throw EIdPackageSizeTooBig();
    stack->CheckResult(sent);
  }
  // A datagram sent only in part raises instead of returning the count.
  if (sent != count) throw EIdNotAllBytesSent();
}

int TIdSocketHandle::RecvDatagram(void* buffer, int length, int flags, std::string& ip, int& port) {
  return TheStack()->SockRecvFrom(socket_, buffer, length, flags, ip, port);
}

void TIdSocketHandle::SetOption(int level, int option, const void* value, int length) {
  TIdStack* stack = TheStack();
  stack->CheckResult(stack->SockSetOption(socket_, level, option, value, length));
}

void TIdSocketHandle::SetRemote(const std::string& ip, int port) {
  RemoteIP = ip;
  RemotePort = port;
}

void TIdSocketHandle::RefreshLocal() {
  int family = 0;
  // The stack fills in family, but the value is not kept.
  TheStack()->SockLocalName(socket_, family, IP, Port);
}

void TIdSocketHandle::RefreshRemote() {
  int family = 0;
  TheStack()->SockPeerName(socket_, family, RemoteIP, RemotePort);
}

TIdSocketHandles::TIdSocketHandles(std::function<int()> default_port)
    : default_port_(std::move(default_port)) {}

TIdSocketHandle* TIdSocketHandles::Add() {
  // Each binding is built with this collection so that it takes the current DefaultPort.
  items_.push_back(std::make_unique<TIdSocketHandle>(this));
  return items_.back().get();
}

// Erasing destroys the binding, and its destructor closes the socket.
void TIdSocketHandles::Delete(int index) { items_.erase(items_.begin() + index); }

void TIdSocketHandles::Clear() { items_.clear(); }
