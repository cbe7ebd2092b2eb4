/*
 * Checks the helpers that are the same on every platform: same_path compares paths by Posix or
 * Windows rules, the Windows tool builders run tools by their full path in the system folder, and
 * parse_wintun_ids takes a Wintun device id from one line of tool output. Each test goes through a
 * table of cases, with SCOPED_TRACE naming the case that fails.
 */
#include "platform/command_line.h"
#include "platform/process.h"

#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::platform {
namespace {

TEST(SamePath, AsEachSystemComparesPaths) {
    struct Case {
        const char* a;
        const char* b;
        PathStyle style;
        bool same;
    };
    const std::vector<Case> cases = {
        {"/opt/tolvex/sing-box", "/opt/tolvex/sing-box", PathStyle::Posix, true},
        {"/opt/tolvex/sing-box", "/opt/Tolvex/sing-box", PathStyle::Posix, false},
        {"/opt/tolvex/sing-box", "/opt/tolvex/sing-box/", PathStyle::Posix, false},
        {"/opt/tolvex/sing-box", "/tmp/sing-box", PathStyle::Posix, false},
        {"C:\\Program Files\\Tolvex\\sing-box.exe", "c:\\program files\\tolvex\\SING-BOX.EXE",
         PathStyle::Windows, true},
        {"C:/Program Files/Tolvex/sing-box.exe", "C:\\Program Files\\Tolvex\\sing-box.exe",
         PathStyle::Windows, true},
        {"C:\\Users\\\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\\sing-box.exe",
         "C:\\Users\\\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD\\sing-box.exe", PathStyle::Windows,
         true}, // Cyrillic letters in either case
        {"C:\\Program Files\\Tolvex\\sing-box.exe", "D:\\Program Files\\Tolvex\\sing-box.exe",
         PathStyle::Windows, false},
        {"C:\\Tolvex\\sing-box.exe", "C:\\Downloads\\sing-box.exe", PathStyle::Windows, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(same_path(c.a, c.b, c.style), c.same);
    }
}

TEST(WindowsTools, RunFromTheSystemFolderByFullPath) {
    struct Case {
        std::vector<std::string> argv;
        std::vector<std::string> expected;
    };
    // Exactly one backslash joins the system folder to the tool's name, whether or not the folder
    // ends in one; windows_command_line below quotes the id because it contains a space, so the
    // tool still gets it as one argument.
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

TEST(ParseWintunIds, TakesTheIdFromTheMarkerToTheLineEnd) {
    struct Case {
        const char* line;
        std::optional<std::string> id;
    };
    // The id is taken from where the SWD\Wintun marker appears, in any letter case, to the end of
    // the line, with the trailing carriage return and spaces dropped; a line without the marker
    // gives no id, including another device's Instance ID line and the empty line.
    const std::array cases{
        Case{"Instance ID:                SWD\\Wintun\\{6A1B2C3D-0000-1111-2222-333344445555}\r",
             "SWD\\Wintun\\{6A1B2C3D-0000-1111-2222-333344445555}"},
        Case{"swd\\wintun\\x  ", "swd\\wintun\\x"},
        Case{"Device Description:         Wintun Userspace Tunnel", std::nullopt},
        Case{"Instance ID:                PCI\\VEN_8086&DEV_15BC", std::nullopt},
        Case{"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_wintun_ids(c.line), c.id);
    }
}

} // namespace
} // namespace tolvex::platform
