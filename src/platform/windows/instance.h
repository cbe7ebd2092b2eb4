#pragma once
// The place of the one copy (single_instance.h) as a restart hands it on. Windows only.

namespace tolvex::platform::windows_instance {

// Gives the place up, so that the new process a restart starts becomes the first while this one
// is still ending. On the thread that claimed the place; nothing when this process holds none.
void give_up();

} // namespace tolvex::platform::windows_instance
