#pragma once
// Installing a checked update package the way this system takes one. The package is downloaded
// into the file it is installed from, a piece at a time. Linux: the package is the program file
// itself, written to a fresh temporary file beside it, which replaces the running file in one
// rename once made executable and written through to the disk, so the file is always either the
// old program or the new one; a restart then starts the new one. Windows: the package is the
// program's installer (.msi), written to a file of its own in the machine's temporary folder and
// started through msiexec in its passive mode (a progress display, no questions, no restart of
// the machine); the process must then end, so that the installer can replace the program, which
// the installer starts again when it is done. Any thread.

#include "base/result.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tolvex::platform {

// The update manifest's key for this system's packages ("linux-x86_64", "windows-x86_64").
std::string update_target();

enum class UpdateStep {
    ProgramReplaced,  // the program file holds the new program
    InstallerStarted, // the installer runs; the process is to end now, with exit code 0
};

// The file a package is written to and installed from, made new for this program alone. Dropped
// before it is installed, it is removed. Not for use by two threads at once.
class UpdateFile {
public:
    // The file for an update of the running program's file `program` (which the Windows
    // installer knows by itself); the failure's display text.
    static Result<UpdateFile> create(const std::filesystem::path& program);
    UpdateFile(UpdateFile&& other) noexcept;
    UpdateFile& operator=(UpdateFile&& other) noexcept;
    ~UpdateFile();

    // Writes the bytes after those written before; the failure's display text.
    Result<void> write(std::string_view bytes);

    // The system's handle of the file with its name, which only each system's code makes.
    struct Open;
    explicit UpdateFile(std::unique_ptr<Open> open);
    Open& open() { return *open_; }

private:
    std::unique_ptr<Open> open_;
};

// Installs the package written to the file for the running program's file `program`; the
// failure's display text, and then the file is gone.
Result<UpdateStep> install_update(const std::filesystem::path& program, UpdateFile package);

} // namespace tolvex::platform
