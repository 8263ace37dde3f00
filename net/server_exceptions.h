#pragma once

// Exceptions of the threaded TCP server and its threads.

#include "net/id_exception.h"

// TerminateAndWaitFor on a thread that frees itself when it ends.
class EIdThreadTerminateAndWaitFor : public EIdException {
 public:
  EIdThreadTerminateAndWaitFor()
      : EIdException("Cannot call TerminateAndWaitFor on FreeAndTerminate threads") {}
};

// A thread manager asked to make a thread without a thread class.
class EIdThreadClassNotSpecified : public EIdException {
 public:
  EIdThreadClassNotSpecified() : EIdException("Thread Class Not Specified.") {}
};

// Failures of the server's own logic (an empty message is allowed).
class EIdTCPServerError : public EIdException {
 public:
  using EIdException::EIdException;
};

// HandleConnection found nothing to handle the connection with.
class EIdNoExecuteSpecified : public EIdTCPServerError {
 public:
  EIdNoExecuteSpecified() : EIdTCPServerError("No execute handler found.") {}
};

// Peer threads still running when deactivation stopped waiting for them.
class EIdTerminateThreadTimeout : public EIdTCPServerError {
 public:
  EIdTerminateThreadTimeout() : EIdTCPServerError("Terminate Thread Timeout") {}
};
