#include "fixtures/scoped_env.h"
#include "platform/webkit_allocator.h"

#include <array>
#include <cstdio>
#include <glib.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace tolvex::platform {
namespace {

// What a child started now finds in its environment for the setting.
std::string child_reads_setting() {
    std::FILE* child = popen("printf %s \"${Malloc-unset}\"", "r");
    if (!child)
        return "popen failed";
    std::string text;
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, child))
        text += buffer;
    pclose(child);
    return text;
}

// WebKit reads the setting through its own library's getenv, before main puts the setting into the
// environment, and its web processes inherit the environment: GLib's lookup stands for the
// library's, a shell started afterwards for the web process. A value the environment has stands.
TEST(LinuxWebKitAllocator, LibrariesReadTheSystemAllocatorAndChildrenInheritIt) {
    struct Case {
        std::optional<std::string> environment;
        const char* library_reads;
        const char* child_reads;
    };
    static const std::array kCases{
        Case{std::nullopt, "1", "1"},
        Case{"0", "0", "0"},
        Case{"", "", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.environment.value_or("(unset)"));
        testing::ScopedEnv env;
        env.set(kWebKitAllocatorSetting, c.environment);
        const char* read = g_getenv(kWebKitAllocatorSetting);
        ASSERT_NE(read, nullptr);
        EXPECT_STREQ(read, c.library_reads);
        EXPECT_EQ(child_reads_setting(), c.environment.value_or("unset"));

        use_system_allocator_in_webkit();
        EXPECT_EQ(child_reads_setting(), c.child_reads);
    }
}

} // namespace
} // namespace tolvex::platform
