// The Windows program from its entry, as a user meets it. With a web view runtime it starts with
// window main and its tray icon, a close only hides the window, the tray brings it back, so does a
// second start, which ends with code 0, and "Выйти" ends the program with code 0. Without the
// runtime (Wine has none), or without the web view's loader beside it, the setup fails, the user
// is told in words what is missing, and the program ends with code 101 once the box is closed.
// Wine gives every program of the prefix the same user folders and temporary folder, so these
// tests run alone with the driver's (the tier's lock) and read only what their start adds.
#include "base/path_text.h"
#include "fixtures/eventually.h"
#include "fixtures/temp_dir.h"
#include "platform/fs.h"
#include "shell/win32/web_view.h"
#include "shell/win32/win32_toolkit.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <windows.h>

namespace tolvex::shell {
namespace {

using testing::eventually;

// The stand-in runtime of the tests, which plays the web view's runtime in its loader's place.
#ifdef TOLVEX_WEBVIEW_STANDIN
constexpr const char* kStandinRuntime = TOLVEX_WEBVIEW_STANDIN;
#else
constexpr const char* kStandinRuntime = nullptr;
#endif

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

// The program the build made, with the web view's loader of the SDK beside it.
std::filesystem::path built_program() {
    return platform::current_exe()->parent_path().parent_path() / "tolvex.exe";
}

std::filesystem::path temp_folder() {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    return temp;
}

// A started program, ended by the test when it is still running at the end.
class StartedProgram {
public:
    explicit StartedProgram(const std::filesystem::path& program) {
        std::wstring command = L"\"" + program.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        started_ = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &process_) != FALSE;
    }
    ~StartedProgram() {
        if (!started_)
            return;
        if (running())
            TerminateProcess(process_.hProcess, 1);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    bool started() const { return started_; }
    DWORD pid() const { return process_.dwProcessId; }
    bool running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
    // The exit code once it has ended within the time, or nothing.
    std::optional<DWORD> exit_code(DWORD wait_ms) const {
        if (WaitForSingleObject(process_.hProcess, wait_ms) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// The message box of the process with this title, or null.
HWND message_box_of(DWORD pid, const wchar_t* title) {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", title); w;
         w = FindWindowExW(nullptr, w, L"#32770", title)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid)
            return w;
    }
    return nullptr;
}

TEST(WindowsProgram, WithoutItsWebViewTellsTheUserWhatIsMissingAndEndsWith101) {
    struct Case {
        const char* name;
        bool loader_beside; // the SDK's loader, which finds no runtime under Wine
        const wchar_t* notice;
        const char* error;
    };
    const Case cases[] = {
        {"no runtime", true, kRuntimeMissingNotice,
         "setup: WebviewWindow build error: the web view could not be created: "},
        {"no loader", false, kLoaderMissingNotice,
         "setup: WebviewWindow build error: the web view's loader WebView2Loader.dll could not be loaded: "},
    };
    const std::filesystem::path bootstrap = temp_folder() / "tolvex-bootstrap.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir folder;
        std::filesystem::path program = built_program();
        if (!c.loader_beside) {
            // A copy of the program alone in a folder of its own: a loader on the search path
            // (the test's own folder, the working folder) must not be taken.
            std::filesystem::copy_file(program, folder / "tolvex.exe");
            program = folder / "tolvex.exe";
        } else {
            ASSERT_TRUE(std::filesystem::exists(program.parent_path() / "WebView2Loader.dll"));
        }
        const auto bootstrap_before = size_of(bootstrap);
        StartedProgram started(program);
        ASSERT_TRUE(started.started()) << GetLastError();

        HWND box = nullptr;
        EXPECT_TRUE(
            eventually([&] { return (box = message_box_of(started.pid(), kStartFailureTitle)) != nullptr; }));
        // Told before the box: the failure is in the log while the user reads it.
        const std::string log = tail_of(bootstrap, bootstrap_before);
        const auto error = log.find(c.error);
        EXPECT_NE(error, std::string::npos) << log;
        // The PANIC record names the place that raised the failure, then the failure.
        const auto panic = log.find("PANIC: panicked at ", error == std::string::npos ? 0 : error);
        EXPECT_NE(panic, std::string::npos) << log;
        EXPECT_NE(log.find(":\nsetup failed: ", panic == std::string::npos ? 0 : panic), std::string::npos)
            << log;
        if (c.loader_beside) {
            EXPECT_NE(log.find("(HRESULT 0x", error == std::string::npos ? 0 : error), std::string::npos)
                << log;
        }
        EXPECT_EQ(log.find("setup: window[0] built OK"), std::string::npos) << log;
        if (box) {
            wchar_t text[1024] = {};
            GetDlgItemTextW(box, 0xFFFF, text, 1024); // the text of a message box
            EXPECT_EQ(std::wstring(text), std::wstring(c.notice));
            EXPECT_TRUE(started.running()) << "the program waits for the user";
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        EXPECT_EQ(started.exit_code(20000), std::optional<DWORD>(101));
    }
}

TEST(WindowsProgram, StartsWithWindowMainAndTheTrayAndQuitsFromTheTray) {
    if (!kStandinRuntime)
        GTEST_SKIP() << "the window needs a web view runtime: the stand-in's as WebView2Loader.dll";
    // The program with the stand-in runtime in its loader's place.
    testing::TempDir folder;
    const std::filesystem::path program = folder / "tolvex.exe";
    std::filesystem::copy_file(built_program(), program);
    std::filesystem::copy_file(kStandinRuntime, folder / "WebView2Loader.dll");
    const std::filesystem::path bootstrap = temp_folder() / "tolvex-bootstrap.log";
    const std::filesystem::path app_log = temp_folder() / "tolvex-app.log";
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
            const StartedProgram again(program);
            ASSERT_TRUE(again.started()) << GetLastError();
            EXPECT_EQ(again.exit_code(20000), std::optional<DWORD>(0));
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

    // The wake-from-sleep hook went onto window main.
    const std::string log = tail_of(app_log, app_log_before);
    EXPECT_NE(log.find("windows_power: подписка на выход из сна (WM_POWERBROADCAST)"), std::string::npos)
        << log;
}

} // namespace
} // namespace tolvex::shell
