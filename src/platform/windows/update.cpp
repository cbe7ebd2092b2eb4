#include "platform/update.h"

#include "base/path_text.h"
#include "platform/process.h"
#include "platform/windows/child.h"
#include "platform/windows/folders.h"
#include "platform/windows/installer.h"
#include "platform/windows/os_error.h"
#include "platform/windows/own_file.h"

#include <string>

namespace tolvex::platform {

struct UpdateFile::Open {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::filesystem::path path;
    bool started = false; // the installer has the file now

    ~Open() {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        if (!started)
            DeleteFileW(path.c_str());
    }
};

namespace {

std::string write_failure(const std::filesystem::path& where, DWORD error) {
    return "the update could not be written to " + path_text(where) + ": " + win32_error_text(error);
}

} // namespace

std::string update_target() {
    return "windows-x86_64";
}

UpdateFile::UpdateFile(std::unique_ptr<Open> open) : open_(std::move(open)) {}
UpdateFile::UpdateFile(UpdateFile&& other) noexcept = default;
UpdateFile& UpdateFile::operator=(UpdateFile&& other) noexcept = default;
UpdateFile::~UpdateFile() = default;

Result<UpdateFile> UpdateFile::create(const std::filesystem::path&) {
    return create_installer_file(windows_temp_folder());
}

Result<void> UpdateFile::write(std::string_view bytes) {
    if (const DWORD failure = windows_files::write_all(open_->handle, bytes))
        return Err(write_failure(open_->path, failure));
    return {};
}

// The package in a file of the program's own made new in the folder: in the machine's temporary
// folder, which every user may write to, it is the user's and the administrators' alone from its
// creation on, and the installer runs with the program's rights, so no other user may change what
// the signature check passed before msiexec reads it. A name taken meanwhile by anyone else is
// never opened, only passed over.
Result<UpdateFile> create_installer_file(const std::filesystem::path& folder) {
    auto made = windows_files::create_fresh_file(folder / L"tolvex-update", L".msi");
    if (made.handle == INVALID_HANDLE_VALUE)
        return Err(write_failure(folder, GetLastError()));
    auto open = std::make_unique<UpdateFile::Open>();
    open->handle = made.handle;
    open->path = std::move(made.path);
    return UpdateFile(std::move(open));
}

Result<UpdateStep> start_installer(const std::filesystem::path& msiexec, UpdateFile installer) {
    UpdateFile::Open& file = installer.open();
    const DWORD failure = FlushFileBuffers(file.handle) ? 0 : GetLastError();
    CloseHandle(file.handle);
    file.handle = INVALID_HANDLE_VALUE;
    if (failure)
        return Err(write_failure(file.path, failure));
    // No restart without the user: a file the engine still holds is replaced at the next restart
    // the user makes. The package starts the program it installed once it is done.
    const std::vector<std::string> argv = {path_text(msiexec), "/i",         path_text(file.path),
                                           "/passive",         "/norestart", "TOLVEX_RELAUNCH=1"};
    // The installer outlives this process, which hands it nothing of its own.
    auto started = start_child(msiexec, argv, 0, {});
    if (!started.ok())
        return Err("the installer could not be started: " + started.error());
    file.started = true;
    CloseHandle(started->hThread);
    CloseHandle(started->hProcess);
    return UpdateStep::InstallerStarted;
}

Result<UpdateStep> install_update(const std::filesystem::path&, UpdateFile package) {
    return start_installer(utf8_path(windows_system_tool(system_folder(), "msiexec.exe")),
                           std::move(package));
}

} // namespace tolvex::platform
