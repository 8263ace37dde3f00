#pragma once

// A TCP client: opens a buffered connection (net/tcp_connection.h) to Host:Port.
//
// OpenConnection creates a socket transport owned by the client when none is attached
// (a fresh one at each open after CloseConnection) and hands it a copy of OnStatus, so
// hsResolving (only for a host name) and hsConnecting are reported with the transport
// as sender; hsConnected and the closing reports come from the client. Any failure of
// the open drops the socket and passes on; the client can open again.
// Threads: the thread that calls it; one call at a time.

#include <string>

#include "net/id_thread.h"
#include "net/tcp_connection.h"

class TIdSocketHandle;

class TIdTCPClient : public TIdTCPConnection {
 public:
  TIdTCPClient() = default;

  const std::string& Host() const { return host_; }
  virtual void SetHost(const std::string& host) { host_ = host; }
  int Port() const { return port_; }
  virtual void SetPort(int port) { port_ = port; }
  std::string BoundIP;  // local address to bind; empty = any
  int BoundPort = 0;    // local port; 0 = any (or the range below)
  // A local port range tried from the top down when BoundPort is 0.
  int BoundPortLow = 0;
  int BoundPortHigh = 0;
  TIdNotifyEvent OnConnected;

  // Fires OnConnected(this).
  virtual void ReportConnected();
  // Resolves, binds and connects. timeout: TimeoutDefault or 0 for a plain blocking
  // connect; any other value (TimeoutInfinite included) limits the connect through a
  // connect thread ("Connect timed out."). Raises EIdAlreadyConnected when the
  // transport holds a socket, and the stack's and connect's exceptions.
  virtual void OpenConnection(int timeout = TimeoutDefault);
  // OpenConnection, ReadUntilClosed, CloseConnection (also when the read fails).
  virtual std::string OpenAndReadAll();

 private:
  std::string host_;
  int port_ = 0;
};

// Connects one binding on a thread of its own, so that the caller can give up waiting:
// closing the binding's socket from the caller makes the connect fail (those failures,
// 10009 and 10038, are not recorded). At the end the thread marks itself Terminated.
// Created suspended; the creator owns it and must close the binding before destroying
// a thread whose connect is still pending.
class TIdConnectThread : public TThread {
 public:
  explicit TIdConnectThread(TIdSocketHandle* binding) : binding_(binding) {}
  ~TIdConnectThread() override;

  // The connect failure's message; empty unless it failed. Read after Terminated().
  const std::string& ErrorMessage() const { return error_message_; }

 protected:
  void Execute() override;

 private:
  TIdSocketHandle* binding_;
  std::string error_message_;
};
