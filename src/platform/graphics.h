#pragma once
// What the machine offers for drawing the web view. Any thread may call; nothing fails.

namespace tolvex::platform {

// True when a GPU render node can be opened by this process and no software rendering was asked
// for (Mesa's LIBGL_ALWAYS_SOFTWARE).
bool hardware_gl_available();

} // namespace tolvex::platform
