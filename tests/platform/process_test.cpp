#include "platform/command_line.h"
#include "platform/process.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolvex::platform {
namespace {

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
    EXPECT_EQ(windows_command_line(
                  pnputil_device_argv("C:\\Windows\\System32", "/remove-device", "SWD\\WINTUN\\{A B}")),
              "C:\\Windows\\System32\\pnputil.exe /remove-device \"SWD\\WINTUN\\{A B}\"");
}

} // namespace
} // namespace tolvex::platform
