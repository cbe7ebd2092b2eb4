#include "platform/replace.h"

#include <algorithm>
#include <windows.h>

namespace tolvex::platform {

std::optional<ReplaceFailure> replace_executable(const std::filesystem::path& target,
                                                 std::string_view bytes) {
    wchar_t temp[MAX_PATH];
    if (GetTempFileNameW(target.parent_path().c_str(), L"upd", 0, temp) == 0)
        return ReplaceFailure::TemporaryFile;
    HANDLE file = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(temp);
        return ReplaceFailure::TemporaryFile;
    }
    bool written = true;
    for (std::size_t done = 0; done < bytes.size() && written;) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD n = 0;
        written = WriteFile(file, bytes.data() + done, chunk, &n, nullptr) && n > 0;
        done += n;
    }
    written = written && FlushFileBuffers(file);
    written = CloseHandle(file) && written;
    // A running program file cannot be overwritten, but it can be renamed over.
    if (!written || !MoveFileExW(temp, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temp);
        return ReplaceFailure::Replace;
    }
    return std::nullopt;
}

} // namespace tolvex::platform
