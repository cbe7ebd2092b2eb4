#pragma once
// WebKit on the system's allocator, in this process and in the web processes it starts (Linux).
// WebKit's own allocator keeps a thread in each of its processes that wakes ten times a second for
// a while after any memory is freed, so a page that talks to the program every few seconds never
// lets it rest: idle in the tray, that was nearly half of what the program and its web process
// woke for. The system allocator has no such thread.

namespace tolvex::platform {

// The environment setting that has WebKit use the system's allocator, and its value.
inline constexpr const char* kWebKitAllocatorSetting = "Malloc";
inline constexpr const char* kWebKitSystemAllocator = "1";

// WebKit reads the setting while its library initializes, before main: there, and in any program
// that links this layer, getenv answers it as set unless the environment sets it otherwise. This
// puts it into the environment itself, for the processes this one starts: call it first in main,
// before any thread starts. A value the environment has already stands.
void use_system_allocator_in_webkit();

} // namespace tolvex::platform
