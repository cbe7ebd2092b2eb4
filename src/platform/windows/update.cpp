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
namespace {

// The package in a file of the program's own made new in the folder: in the machine's temporary
// folder, which every user may write to, it is the user's and the administrators' alone from its
// creation on, and the installer runs with the program's rights, so no other user may change what
// the signature check passed before msiexec reads it. A name taken meanwhile by anyone else is
// never opened, only passed over.
Result<std::filesystem::path> write_installer(const std::filesystem::path& folder, std::string_view package) {
    auto made = windows_files::create_fresh_file(folder / L"tolvex-update", L".msi");
    if (made.handle == INVALID_HANDLE_VALUE)
        return Err("the update could not be written to " + path_text(folder) + ": " +
                   win32_error_text(GetLastError()));
    UniqueHandle out(made.handle);
    DWORD failure = windows_files::write_all(out.get(), package);
    if (!failure && !FlushFileBuffers(out.get()))
        failure = GetLastError();
    out.reset();
    if (failure) {
        DeleteFileW(made.path.c_str());
        return Err("the update could not be written to " + path_text(made.path) + ": " +
                   win32_error_text(failure));
    }
    return std::move(made.path);
}

} // namespace

std::string update_target() {
    return "windows-x86_64";
}

Result<UpdateStep> start_installer(const std::filesystem::path& folder, const std::filesystem::path& msiexec,
                                   std::string_view package) {
    auto installer = write_installer(folder, package);
    if (!installer.ok())
        return Err(installer.error());
    // No restart without the user: a file the engine still holds is replaced at the next restart
    // the user makes. The package starts the program it installed once it is done.
    const std::vector<std::string> argv = {path_text(msiexec), "/i",         path_text(*installer),
                                           "/passive",         "/norestart", "TOLVEX_RELAUNCH=1"};
    // The installer outlives this process, which hands it nothing of its own.
    auto started = start_child(msiexec, argv, 0, {});
    if (!started.ok()) {
        DeleteFileW(installer->c_str());
        return Err("the installer could not be started: " + started.error());
    }
    CloseHandle(started->hThread);
    CloseHandle(started->hProcess);
    return UpdateStep::InstallerStarted;
}

Result<UpdateStep> install_update(const std::filesystem::path&, std::string_view package) {
    return start_installer(windows_temp_folder(),
                           utf8_path(windows_system_tool(system_folder(), "msiexec.exe")), package);
}

} // namespace tolvex::platform
