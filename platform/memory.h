#pragma once

// Handing freed heap memory back to the system.

namespace platform {

// Returns the allocator's free memory at the top of the heap and in free pages
// to the system, so the process's resident size falls back after a large
// release (e.g. emptying the logs). Any thread; costs a walk of the free lists.
void ReleaseFreeMemory();

}  // namespace platform
