#pragma once

// Whether an NTP service runs on this machine: such a service disciplines the clock
// and undoes a manual set within minutes, so the operator is told at start-up.

#include <string>

namespace platform {

// The name of the first NTP service found running (chronyd, ntpd or
// systemd-timesyncd), by the command names of the processes under proc_root; ""
// when none runs or the folder cannot be read.
std::string RunningNtpService(const std::string& proc_root = "/proc");

}  // namespace platform
