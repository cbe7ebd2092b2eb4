#pragma once
// The start of an update's installer package: written to a file of its own in a folder and run
// by msiexec in its passive mode (a progress display, no questions), never restarting the machine
// by itself, and told to start the installed program when it is done (TOLVEX_RELAUNCH=1). The
// program's folder is the machine's temporary folder and its msiexec the system folder's
// (UpdateFile::create, install_update). Windows only; any thread.

#include "base/result.h"
#include "platform/update.h"

#include <filesystem>

namespace tolvex::platform {

// A new installer file of the program's own in `folder`, for the package to be written to; else
// the failure's display text ("the update could not be written to …").
Result<UpdateFile> create_installer_file(const std::filesystem::path& folder);

// Starts `msiexec` on the written installer file; InstallerStarted once the installer runs. Else
// the failure's display text ("the update could not be written to …", "the installer could not be
// started: …"), and no file is left of it.
Result<UpdateStep> start_installer(const std::filesystem::path& msiexec, UpdateFile installer);

} // namespace tolvex::platform
