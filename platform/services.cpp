/*
 * The installed set lives in one function-local static, filled from the real Linux factories on
 * first use. Current hands it out by reference. Install and ScopedServices copy the non-null
 * pointers of a replacement over it. Before overlaying, ScopedServices saves the whole previous
 * set. Cached name answers are dropped whenever the socket service may change.
 */
#include "platform/services.h"

#include "platform/kernel_clock_state.h"
#include "platform/name_lookups.h"
#include "platform/real_services.h"

namespace platform {
namespace {

// The static is initialised on the first call, so it is never read before RealServices has filled
// it.
Services& Installed() {
  static Services services = RealServices();
  return services;
}

// Only pointers are copied; no object is owned or destroyed here.
void Overlay(Services& into, const Services& from) {
  if (from.clock) into.clock = from.clock;
  if (from.time_zone) into.time_zone = from.time_zone;
  if (from.privileges) into.privileges = from.privileges;
  if (from.ticks) into.ticks = from.ticks;
  if (from.registry) into.registry = from.registry;
  if (from.sockets) into.sockets = from.sockets;
  if (from.desktop_clock) into.desktop_clock = from.desktop_clock;
  if (from.kernel_clock) into.kernel_clock = from.kernel_clock;
}

}  // namespace

const Services& Current() { return Installed(); }

Services RealServices() {
  Services s;
  s.clock = RealClock();
  s.time_zone = RealTimeZone();
  s.privileges = RealPrivileges();
  s.ticks = RealTicks();
  s.registry = RealRegistry();
  s.sockets = RealSockets();
  s.desktop_clock = NoDesktopClock();
  s.kernel_clock = RealKernelClockState();
  return s;
}

// Name answers kept from one socket service are no answers of another.
ScopedServices::ScopedServices(const Services& replacement) : previous_(Installed()) {
  Overlay(Installed(), replacement);
  // Clearing happens whenever the replacement names any socket service, even one equal to the
  // current pointer.
  if (replacement.sockets) ForgetNameLookups();
}

ScopedServices::~ScopedServices() {
  // The comparison must come before the assignment, which makes the two equal. The whole saved set
  // is put back, so an Install made while the guard lived is undone too.
  const bool sockets_change = Installed().sockets != previous_.sockets;
  Installed() = previous_;
  if (sockets_change) ForgetNameLookups();
}

void Install(const Services& replacement) { Overlay(Installed(), replacement); }

}  // namespace platform
