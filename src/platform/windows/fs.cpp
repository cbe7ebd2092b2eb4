#include "platform/fs.h"

#include "base/path_text.h"
#include "platform/windows/os_error.h"

#include <cerrno>
#include <system_error>
#include <windows.h>

namespace tolvex::platform {

std::optional<std::string> read_file_shared(const std::filesystem::path& file) {
    // Sharing read, write and delete: the engine and the loggers keep their logs open.
    HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string text;
    char buf[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle, buf, sizeof buf, &got, nullptr)) {
            CloseHandle(handle);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(buf, got);
    }
    CloseHandle(handle);
    return text;
}

std::error_code create_folders(const std::filesystem::path& folder) {
    const auto is_folder = [](const std::filesystem::path& path) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    if (is_folder(folder))
        return {};
    // Only missing parents are made: a file in a parent's place fails as the system says.
    const auto parent = folder.parent_path();
    if (!parent.empty() && parent != folder && GetFileAttributesW(parent.c_str()) == INVALID_FILE_ATTRIBUTES)
        if (const auto ec = create_folders(parent))
            return ec;
    if (CreateDirectoryW(folder.c_str(), nullptr))
        return {};
    const DWORD failure = GetLastError();
    // Made meanwhile by someone else.
    if (failure == ERROR_ALREADY_EXISTS && is_folder(folder))
        return {};
    return windows_error(failure);
}

bool append_to_file(const std::filesystem::path& file, std::string_view bytes) {
    // With append access alone the system puts every write at the end, as one piece.
    HANDLE handle =
        CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool whole = WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       written == bytes.size();
    CloseHandle(handle);
    return whole;
}

std::error_code last_file_error() {
    if (const DWORD code = GetLastError())
        return windows_error(code);
    return {errno ? errno : EIO, std::generic_category()};
}

Result<std::filesystem::path> current_exe() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (got == 0)
            return Err(win32_error_text(GetLastError()));
        if (got < buf.size()) {
            buf.resize(got);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder / L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::vector<FolderEntry> entries;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        FolderEntry entry;
        entry.name = path_text(std::filesystem::path(name));
        entry.path = folder / name;
        const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // dwReserved0 holds the reparse tag; 0x20000000 marks tags that stand for another name.
        if (reparse && (data.dwReserved0 & 0x20000000u) != 0)
            entry.kind = FolderEntry::Kind::Link;
        else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            entry.kind = FolderEntry::Kind::Folder;
        entries.push_back(std::move(entry));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return entries;
}

ProgramFiles program_files() {
    return {{L"C:\\Program Files", L"C:\\Program Files (x86)"}, ".exe", '\\'};
}

std::vector<std::filesystem::path> desktop_entry_folders() {
    return {};
}

std::string_view system_name() {
    return "Windows";
}

} // namespace tolvex::platform
