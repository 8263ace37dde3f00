/*
 * Runs a helper program with posix_spawn, its standard output sent into a pipe that this side
 * reads in poll-bounded chunks into out_. It is stopped with SIGTERM, then SIGKILL after
 * kStopWaitMs. PrivateBus builds on it: it writes a bus configuration into its own TempDir, runs
 * dbus-daemon printing its address to the pipe, and takes the first output line as Address().
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

extern char** environ;

namespace testing_support {
namespace {

constexpr int kStopWaitMs = 2000;
constexpr int kBusStartMs = 10000;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args,
                           const std::vector<std::string>& extra_env) {
  std::vector<std::string> env;
  // The child gets a copy of this process's environment with extra_env appended after it.
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  int out_pipe[2];
  // Both ends are close-on-exec, so the child keeps only descriptor 1. dup2 clears that flag on
  // the copy it makes.
  if (args.empty() || pipe2(out_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot set up a child process";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  // posix_spawn wants non-const char*, so writable copies are taken instead of casting args.
  std::vector<std::string> arg_copy = args;
  std::vector<char*> argv, envp;
  for (auto& a : arg_copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int rc = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Without closing this write end here, read would never return 0 after the child exits. ReadFor
  // relies on that 0 to mark the end of output.
  close(out_pipe[1]);
  out_fd_ = out_pipe[0];
  // pid_ is reset to -1, so Stop and the destructor send no signal to a process that never
  // started.
  if (rc != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start " << args[0] << ": error " << rc;
  }
}

ChildProcess::~ChildProcess() {
  Stop();
  if (out_fd_ >= 0) close(out_fd_);
}

void ChildProcess::Stop() {
  // Also makes a second call a no-op, since pid_ is set to -1 at the end.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const int64_t deadline = NowMs() + kStopWaitMs;
  int status = 0;
  // Checks every 10 ms for up to 2000 ms. A child still running then gets SIGKILL and a blocking
  // wait, so it is always reaped.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (NowMs() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    usleep(10000);
  }
  pid_ = -1;
}

void ChildProcess::ReadFor(int timeout_ms) {
  if (out_fd_ < 0) return;
  pollfd p{out_fd_, POLLIN, 0};
  // Each call does at most one read of 4096 bytes; a timeout or poll error reads nothing.
  if (poll(&p, 1, timeout_ms) <= 0) return;
  char buffer[4096];
  const ssize_t n = read(out_fd_, buffer, sizeof buffer);
  if (n > 0) {
    out_.append(buffer, static_cast<size_t>(n));
  } else {
    // A read of 0 or an error closes the pipe, so later calls return at once and WaitForOutput
    // stops waiting.
    close(out_fd_);  // end of output
    out_fd_ = -1;
  }
}

bool ChildProcess::WaitForOutput(const std::string& text, int timeout_ms) {
  const int64_t deadline = NowMs() + timeout_ms;
  // out_ accumulates, so text split across reads is still found. Each slice is at most 50 ms, so
  // the deadline is overshot by little.
  while (out_.find(text) == std::string::npos) {
    const int64_t left = deadline - NowMs();
    if (left <= 0 || out_fd_ < 0) return out_.find(text) != std::string::npos;
    ReadFor(static_cast<int>(std::min<int64_t>(left, 50)));
  }
  return true;
}

PrivateBus::PrivateBus() {
  const std::string config = dir_.Path() + "/bus.conf";
  // unix:dir= makes the daemon create its socket inside dir_, not in a shared folder.
  std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" << dir_.Path() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)";
  daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      "/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
      "--print-address=1"});
  // --print-address=1 writes the address and a newline to descriptor 1, which is the pipe. Waiting
  // for the newline waits for the whole line, for up to 10 s.
  if (!daemon_->WaitForOutput("\n", kBusStartMs)) {
    ADD_FAILURE() << "dbus-daemon gave no address";
    return;
  }
  address_ = daemon_->Output().substr(0, daemon_->Output().find('\n'));
}

// The daemon is stopped before dir_, which holds its socket, is removed.
PrivateBus::~PrivateBus() { daemon_.reset(); }

}  // namespace testing_support
