#pragma once

// A harness for end-to-end tests: runs the built chronode binary (path from the
// environment variable CHRONODE_BINARY) headless as a child process with pipes on
// its standard streams, an autostart folder of its own, loopback hosts, ports
// chosen at run time and the clock left alone. Reads its output, sends it command
// lines and stops it by its process id. Single-threaded use.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);

class ChronodeProcess {
 public:
  // The arguments every run gets: headless, no clock setting, loopback hosts whose
  // SNTP and RFC 868 ports are silent ones this test program holds, port 0 for the
  // program's own servers. Later arguments override these.
  static std::vector<std::string> SafeArguments();

  // Starts the binary with SafeArguments() followed by extra_args (or with exactly
  // args when replace_args is set), XDG_CONFIG_DIRS = config_dir/xdg and
  // XDG_CONFIG_HOME = config_dir/home. Fails the test (and Pid() is -1) when the
  // binary cannot be started.
  explicit ChronodeProcess(const std::string& config_dir,
                           const std::vector<std::string>& extra_args = {},
                           bool replace_args = false);
  // Kills the process if it still runs and reaps it.
  ~ChronodeProcess();
  ChronodeProcess(const ChronodeProcess&) = delete;
  ChronodeProcess& operator=(const ChronodeProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // CHRONODE_BINARY as a full path ("" when unset).
  static std::string BinaryPath();
  // The autostart entry the program writes under config_dir.
  static std::string AutostartFile(const std::string& config_dir);

  // Writes one command line (a newline is added).
  void Send(const std::string& line);
  // Closes the program's standard input (end of input).
  void CloseInput();
  void Signal(int signal_number);

  // Waits until standard output / error holds text, at most timeout_ms.
  bool WaitForOutput(const std::string& text, int timeout_ms = 10000);
  bool WaitForError(const std::string& text, int timeout_ms = 10000);
  // Waits until pred() holds, reading output meanwhile.
  template <typename Pred>
  bool WaitUntil(Pred pred, int timeout_ms = 10000);
  // Reads what has arrived so far, waiting at most timeout_ms for more.
  void ReadFor(int timeout_ms);

  const std::string& Output() const { return out_; }
  const std::string& Error() const { return err_; }

  // The exit status once the process has ended (128 + n when killed by signal n);
  // nothing when it still runs after timeout_ms.
  std::optional<int> WaitForExit(int timeout_ms = 10000);
  bool Running();

 private:
  bool Drain(int timeout_ms);  // one poll round; false when nothing is left to read
  bool Reap(bool block);

  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  std::optional<int> status_;
};

int64_t MonotonicMs();

// Waits for the line "<announce>N" on the program's output ("serving SNTP time on
// port ", for instance) and returns N; -1 when it does not come.
int AnnouncedPort(ChronodeProcess& program, const std::string& announce);

template <typename Pred>
bool ChronodeProcess::WaitUntil(Pred pred, int timeout_ms) {
  const int64_t deadline = MonotonicMs() + timeout_ms;
  while (!pred()) {
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) return false;
    if (!Drain(static_cast<int>(std::min<int64_t>(left, 50)))) {
      // No pipe left open: only pred can still change (files, exit).
      Reap(false);
    }
  }
  return true;
}

}  // namespace testing_support
