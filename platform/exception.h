#pragma once

#include <exception>
#include <string>
#include <utility>

// The root of every failure the program raises: a message text, nothing more.
// EIdException (network library) and ESocketError (event-driven socket) and the
// skin library's errors derive from it; the window's handler wrapper shows what().
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};
