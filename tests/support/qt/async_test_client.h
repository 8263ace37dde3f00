#pragma once

// A blocking TCP client on 127.0.0.1 through the installed socket service, for tests
// of listeners: connect, send, close in order or with a reset, and see the server close.

#include <string>

#include "platform/services.h"

namespace testing_support {

class LoopbackClient {
 public:
  // Connects at once; a failure is a test failure.
  explicit LoopbackClient(int port);
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  void Send(const std::string& text);
  // The orderly close (nothing more after it).
  void Close();
  // Closes with a reset (linger on, time 0) instead.
  void Reset();
  // Ends the sending side only (the server sees the close, the client can still read).
  void ShutdownSend();
  // Everything received until the server closes (or timeout_ms passes without data).
  std::string ReceiveUntilClosed(int timeout_ms = 3000);
  // True when the server closed the connection within timeout_ms.
  bool ClosedByServer(int timeout_ms = 3000);

 private:
  platform::SocketHandle s_ = platform::kInvalidSocket;
};

}  // namespace testing_support
