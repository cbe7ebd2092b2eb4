// The Win32 toolkit on the real desktop (Wine's, with its own notification area): the messages
// go to the real window procedures, the menus open as the system's popup menus, and a thread of
// the test acts on them as the user would, with keys and button releases.
#include "app/exit_handler.h"
#include "app/tray.h"
#include "base/path_text.h"
#include "fixtures/engine_state.h"
#include "fixtures/probe_web_files.h"
#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"
#include "platform/fs.h"
#include "platform/power.h"
#include "shell/event_loop.h"
#include "shell/win32/win32_toolkit.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>
#include <windows.h>

namespace tolvex::shell {
namespace {

using namespace std::chrono_literals;

constexpr int kEndedByTest = 77;

// Window main hosts the web view: the tests that open it need a runtime, the stand-in's loader
// beside the tests.
constexpr const char* kNoWebView =
    "window main needs a web view runtime: WebView2Loader.dll beside the tests";

bool web_view_beside_tests() {
    return std::filesystem::exists(platform::current_exe()->parent_path() / "WebView2Loader.dll");
}

// The first window of this process of the class (and title) that is shown, or null.
HWND shown_window(const wchar_t* type, const wchar_t* title = nullptr) {
    const DWORD self = GetCurrentProcessId();
    for (HWND w = FindWindowExW(nullptr, nullptr, type, title); w;
         w = FindWindowExW(nullptr, w, type, title)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == self && IsWindowVisible(w))
            return w;
    }
    return nullptr;
}

Rect rect_of_screen(const RECT& r) {
    return {{r.left, r.top}, {r.right - r.left, r.bottom - r.top}};
}

// The popup menu of this process that is open now (the system's menu window class), or null.
HWND open_menu() {
    return shown_window(L"#32768");
}

template <typename Found>
Found wait_for(const std::function<Found()>& find, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (Found found = find(); found || std::chrono::steady_clock::now() >= deadline)
            return found;
        std::this_thread::sleep_for(10ms);
    }
}

void press_keys(HWND target, const std::vector<WPARAM>& keys) {
    for (WPARAM key : keys)
        PostMessageW(target, WM_KEYDOWN, key, 0);
}

// The icon's colour pixels as RGBA rows.
Image pixels_of(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return {};
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
    Image image{std::uint32_t(bitmap.bmWidth), std::uint32_t(bitmap.bmHeight),
                std::string(std::size_t(bitmap.bmWidth) * bitmap.bmHeight * 4, '\0')};
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = bitmap.bmWidth;
    format.bmiHeader.biHeight = -bitmap.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, info.hbmColor, 0, UINT(bitmap.bmHeight), image.rgba.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    for (std::size_t at = 0; at < image.rgba.size(); at += 4)
        std::swap(image.rgba[at], image.rgba[at + 2]);
    return image;
}

struct Entry {
    std::wstring text;
    bool enabled;
    bool operator==(const Entry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    return out << entry.text.size() << " UTF-16 units" << (entry.enabled ? "" : " (disabled)");
}

std::vector<Entry> entries_of(HMENU menu) {
    std::vector<Entry> entries;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = {};
        GetMenuStringW(menu, UINT(i), text, 128, MF_BYPOSITION);
        const UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
        entries.push_back({text, (state & (MF_GRAYED | MF_DISABLED)) == 0});
    }
    return entries;
}

std::vector<Entry> tray_menu_entries(bool connected) {
    return {{connected ? L"● Подключён" : L"○ Отключён", false},
            {L"Открыть Tolvex", true},
            {L"О Tolvex", true},
            {L"Выйти", true}};
}

class Win32ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = Win32Toolkit::create(context.default_icon);
        ASSERT_TRUE(made.ok()) << made.error();
        toolkit = std::move(*made);
        shell = Shell::create(app, context, *toolkit, nullptr);
        shell->set_tray_handlers(tray_handlers());
    }

    void open_main_and_tray() {
        ASSERT_TRUE(
            shell->build_window(shell->window_builder(*context.window("main")).value(), home.path()).ok());
        ASSERT_TRUE(build_tray(*shell).ok());
        main = toolkit->native_window("main");
        ASSERT_TRUE(main);
    }

    Win32Toolkit::NotifyIcon tray() const { return *toolkit->notify_icon(kTrayId); }

    // A mouse event on the tray icon, as the notification area sends it.
    void post_tray_event(UINT mouse_message) {
        const auto icon = tray();
        PostMessageW(icon.window, kTrayCallbackMessage, icon.icon_id, LPARAM(mouse_message));
    }
    void send_tray_event(UINT mouse_message) {
        const auto icon = tray();
        SendMessageW(icon.window, kTrayCallbackMessage, icon.icon_id, LPARAM(mouse_message));
    }

    // Runs the loop (the toolkit's, unless given) while `user` acts from a thread of its own. Once
    // the user is done, the program has `exit_time` to end the loop itself; then the test ends it
    // with kEndedByTest. Answers the loop's exit code.
    int run_with_user(const std::function<void()>& user, std::chrono::milliseconds exit_time = 0ms,
                      std::function<int()> loop = {}) {
        std::thread thread([&] {
            user();
            const auto deadline = std::chrono::steady_clock::now() + exit_time;
            while (toolkit->running() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            toolkit->post([this] { toolkit->quit(kEndedByTest); });
        });
        const int code = loop ? loop() : toolkit->run();
        thread.join();
        return code;
    }

    // Opens the tray's menu with a press of the button, waits for it, and has `act` close it.
    // Answers whether the menu opened.
    bool with_tray_menu(UINT press, const std::function<void(HWND menu)>& act,
                        std::chrono::milliseconds exit_time = 0ms, std::function<int()> loop = {}) {
        bool opened = false;
        post_tray_event(press);
        exit_code = run_with_user(
            [&] {
                HWND menu = wait_for<HWND>(open_menu);
                opened = menu != nullptr;
                if (menu)
                    act(menu);
                wait_for<bool>([] { return open_menu() == nullptr; });
            },
            exit_time, std::move(loop));
        return opened;
    }

    testing::TempDir home;
    AppHandle app{Deployment{}, [this] {
                      platform::Paths paths;
                      paths.app_data = home.path();
                      return paths;
                  }()};
    AppContext context = generated_context(probe_web_files());
    std::unique_ptr<Win32Toolkit> toolkit;
    std::shared_ptr<Shell> shell;
    HWND main = nullptr;
    int exit_code = 0;
};

TEST_F(Win32ToolkitTest, TheTrayIconIsInTheNotificationAreaWithItsTooltipPictureAndMenu) {
    if (!web_view_beside_tests())
        GTEST_SKIP() << kNoWebView;
    open_main_and_tray();
    const auto icon = tray();
    EXPECT_TRUE(icon.shown);
    EXPECT_EQ(icon.tooltip, L"Tolvex VPN");
    EXPECT_EQ(pixels_of(icon.icon), tray_picture(false));
    EXPECT_EQ(entries_of(icon.menu), tray_menu_entries(false));

    // The notification area holds the icon: a change to it is taken, one to an icon it does not
    // know is refused.
    NOTIFYICONDATAW change{};
    change.cbSize = sizeof(change);
    change.hWnd = icon.window;
    change.uID = icon.icon_id;
    change.uFlags = NIF_TIP;
    wcscpy(change.szTip, L"Tolvex VPN");
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &change));
    change.uID = icon.icon_id + 100;
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &change));
}

TEST_F(Win32ToolkitTest, ARestartedTaskBarGetsTheIconAgain) {
    if (!web_view_beside_tests())
        GTEST_SKIP() << kNoWebView;
    open_main_and_tray();
    update_tray(*shell, true);
    const auto icon = tray();
    NOTIFYICONDATAW known{};
    known.cbSize = sizeof(known);
    known.hWnd = icon.window;
    known.uID = icon.icon_id;
    // The task bar that held the icon is gone: the notification area knows it no more.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &known));
    ASSERT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &known));

    SendMessageW(icon.window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &known));
    EXPECT_TRUE(tray().shown);
    EXPECT_EQ(tray().tooltip, L"Tolvex — Подключён");
}

TEST_F(Win32ToolkitTest, APressOfEitherButtonOpensTheMenu) {
    if (!web_view_beside_tests())
        GTEST_SKIP() << kNoWebView;
    // The left press opens the menu, which takes the button's release: that release still
    // completes the click and toggles window main. The right press does nothing else.
    struct Case {
        const char* name;
        UINT press;
        bool main_visible_after;
    };
    for (const Case& c : {Case{"left", WM_LBUTTONDOWN, false}, Case{"right", WM_RBUTTONDOWN, true}}) {
        SCOPED_TRACE(c.name);
        if (!main)
            open_main_and_tray();
        ShowWindow(main, SW_SHOW);
        SetCursorPos(300, 300); // the menu opens at the pointer, which then leaves it for the release
        const bool opened = with_tray_menu(c.press, [](HWND menu) {
            RECT area;
            GetWindowRect(menu, &area);
            SetCursorPos(area.left - 20, area.top - 20);
            PostMessageW(menu, WM_LBUTTONUP, 0, 0);
            press_keys(menu, {VK_ESCAPE}); // after the release: the menu takes its messages in order
        });
        EXPECT_TRUE(opened);
        EXPECT_EQ(exit_code, kEndedByTest); // nothing was chosen
        EXPECT_EQ(IsWindowVisible(main) != FALSE, c.main_visible_after);
    }
}

TEST_F(Win32ToolkitTest, TheLeftReleaseTogglesWindowMainAndBringsBackAMinimisedOne) {
    if (!web_view_beside_tests())
        GTEST_SKIP() << kNoWebView;
    open_main_and_tray();
    ASSERT_TRUE(IsWindowVisible(main));
    send_tray_event(WM_LBUTTONUP);
    EXPECT_FALSE(IsWindowVisible(main));
    send_tray_event(WM_LBUTTONUP);
    EXPECT_TRUE(IsWindowVisible(main));

    ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(main));
    send_tray_event(WM_LBUTTONUP);
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_FALSE(IsIconic(main));

    // Releases of the other buttons and the pointer's moves leave the window as it is.
    for (UINT other : {WM_RBUTTONUP, WM_MBUTTONUP, WM_MOUSEMOVE}) {
        SCOPED_TRACE(other);
        send_tray_event(other);
        EXPECT_TRUE(IsWindowVisible(main));
    }
}

TEST_F(Win32ToolkitTest, QuitEndsTheLoopThroughTheExitHandling) {
    if (!web_view_beside_tests())
        GTEST_SKIP() << kNoWebView;
    // Connected at the moment of quitting: the exit handling remembers the tunnel and stops it.
    app.manage(testing::engine_state(
        {.running = true, .last_url = "https://sub.example/u", .last_excluded_domains = {"a.example"}}));
    int stops = 0;
    EventLoopHooks hooks;
    hooks.tray = tray_handlers();
    hooks.on_exit = [&](Shell&) { on_run_event(app, {[] {}, [&](const AppHandle&) { ++stops; }}); };
    hooks.setup = [&](Shell&) -> Result<void> {
        open_main_and_tray();
        post_tray_event(WM_LBUTTONDOWN);
        return {};
    };
    exit_code = run_with_user(
        [&] {
            HWND menu = wait_for<HWND>(open_menu);
            ASSERT_TRUE(menu);
            press_keys(menu, {VK_UP, VK_RETURN}); // from no selection, up is the last entry: "Выйти"
        },
        10s, [&] { return run_shell(*shell, *toolkit, hooks); });
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(
        testing::read_file(home / "vpn_restore"),
        R"({"bypass_ru":true,"excluded_apps":[],"excluded_domains":["a.example"],"url":"https://sub.example/u"})");
}

TEST_F(Win32ToolkitTest, OpenShowsWindowMainAndAboutShowsOnlyTheAboutBox) {
    if (!web_view_beside_tests())
        GTEST_SKIP() << kNoWebView;
    open_main_and_tray();
    ShowWindow(main, SW_HIDE);
    // Up from no selection reaches "Выйти", then "О Tolvex", then "Открыть Tolvex".
    EXPECT_TRUE(with_tray_menu(WM_RBUTTONDOWN, [&](HWND menu) {
        press_keys(menu, {VK_UP, VK_UP, VK_UP, VK_RETURN});
        wait_for<bool>([&] { return IsWindowVisible(main) != FALSE; });
    }));
    EXPECT_EQ(exit_code, kEndedByTest);
    EXPECT_TRUE(IsWindowVisible(main));

    ShowWindow(main, SW_HIDE);
    std::wstring title, text;
    EXPECT_TRUE(with_tray_menu(WM_RBUTTONDOWN, [&](HWND menu) {
        press_keys(menu, {VK_UP, VK_UP, VK_RETURN});
        HWND box = wait_for<HWND>([] { return shown_window(L"#32770", L"About Tolvex"); });
        ASSERT_TRUE(box);
        wchar_t buffer[256] = {};
        GetWindowTextW(box, buffer, 256);
        title = buffer;
        GetDlgItemTextW(box, 0xFFFF, buffer, 256); // the message box's text
        text = buffer;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        wait_for<bool>([] { return shown_window(L"#32770", L"About Tolvex") == nullptr; });
    }));
    EXPECT_EQ(title, L"About Tolvex");
    EXPECT_EQ(text, L"Name: Tolvex\nVersion: 0.1.40");
    EXPECT_FALSE(IsWindowVisible(main));
    EXPECT_EQ(exit_code, kEndedByTest);
}

TEST_F(Win32ToolkitTest, UpdateTrayFromAWorkerWaitsForTheUiThreadAndChangesTheWholeState) {
    if (!web_view_beside_tests())
        GTEST_SKIP() << kNoWebView;
    open_main_and_tray();
    std::vector<Win32Toolkit::NotifyIcon> seen; // by the worker, right after each call returned
    exit_code = run_with_user([&] {
        for (bool connected : {true, false}) {
            shell->update_tray(connected);
            seen.push_back(tray());
        }
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].tooltip, L"Tolvex — Подключён");
    EXPECT_EQ(seen[1].tooltip, L"Tolvex — Отключён");
    EXPECT_TRUE(seen[0].shown && seen[1].shown);
    // The second update replaced the first one's picture and menu; only the last are still there.
    EXPECT_EQ(pixels_of(seen[1].icon), tray_picture(false));
    EXPECT_EQ(entries_of(seen[1].menu), tray_menu_entries(false));

    update_tray(*shell, true);
    EXPECT_EQ(pixels_of(tray().icon), tray_picture(true));
    EXPECT_EQ(entries_of(tray().menu), tray_menu_entries(true));
}

TEST_F(Win32ToolkitTest, TasksPostedFromManyThreadsAllRunAndNoneAfterTheLoop) {
    std::atomic<int> ran{0};
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    exit_code = run_with_user([&] {
        std::vector<std::thread> posters;
        for (int t = 0; t < kThreads; ++t)
            posters.emplace_back([&] {
                for (int i = 0; i < kEach; ++i)
                    shell->run_on_ui([&] { ++ran; });
            });
        for (auto& poster : posters)
            poster.join();
        shell->run_on_ui_and_wait([] {}); // after every task posted before it
    });
    EXPECT_EQ(ran.load(), kThreads * kEach);
    EXPECT_EQ(exit_code, kEndedByTest);

    // The loop has ended: a task is dropped, and a waiter returns at once.
    std::thread late([&] {
        EXPECT_FALSE(toolkit->post([&] { ++ran; }));
        shell->run_on_ui_and_wait([&] { ++ran; });
    });
    late.join();
    EXPECT_EQ(ran.load(), kThreads * kEach);
}

TEST_F(Win32ToolkitTest, WindowMainOpensFramelessAt360By720CentredWithItsMinimumSize) {
    if (!web_view_beside_tests())
        GTEST_SKIP() << kNoWebView;
    open_main_and_tray();
    const double scale = toolkit->window_state("main")->scale_factor;
    const auto physical = [&](int logical) { return int(logical * scale + 0.5); };
    RECT client, outer;
    GetClientRect(main, &client);
    GetWindowRect(main, &outer);
    EXPECT_EQ(client.right, physical(360));
    EXPECT_EQ(client.bottom, physical(720));
    // No frame: the window is its content.
    EXPECT_EQ(outer.right - outer.left, client.right);
    EXPECT_EQ(outer.bottom - outer.top, client.bottom);
    EXPECT_TRUE(IsWindowVisible(main));

    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor));
    const RECT& work = monitor.rcWork;
    EXPECT_NEAR(outer.left - work.left, work.right - outer.right, 1);
    EXPECT_NEAR(outer.top - work.top, work.bottom - outer.bottom, 1);

    MINMAXINFO limits{};
    SendMessageW(main, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, physical(320));
    EXPECT_EQ(limits.ptMinTrackSize.y, physical(600));

    const auto state = toolkit->window_state("main");
    ASSERT_TRUE(state.ok());
    EXPECT_EQ(state->inner, (Rect{{outer.left, outer.top}, {physical(360), physical(720)}}));
    EXPECT_EQ(state->outer, state->inner);
}

// The compositor draws a shadow only around a frame: window main, which keeps the shadow, has a
// caption frame that shows nothing. Its content is the whole window, maximised too, and no edge of
// it resizes the window; a frameless window without the shadow has no frame at all.
TEST_F(Win32ToolkitTest, AFramelessWindowWithTheShadowHasAFrameThatShowsNothing) {
    if (!web_view_beside_tests())
        GTEST_SKIP() << kNoWebView;
    open_main_and_tray();
    WindowConfig plain = *context.window("main");
    plain.label = "plain";
    plain.shadow = false;
    ASSERT_TRUE(shell->build_window(shell->window_builder(plain).value(), home.path()).ok());
    struct Case {
        const char* label;
        LONG_PTR frame;
    };
    for (const Case& c : {Case{"main", WS_CAPTION}, Case{"plain", 0}}) {
        SCOPED_TRACE(c.label);
        HWND window = toolkit->native_window(c.label);
        EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), c.frame);
        RECT outer, client;
        GetWindowRect(window, &outer);
        GetClientRect(window, &client);
        EXPECT_EQ(outer.right - outer.left, client.right);
        EXPECT_EQ(outer.bottom - outer.top, client.bottom);
        for (const POINT at :
             {POINT{outer.left, outer.top}, POINT{outer.left, (outer.top + outer.bottom) / 2},
              POINT{outer.right - 1, outer.bottom - 1}, POINT{outer.left + 5, outer.top + 1}})
            EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)), HTCLIENT);
    }

    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &monitor));
    ASSERT_TRUE(toolkit->set_maximized("main", true).ok());
    const auto maximised = toolkit->window_state("main");
    ASSERT_TRUE(maximised.ok());
    EXPECT_TRUE(maximised->maximized);
    EXPECT_EQ(maximised->inner, rect_of_screen(monitor.rcWork));
}

// Moved to a monitor of another scale, the window takes the size the system suggests for it.
TEST_F(Win32ToolkitTest, AChangeOfScaleTakesTheSuggestedPlace) {
    if (!web_view_beside_tests())
        GTEST_SKIP() << kNoWebView;
    open_main_and_tray();
    RECT suggested{100, 50, 100 + 540, 50 + 1080};
    SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT outer;
    GetWindowRect(main, &outer);
    EXPECT_TRUE(EqualRect(&outer, &suggested));
}

// Windows ends the process once the end of the session has been answered: the exit handling has
// written the restore record and stopped the engine by then. A session that another program kept
// from ending goes on.
TEST_F(Win32ToolkitTest, TheEndOfTheSessionRunsTheExitHandlingBeforeItIsAnswered) {
    if (!web_view_beside_tests())
        GTEST_SKIP() << kNoWebView;
    app.manage(testing::engine_state(
        {.running = true, .last_url = "https://sub.example/u", .last_excluded_domains = {"a.example"}}));
    std::atomic<int> stops{0};
    std::atomic<bool> set_up{false};
    EventLoopHooks hooks;
    hooks.tray = tray_handlers();
    hooks.on_exit = [&](Shell&) { on_run_event(app, {[] {}, [&](const AppHandle&) { ++stops; }}); };
    hooks.setup = [&](Shell&) -> Result<void> {
        open_main_and_tray();
        set_up = true;
        return {};
    };
    HWND hidden = FindWindowExW(nullptr, nullptr, kToolkitWindowClass, nullptr);
    for (DWORD owner = 0; hidden; hidden = FindWindowExW(nullptr, hidden, kToolkitWindowClass, nullptr))
        if (GetWindowThreadProcessId(hidden, &owner), owner == GetCurrentProcessId())
            break;
    ASSERT_TRUE(hidden);
    LRESULT may_end = FALSE;
    bool ran_on = false;
    int stops_when_answered = -1;
    std::string record_when_answered;
    exit_code = run_with_user(
        [&] {
            wait_for<bool>([&] { return set_up.load(); });
            may_end = SendMessageW(hidden, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
            SendMessageW(hidden, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
            // A task posted after it still runs: the loop went on past the message.
            std::atomic<bool> task_ran{false};
            toolkit->post([&] { task_ran = true; });
            ran_on = wait_for<bool>([&] { return task_ran.load(); }) && toolkit->running() && stops == 0;
            SendMessageW(hidden, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
            stops_when_answered = stops;
            record_when_answered = testing::read_file(home / "vpn_restore");
        },
        10s, [&] { return run_shell(*shell, *toolkit, hooks); });
    EXPECT_EQ(may_end, TRUE);
    EXPECT_TRUE(ran_on);
    EXPECT_EQ(stops_when_answered, 1);
    EXPECT_EQ(
        record_when_answered,
        R"({"bypass_ru":true,"excluded_apps":[],"excluded_domains":["a.example"],"url":"https://sub.example/u"})");
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(stops, 1);
}

TEST_F(Win32ToolkitTest, ACloseHidesWindowMainAlsoUnderTheWakeFromSleepSubclass) {
    if (!web_view_beside_tests())
        GTEST_SKIP() << kNoWebView;
    open_main_and_tray();
    std::vector<platform::PowerEvent> events;
    ASSERT_TRUE(platform::watch_power_events(native_window(*shell, "main"), [&](platform::PowerEvent e) {
                    events.push_back(e);
                }).ok());
    SendMessageW(main, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    EXPECT_EQ(events, std::vector<platform::PowerEvent>{platform::PowerEvent::Resumed});

    // Alt+F4 and the task bar's close come as WM_CLOSE: the window is hidden, never destroyed.
    SendMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(main));
    EXPECT_FALSE(IsWindowVisible(main));
    send_tray_event(WM_LBUTTONUP);
    EXPECT_TRUE(IsWindowVisible(main));
}

// What the toolkit sends into the page runs there as a script of the web view: a message for the
// bridge as its JSON value, an editing command as the document's own.
TEST_F(Win32ToolkitTest, DeliveriesAndEditingCommandsRunInThePage) {
    if (!web_view_beside_tests())
        GTEST_SKIP() << kNoWebView;
    testing::TempDir record;
    testing::ScopedEnv standin;
    standin.set("TOLVEX_WEBVIEW2_STANDIN", path_text(record.path()));
    open_main_and_tray();
    ASSERT_TRUE(toolkit->deliver("main", R"({"event":"x","payload":null})").ok());
    ASSERT_TRUE(toolkit->run_editing_command("main", EditingCommand::Paste).ok());
    ASSERT_TRUE(toolkit->run_editing_command("main", EditingCommand::SelectAll).ok());

    std::vector<std::string> scripts;
    std::istringstream lines(testing::read_file(record.path() / "record.jsonl"));
    for (std::string line; std::getline(lines, line);)
        if (const auto recorded = nlohmann::json::parse(line);
            recorded.value("event", "") == "execute_script")
            scripts.push_back(recorded["script"]);
    for (const std::string expected :
         {R"(window.__TOLVEX_IPC__.deliver({"event":"x","payload":null});)",
          R"(document.execCommand("paste"))", R"(document.execCommand("selectAll"))"}) {
        SCOPED_TRACE(expected);
        EXPECT_NE(std::find(scripts.begin(), scripts.end(), expected), scripts.end());
    }
}

std::vector<std::uint32_t> ids_of(const std::vector<Notification>& notifications) {
    std::vector<std::uint32_t> ids;
    for (const auto& notification : notifications)
        ids.push_back(notification.id);
    return ids;
}

// The program's notifications are its tray icon's balloons: one at a time, a newer one in the
// older one's place, gone when the program closes it or the user clicks it away.
TEST_F(Win32ToolkitTest, NotificationsAreTheTrayIconsBalloons) {
    EXPECT_FALSE(toolkit->notifications_available()) << "no tray icon, no balloon";
    EXPECT_FALSE(toolkit->notify("Tolvex", "Подключено").ok());
    ASSERT_TRUE(build_tray(*shell).ok());
    ASSERT_TRUE(tray().shown);
    EXPECT_TRUE(toolkit->notifications_available());

    const auto first = toolkit->notify("Tolvex", "Подключено");
    ASSERT_TRUE(first.ok()) << first.error();
    const auto second = toolkit->notify("Только заголовок", "");
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_NE(*first, *second);
    EXPECT_EQ(ids_of(toolkit->active_notifications()), std::vector<std::uint32_t>{*second});
    ASSERT_TRUE(toolkit->close_notification(*second).ok());
    EXPECT_TRUE(toolkit->active_notifications().empty());

    const auto third = toolkit->notify("Tolvex", "Отключено");
    ASSERT_TRUE(third.ok()) << third.error();
    send_tray_event(NIN_BALLOONUSERCLICK);
    EXPECT_TRUE(toolkit->active_notifications().empty());
    const auto fourth = toolkit->notify("Tolvex", "Отключено");
    ASSERT_TRUE(fourth.ok()) << fourth.error();
    send_tray_event(NIN_BALLOONTIMEOUT);
    EXPECT_TRUE(toolkit->active_notifications().empty());
}

} // namespace
} // namespace tolvex::shell
