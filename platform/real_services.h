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

}  // namespace platform
