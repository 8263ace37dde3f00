/*
 * Implements the buffered connection. ReceiveChunk pulls blocks from the attached transport
 * through the intercept chain and an optional 7-bit filter into PendingInput, which the read
 * methods consume. WriteBytes passes data through the intercept and loops until the transport has
 * taken all of it. CheckDisconnected is the common gate: it turns the GracefulClose flag into
 * dropping the socket and reporting, and decides when to raise. The connection holds an owning or
 * borrowed pointer to its transport and a place in its intercept's users_, and each side clears
 * the other's link when it is destroyed.
 */
#include "net/tcp_connection.h"

#include <algorithm>
#include <cstring>

#include "net/id_exception.h"
#include "net/io_handler.h"
#include "net/tcp_exceptions.h"

namespace {

// Receive and send failures that mean the socket is gone rather than broken.
constexpr int kWsaEConnAborted = 10053;
constexpr int kWsaEConnReset = 10054;
constexpr int kWsaEShutdown = 10058;

}  // namespace

// ---- TIdConnectionIntercept ---------------------------------------------------------

TIdConnectionIntercept::~TIdConnectionIntercept() {
  // Copy: ForgetIntercept edits users_ through SetIntercept.
  const std::vector<TIdTCPConnection*> users = users_;
  for (TIdTCPConnection* user : users) user->ForgetIntercept(this);
}

void TIdConnectionIntercept::Connect(TIdTCPConnection* connection) {
  // The chained intercept hears Connect before this one's event; Disconnect runs in the reverse
  // order.
  if (Intercept) Intercept->Connect(connection);
  if (OnConnect) OnConnect(this);
}

void TIdConnectionIntercept::Disconnect() {
  if (OnDisconnect) OnDisconnect(this);
  if (Intercept) Intercept->Disconnect();
}

void TIdConnectionIntercept::Receive(std::string& block) {
  if (Intercept) Intercept->Receive(block);
  // Received data goes through the chained intercept first and this one last, the reverse of
  // Send's order.
  if (OnReceive) OnReceive(this, block);
}

void TIdConnectionIntercept::Send(std::string& block) {
  if (OnSend) OnSend(this, block);
  if (Intercept) Intercept->Send(block);
}

// ---- TIdIOHandler (the attachment part; the rest is in io_handler.cpp) --------------

TIdIOHandler::~TIdIOHandler() {
  // Detaches itself, so the connection neither uses nor frees this handler afterwards; an owned
  // one is released rather than deleted.
  if (connection_) connection_->ForgetTransport(this);
}

// ---- TIdTCPConnection -----------------------------------------------------------------

TIdTCPConnection::TIdTCPConnection() {
  // Each removal from PendingInput reports its byte count through OnPendingRemoved.
  PendingInput.OnBytesRemoved = [this](std::size_t count) { OnPendingRemoved(count); };
}

TIdTCPConnection::~TIdTCPConnection() {
  try {
    TIdTCPConnection::DropSocket();
  } catch (...) {
    // A destructor never throws.
  }
  // connection_ is cleared before the owned transport is destroyed so that its destructor does not
  // call ForgetTransport on this connection.
  if (owned_transport_) {
    owned_transport_->connection_ = nullptr;
    owned_transport_.reset();
  } else if (io_handler_) {
    io_handler_->connection_ = nullptr;
  }
  io_handler_ = nullptr;
  SetIntercept(nullptr);
}

void TIdTCPConnection::SetIOHandler(TIdIOHandler* handler, bool owns) {
  if (io_handler_ && io_handler_ != handler) io_handler_->connection_ = nullptr;
  std::unique_ptr<TIdIOHandler> previous;
  // Same handler with owns keeps ownership, same handler without owns gives it up without freeing
  // it, and a different handler moves any old owned one into previous.
  if (owned_transport_.get() != handler) {
    previous = std::move(owned_transport_);
  } else if (!owns) {
    (void)owned_transport_.release();  // stays attached, no longer ours to free
  }
  io_handler_ = handler;
  // transport_socket_ is null when the handler is not a TIdIOHandlerSocket.
  transport_socket_ = dynamic_cast<TIdIOHandlerSocket*>(handler);
  if (handler) {
    handler->connection_ = this;
    if (owns && owned_transport_.get() != handler) owned_transport_.reset(handler);
  }
  previous.reset();  // its connection_ was cleared above, so it does not call back
}

void TIdTCPConnection::SetIntercept(TIdConnectionIntercept* intercept) {
  // Returning early keeps users_ from listing this connection twice.
  if (intercept_ == intercept) return;
  if (intercept_) {
    auto& users = intercept_->users_;
    users.erase(std::remove(users.begin(), users.end(), this), users.end());
  }
  intercept_ = intercept;
  if (intercept_) intercept_->users_.push_back(this);
}

void TIdTCPConnection::ForgetTransport(TIdIOHandler* handler) {
  if (io_handler_ != handler) return;
  io_handler_ = nullptr;
  transport_socket_ = nullptr;
  // Released, not freed, because the handler is already in its own destructor.
  if (owned_transport_.get() == handler) (void)owned_transport_.release();
}

void TIdTCPConnection::ForgetIntercept(TIdConnectionIntercept* intercept) {
  if (intercept_ == intercept) SetIntercept(nullptr);
}

void TIdTCPConnection::OnPendingRemoved(std::size_t count) {
  // Keep ReadLine's resumable search in step with what is left.
  line_searched_ = count >= line_searched_ ? 0 : line_searched_ - count;
  WorkStep(wmRead, static_cast<int32_t>(count));
}

void TIdTCPConnection::ReportDisconnected() {
  if (OnDisconnected) OnDisconnected(this);
}

void TIdTCPConnection::ResetConnection() {
  PendingInput.Clear();
  GracefulClose = false;
  line_searched_ = 0;
}

bool TIdTCPConnection::CheckDisconnected(bool raise, bool ignore_buffer) {
  bool disconnected;
  // With GracefulClose set or no transport attached, an open transport is dropped and the close is
  // reported; DropSocket closes the transport, so later calls skip the report. With no transport
  // the result is false, and callers then test IsConnected.
  if (GracefulClose || !io_handler_) {
    const bool has_transport = io_handler_ != nullptr;
    if (has_transport && io_handler_->TransportOpen()) {
      DropSocket();
      ReportStatus(hsDisconnected);
      ReportDisconnected();
    }
    disconnected = has_transport;
  } else {
    disconnected = !io_handler_->TransportOpen();
  }
  // Unconsumed input postpones the error: readers first get what came before the close.
  if (disconnected && raise && (PendingInput.Empty() || ignore_buffer)) {
    throw EIdConnClosedGracefully();
  }
  return disconnected;
}

bool TIdTCPConnection::IsConnected() {
  CheckDisconnected(false, false);
  // CheckDisconnected first turns a pending graceful close into a closed transport, so the test
  // reads the state after any drop.
  return io_handler_ && io_handler_->TransportOpen();
}

// A 1 ms read that does not raise on a time-out: -1 means nothing arrived, 0 a close, and a
// positive count the bytes now pending.
int TIdTCPConnection::ProbeDisconnect(bool raise) { return ReceiveChunk(raise, 1, false); }

int TIdTCPConnection::ReceiveChunk(bool raise, int timeout, bool raise_on_timeout) {
  // TimeoutDefault resolves to ReadTimeout, where 0 means no limit.
  if (timeout == TimeoutDefault) timeout = ReadTimeout == 0 ? TimeoutInfinite : ReadTimeout;
  int n = 0;
  CheckDisconnected(raise, false);
  if (!IsConnected()) {
    if (raise) throw EIdNotConnected();
    return 0;
  }
  do {
    if (!io_handler_->WaitReadable(timeout)) {
      if (raise_on_timeout) throw EIdReadTimeout();
      return -1;
    }
    // At least 1 byte, since a receive of length 0 returns 0 and would be taken for the peer's
    // close.
    const int block_size = std::max(RecvBufferSize, 1);
    ReceiveBlock.SetSize(static_cast<std::size_t>(block_size));
    n = io_handler_->TransportReceive(ReceiveBlock.Memory(), block_size);
    // A result of 0 is the peer's orderly close; the flag lets CheckDisconnected below drop the
    // socket and report it.
    GracefulClose = (n == 0);
    if (n == Id_SOCKET_ERROR) {
      const int code = TheStack()->SockLastError();
      // Other codes raise at once. Shutdown and aborted mean the socket is gone: it is dropped,
      // and the error is raised only when no input is left to read.
      if (code != kWsaEShutdown && code != kWsaEConnAborted) TheStack()->RaiseSocketFailure(code);
      DropSocket();
      if (PendingInput.Empty()) TheStack()->RaiseSocketFailure(code);
      n = 0;
    }
    if (n > 0) {
      if (intercept_) {
        std::string block(ReceiveBlock.Memory(), static_cast<std::size_t>(n));
        intercept_->Receive(block);
        // The intercept may change the block's size. When it empties the block, n stays 0 and the
        // loop reads again.
        n = static_cast<int>(block.size());
        ReceiveBlock.SetSize(block.size());
        if (n > 0) std::memcpy(ReceiveBlock.Memory(), block.data(), block.size());
      }
      if (ASCIIFilter) {
        char* bytes = ReceiveBlock.Memory();
        // Clears the top bit of each byte; for example 0xC1 becomes 0x41.
        for (int i = 0; i < n; ++i) bytes[i] = static_cast<char>(bytes[i] & 0x7F);
      }
      PendingInput.Append(ReceiveBlock.Memory(), static_cast<std::size_t>(n));
    }
    CheckDisconnected(raise, false);
  } while (n == 0 && IsConnected());
  return n;
}

void TIdTCPConnection::ReadExact(void* destination, int count) {
  if (count <= 0) return;
  const auto wanted = static_cast<std::size_t>(count);
  // For example, when 4 bytes are wanted and only 3 are pending after the peer closed, the check
  // below raises instead of waiting.
  while (PendingInput.Size() < wanted) {
    // A close with too little pending is an error here, whatever is left.
    CheckDisconnected(true, true);
    ReceiveChunk(true, TimeoutDefault, true);
  }
  std::memcpy(destination, PendingInput.Memory(), wanted);
  PendingInput.Remove(wanted);
}

uint32_t TIdTCPConnection::ReadUInt32(bool convert) {
  unsigned char bytes[4];
  ReadExact(bytes, 4);
  if (convert) {
    // With convert the bytes are read big-endian: 01 02 03 04 gives 0x01020304. Without it the
    // value keeps host order.
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
  }
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

void TIdTCPConnection::WriteBytes(const void* source, int count, bool write_now) {
  // Empty or null input sends nothing and skips the connection checks.
  if (count <= 0 || source == nullptr) return;
  CheckDisconnected(true, true);
  if (!IsConnected()) throw EIdNotConnected();
  std::string block(static_cast<const char*>(source), static_cast<std::size_t>(count));
  if (intercept_) {
    intercept_->Send(block);
    count = static_cast<int>(block.size());
    if (count <= 0) return;  // a 0-byte send would read as the peer's close
  }
  int pos = 0;
  do {
    if (!io_handler_) throw EIdNotConnected();
    // A partial send moves pos forward; 10 bytes taken as 6 and then 4 end after two calls.
    const int m = io_handler_->TransportSend(block.data() + pos, count - pos);
    TIdAntiFreezeBase::DoProcess(false);
    // A send of 0 bytes counts as a close, which lets CheckDisconnected drop the socket.
    GracefulClose = (m == 0);
    CheckDisconnected(true, false);
    if (m == Id_SOCKET_ERROR) {
      RaiseWriteFailure(TheStack()->SockLastError());
    }
    WorkStep(wmWrite, m);
    pos += m;
  } while (pos < count);
}

void TIdTCPConnection::WriteInt32(int32_t value, bool convert) {
  WriteUInt32(static_cast<uint32_t>(value), convert);
}

void TIdTCPConnection::WriteUInt32(uint32_t value, bool convert) {
  unsigned char bytes[4];
  if (convert) {
    // Most significant byte first, the order ReadUInt32 decodes with convert.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
  } else {
    std::memcpy(bytes, &value, 4);
  }
  WriteBytes(bytes, 4);
}

void TIdTCPConnection::WriteText(const std::string& text) {
  if (!text.empty()) WriteBytes(text.data(), static_cast<int>(text.size()));
}

// The CRLF is appended so the whole line goes out in one WriteBytes call.
void TIdTCPConnection::WriteLine(const std::string& text) { WriteText(text + "\r\n"); }

std::string TIdTCPConnection::TakePendingInput() {
  // One receive, which raises on a time-out, comes before taking everything pending; on a closed
  // connection only what is already pending is returned.
  if (IsConnected()) ReceiveChunk(false, TimeoutDefault, true);
  return PendingInput.ExtractAll();
}

std::string TIdTCPConnection::ReadUntilClosed() {
  std::string all;
  WorkBegin(wmRead, 0);
  try {
    while (IsConnected()) all += TakePendingInput();
    // Input that was pending when the connection was already closed belongs to it too.
    all += PendingInput.ExtractAll();
  } catch (...) {
    WorkEnd(wmRead);
    throw;
  }
  WorkEnd(wmRead);
  return all;
}

void TIdTCPConnection::DropSocket() {
  if (!io_handler_) return;
  // The flag is set first so that later CheckDisconnected calls treat the link as closed; the
  // intercept hears Disconnect before the transport closes.
  GracefulClose = true;
  if (intercept_) intercept_->Disconnect();
  io_handler_->CloseTransport();
}

void TIdTCPConnection::CloseConnection() {
  ReportStatus(hsDisconnecting);
  DropSocket();
  // An owned transport is freed here, so the next OpenConnection creates a new one; a borrowed
  // transport stays attached.
  if (owned_transport_) {
    std::unique_ptr<TIdIOHandler> transport = std::move(owned_transport_);
    transport->connection_ = nullptr;
    io_handler_ = nullptr;
    transport_socket_ = nullptr;
    transport.reset();
  }
  ReportDisconnected();
  ReportStatus(hsDisconnected);
}

void TIdTCPConnection::RaiseWriteFailure(int code) {
  // Reset, shutdown and aborted drop the socket before raising, so the connection reads as closed
  // afterwards; other codes leave it open.
  if (code == kWsaEShutdown || code == kWsaEConnAborted || code == kWsaEConnReset) DropSocket();
  TheStack()->RaiseSocketFailure(code);
}
