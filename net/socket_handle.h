#pragma once

// A binding: one socket with its local and remote address, on top of TheStack().
// TIdSocketHandles is the collection of bindings a server listens on.
//
// Threads: a binding belongs to one thread at a time, except that another thread may
// close its socket (CloseSocketHandle) to end a blocking accept or connect.
// A TIdSocketHandle needs TheStack() for every operation but ResetBinding and SetRemote:
// use it only while a network component (net/id_component.h) exists.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/id_stack.h"

class TIdSocketHandles;

class TIdSocketHandle {
 public:
  // collection may be null; a binding made inside a collection takes its DefaultPort.
  explicit TIdSocketHandle(TIdSocketHandles* collection = nullptr);
  // Closes the socket.
  virtual ~TIdSocketHandle();
  TIdSocketHandle(const TIdSocketHandle&) = delete;
  TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;

  // Copies IP, Port, RemoteIP and RemotePort, not the socket.
  void Assign(const TIdSocketHandle& source);

  // The socket; -1 after a reset. The number stays after CloseSocketHandle.
  TIdStackSocketHandle Socket() const { return socket_; }
  bool SocketOpen() const { return socket_open_; }

  // Local address (empty = any) and port (0 = any); published.
  std::string IP;
  int Port = 0;
  std::string RemoteIP;
  int RemotePort = 0;
  // A local port range used when Port is 0 and both ends are set.
  int ClientPortMin = 0;
  int ClientPortMax = 0;

  // Closed side: SocketOpen false, Socket -1; with reset_local IP empty and Port 0;
  // RemoteIP empty and RemotePort 0 always.
  void ResetBinding(bool reset_local);
  // Closes what is open, then opens a new AF_INET socket (EIdInvalidSocket on failure).
  void OpenSocket(int type, int protocol);
  // Shuts sending down and closes; results ignored. Safe to call from another thread.
  virtual void CloseSocketHandle();
  // Binds IP:Port, or a port of the range from ClientPortMax down to ClientPortMin.
  // Raises EIdCouldNotBindSocket, EIdInvalidPortRange, EIdCanNotBindPortInRange or
  // EIdSocketError.
  void BindLocal();
  // One bind of IP:Port: false when the address is in use; other failures raise.
  bool TryBindOnce();
  bool BindFromRange();
  // Connects to RemoteIP:RemotePort; on success refreshes both sides. Returns the raw
  // result (-1 on failure) for the caller to test.
  virtual int ConnectRemote(int family = platform::kAfInet);
  // Raises EIdSocketError on failure.
  void StartListening(int backlog);
  // Accepts one connection on listener into this binding. False (nothing accepted) when
  // the listener was closed under the call; other failures raise.
  bool AcceptFrom(TIdStackSocketHandle listener);
  // True when the socket becomes readable within milliseconds (TimeoutInfinite: no
  // limit). Raises EIdConnClosedGracefully when no socket is open.
  bool WaitReadable(int milliseconds);
  bool WaitHandleReadable(TIdStackSocketHandle socket, int milliseconds);
  int SendData(const void* buffer, int length, int flags);
  int RecvData(void* buffer, int length, int flags);
  // Sends one datagram: EIdPackageSizeTooBig (10040), EIdSocketError, EIdNotAllBytesSent.
  void SendDatagram(const std::string& ip, int port, const void* buffer, int count);
  // Unchecked: the count, or -1 (datagram longer than length: error 10040).
  virtual int RecvDatagram(void* buffer, int length, int flags, std::string& ip, int& port);
  // Raises EIdSocketError on failure.
  void SetOption(int level, int option, const void* value, int length);
  void SetRemote(const std::string& ip, int port);
  void RefreshLocal();
  void RefreshRemote();

 private:
  TIdStackSocketHandle socket_ = Id_INVALID_SOCKET;
  bool socket_open_ = false;
};

// Bindings of a server; owns its items. default_port gives the owner's DefaultPort,
// read when a binding is added.
class TIdSocketHandles {
 public:
  explicit TIdSocketHandles(std::function<int()> default_port = nullptr);
  TIdSocketHandles(const TIdSocketHandles&) = delete;
  TIdSocketHandles& operator=(const TIdSocketHandles&) = delete;

  // A new binding with Port = the owner's DefaultPort; the collection owns it.
  TIdSocketHandle* Add();
  TIdSocketHandle* AddBinding() { return Add(); }
  int Count() const { return static_cast<int>(items_.size()); }
  // index must be within 0..Count()-1.
  TIdSocketHandle* Items(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  TIdSocketHandle* operator[](int index) const { return Items(index); }
  void Delete(int index);
  void Clear();
  int DefaultPort() const { return default_port_ ? default_port_() : 0; }

 private:
  std::function<int()> default_port_;
  std::vector<std::unique_ptr<TIdSocketHandle>> items_;
};
