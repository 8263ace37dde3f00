#pragma once

// The failures of the network library. Every class carries a fixed English message;
// the socket errors carry the Winsock code and its text as well.

#include <string>
#include <utility>

#include "platform/exception.h"

// Base of every exception of the network library; carries a fixed English message.
class EIdException : public Exception {
 public:
  using Exception::Exception;
};

// A checked socket call failed. Message: "Socket Error # <code>\r\n<text>".
class EIdSocketError : public EIdException {
 public:
  EIdSocketError(int error_code, const std::string& message)
      : EIdException(message), error_code_(error_code) {}
  int ErrorCode() const { return error_code_; }

 private:
  int error_code_;
};

// A blocking wait given up because the program is ending: the idle hook raises it
// from inside the wait, and the event handlers' wrapper drops it without a message.
class EIdWaitAbandoned : public EIdException {
 public:
  EIdWaitAbandoned() : EIdException("Wait abandoned: the program is ending.") {}
};

// The socket library could not be loaded, or an entry point was called before it was.
// When Win32Code is not 0 the message is Title + ": " + Win32Text.
class EIdWS2StubError : public EIdException {
 public:
  EIdWS2StubError(std::string title, int win32_code, std::string win32_text)
      : EIdException(win32_code != 0 ? title + ": " + win32_text : title),
        title_(std::move(title)),
        win32_code_(win32_code),
        win32_text_(std::move(win32_text)) {}
  const std::string& Title() const { return title_; }
  int Win32Code() const { return win32_code_; }
  const std::string& Win32Text() const { return win32_text_; }

 private:
  std::string title_;
  int win32_code_;
  std::string win32_text_;
};

class EIdStackError : public EIdException {
 public:
  using EIdException::EIdException;
};

class EIdStackInitializationFailed : public EIdStackError {
 public:
  EIdStackInitializationFailed() : EIdStackError("Winsock Initialization Error.") {}
};

class EIdStackSetSizeExceeded : public EIdStackError {
 public:
  EIdStackSetSizeExceeded() : EIdStackError("Set Size Exceeded.") {}
};

class EIdInvalidSocket : public EIdException {
 public:
  EIdInvalidSocket() : EIdException("Cannot allocate socket.") {}
};

class EIdInvalidServiceName : public EIdException {
 public:
  explicit EIdInvalidServiceName(const std::string& name)
      : EIdException(name + " is not a valid service.") {}
};

class EIdSocketHandleError : public EIdException {
 public:
  using EIdException::EIdException;
};

class EIdCouldNotBindSocket : public EIdSocketHandleError {
 public:
  EIdCouldNotBindSocket()
      : EIdSocketHandleError("Could not bind socket. Address and port are already in use.") {}
};

class EIdInvalidPortRange : public EIdSocketHandleError {
 public:
  EIdInvalidPortRange(int min, int max)
      : EIdSocketHandleError("Invalid Port Range (" + std::to_string(min) + " - " +
                             std::to_string(max) + ")") {}
};

class EIdCanNotBindPortInRange : public EIdSocketHandleError {
 public:
  EIdCanNotBindPortInRange(int min, int max)
      : EIdSocketHandleError("Can not bind in port range (" + std::to_string(min) + " - " +
                             std::to_string(max) + ")") {}
};

class EIdPackageSizeTooBig : public EIdSocketHandleError {
 public:
  EIdPackageSizeTooBig() : EIdSocketHandleError("Package Size Too Big.") {}
};

class EIdNotAllBytesSent : public EIdSocketHandleError {
 public:
  EIdNotAllBytesSent() : EIdSocketHandleError("Not all bytes sent.") {}
};

// Failures that the components treat as an orderly end rather than an error.
class EIdSilentException : public EIdException {
 public:
  using EIdException::EIdException;
};

class EIdConnClosedGracefully : public EIdSilentException {
 public:
  EIdConnClosedGracefully() : EIdSilentException("Connection Closed Gracefully.") {}
};

// The runtime's strict text-to-integer conversion failed:
// "'<text>' is not a valid integer value".
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};
