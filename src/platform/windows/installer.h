#pragma once
// The start of an update's installer package: written to a file of its own in a folder and run
// by msiexec in its passive mode (a progress display, no questions), never restarting the machine
// by itself, and told to start the installed program when it is done (TOLVEX_RELAUNCH=1). The
// program's folder is the machine's temporary folder and its msiexec the system folder's
// (install_update). Windows only; any thread.

#include "base/result.h"
#include "platform/update.h"

#include <filesystem>
#include <string_view>

namespace tolvex::platform {

// Writes the package to a new file in `folder` and starts `msiexec` on it; InstallerStarted once
// the installer runs. Else the failure's display text ("the update could not be written to …",
// "the installer could not be started: …"), and no file is left of it.
Result<UpdateStep> start_installer(const std::filesystem::path& folder, const std::filesystem::path& msiexec,
                                   std::string_view package);

} // namespace tolvex::platform
