#include "platform/paths.h"

#include "platform/windows/folders.h"

#include <optional>
#include <string>
#include <windows.h>
// These two build on the declarations of windows.h.
#include <knownfolders.h>
#include <shlobj.h>

namespace tolvex::platform {
namespace {

const std::filesystem::path kFallbackTemp = L"C:\\Windows\\Temp";

// A variable of the environment when it is set and valid UTF-16 (no lone surrogate).
std::optional<std::wstring> environment_value(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0 || length >= size)
        return std::nullopt;
    value.resize(length);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const wchar_t unit = value[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 &&
            value[i + 1] <= 0xDFFF)
            ++i;
        else if (unit >= 0xD800 && unit <= 0xDFFF)
            return std::nullopt;
    }
    return value;
}

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, HANDLE token) {
    wchar_t* path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, 0, token, &path);
    std::optional<std::filesystem::path> folder;
    if (result == S_OK)
        folder = std::filesystem::path(path ? path : L"");
    CoTaskMemFree(path);
    return folder;
}

// The token whose folders are the signed-in user's: an elevated process of a user with a split
// token asks with the linked (unelevated) half, any other process with its own. Null when the
// process token cannot be opened.
HANDLE user_token() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    TOKEN_ELEVATION_TYPE type{};
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size) ||
        type != TokenElevationTypeFull)
        return token;
    TOKEN_LINKED_TOKEN linked{};
    if (!GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size) || !linked.LinkedToken ||
        linked.LinkedToken == INVALID_HANDLE_VALUE)
        return token;
    CloseHandle(token);
    return linked.LinkedToken;
}

// The user's local application data folder; "LOCALAPPDATA", else the machine's temporary
// folder, when the system cannot say.
std::filesystem::path user_local_app_data() {
    if (HANDLE token = user_token()) {
        auto folder = known_folder(FOLDERID_LocalAppData, token);
        CloseHandle(token);
        if (folder)
            return *folder;
    }
    if (auto value = environment_value(L"LOCALAPPDATA"))
        return *value;
    return kFallbackTemp;
}

// The support archive's folder is the profile's own Desktop, not the known folder: a Desktop
// redirected elsewhere is not followed.
std::filesystem::path user_desktop() {
    if (auto profile = environment_value(L"USERPROFILE"))
        return std::filesystem::path(*profile) / L"Desktop";
    return L"C:\\Users\\Public\\Desktop";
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

std::filesystem::path windows_temp_folder() {
    wchar_t windows[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    return length && length < MAX_PATH ? std::filesystem::path(std::wstring(windows, length)) / L"Temp"
                                       : kFallbackTemp;
}

Paths resolve_paths(std::string_view identifier) {
    Paths paths;
    paths.app_data = app_data_folder(
        known_folder(FOLDERID_RoamingAppData, nullptr).value_or(std::filesystem::path()), identifier);
    wchar_t temp[MAX_PATH + 1];
    const DWORD temp_length = GetTempPathW(MAX_PATH + 1, temp);
    paths.temp =
        temp_length ? std::filesystem::path(std::wstring(temp, temp_length)) : std::filesystem::path();
    paths.machine_temp = windows_temp_folder();
    paths.logs = paths.temp;
    paths.local_app_data = user_local_app_data();
    paths.desktop = user_desktop();
    paths.exe_dir = module_folder();
    paths.resources = paths.exe_dir / L"resources";
    return paths;
}

} // namespace tolvex::platform
