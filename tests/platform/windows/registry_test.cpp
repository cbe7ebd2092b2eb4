#include "base/path_text.h"
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace tolvex::platform {
namespace {

constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A Run value of the current user, written the way the older installer wrote it.
void write_run_value(const std::string& name, const std::wstring& command) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, utf8_path(kRunKey).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const auto bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(RegSetValueExW(key, utf8_path(name).c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(command.c_str()), bytes),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(WindowsRegistry, RunValueIsFoundAndDeleted) {
    const auto registry = system_user_registry();
    for (const std::string& name :
         {"TolvexTest-" + std::to_string(GetCurrentProcessId()), std::string("Толвекс-тест")}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(registry->value_exists(kRunKey, name));
        write_run_value(name, L"\"C:\\Program Files\\Tolvex\\tolvex.exe\"");
        EXPECT_TRUE(registry->value_exists(kRunKey, name));
        registry->delete_value(kRunKey, name);
        EXPECT_FALSE(registry->value_exists(kRunKey, name));
        registry->delete_value(kRunKey, name); // already gone: nothing happens
    }
    EXPECT_FALSE(registry->value_exists("Software\\Tolvex\\No such key", "Tolvex"));
    registry->delete_value("Software\\Tolvex\\No such key", "Tolvex");
}

} // namespace
} // namespace tolvex::platform
