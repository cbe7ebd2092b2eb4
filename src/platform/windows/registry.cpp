#include "platform/registry.h"

#include <string>
#include <windows.h>

namespace tolvex::platform {
namespace {

std::wstring widen(std::string_view text) {
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

class Win32Registry final : public UserRegistry {
public:
    bool value_exists(std::string_view key, std::string_view name) override {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_QUERY_VALUE, &handle) !=
            ERROR_SUCCESS)
            return false;
        const LONG status = RegQueryValueExW(handle, widen(name).c_str(), nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(handle);
        return status == ERROR_SUCCESS;
    }

    void delete_value(std::string_view key, std::string_view name) override {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_SET_VALUE, &handle) != ERROR_SUCCESS)
            return;
        RegDeleteValueW(handle, widen(name).c_str());
        RegCloseKey(handle);
    }
};

} // namespace

std::shared_ptr<UserRegistry> system_user_registry() {
    return std::make_shared<Win32Registry>();
}

} // namespace tolvex::platform
