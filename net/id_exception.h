#pragma once

#include "platform/exception.h"

// Base of every exception of the network library; carries a fixed English message.
class EIdException : public Exception {
 public:
  using Exception::Exception;
};
