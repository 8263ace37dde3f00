#pragma once

// The --no-set-clock mode: the program runs every path of a synchronisation, but
// the system clock is never set. Call once at start-up, before any other thread
// starts and before any ScopedServices guard.

#include <ostream>

namespace platform {

// Replaces the installed clock with one that reads the current clock, and that on
// SetLocalTime sets nothing, writes one line
//   would set the clock to YYYY-MM-DD HH:MM:SS.mmm (YYYY-MM-DDTHH:MM:SS.mmmZ)
// (the local time it was given, then the UTC instant a real set would hand to the
// system, from the installed clock's LocalToUtc) to report, and reports success;
// fields that name no valid time are refused as the real clock refuses them (false,
// no line). The desktop's time service is never asked: a set always goes here.
// Also replaces the privileges: raising the clock privilege succeeds without
// changing anything; the other privileges go to the privileges installed before.
// report must outlive the program's use of the clock; writes are serialised.
void InstallNoSetClock(std::ostream& report);

}  // namespace platform
