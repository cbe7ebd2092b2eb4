#include "platform/paths.h"

#include <knownfolders.h>
#include <shlobj.h>
#include <string>
#include <windows.h>

namespace tolvex::platform {
namespace {

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    std::filesystem::path folder;
    if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK)
        folder = path;
    CoTaskMemFree(path);
    return folder;
}

std::filesystem::path module_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

} // namespace

Paths resolve_paths(std::string_view identifier) {
    Paths paths;
    paths.app_data = known_folder(FOLDERID_RoamingAppData) / std::string(identifier);
    wchar_t temp[MAX_PATH + 1];
    const DWORD temp_length = GetTempPathW(MAX_PATH + 1, temp);
    paths.temp =
        temp_length ? std::filesystem::path(std::wstring(temp, temp_length)) : std::filesystem::path();
    // The engine files and the debug log live where every account of the machine finds them.
    wchar_t windows[MAX_PATH];
    const UINT windows_length = GetWindowsDirectoryW(windows, MAX_PATH);
    paths.machine_temp = windows_length
                             ? std::filesystem::path(std::wstring(windows, windows_length)) / L"Temp"
                             : std::filesystem::path(L"C:\\Windows\\Temp");
    paths.local_app_data = known_folder(FOLDERID_LocalAppData);
    paths.desktop = known_folder(FOLDERID_Desktop);
    paths.exe_dir = module_folder();
    paths.resources = paths.exe_dir / "resources";
    return paths;
}

} // namespace tolvex::platform
