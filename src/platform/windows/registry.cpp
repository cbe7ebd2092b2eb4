#include "platform/registry.h"

#include "platform/windows/utf16.h"

#include <string>
#include <windows.h>

namespace tolvex::platform {
namespace {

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
