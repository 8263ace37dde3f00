#pragma once

// Factories of the real Linux services, one per implementation file. Each returns
// an object that lives until the program ends.

#include "platform/services.h"

namespace platform {

Clock* RealClock();
TimeZone* RealTimeZone();
Privileges* RealPrivileges();
Ticks* RealTicks();
Registry* RealRegistry();
Sockets* RealSockets();
// No desktop time service: every set is refused with the reason that neither the
// clock privilege nor the service is there; automatic synchronisation unknown. The
// program installs the system bus's service at start-up (platform/qt).
DesktopClock* NoDesktopClock();

}  // namespace platform
