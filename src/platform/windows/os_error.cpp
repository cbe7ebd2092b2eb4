#include "platform/windows/os_error.h"

#include "base/io_error.h"

#include <cstdio>
#include <optional>

namespace tolvex::platform {
namespace {

// UTF-16 to UTF-8; nothing when the text is not valid UTF-16.
std::optional<std::string> narrow(const wchar_t* text, int length) {
    if (length == 0)
        return std::string();
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

// The system's message for the code, trailing white space removed.
std::string system_message(DWORD code) {
    DWORD lookup = code;
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE module = nullptr;
    // An NTSTATUS carried in the code: look it up in NTDLL's table first.
    if (lookup & 0x10000000u) {
        lookup &= ~0x10000000u;
        module = GetModuleHandleW(L"NTDLL.DLL");
        if (module)
            flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
    wchar_t buf[2048];
    const DWORD length = FormatMessageW(flags, module, lookup, 0, buf, 2048, nullptr);
    if (length == 0) {
        const DWORD failure = GetLastError();
        return "OS Error " + std::to_string(lookup) + " (FormatMessageW() returned error " +
               std::to_string(failure) + ")";
    }
    DWORD end = length;
    while (end > 0 &&
           (buf[end - 1] == L' ' || buf[end - 1] == L'\t' || buf[end - 1] == L'\r' || buf[end - 1] == L'\n'))
        --end;
    auto text = narrow(buf, static_cast<int>(end));
    if (!text)
        return "OS Error " + std::to_string(lookup) + " (FormatMessageW() returned invalid UTF-16)";
    return *text;
}

class WindowsCategory final : public OsErrorCategory {
public:
    const char* name() const noexcept override { return "windows"; }
    std::string message(int code) const override { return system_message(static_cast<DWORD>(code)); }
};

} // namespace

std::error_code windows_error(DWORD code) {
    static const WindowsCategory category;
    return {static_cast<int>(code), category};
}

std::string win32_error_text(DWORD code) {
    return io_error_text(windows_error(code));
}

std::string hresult_text(HRESULT result) {
    // A Windows error carried in the result has its message under its own code.
    const DWORD code =
        HRESULT_FACILITY(result) == FACILITY_WIN32 ? DWORD(HRESULT_CODE(result)) : DWORD(result);
    char hex[11];
    std::snprintf(hex, sizeof(hex), "0x%08lX", static_cast<unsigned long>(result));
    return system_message(code) + " (HRESULT " + hex + ")";
}

} // namespace tolvex::platform
