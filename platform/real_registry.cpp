// The registry's Run keys as XDG autostart folders (see xdg_autostart.h). Other
// keys are not kept on this system: opening them gives nullptr.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/real_services.h"
#include "platform/xdg_autostart.h"

namespace platform {
namespace {

constexpr mode_t kEntryMode = 0644;

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

class AutostartKey : public RegistryKey {
 public:
  explicit AutostartKey(std::string folder) : folder_(std::move(folder)) {}

  // Written to a temporary file in the same folder and renamed over the entry, so
  // that a reader (the session starting up) never sees half an entry.
  bool WriteString(const std::string& name, const std::string& data) override {
    if (!IsValidRunValueName(name)) return false;
    std::string temp = folder_ + "/." + name + ".desktop.XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    const bool written =
        fchmod(fd, kEntryMode) == 0 && WriteAll(fd, DesktopEntryText(name, data)) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temp.c_str(), PathOf(name).c_str()) != 0) {
      unlink(temp.c_str());
      return false;
    }
    return true;
  }

  bool ReadString(const std::string& name, std::string* data) override {
    if (!IsValidRunValueName(name)) return false;
    std::ifstream in(PathOf(name), std::ios::binary);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    return DataFromDesktopEntry(text.str(), data);
  }

 private:
  std::string PathOf(const std::string& name) const { return folder_ + "/" + name + ".desktop"; }

  std::string folder_;
};

class XdgRegistry : public Registry {
 public:
  std::unique_ptr<RegistryKey> OpenKey(RegistryHive hive, const std::string& path,
                                       bool create) override {
    if (!IsRunKeyPath(path)) return nullptr;
    const std::string folder = AutostartFolder(hive);
    std::error_code error;
    if (create) std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error) || error) return nullptr;
    // A key that cannot be written to is reported as one that cannot be opened.
    if (access(folder.c_str(), W_OK | X_OK) != 0) return nullptr;
    return std::make_unique<AutostartKey>(folder);
  }
};

}  // namespace

Registry* RealRegistry() {
  static XdgRegistry registry;
  return &registry;
}

}  // namespace platform
