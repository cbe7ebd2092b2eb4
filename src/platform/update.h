#pragma once
// Installing a checked update package the way this system takes one. Linux: the package is the
// program file itself, which replaces the running file in one rename (a fresh temporary file
// beside it, made executable and written through to the disk first, so the file is always either
// the old program or the new one); a restart then starts the new one. Windows: the package is the
// program's installer (.msi), written to a file of its own in the machine's temporary folder and
// started through msiexec in its passive mode (a progress display, no questions, no restart of
// the machine); the process must then end, so that the installer can replace the program, which
// the installer starts again when it is done. Any thread.

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tolvex::platform {

// The update manifest's key for this system's packages ("linux-x86_64", "windows-x86_64").
std::string update_target();

enum class UpdateStep {
    ProgramReplaced,  // the program file holds the new program
    InstallerStarted, // the installer runs; the process is to end now, with exit code 0
};

// Installs the package for the running program's file `program` (which the Windows installer
// knows by itself); the failure's display text.
Result<UpdateStep> install_update(const std::filesystem::path& program, std::string_view package);

} // namespace tolvex::platform
