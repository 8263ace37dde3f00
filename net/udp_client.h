#pragma once

// UDP components. TIdUDPBase owns one datagram socket, opened when first needed
// (never bound explicitly: the system picks the local port at the first send), sends
// datagrams to any host and port and receives one datagram at a time with a time-out.
// TIdUDPClient adds a default destination.
//
// Time-outs (ms): positive waits that long, 0 polls once, TimeoutInfinite waits without
// limit, TimeoutDefault passed to a receive stands for ReceiveTimeout. A ReceiveTimeout
// that is itself negative (other than TimeoutInfinite) waits at most
// kNegativeTimeoutWaitMs (net/id_stack.h).
//
// Threads: every operation blocks the calling thread; one thread at a time.
// No operation reports status or work events.

#include <memory>
#include <string>

#include "net/id_component.h"
#include "net/socket_handle.h"

class TIdUDPBase : public TIdComponent {
 public:
  TIdUDPBase();
  // Writes Active false first (closing the socket).
  ~TIdUDPBase() override;

  // True when the socket is open, or while a stored true awaits the end of loading.
  virtual bool Active() const;
  // No effect when equal to Active(); while loading only stored; otherwise true opens
  // the socket (EnsureBinding) and false frees the binding (DropBinding).
  void SetActive(bool value);

  // The largest datagram ReceiveText accepts, in bytes.
  int BufferSize = 8192;
  // The receive time-out in ms that TimeoutDefault stands for.
  int ReceiveTimeout = TimeoutInfinite;

  bool BroadcastEnabled() const { return broadcast_enabled_; }
  // Applies the option at once when Active() reads true outside loading; otherwise at
  // the next open.
  void SetBroadcastEnabled(bool value);

  // The binding with an open socket, created and opened when needed; owned here.
  virtual TIdSocketHandle* EnsureBinding();
  TIdSocketHandle* Binding() { return EnsureBinding(); }
  // Frees the binding, closing its socket; the next use opens a new one.
  virtual void DropBinding();
  // Sets SO_BROADCAST from BroadcastEnabled (EIdSocketError on failure).
  virtual void ApplyBroadcast();

  // Resolve host (afresh on every send) and send one datagram. Raises
  // EIdSocketError (resolution, send), EIdPackageSizeTooBig or EIdNotAllBytesSent.
  void SendBytesTo(const std::string& host, int port, const void* buffer, int count);
  void SendTextTo(const std::string& host, int port, const std::string& text);

  // Receives one datagram into buffer. After a time-out: 0, ip empty, port 0. A
  // datagram longer than length is lost and raises EIdSocketError 10040
  // ("Message too long."); other failures raise EIdSocketError.
  int ReceiveBytes(void* buffer, int length, std::string& ip, int& port,
                   int timeout = TimeoutDefault);
  // One datagram of at most BufferSize bytes as text (empty after a time-out).
  std::string ReceiveText(std::string& ip, int& port, int timeout = TimeoutDefault);
  std::string ReceiveText(int timeout = TimeoutDefault);

  // Applies a stored Active.
  void Loaded() override;

 private:
  std::unique_ptr<TIdSocketHandle> binding_;
  bool broadcast_enabled_ = false;
  bool stored_active_ = false;
};

class TIdUDPClient : public TIdUDPBase {
 public:
  // The default destination: a host name or dotted IPv4 address, and a port.
  std::string Host;
  int Port = 0;

  // To Host:Port.
  void SendText(const std::string& text);
  void SendBuffer(const void* buffer, int count);
  // ReceiveBytes without the sender.
  int ReceiveBuffer(void* buffer, int length, int timeout = TimeoutDefault);
};
