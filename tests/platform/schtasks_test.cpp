#include "platform/command_line.h"
#include "platform/schtasks.h"

#include <array>
#include <gtest/gtest.h>

namespace tolvex::platform {
namespace {

using Args = std::vector<std::string>;

TEST(Schtasks, ArgumentVectors) {
    const std::string action = task_action(R"(C:\Program Files\Tolvex\tolvex.exe)");
    EXPECT_EQ(action, R"("C:\Program Files\Tolvex\tolvex.exe")");
    EXPECT_EQ(schtasks_query_args("TolvexVpnAutostart"), (Args{"/Query", "/TN", "TolvexVpnAutostart"}));
    EXPECT_EQ(schtasks_delete_args("TolvexVpnAutostart"),
              (Args{"/Delete", "/TN", "TolvexVpnAutostart", "/F"}));
    EXPECT_EQ(schtasks_create_args("TolvexVpnAutostart", action),
              (Args{"/Create", "/F", "/TN", "TolvexVpnAutostart", "/TR", action, "/SC", "ONLOGON", "/RL",
                    "HIGHEST"}));
}

TEST(Schtasks, TaskActionDropsEveryQuote) {
    struct Case {
        const char* path;
        const char* action;
    };
    static constexpr std::array cases = {
        Case{R"(C:\T\t.exe)", R"("C:\T\t.exe")"},
        Case{R"("C:\T\t.exe")", R"("C:\T\t.exe")"},
        Case{R"(C:\a"b\t.exe)", R"("C:\ab\t.exe")"},
        Case{"", R"("")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(task_action(c.path), c.action);
    }
}

TEST(Schtasks, CommandLineOfTheCreateRunKeepsTheActionsQuotes) {
    const Args argv = {R"(C:\Windows\system32\schtasks.exe)"};
    Args all = argv;
    for (auto& a :
         schtasks_create_args("TolvexVpnAutostart", task_action(R"(C:\Program Files\Tolvex\tolvex.exe)")))
        all.push_back(a);
    EXPECT_EQ(windows_command_line(all),
              R"(C:\Windows\system32\schtasks.exe /Create /F /TN TolvexVpnAutostart /TR )"
              R"("\"C:\Program Files\Tolvex\tolvex.exe\"" /SC ONLOGON /RL HIGHEST)");
}

TEST(Schtasks, ExitStatusText) {
    struct Case {
        std::uint32_t code;
        const char* text;
    };
    static constexpr std::array cases = {
        Case{0, "exit code: 0"},
        Case{1, "exit code: 1"},
        Case{0x7FFF'FFFF, "exit code: 2147483647"},
        Case{0x8000'0000, "exit code: 0x80000000"},
        Case{0x8007'0005, "exit code: 0x80070005"},
        Case{0xFFFF'FFFF, "exit code: 0xffffffff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(exit_status_text(c.code), c.text);
    }
}

} // namespace
} // namespace tolvex::platform
