#pragma once

// A helper program run by a test: started with posix_spawn, its standard output read
// through a pipe, stopped by its own process id (SIGTERM, then SIGKILL) when the
// object goes. Single-threaded use.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/e2e_process.h"

namespace testing_support {

class ChildProcess {
 public:
  // Runs args[0] (a path) with args; extra_env ("NAME=value") is added to this
  // process's environment. Fails the current test when it cannot start.
  explicit ChildProcess(const std::vector<std::string>& args,
                        const std::vector<std::string>& extra_env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Waits until standard output holds text, at most timeout_ms.
  bool WaitForOutput(const std::string& text, int timeout_ms);
  // Reads what has arrived, waiting at most timeout_ms for more.
  void ReadFor(int timeout_ms);
  const std::string& Output() const { return out_; }
  // Stops the process and reaps it; idempotent.
  void Stop();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string out_;
};

// A private D-Bus daemon for one test: its own configuration (any connection may
// own any name and call anything), listening on a socket in a folder of its own.
// Never the system's bus. Skips nothing itself: Address() is "" when dbus-daemon
// could not be started, and the test fails then.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& Address() const { return address_; }

 private:
  TempDir dir_;  // the bus's socket and configuration
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace testing_support
