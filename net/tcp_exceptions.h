#pragma once

// Failures of the buffered TCP connection, its client and the line-protocol layer.
// Each carries a fixed English message; the receive, connect and closed-peer errors
// of the socket stack (EIdSocketError, EIdConnClosedGracefully) are raised as they are.

#include <string>

#include "net/id_exception.h"

// "Already connected." — OpenConnection on a transport that still holds a socket.
class EIdAlreadyConnected : public EIdException {
 public:
  EIdAlreadyConnected() : EIdException("Already connected.") {}
};

// The time-limited connect failed; the message is the connect failure's own.
class EIdConnectException : public EIdException {
 public:
  using EIdException::EIdException;
};

// "Connect timed out." — the time-limited connect did not finish in time.
class EIdConnectTimeout : public EIdException {
 public:
  EIdConnectTimeout() : EIdException("Connect timed out.") {}
};

// "Read Timeout" — a receive wait ran out and the caller asked for an error.
class EIdReadTimeout : public EIdException {
 public:
  EIdReadTimeout() : EIdException("Read Timeout") {}
};

// "Not Connected" — reading or writing without a connection.
class EIdNotConnected : public EIdException {
 public:
  EIdNotConnected() : EIdException("Not Connected") {}
};

// "Disconnected." — a transport receive or send without an open socket.
class EIdClosedSocket : public EIdException {
 public:
  EIdClosedSocket() : EIdException("Disconnected.") {}
};

// "Not enough data in buffer." — removing or extracting more than a buffer holds.
class EIdNotEnoughDataInBuffer : public EIdException {
 public:
  EIdNotEnoughDataInBuffer() : EIdException("Not enough data in buffer.") {}
};

// "Max line length exceeded." — ReadLine met an over-long line under maException.
class EIdReadLnMaxLineLengthExceeded : public EIdException {
 public:
  EIdReadLnMaxLineLengthExceeded() : EIdException("Max line length exceeded.") {}
};

// "No data to read." — a stream ended before the byte count announced for it.
class EIdNoDataToRead : public EIdException {
 public:
  EIdNoDataToRead() : EIdException("No data to read.") {}
};

// "File "<name>" not found" — SendFile on a file that does not exist.
class EIdFileNotFound : public EIdException {
 public:
  explicit EIdFileNotFound(const std::string& file_name)
      : EIdException("File \"" + file_name + "\" not found") {}
};

// A numbered reply with a code the caller did not allow: the reply's text and its code.
class EIdProtocolReplyError : public EIdException {
 public:
  EIdProtocolReplyError(int error_code, const std::string& message)
      : EIdException(message), error_code_(error_code) {}
  int ErrorCode() const { return error_code_; }

 private:
  int error_code_;
};
