#include "fixtures/run_value.h"
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace tolvex::platform {
namespace {

using testing::kUserRunKey;
using testing::write_run_value;

TEST(WindowsRegistry, RunValueIsFoundAndDeleted) {
    const auto registry = system_user_registry();
    for (const std::string& name :
         {"TolvexTest-" + std::to_string(GetCurrentProcessId()), std::string("Толвекс-тест")}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(registry->value_exists(kUserRunKey, name));
        write_run_value(name, L"\"C:\\Program Files\\Tolvex\\tolvex.exe\"");
        EXPECT_TRUE(registry->value_exists(kUserRunKey, name));
        registry->delete_value(kUserRunKey, name);
        EXPECT_FALSE(registry->value_exists(kUserRunKey, name));
        registry->delete_value(kUserRunKey, name); // already gone: nothing happens
    }
    EXPECT_FALSE(registry->value_exists("Software\\Tolvex\\No such key", "Tolvex"));
    registry->delete_value("Software\\Tolvex\\No such key", "Tolvex");
}

} // namespace
} // namespace tolvex::platform
