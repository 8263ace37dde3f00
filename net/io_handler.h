#pragma once

// The transport under a TCP connection: one socket that is prepared, connected (or
// accepted by a server), waited on, read, written and closed.
//
// TIdIOHandler is the abstract transport; TIdIOHandlerSocket holds one binding
// (TIdSocketHandle) and implements every operation over TheStack().
//
// Ownership: a connection either owns its transport (created by OpenConnection, or
// handed over with SetIOHandler(handler, true)) or merely refers to one; a transport
// that is destroyed while attached tells its connection, which forgets it.
// Threads: used by the one thread that drives its connection, except CloseTransport,
// which another thread may call to end a blocking connect.

#include <memory>
#include <string>

#include "net/id_component.h"

class TIdSocketHandle;
class TIdTCPConnection;

class TIdIOHandler : public TIdComponent {
 public:
  TIdIOHandler() = default;
  // Detaches from the connection that uses this transport, if any.
  ~TIdIOHandler() override;

  // Called by a server after it accepted a connection into this transport.
  virtual void PrepareAccepted() {}
  // Closes the transport's socket; nothing happens when none is open.
  virtual void CloseTransport() {}
  // Connects to host:port (see TIdIOHandlerSocket). timeout: TimeoutDefault or 0 for
  // a plain blocking connect, any other value (TimeoutInfinite included) for the
  // time-limited connect.
  virtual void ConnectTransport(const std::string& host, int port, int timeout, int bound_port_high,
                                int bound_port_low, int bound_port, const std::string& bound_ip) {}
  // True while a socket is allocated.
  virtual bool TransportOpen() = 0;
  // Makes the transport ready for a new connection.
  virtual void PrepareTransport() {}
  // True when data (or the peer's close) can be read within milliseconds.
  virtual bool WaitReadable(int milliseconds) = 0;
  // One receive or send; the count moved, 0 when the peer closed, or -1 (the error in
  // TheStack()->SockLastError()). Raise EIdClosedSocket when no socket is open.
  virtual int TransportReceive(void* block, int length) = 0;
  virtual int TransportSend(const void* block, int length) = 0;

 private:
  friend class TIdTCPConnection;
  TIdTCPConnection* connection_ = nullptr;  // the connection this transport is attached to
};

enum TSocksVersion { svNoSocks, svSocks4, svSocks4A, svSocks5 };

// Proxy settings of a socket transport. Only svNoSocks is used in this system, which
// makes every proxy step a no-op; the negotiation of the other versions is not built.
class TIdSocksInfo {
 public:
  TSocksVersion Version = svNoSocks;
  std::string Host;
  int Port = 1080;
};

class TIdIOHandlerSocket : public TIdIOHandler {
 public:
  TIdIOHandlerSocket();
  ~TIdIOHandlerSocket() override;

  // The binding, null until the first PrepareTransport. Owned by the transport.
  TIdSocketHandle* Binding() const { return binding_.get(); }
  // Created on first use; owned by the transport.
  TIdSocksInfo& SocksInfo();
  // When false, TCP_NODELAY is set on the socket before connecting.
  bool UseNagle = true;

  // Creates Binding on first use, else resets it (socket, local and remote side).
  void PrepareTransport() override;
  // Allocates a stream socket, binds it to bound_ip:bound_port (or the range
  // bound_port_low..bound_port_high when bound_port is 0), resolves host (reporting
  // hsResolving with the host when it is a name, this transport as sender), reports
  // hsConnecting with the dotted address, and connects. Raises the stack's exceptions,
  // EIdConnectTimeout and EIdConnectException.
  void ConnectTransport(const std::string& host, int port, int timeout, int bound_port_high,
                        int bound_port_low, int bound_port, const std::string& bound_ip) override;
  bool TransportOpen() override;
  void CloseTransport() override;
  bool WaitReadable(int milliseconds) override;
  int TransportReceive(void* block, int length) override;
  int TransportSend(const void* block, int length) override;

  // The step of the time-limited connect's wait.
  static constexpr int kConnectPollMs = 125;

 private:
  // Connects Binding within timeout ms (TimeoutInfinite: no limit) on a connect thread.
  void ConnectWithTimeout(int timeout);

  std::unique_ptr<TIdSocketHandle> binding_;
  std::unique_ptr<TIdSocksInfo> socks_info_;
};
