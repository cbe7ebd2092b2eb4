#include "platform/update.h"

#include "base/path_text.h"
#include "platform/process.h"
#include "platform/windows/child.h"
#include "platform/windows/folders.h"
#include "platform/windows/os_error.h"

#include <algorithm>
#include <string>

namespace tolvex::platform {
namespace {

// The package in a file that this call made new in the machine's temporary folder: what an
// administrator's process writes there no other user may change, and the installer runs with the
// program's rights, so it must run what the signature check passed. A name taken meanwhile by
// anyone else is never opened, only passed over.
Result<std::filesystem::path> write_installer(std::string_view package) {
    const std::filesystem::path folder = windows_temp_folder();
    const std::wstring stem = L"tolvex-update-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path file =
            folder / (stem + std::to_wstring(GetTickCount64() + attempt) + L".msi");
        UniqueHandle out(
            CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out.valid()) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS)
                continue;
            return Err("the update could not be written to " + path_text(folder) + ": " +
                       win32_error_text(error));
        }
        bool written = true;
        for (std::size_t done = 0; done < package.size() && written;) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(package.size() - done, 1u << 30));
            DWORD n = 0;
            written = WriteFile(out.get(), package.data() + done, chunk, &n, nullptr) && n > 0;
            done += n;
        }
        written = written && FlushFileBuffers(out.get());
        const std::string write_error = written ? std::string() : win32_error_text(GetLastError());
        out.reset();
        if (!written) {
            DeleteFileW(file.c_str());
            return Err("the update could not be written to " + path_text(file) + ": " + write_error);
        }
        return file;
    }
    return Err("the update could not be written to " + path_text(folder) + ": every name was taken");
}

} // namespace

std::string update_target() {
    return "windows-x86_64";
}

Result<UpdateStep> install_update(const std::filesystem::path&, std::string_view package) {
    auto installer = write_installer(package);
    if (!installer.ok())
        return Err(installer.error());
    const std::vector<std::string> argv = {windows_system_tool(system_folder(), "msiexec.exe"), "/i",
                                           path_text(*installer), "/passive"};
    // The installer outlives this process, which hands it nothing of its own.
    auto started = start_child(utf8_path(argv.front()), argv, 0, {});
    if (!started.ok()) {
        DeleteFileW(installer->c_str());
        return Err("the installer could not be started: " + started.error());
    }
    CloseHandle(started->hThread);
    CloseHandle(started->hProcess);
    return UpdateStep::InstallerStarted;
}

} // namespace tolvex::platform
