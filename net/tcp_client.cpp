/*
 * Opens a client connection: OpenConnection attaches a transport or checks the one attached,
 * prepares it, clears the buffered input and connects. It then tells the intercept, the status
 * hook and OnConnected, in that order. OpenAndReadAll wraps the open with a read until the peer
 * closes. TIdConnectThread runs one connect on a thread of its own and keeps the message of any
 * failure.
 */
#include "net/tcp_client.h"

#include <exception>

#include "net/id_exception.h"
#include "net/io_handler.h"
#include "net/socket_handle.h"
#include "net/tcp_exceptions.h"

void TIdTCPClient::ReportConnected() {
  if (OnConnected) OnConnected(this);
}

void TIdTCPClient::OpenConnection(int timeout) {
  if (!IOHandler()) {
    auto* transport = new TIdIOHandlerSocket();
    SetIOHandler(transport, true);
    transport->OnStatus = OnStatus;
  } else if (IOHandler()->TransportOpen()) {
    throw EIdAlreadyConnected();
  }
  try {
    IOHandler()->PrepareTransport();
    ResetConnection();
    IOHandler()->ConnectTransport(host_, port_, timeout, BoundPortHigh, BoundPortLow, BoundPort,
                                  BoundIP);
    if (Intercept()) Intercept()->Connect(this);
    ReportStatus(hsConnected, {host_});
    ReportConnected();
  } catch (...) {
    // Dropping the socket on any failure lets the next OpenConnection pass the EIdAlreadyConnected
    // check.
    DropSocket();
    throw;
  }
}

std::string TIdTCPClient::OpenAndReadAll() {
  OpenConnection(TimeoutDefault);
  std::string all;
  try {
    all = ReadUntilClosed();
  } catch (...) {
    CloseConnection();
    throw;
  }
  CloseConnection();
  return all;
}

TIdConnectThread::~TIdConnectThread() {
  // The body uses this object's members: it must have ended before they go.
  Terminate();
  WaitFor();
}

void TIdConnectThread::Execute() {
  try {
    // 10009 and 10038 come from the socket being closed under the connect.
    TheStack()->CheckResult(binding_->ConnectRemote(platform::kAfInet),
                            {Id_WSAEBADF, Id_WSAENOTSOCK});
  } catch (const std::exception& e) {
    error_message_ = e.what();
  }
  // Reached after a success and after a recorded failure alike, so the creator can take
  // Terminated() as the end of the connect.
  Terminate();
}
