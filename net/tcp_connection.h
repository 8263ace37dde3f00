#pragma once

// A blocking, buffered TCP connection over a transport (net/io_handler.h).
//
// Received bytes collect in PendingInput; reads wait with a time-out (TimeoutDefault
// stands for ReadTimeout, where 0 means no limit); writes go to the socket at once.
// The closed-peer rule (CheckDisconnected): once the peer's close is seen the socket is
// dropped, OnStatus(hsDisconnected) and OnDisconnected fire, and reads go on serving the
// input that arrived before the close; the read that finds nothing left raises
// EIdConnClosedGracefully ("Connection Closed Gracefully.").
//
// Status and progress go through TIdComponent: consuming PendingInput reports
// WorkStep(wmRead, n), every socket send WorkStep(wmWrite, n); only ReadUntilClosed and
// WriteStreamData open work brackets.
//
// After any failure the object stays usable (a client can open again).
// Threads: one thread at a time drives a connection (no lock guards its buffers).
// Line-protocol operations (ReadLine, replies, streams, files) are in
// tcp_connection_lines.cpp.

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "net/id_component.h"
#include "net/id_stack.h"
#include "net/managed_buffer.h"
#include "net/rfc_reply.h"

class TIdIOHandler;
class TIdIOHandlerSocket;
class TIdTCPConnection;

// A notify event: the component that fires it.
using TIdNotifyEvent = std::function<void(TIdComponent* Sender)>;

enum TIdMaxLineAction { maException, maSplit };

// A hook that sees every block a connection receives or sends, and may change it.
// Chains to a nested Intercept: received blocks pass the nested one first, blocks to
// send pass it last. Not owned by the connections that use it; when destroyed it
// detaches from them.
class TIdConnectionIntercept {
 public:
  using TIdInterceptNotifyEvent = std::function<void(TIdConnectionIntercept* ASender)>;
  using TIdInterceptStreamEvent =
      std::function<void(TIdConnectionIntercept* ASender, std::string& AStream)>;

  TIdConnectionIntercept() = default;
  virtual ~TIdConnectionIntercept();
  TIdConnectionIntercept(const TIdConnectionIntercept&) = delete;
  TIdConnectionIntercept& operator=(const TIdConnectionIntercept&) = delete;

  TIdInterceptNotifyEvent OnConnect;
  TIdInterceptNotifyEvent OnDisconnect;
  TIdInterceptStreamEvent OnReceive;
  TIdInterceptStreamEvent OnSend;
  // The nested intercept (not owned), or null.
  TIdConnectionIntercept* Intercept = nullptr;

  virtual void Connect(TIdTCPConnection* connection);
  virtual void Disconnect();
  virtual void Receive(std::string& block);
  virtual void Send(std::string& block);

 private:
  friend class TIdTCPConnection;
  std::vector<TIdTCPConnection*> users_;
};

class TIdTCPConnection : public TIdComponent {
 public:
  TIdTCPConnection();
  // Drops the socket and frees an owned transport.
  ~TIdTCPConnection() override;

  // ---- published ----
  bool ASCIIFilter = false;   // clear bit 7 of every received byte
  int MaxLineLength = 16384;  // longest line ReadLine accepts; 0 = no limit
  TIdMaxLineAction MaxLineAction = maException;
  int ReadTimeout = 0;         // ms used for TimeoutDefault; 0 = wait without limit
  int RecvBufferSize = 32768;  // largest block taken from the socket at once
  int SendBufferSize = 32768;  // chunk size of WriteStreamData
  TIdNotifyEvent OnDisconnected;

  TIdIOHandler* IOHandler() const { return io_handler_; }
  // Attaches a transport (null detaches). With owns the connection frees it at close
  // or destruction; otherwise it must outlive the connection or be destroyed first
  // (it then detaches itself). A previously owned transport is freed.
  void SetIOHandler(TIdIOHandler* handler, bool owns = false);
  TIdConnectionIntercept* Intercept() const { return intercept_; }
  void SetIntercept(TIdConnectionIntercept* intercept);

  // ---- state ----
  TIdManagedBuffer PendingInput;  // received, not yet consumed
  TIdSimpleBuffer ReceiveBlock;   // scratch block for one socket receive
  bool GracefulClose = false;     // a receive or send moved 0 bytes, or the socket was dropped
  bool OwnsTransport() const { return owned_transport_ != nullptr; }
  // The transport when it is a socket transport, else null.
  TIdIOHandlerSocket* TransportSocket() const { return transport_socket_; }
  TIdRFCReply LastReply;
  TIdRFCReply Greeting;
  bool LineWasSplit = false;  // the last ReadLine returned part of an over-long line

  // ---- the connection machinery ----

  // Fires OnDisconnected(this).
  virtual void ReportDisconnected();
  // Empties PendingInput and clears GracefulClose.
  virtual void ResetConnection();
  // Everything the peer sends until it closes (plus any input still pending).
  virtual std::string ReadUntilClosed();
  // The closed-peer rule. Returns whether the connection counts as disconnected; raises
  // EIdConnClosedGracefully when it does, raise is set and no input is pending (or
  // ignore_buffer). With no transport at all nothing is raised.
  virtual bool CheckDisconnected(bool raise = true, bool ignore_buffer = false);
  // A 1 ms look for data or a close: ReceiveChunk(raise, 1, false).
  virtual int ProbeDisconnect(bool raise);
  // Raises EIdProtocolReplyError unless code is in allowed (an empty list allows all).
  virtual int CheckReply(int code, const std::vector<int>& allowed);
  // CheckDisconnected(false, false), then whether the transport holds a socket.
  virtual bool IsConnected();
  // Orderly close: OnStatus(hsDisconnecting), DropSocket, free an owned transport,
  // OnDisconnected, OnStatus(hsDisconnected).
  virtual void CloseConnection();
  // Closes the transport without events; sets GracefulClose.
  virtual void DropSocket();
  // Reads a numbered reply into LastReply and checks its code; returns the code.
  virtual int GetReply(const std::vector<int>& allowed = {});
  // Raises EIdProtocolReplyError with LastReply's code and text.
  [[noreturn]] virtual void RaiseReplyError();
  // One socket receive appended to PendingInput: the count (> 0), 0 when the peer
  // closed or the connection was found closed, -1 after a time-out when
  // raise_on_timeout is false (else EIdReadTimeout "Read Timeout"). Raises
  // EIdNotConnected "Not Connected" without a connection when raise is set.
  virtual int ReceiveChunk(bool raise = true, int timeout = TimeoutDefault,
                           bool raise_on_timeout = true);
  // One line without its terminator (empty terminator = LF; with LF a CR before it is
  // dropped too). max_length -1 = MaxLineLength, 0 = no limit, any other negative value
  // admits no line (every line is over-long, the empty one too). An over-long line raises
  // EIdReadLnMaxLineLengthExceeded under maException; under maSplit its first
  // max_length bytes come back and LineWasSplit is set. The peer's close with no line
  // gives the empty string. With an explicit timeout a time-out also gives the empty
  // string (and leaves the partial line pending).
  virtual std::string ReadLine(const std::string& terminator = "\n", int timeout = TimeoutDefault,
                               int max_length = -1);
  // WriteLine(text), then GetReply(allowed).
  virtual int SendCommand(const std::string& text, const std::vector<int>& allowed = {});
  virtual void WriteText(const std::string& text);
  // The text followed by CR LF.
  virtual void WriteLine(const std::string& text);
  // Sends byte_count bytes of stream from its position (from the start when
  // from_start; byte_count 0 = to the end), preceded by the count as a network-order
  // 32-bit value when write_count_first. EIdNoDataToRead when the stream ends early.
  virtual void WriteStreamData(std::istream& stream, bool from_start, int64_t byte_count,
                               bool write_count_first);
  // Sends a file; returns the bytes sent (its size). EIdFileNotFound when it does not
  // exist. With allow_system_send, no intercept and a socket transport the file goes
  // through the system's file-transmit call: no work bracket or WorkStep, and a failure
  // raises EIdSocketError (the socket dropped for a reset, abort or shut-down peer).
  // Otherwise, or when that call cannot take the file, it goes through
  // WriteStreamData, inside its wmWrite bracket.
  virtual int64_t SendFile(const std::string& file_name, bool allow_system_send = true);

  // ---- reads and writes ----

  // Waits until count bytes are pending, then copies and consumes them.
  void ReadExact(void* destination, int count);
  // Four bytes; with convert from network (big-endian) to host order.
  uint32_t ReadUInt32(bool convert);
  // Sends count bytes at once (write_now changes nothing: there is no write buffer).
  void WriteBytes(const void* source, int count, bool write_now = false);
  void WriteInt32(int32_t value, bool convert);
  void WriteUInt32(uint32_t value, bool convert);
  // When connected one receive; then all of PendingInput, consumed.
  std::string TakePendingInput();
  // Up to attempt_limit ReadLine calls; the first line that is not empty once spaces
  // and control characters are trimmed from both ends (trimmed), else empty.
  std::string ReadNonEmptyLine(int attempt_limit);
  // Writes reply's wire form when it is set (code >= 1 or lines).
  void WriteReply(const TIdRFCReply& reply);
  // Raises E (constructible from a message) with LastReply's text.
  template <class E>
  [[noreturn]] void RaiseReplyErrorAs() {
    throw E(LastReply.JoinedText());
  }

 private:
  // Raises a failed write's socket error; a code meaning the socket is gone (shut
  // down, aborted, reset) drops the socket first.
  [[noreturn]] void RaiseWriteFailure(int code);

  friend class TIdIOHandler;
  friend class TIdConnectionIntercept;
  void ForgetTransport(TIdIOHandler* handler);
  void ForgetIntercept(TIdConnectionIntercept* intercept);
  void OnPendingRemoved(std::size_t count);

  TIdIOHandler* io_handler_ = nullptr;
  std::unique_ptr<TIdIOHandler> owned_transport_;
  TIdIOHandlerSocket* transport_socket_ = nullptr;
  TIdConnectionIntercept* intercept_ = nullptr;
  // ReadLine's resumable search: how many pending bytes were searched for which
  // terminator; kept in step with consumption.
  std::size_t line_searched_ = 0;
  std::string line_terminator_;
};
