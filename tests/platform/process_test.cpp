#include "platform/process.h"
#include "platform/schtasks.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolvex::platform {
namespace {

// How the C runtime and CommandLineToArgvW split a command line, for the forms the quoting
// produces (no doubled quotes inside a quoted argument).
std::vector<std::string> split_schtasks_command_line(const std::string& line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i == line.size())
            return args;
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2)
                    arg += '"';
                else
                    quoted = !quoted;
                ++i;
            } else {
                arg.append(backslashes, '\\');
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')))
                    arg += line[i++];
            }
        }
        args.push_back(arg);
    }
}

TEST(WindowsCommandLine, ToolArgumentsReadBackUnchanged) {
    const std::vector<std::vector<std::string>> argvs{
        {"C:\\Windows\\System32\\taskkill.exe", "/F", "/PID", "1234"},
        {"C:\\Program Files\\Tolvex\\sing-box.exe", "run", "-c",
         "C:\\Users\\Иван Петров\\AppData\\Roaming\\net.tolvex.vpn\\config.json"},
        {"pnputil.exe", "/remove-device", "SWD\\WINTUN\\{x} \"& del *\" \\\\"},
        {"x", "", "\\\\server\\share\\", "\"", "a b\\\\", "\\\"\\"},
    };
    for (const auto& argv : argvs) {
        SCOPED_TRACE(schtasks_command_line(argv));
        EXPECT_EQ(split_schtasks_command_line(schtasks_command_line(argv)), argv);
    }
}

TEST(WindowsTools, RunFromTheSystemFolderByFullPath) {
    struct Case {
        std::vector<std::string> argv;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {taskkill_argv("C:\\Windows\\System32", 4242),
         {"C:\\Windows\\System32\\taskkill.exe", "/F", "/PID", "4242"}},
        {taskkill_argv("C:\\Windows\\System32\\", 7),
         {"C:\\Windows\\System32\\taskkill.exe", "/F", "/PID", "7"}},
        {pnputil_enum_argv("D:\\WINNT\\system32"),
         {"D:\\WINNT\\system32\\pnputil.exe", "/enum-devices", "/class", "Net"}},
        {pnputil_device_argv("C:\\Windows\\System32", "/restart-device", "SWD\\WINTUN\\{A B}"),
         {"C:\\Windows\\System32\\pnputil.exe", "/restart-device", "SWD\\WINTUN\\{A B}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.front());
        EXPECT_EQ(c.argv, c.expected);
    }
    // A device id from the tool's own output stays one argument.
    EXPECT_EQ(schtasks_command_line(
                  pnputil_device_argv("C:\\Windows\\System32", "/remove-device", "SWD\\WINTUN\\{A B}")),
              "C:\\Windows\\System32\\pnputil.exe /remove-device \"SWD\\WINTUN\\{A B}\"");
}

} // namespace
} // namespace tolvex::platform
