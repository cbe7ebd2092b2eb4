#pragma once
// Autostart on by default: at the first start in a user profile the logon task is registered
// once, and the marker `autostart_init` ("1") in the application data folder records that it was
// tried, so later starts never try again, whatever the outcome. Start-up calls it on the UI
// thread before the event loop.

#include "app/autostart.h"

#include <filesystem>

namespace tolvex {

// Nothing happens without a folder or when the marker exists: a plain file of the program's own,
// or a folder in its place. A link at the marker's name is no marker: the first launch runs and
// puts its marker in the link's place.
void first_launch_autostart(const std::filesystem::path& app_data, Autostart& autostart);

} // namespace tolvex
