#include "platform/fs.h"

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

std::string_view os_name() {
    return "Windows";
}

} // namespace tolvex::platform
