/*
 * Runs the program under test as a child with pipes on all three standard streams, a cleaned
 * environment, and arguments that aim its clients at ports this test program holds. Output is
 * gathered by Drain, one poll round over stdout and stderr. ReadFor and WaitUntil repeat it until
 * a deadline, and WaitForOutput, WaitForError, WaitForExit and AnnouncedPort are built on them.
 * Reap caches the exit status in status_; after that, Signal does nothing and the destructor
 * neither kills nor waits. TempDir and the file helpers give each test a config folder of its own.
 */
#include "tests/support/e2e_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/silent_ports.h"

extern char** environ;

namespace testing_support {

// Uses steady_clock, so deadlines are not moved by changes to the wall clock.
int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TempDir::TempDir() {
  // mkdtemp rewrites the trailing XXXXXX in place, so the buffer must be writable and path_ is
  // copied after it.
  std::string pattern = (std::filesystem::temp_directory_path() / "chronode-e2e-XXXXXX").string();
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ignored);
}

std::optional<std::string> ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
  // Missing parent folders are made first, so a test can write, for example,
  // config_dir/xdg/autostart/chronode.desktop into a fresh TempDir.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> ChronodeProcess::SafeArguments() {
  // The clients' default servers: ports of this test program that never answer, held
  // until it ends, so that no run asks whatever may listen on 123 or 37 here.
  static SilentUdpPort* const silent_sntp = new SilentUdpPort;
  // Function-local statics are made once, on the first call, and are never deleted. Every run in
  // this test program shares them, and they stay held until it exits.
  static ClosedTcpPort* const closed_time = new ClosedTcpPort;
  return {"--headless",   "--no-set-clock",
          "--sntp-host",  "127.0.0.1",
          "--sntp-port",  std::to_string(silent_sntp->Port()),
          "--time-host",  "127.0.0.1",
          "--time-port",  std::to_string(closed_time->Port()),
          "--serve-port", "0",
          "--visit-port", "0",
          "--ntp-serve-port", "0"};
}

std::string ChronodeProcess::BinaryPath() {
  // The full path, as the program itself reports it.
  const char* path = std::getenv("CHRONODE_BINARY");
  // Unset or empty gives "", which the constructor reports as a test failure.
  if (!path || !*path) return "";
  std::error_code ignored;
  // The error_code overload gives an empty path on error instead of throwing, so the result is
  // then "".
  return std::filesystem::weakly_canonical(path, ignored).string();
}

std::string ChronodeProcess::AutostartFile(const std::string& config_dir) {
  return config_dir + "/xdg/autostart/chronode.desktop";
}

ChronodeProcess::ChronodeProcess(const std::string& config_dir,
                                 const std::vector<std::string>& extra_args, bool replace_args) {
  const std::string binary = BinaryPath();
  if (binary.empty()) {
    ADD_FAILURE() << "CHRONODE_BINARY is not set";
    return;
  }
  std::vector<std::string> args{binary};
  // With replace_args, extra_args alone follow the binary, so a test can run it without the safe
  // defaults.
  if (!replace_args) {
    const auto safe = SafeArguments();
    args.insert(args.end(), safe.begin(), safe.end());
  }
  args.insert(args.end(), extra_args.begin(), extra_args.end());

  // The environment: ours, without a display, with the autostart folders moved.
  std::vector<std::string> env;
  // Matches by prefix including "=", so "DISPLAY=:0" is dropped but a name like "DISPLAYX=1" is
  // kept.
  const auto dropped = [](const std::string& entry) {
    for (const char* name :
         {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_CONFIG_DIRS=", "XDG_CONFIG_HOME="}) {
      if (entry.rfind(name, 0) == 0) return true;
    }
    return false;
  };
  for (char** e = environ; *e; ++e) {
    if (!dropped(*e)) env.push_back(*e);
  }
  // Added after the filter, so each of these names appears exactly once.
  env.push_back("XDG_CONFIG_DIRS=" + config_dir + "/xdg");
  env.push_back("XDG_CONFIG_HOME=" + config_dir + "/home");
  env.push_back("QT_QPA_PLATFORM=offscreen");

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2 failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends. Then end-of-file shows on stdout and stderr once the child
  // is gone, and the child sees end of input after CloseInput.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  if (rc != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start " << binary << ": error " << rc;
  }
  // A program that ends early must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
}

ChronodeProcess::~ChronodeProcess() {
  // A child already reaped is left alone. Otherwise a non-blocking reap comes first, and only a
  // child still running gets SIGKILL and a blocking wait.
  if (pid_ > 0 && !status_) {
    if (!Reap(false)) {
      kill(pid_, SIGKILL);
      Reap(true);
    }
  }
  for (int fd : {in_fd_, out_fd_, err_fd_}) {
    if (fd >= 0) close(fd);
  }
}

void ChronodeProcess::Send(const std::string& line) {
  if (in_fd_ < 0) return;
  const std::string text = line + "\n";
  size_t done = 0;
  // write may take only part of the text, so the loop goes on until the whole line is out. A
  // failed write fails the test.
  while (done < text.size()) {
    const ssize_t n = write(in_fd_, text.data() + done, text.size() - done);
    if (n <= 0) {
      ADD_FAILURE() << "cannot write to the program's input";
      return;
    }
    done += static_cast<size_t>(n);
  }
}

void ChronodeProcess::CloseInput() {
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
}

void ChronodeProcess::Signal(int signal_number) {
  // After the child is reaped its pid may belong to another process, so no signal is sent once
  // status_ is set.
  if (pid_ > 0 && !status_) kill(pid_, signal_number);
}

bool ChronodeProcess::Drain(int timeout_ms) {
  pollfd fds[2];
  // Only descriptors still open are polled. With none left, it sleeps at most 20 ms and returns
  // false, which ends ReadFor and sends WaitUntil to Reap.
  int count = 0;
  for (int fd : {out_fd_, err_fd_}) {
    if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
  }
  if (count == 0) {
    usleep(static_cast<useconds_t>(std::min(timeout_ms, 20)) * 1000);
    return false;
  }
  // A timeout or poll error still returns true: a pipe is open, so more may come.
  if (poll(fds, count, timeout_ms) <= 0) return true;
  for (int i = 0; i < count; ++i) {
    // POLLHUP and POLLERR are read too, so a closed pipe gives a read of 0 and is closed below.
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[4096];
    const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    std::string& into = fds[i].fd == out_fd_ ? out_ : err_;
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
    } else {
      int& fd = fds[i].fd == out_fd_ ? out_fd_ : err_fd_;
      close(fd);
      fd = -1;
    }
  }
  return true;
}

void ChronodeProcess::ReadFor(int timeout_ms) {
  const int64_t deadline = MonotonicMs() + timeout_ms;
  // Keeps polling until the deadline, but stops early once Drain finds no pipe open. Each round
  // waits at least 1 ms.
  while (MonotonicMs() < deadline) {
    if (!Drain(static_cast<int>(std::max<int64_t>(1, deadline - MonotonicMs())))) break;
  }
}

bool ChronodeProcess::WaitForOutput(const std::string& text, int timeout_ms) {
  return WaitUntil([&] { return out_.find(text) != std::string::npos; }, timeout_ms);
}

bool ChronodeProcess::WaitForError(const std::string& text, int timeout_ms) {
  return WaitUntil([&] { return err_.find(text) != std::string::npos; }, timeout_ms);
}

bool ChronodeProcess::Reap(bool block) {
  if (status_) return true;
  if (pid_ <= 0) return false;
  int raw = 0;
  const pid_t r = waitpid(pid_, &raw, block ? 0 : WNOHANG);
  if (r != pid_) return false;
  // Normal exit gives the code, for example exit(3) gives 3. Death by signal gives 128 plus the
  // signal, for example SIGKILL gives 137.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return true;
}

// Reaps as a side effect, so a child that has ended gets its status_ here.
bool ChronodeProcess::Running() { return pid_ > 0 && !Reap(false); }

std::optional<int> ChronodeProcess::WaitForExit(int timeout_ms) {
  // The result is ignored. status_ stays empty while the child runs, and that becomes the nullopt
  // returned.
  WaitUntil([&] { return Reap(false); }, timeout_ms);
  // Collect what it wrote last.
  ReadFor(0);
  return status_;
}

int AnnouncedPort(ChronodeProcess& program, const std::string& announce) {
  size_t at = std::string::npos;
  // Waits for the newline after the announcement too, so that all the digits have arrived. For
  // example, "serving SNTP time on port 41234\n" gives 41234.
  const bool seen = program.WaitUntil([&] {
    at = program.Output().find(announce);
    return at != std::string::npos && program.Output().find('\n', at) != std::string::npos;
  });
  // atoi reads the digits right after the announcement and stops at the newline. -1 means it was
  // not seen within WaitUntil's default 10000 ms.
  return seen ? std::atoi(program.Output().c_str() + at + announce.size()) : -1;
}

}  // namespace testing_support
