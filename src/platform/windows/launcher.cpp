#include "platform/launcher.h"

#include <windows.h>
// These two build on the declarations of windows.h.
#include <objbase.h>
#include <shellapi.h>

namespace tolvex::platform {
namespace {

// UTF-8 to UTF-16; empty when the text is not valid UTF-8.
std::wstring widen(const std::string& text) {
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), size) != size)
        return {};
    return wide;
}

} // namespace

bool SystemLauncher::open(const std::string& url) {
    // A NUL would end the address early, so the shell would open something else than asked.
    if (url.empty() || url.find('\0') != std::string::npos)
        return false;
    const std::wstring address = widen(url);
    if (address.empty())
        return false;
    // Some protocol handlers are COM objects; the shell wants an apartment on the calling thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOW);
    if (SUCCEEDED(com))
        CoUninitialize();
    // ShellExecuteW reports success as a value above 32.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

} // namespace tolvex::platform
