/*
 * Scans the process folders under proc_root for a command name that matches a known NTP service,
 * and returns the first match in directory order.
 */
#include "platform/ntp_service.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace platform {
namespace {

constexpr size_t kCommandNameLength = 15;

}  // namespace

std::string RunningNtpService(const std::string& proc_root) {
  static constexpr std::array<const char*, 3> kServices = {"chronyd", "ntpd", "systemd-timesyncd"};
  std::error_code error;
  std::filesystem::directory_iterator it(proc_root, error);
  if (error) return "";
  for (const auto& entry : it) {
    const std::string pid = entry.path().filename().string();
    // Only entries whose name starts with a digit are processes. Others, such as self or sys, are
    // skipped.
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (!std::getline(comm, name)) continue;  // gone meanwhile, or not readable
    // systemd-timesyncd has 17 characters, so its comm reads as its first 15, systemd-timesyn.
    for (const char* service : kServices) {
      // The kernel keeps only the first 15 bytes of a command name.
      if (name == std::string(service).substr(0, kCommandNameLength)) return service;
    }
  }
  return "";
}

}  // namespace platform
