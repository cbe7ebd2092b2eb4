#include "platform/fs.h"

#include "platform/windows/os_error.h"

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

std::string path_text(const std::filesystem::path& path) {
    // Without WC_ERR_INVALID_CHARS an unpaired surrogate comes out as U+FFFD.
    const std::wstring& wide = path.native();
    if (wide.empty())
        return {};
    const int length = static_cast<int>(wide.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), size, nullptr, nullptr);
    return out;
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
