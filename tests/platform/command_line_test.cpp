/*
 * Tests Windows argument quoting in two ways. A table checks windows_quote on each case the
 * quoting rules treat differently: spaces, tabs, empty text, embedded quotes and backslashes
 * before quotes or at the end. A round trip then joins whole argument lists with
 * windows_command_line and splits them back with a local splitter that follows the runtime's
 * parsing rules, so any quoting that loses or adds a character shows as a changed list.
 */
#include "platform/command_line.h"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolvex::platform {
namespace {

TEST(WindowsCommandLine, QuotesEachArgument) {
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
        EXPECT_EQ(windows_quote(c.arg), c.quoted);
    }
}

// How the C runtime and CommandLineToArgvW split a command line, for the forms the quoting
// produces (no doubled quotes inside a quoted argument).
std::vector<std::string> split_windows_command_line(const std::string& line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (true) {
        // Blanks between arguments are skipped. A line that is empty or ends in blanks returns
        // here without an extra argument.
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i == line.size())
            return args;
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            std::size_t backslashes = 0;
            // Backslashes are counted before deciding what they mean, because their meaning
            // depends on whether a quote follows.
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            // Before a quote, n backslashes give n/2. An odd count makes the quote literal, and an
            // even count toggles quoting. For example, a\\\"b has three backslashes, giving one
            // backslash and a literal quote: a\"b.
            if (i < line.size() && line[i] == '"') {
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2)
                    arg += '"';
                else
                    quoted = !quoted;
                ++i;
            } else {
                // Backslashes not followed by a quote, including trailing ones at the end of the
                // line, are kept as they are.
                arg.append(backslashes, '\\');
                // An unquoted blank is left unconsumed, so the outer loop ends the argument there.
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')))
                    arg += line[i++];
            }
        }
        // An argument written as "" is pushed as empty: the quotes only toggled quoting and added
        // no character.
        args.push_back(arg);
    }
}

TEST(WindowsCommandLine, ToolArgumentsReadBackUnchanged) {
    // The lists cover a non-ASCII path with a space, shell metacharacters inside quotes, an empty
    // argument, a UNC path ending in a backslash, a lone quote and backslashes before quotes.
    const std::vector<std::vector<std::string>> argvs{
        {"C:\\Windows\\System32\\taskkill.exe", "/F", "/PID", "1234"},
        {"C:\\Program Files\\Tolvex\\sing-box.exe", "run", "-c",
         "C:\\Users\\Иван Петров\\AppData\\Roaming\\net.tolvex.vpn\\config.json"},
        {"pnputil.exe", "/remove-device", "SWD\\WINTUN\\{x} \"& del *\" \\\\"},
        {"x", "", "\\\\server\\share\\", "\"", "a b\\\\", "\\\"\\"},
    };
    for (const auto& argv : argvs) {
        SCOPED_TRACE(windows_command_line(argv));
        EXPECT_EQ(split_windows_command_line(windows_command_line(argv)), argv);
    }
}

} // namespace
} // namespace tolvex::platform
