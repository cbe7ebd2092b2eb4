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

TEST(Schtasks, WindowsQuoting) {
    struct Case {
        const char* arg;
        const char* quoted;
    };
    static constexpr std::array cases = {
        Case{"/Query", "/Query"},
        Case{"", R"("")"},
        Case{"a b", R"("a b")"},
        Case{"a\tb", "\"a\tb\""},
        Case{R"(C:\dir\)", R"(C:\dir\)"},          // unquoted: trailing backslash stays single
        Case{R"(C:\my dir\)", R"("C:\my dir\\")"}, // before the closing quote: doubled
        Case{R"(say "hi")", R"("say \"hi\"")"},
        Case{R"(a\"b)", R"(a\\\"b)"}, // backslash before a quote: doubled, plus one
        Case{R"(a\\b)", R"(a\\b)"},   // backslashes elsewhere unchanged
        Case{R"("C:\Program Files\T\t.exe")", R"("\"C:\Program Files\T\t.exe\"")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(schtasks_quote(c.arg), c.quoted);
    }
}

TEST(Schtasks, CommandLineOfTheCreateRunKeepsTheActionsQuotes) {
    const Args argv = {R"(C:\Windows\system32\schtasks.exe)"};
    Args all = argv;
    for (auto& a :
         schtasks_create_args("TolvexVpnAutostart", task_action(R"(C:\Program Files\Tolvex\tolvex.exe)")))
        all.push_back(a);
    EXPECT_EQ(schtasks_command_line(all),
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
