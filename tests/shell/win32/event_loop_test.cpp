// The Windows program from its entry, as a user meets it: it starts with window main and its tray
// icon, a close only hides the window, the tray brings it back, so does a second start, which ends
// with code 0, and "Выйти" ends the program with code 0. Wine gives every program of the prefix the same user
// folders and temporary folder, so this test runs alone with the driver's (the tier's lock) and reads only
// what this start adds.
#include "base/path_text.h"
#include "fixtures/eventually.h"
#include "fixtures/temp_dir.h"
#include "platform/fs.h"
#include "shell/win32/win32_toolkit.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace tolvex::shell {
namespace {

using testing::eventually;

// The window of the process with this class (and, when wanted, only a shown one), or null.
HWND window_of(DWORD pid, const wchar_t* type, bool shown_only) {
    for (HWND w = FindWindowExW(nullptr, nullptr, type, nullptr); w;
         w = FindWindowExW(nullptr, w, type, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid && (!shown_only || IsWindowVisible(w)))
            return w;
    }
    return nullptr;
}

// What the file holds past `from` bytes; all of it when it was begun anew meanwhile.
std::string tail_of(const std::filesystem::path& file, std::uintmax_t from) {
    const std::string text = testing::read_file(file);
    return text.size() >= from ? text.substr(from) : text;
}

std::uintmax_t size_of(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}

TEST(WindowsProgram, StartsWithWindowMainAndTheTrayAndQuitsFromTheTray) {
    const std::filesystem::path program = platform::current_exe()->parent_path().parent_path() / "tolvex.exe";
    ASSERT_TRUE(std::filesystem::exists(program)) << path_text(program);
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    const std::filesystem::path bootstrap = std::filesystem::path(temp) / "tolvex-bootstrap.log";
    const std::filesystem::path app_log = std::filesystem::path(temp) / "tolvex-app.log";
    const auto bootstrap_before = size_of(bootstrap);
    const auto app_log_before = size_of(app_log);

    std::wstring command = L"\"" + program.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << GetLastError();
    const DWORD pid = process.dwProcessId;
    const auto running = [&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT; };
    const auto post_tray_event = [&](UINT mouse_message) {
        // The program's one tray, "main", is the first it made.
        PostMessageW(window_of(pid, kToolkitWindowClass, false), kTrayCallbackMessage, 1,
                     LPARAM(mouse_message));
    };

    HWND main = nullptr;
    EXPECT_TRUE(eventually([&] { return (main = window_of(pid, kWindowClass, true)) != nullptr; }));
    EXPECT_TRUE(eventually([&] {
        return tail_of(bootstrap, bootstrap_before).find("setup: OK") != std::string::npos;
    })) << tail_of(bootstrap, bootstrap_before);
    if (main) {
        wchar_t title[64] = {};
        GetWindowTextW(main, title, 64);
        EXPECT_EQ(std::wstring(title), L"Tolvex");
        RECT client;
        GetClientRect(main, &client);
        EXPECT_EQ(client.right, 360);
        EXPECT_EQ(client.bottom, 720);

        // A close hides the window and the program lives on; a left click brings the window back.
        PostMessageW(main, WM_CLOSE, 0, 0);
        EXPECT_TRUE(eventually([&] { return !IsWindowVisible(main); }));
        EXPECT_TRUE(running());
        post_tray_event(WM_LBUTTONUP);
        EXPECT_TRUE(eventually([&] { return IsWindowVisible(main) != FALSE; }));

        // A second start while it runs brings back its window, hidden or minimised, and ends with
        // 0: no second window, no second tray icon.
        for (const bool minimise : {false, true}) {
            SCOPED_TRACE(minimise ? "minimised" : "hidden");
            if (minimise)
                ShowWindowAsync(main, SW_MINIMIZE);
            else
                PostMessageW(main, WM_CLOSE, 0, 0);
            EXPECT_TRUE(
                eventually([&] { return minimise ? IsIconic(main) != FALSE : !IsWindowVisible(main); }));
            PROCESS_INFORMATION again{};
            std::wstring again_command = command;
            ASSERT_TRUE(CreateProcessW(program.c_str(), again_command.data(), nullptr, nullptr, FALSE, 0,
                                       nullptr, nullptr, &startup, &again))
                << GetLastError();
            const bool again_ended = WaitForSingleObject(again.hProcess, 20000) == WAIT_OBJECT_0;
            if (!again_ended)
                TerminateProcess(again.hProcess, 1);
            DWORD again_code = 1;
            GetExitCodeProcess(again.hProcess, &again_code);
            CloseHandle(again.hThread);
            CloseHandle(again.hProcess);
            EXPECT_TRUE(again_ended);
            EXPECT_EQ(again_code, 0u);
            EXPECT_TRUE(eventually([&] { return IsWindowVisible(main) && !IsIconic(main); }));
        }
        EXPECT_NE(tail_of(bootstrap, bootstrap_before)
                      .find("run(): another copy runs: asked it to show window main"),
                  std::string::npos);
    }

    post_tray_event(WM_RBUTTONDOWN);
    HWND menu = nullptr;
    EXPECT_TRUE(eventually([&] { return (menu = window_of(pid, L"#32768", true)) != nullptr; }));
    if (menu) {
        // From no selection, up is the last entry: "Выйти".
        PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    }
    const bool ended = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(process.hProcess, 1);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_TRUE(ended);
    EXPECT_EQ(code, 0u);

    // The wake-from-sleep hook went onto window main, and the window told why it shows no page.
    const std::string log = tail_of(app_log, app_log_before);
    EXPECT_NE(log.find("windows_power: подписка на выход из сна (WM_POWERBROADCAST)"), std::string::npos)
        << log;
    EXPECT_NE(log.find("window main shows no page: the Windows web view is not available in this build"),
              std::string::npos)
        << log;
}

} // namespace
} // namespace tolvex::shell
