#include "shell/win32/win32_toolkit.h"

#include "base/logging.h"
#include "platform/windows/os_error.h"
#include "platform/windows/utf16.h"
#include "shell/win32/menu.h"
#include "shell/win32/web_view.h"

#include <cmath>
#include <dwmapi.h>
#include <exception>
#include <optional>
#include <shellapi.h>
#include <utility>
#include <variant>

namespace tolvex::shell {
namespace {

constexpr UINT kWakeMessage = WM_APP;
constexpr std::string_view kNoIcon = "the tray's picture could not be made into an icon";
constexpr std::string_view kNoNotificationArea = "no tray icon in the notification area shows notifications";
// How long the web view may take to make its environment and its controller: its first start in a
// fresh profile takes seconds; one that never answers must not leave a program without a window.
constexpr ULONGLONG kWebViewAnswerLimitMs = 120000;

// The toolkit whose menu is open on this thread, for the menu's message filter.
thread_local Win32Toolkit* menu_owner = nullptr;

std::string system_error(const std::string& what) {
    return what + ": " + platform::win32_error_text(GetLastError());
}

// The compositor draws its shadow only around a window with a frame. A frameless window that keeps
// the shadow has a caption frame, which shows nothing: the window takes the frame's area back as
// content (WM_NCCALCSIZE), and the frame, reaching one pixel into it, is what the compositor
// draws the shadow of.
bool keeps_shadow(const WindowConfig& config) {
    return !config.decorations && config.shadow;
}

DWORD window_style(const WindowConfig& config) {
    DWORD style = WS_SYSMENU; // Alt+F4 and the task bar's close go through WM_CLOSE
    style |= config.decorations ? WS_OVERLAPPED | WS_CAPTION : WS_POPUP;
    if (keeps_shadow(config))
        style |= WS_CAPTION;
    if (config.minimizable)
        style |= WS_MINIMIZEBOX;
    if (config.resizable)
        style |= WS_THICKFRAME | (config.maximizable ? WS_MAXIMIZEBOX : 0);
    return style;
}

DWORD window_ex_style(const WindowConfig& config) {
    return config.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
}

Rect rect_of(const RECT& r) {
    return {{r.left, r.top}, {r.right - r.left, r.bottom - r.top}};
}

// How far the frame that shows reaches out of the content area on each side (negative left and
// top): none for a frameless window, whose content fills it whole.
RECT frame_for(const WindowConfig& config, DWORD style, DWORD ex_style, bool menu) {
    RECT frame{0, 0, 0, 0};
    if (config.decorations)
        AdjustWindowRectEx(&frame, style, menu, ex_style);
    return frame;
}

RECT frame_of(HWND hwnd, const WindowConfig& config) {
    return frame_for(config, DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE)),
                     DWORD(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), GetMenu(hwnd) != nullptr);
}

void extend_frame_for_shadow(HWND hwnd) {
    const MARGINS margins{1, 1, 1, 1};
    // Without a compositor (as under Wine) there is no shadow to draw, and nothing else changes.
    DwmExtendFrameIntoClientArea(hwnd, &margins);
}

// The window's frame and content on the screen. A minimised window is kept off screen, so it
// reports the place it comes back to (which the system keeps in work-area coordinates).
void window_rects(HWND hwnd, const WindowConfig& config, RECT& outer, RECT& inner) {
    if (IsIconic(hwnd)) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        GetWindowPlacement(hwnd, &placement);
        outer = placement.rcNormalPosition;
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        if (GetMonitorInfoW(MonitorFromRect(&outer, MONITOR_DEFAULTTONEAREST), &monitor))
            OffsetRect(&outer, monitor.rcWork.left - monitor.rcMonitor.left,
                       monitor.rcWork.top - monitor.rcMonitor.top);
        const RECT frame = frame_of(hwnd, config);
        inner = {outer.left - frame.left, outer.top - frame.top, outer.right - frame.right,
                 outer.bottom - frame.bottom};
        return;
    }
    GetWindowRect(hwnd, &outer);
    GetClientRect(hwnd, &inner);
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&inner), 2);
}

// The user's choice for programs' colours; light when the system says nothing.
Theme system_theme() {
    DWORD light = 1;
    DWORD size = sizeof(light);
    const LSTATUS read =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    return read == ERROR_SUCCESS && light == 0 ? Theme::Dark : Theme::Light;
}

std::optional<TrayClick> click_of(LPARAM mouse_message) {
    // A double click's second press arrives as its own message: it is a press like the first.
    switch (UINT(mouse_message)) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return TrayClick{MouseButton::Left, ButtonState::Pressed};
    case WM_LBUTTONUP:
        return TrayClick{MouseButton::Left, ButtonState::Released};
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        return TrayClick{MouseButton::Right, ButtonState::Pressed};
    case WM_RBUTTONUP:
        return TrayClick{MouseButton::Right, ButtonState::Released};
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        return TrayClick{MouseButton::Middle, ButtonState::Pressed};
    case WM_MBUTTONUP:
        return TrayClick{MouseButton::Middle, ButtonState::Released};
    default:
        return std::nullopt;
    }
}

// A text as the notification area takes it: cut to its field (the tooltip's 127 UTF-16 units,
// a balloon's title and text), never half a pair.
template <std::size_t N> void copy_text(const std::wstring& text, wchar_t (&target)[N]) {
    std::size_t length = std::min<std::size_t>(text.size(), N - 1);
    if (length < text.size() && length > 0 && IS_HIGH_SURROGATE(text[length - 1]))
        --length;
    text.copy(target, length);
    target[length] = L'\0';
}

} // namespace

struct Win32Toolkit::Window {
    Win32Toolkit* owner = nullptr;
    std::string label;
    WindowConfig config;
    HWND hwnd = nullptr;
    std::unique_ptr<WebView> view;
    std::shared_ptr<NativeMenu> menu_bar;
};

struct Win32Toolkit::Tray {
    std::string id;
    UINT icon_id = 0;
    std::wstring tooltip;
    UniqueIcon icon;
    std::shared_ptr<NativeMenu> menu;
    bool visible = true;
    bool shown = false;
    bool menu_on_left_click = true;
    // A left press opened the menu, which takes the release from the icon: the first release of
    // the left button, on the icon or on the menu, completes the click.
    bool left_release_owed = false;
    std::function<void(const TrayClick&)> on_click;
    std::optional<std::uint32_t> balloon; // the notification its balloon shows
};

Result<std::unique_ptr<Win32Toolkit>> Win32Toolkit::create(const WindowIcon& default_icon) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW toolkit_class{};
    toolkit_class.cbSize = sizeof(toolkit_class);
    toolkit_class.lpfnWndProc = toolkit_procedure;
    toolkit_class.hInstance = instance;
    toolkit_class.lpszClassName = kToolkitWindowClass;
    WNDCLASSEXW window_class = toolkit_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_procedure;
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    // The page's own background until the web view paints: no white flash before the first page.
    static HBRUSH page_background = CreateSolidBrush(kPageBackground);
    window_class.hbrBackground = page_background;
    window_class.lpszClassName = kWindowClass;
    // A second toolkit of the process (tests make several) finds the classes registered.
    for (const WNDCLASSEXW* type : {&toolkit_class, &window_class})
        if (!RegisterClassExW(type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return Err(system_error("the toolkit's window class could not be registered"));

    // The web view's objects live in the UI thread's single-threaded apartment. A thread already
    // in another one stays there, and the web view then says why it cannot be made.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::unique_ptr<Win32Toolkit> toolkit(new Win32Toolkit(default_icon));
    // A top-level window, never shown: unlike a message-only one it hears the task bar's restart,
    // which is broadcast.
    if (!CreateWindowExW(0, kToolkitWindowClass, L"Tolvex", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance,
                         toolkit.get()))
        return Err(system_error("the toolkit's window could not be created"));
    toolkit->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    // The program runs elevated, and the task bar does not: its broadcast must be let through.
    if (toolkit->taskbar_created_)
        ChangeWindowMessageFilterEx(toolkit->hidden_, toolkit->taskbar_created_, MSGFLT_ALLOW, nullptr);
    return toolkit;
}

Win32Toolkit::Win32Toolkit(const WindowIcon& default_icon)
    : window_icon_(create_icon(default_icon.rgba, default_icon.width, default_icon.height)) {}

Win32Toolkit::~Win32Toolkit() {
    for (auto& [label, window] : windows_) {
        SetWindowLongPtrW(window->hwnd, GWLP_USERDATA, 0);
        window->view.reset(); // closed while its window is still there
        DestroyWindow(window->hwnd);
    }
    while (!trays_.empty())
        remove_tray_impl(std::string(trays_.begin()->first));
    if (hidden_) {
        SetWindowLongPtrW(hidden_, GWLP_USERDATA, 0);
        DestroyWindow(hidden_);
    }
}

HWND Win32Toolkit::native_window(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second->hwnd;
}

std::optional<Win32Toolkit::NotifyIcon> Win32Toolkit::notify_icon(std::string_view id) const {
    auto it = trays_.find(id);
    if (it == trays_.end())
        return std::nullopt;
    const Tray& tray = *it->second;
    return NotifyIcon{hidden_, tray.icon_id, tray.shown, tray.tooltip, tray.icon.get(), tray.menu->handle()};
}

// --- window procedures ----------------------------------------------------------------------

// An exception must not unwind through the system's frames: it is a broken invariant, which the
// terminate handler records before the process ends.
LRESULT CALLBACK Win32Toolkit::toolkit_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    try {
        if (message == WM_NCCREATE) {
            auto* toolkit =
                static_cast<Win32Toolkit*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
            toolkit->hidden_ = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(toolkit));
        }
        if (auto* toolkit = reinterpret_cast<Win32Toolkit*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
            return toolkit->handle_toolkit_message(message, wparam, lparam);
        return DefWindowProcW(hwnd, message, wparam, lparam);
    } catch (...) {
        std::terminate();
    }
}

LRESULT CALLBACK Win32Toolkit::window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    try {
        if (message == WM_NCCREATE) {
            auto* window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
            window->hwnd = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
        }
        if (auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
            return window->owner->handle_window_message(*window, message, wparam, lparam);
        return DefWindowProcW(hwnd, message, wparam, lparam);
    } catch (...) {
        std::terminate();
    }
}

LRESULT Win32Toolkit::handle_toolkit_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kWakeMessage) {
        wake_pending_ = false;
        drain_tasks();
        return 0;
    }
    if (message == kTrayCallbackMessage) {
        for (auto& [id, tray] : trays_)
            if (tray->icon_id == UINT(wparam)) {
                handle_tray_event(*tray, lparam);
                break;
            }
        return 0;
    }
    if (message == WM_QUERYENDSESSION)
        return TRUE; // the program never holds the session up: it ends with it
    if (message == WM_ENDSESSION) {
        // Sent once the session is sure to end (not when another program refused it).
        if (wparam && events())
            events()->on_session_end();
        return 0;
    }
    if (message == taskbar_created_ && taskbar_created_ != 0) {
        // A new task bar knows none of the icons the old one showed.
        for (auto& [id, tray] : trays_) {
            tray->shown = false;
            sync_tray(*tray);
        }
        return 0;
    }
    return DefWindowProcW(hidden_, message, wparam, lparam);
}

LRESULT Win32Toolkit::handle_window_message(Window& window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CLOSE:
        // Never destroyed by a close request: the shell decides (window main hides).
        if (events())
            events()->on_close_requested(window.label);
        return 0;
    case WM_GETMINMAXINFO: {
        const auto& config = window.config;
        if (!config.min_width && !config.min_height)
            break;
        const double factor = scale();
        RECT least{0, 0, int(std::lround(config.min_width.value_or(0) * factor)),
                   int(std::lround(config.min_height.value_or(0) * factor))};
        const RECT frame = frame_of(window.hwnd, config);
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        if (config.min_width)
            limits->ptMinTrackSize.x = least.right - frame.left + frame.right;
        if (config.min_height)
            limits->ptMinTrackSize.y = least.bottom - frame.top + frame.bottom;
        return 0;
    }
    case WM_NCCALCSIZE:
        if (window.config.decorations)
            break;
        // The whole window is content, the caption frame of a shadow included. A maximised
        // window, which the system places with its frame beyond the screen's edges, keeps its
        // content on the work area.
        if (wparam && IsZoomed(window.hwnd)) {
            auto& proposed = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0];
            MONITORINFO monitor{};
            monitor.cbSize = sizeof(monitor);
            if (GetMonitorInfoW(MonitorFromWindow(window.hwnd, MONITOR_DEFAULTTONEAREST), &monitor))
                IntersectRect(&proposed, &proposed, &monitor.rcWork);
        }
        return 0;
    case WM_NCACTIVATE:
        // Without a compositor the system would paint the hidden caption over the content.
        if (!window.config.decorations)
            return DefWindowProcW(window.hwnd, message, wparam, -1);
        break;
    case WM_DWMCOMPOSITIONCHANGED:
        if (keeps_shadow(window.config))
            extend_frame_for_shadow(window.hwnd);
        break;
    case WM_SIZE:
        if (window.view)
            window.view->fit();
        break;
    case WM_MOVE:
        if (window.view)
            window.view->parent_moved();
        break;
    case WM_DPICHANGED: {
        // Aware of each monitor's scale, the window takes the size the system suggests for the
        // monitor it moved to.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window.hwnd, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_COMMAND:
        // From the menu bar (no control sends this window commands).
        if (HIWORD(wparam) == 0 && lparam == 0 && window.menu_bar)
            choose(*window.menu_bar, LOWORD(wparam));
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window.hwnd, message, wparam, lparam);
}

// --- the loop -------------------------------------------------------------------------------

void Win32Toolkit::run_impl() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Win32Toolkit::quit_impl() {
    PostQuitMessage(0);
}

void Win32Toolkit::wake_impl() {
    // One wake-up at a time is enough: it runs every task queued until then. When the queue is
    // full the next post tries again.
    if (!wake_pending_.exchange(true) && !PostMessageW(hidden_, kWakeMessage, 0, 0))
        wake_pending_ = false;
}

double Win32Toolkit::scale() const {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

bool Win32Toolkit::wait_for_web_view(const std::function<bool()>& done) {
    const ULONGLONG deadline = GetTickCount64() + kWebViewAnswerLimitMs;
    bool woken = false;
    std::optional<int> quit;
    while (!done()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            break;
        MSG message;
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(deadline - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            continue;
        }
        if (message.message == WM_QUIT) {
            quit = int(message.wParam);
            continue;
        }
        if (message.hwnd == hidden_ && message.message == kWakeMessage) {
            woken = true;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (woken)
        PostMessageW(hidden_, kWakeMessage, 0, 0);
    if (quit)
        PostQuitMessage(*quit);
    return done();
}

// --- windows --------------------------------------------------------------------------------

std::string_view Win32Toolkit::page_origin() const {
    return kWebViewOrigin;
}

Result<void> Win32Toolkit::create_window_impl(const WindowSpec& spec) {
    const WindowConfig& config = spec.config;
    const DWORD style = window_style(config);
    const DWORD ex_style = window_ex_style(config);
    const double factor = scale();
    const RECT frame = frame_for(config, style, ex_style, false);
    const int width = int(std::lround(config.width * factor)) - frame.left + frame.right;
    const int height = int(std::lround(config.height * factor)) - frame.top + frame.bottom;
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    MONITORINFO primary{};
    primary.cbSize = sizeof(primary);
    if (config.center && GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary)) {
        x = primary.rcWork.left + (primary.rcWork.right - primary.rcWork.left - width) / 2;
        y = primary.rcWork.top + (primary.rcWork.bottom - primary.rcWork.top - height) / 2;
    }

    auto window = std::make_unique<Window>();
    window->owner = this;
    window->label = config.label;
    window->config = config;
    if (!CreateWindowExW(ex_style, kWindowClass, platform::widen(config.title).c_str(), style, x, y, width,
                         height, nullptr, nullptr, GetModuleHandleW(nullptr), window.get()))
        return Err(system_error("the window could not be created"));
    HWND hwnd = window->hwnd;
    if (keeps_shadow(config))
        extend_frame_for_shadow(hwnd);
    if (window_icon_) {
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window_icon_.get()));
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window_icon_.get()));
    }
    WebViewEvents events;
    events.message = [this](const MessageSource& source, const std::string& text) {
        if (this->events())
            this->events()->on_ipc_message(source, text);
    };
    events.asset = [this](std::string_view path) {
        return this->events() ? this->events()->on_asset_request(path)
                              : Result<Asset>(Err("asset not found"));
    };
    events.outside_navigation = [this](const std::string& url, bool user_initiated) {
        if (this->events())
            this->events()->on_outside_navigation(url, user_initiated);
    };
    auto opened = WebView::open(hwnd, spec, std::move(events), [this](const std::function<bool()>& done) {
        return wait_for_web_view(done);
    });
    if (auto* failure = std::get_if<WebViewFailure>(&opened)) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
        start_failure_notice_ = failure->notice;
        return Err(failure->error);
    }
    window->view = std::move(std::get<std::unique_ptr<WebView>>(opened));
    window->view->set_visible(config.visible);
    if (config.visible) {
        ShowWindow(hwnd, config.focus ? SW_SHOW : SW_SHOWNA);
        if (config.focus)
            SetForegroundWindow(hwnd);
    }
    windows_[config.label] = std::move(window);
    return {};
}

#define TOLVEX_WINDOW(label) (*windows_.find(label)->second)

WindowState Win32Toolkit::window_state_impl(const std::string& label) {
    HWND hwnd = TOLVEX_WINDOW(label).hwnd;
    RECT outer, inner;
    window_rects(hwnd, TOLVEX_WINDOW(label).config, outer, inner);
    WindowState state;
    state.outer = rect_of(outer);
    state.inner = rect_of(inner);
    state.view = {{0, 0}, state.inner.size}; // the web view's place fills the content area
    state.scale_factor = scale();
    state.visible = IsWindowVisible(hwnd) != FALSE;
    state.minimized = IsIconic(hwnd) != FALSE;
    state.maximized = IsZoomed(hwnd) != FALSE;
    state.focused = GetForegroundWindow() == hwnd;
    state.always_on_top = (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    state.enabled = IsWindowEnabled(hwnd) != FALSE;
    state.theme = system_theme();
    return state;
}

// The view is told whether it is seen, so that a hidden page stops painting; it keeps its page.
Result<void> Win32Toolkit::show_window_impl(const std::string& label) {
    Window& window = TOLVEX_WINDOW(label);
    ShowWindow(window.hwnd, IsIconic(window.hwnd) ? SW_RESTORE : SW_SHOW);
    window.view->set_visible(true);
    return {};
}

Result<void> Win32Toolkit::hide_window_impl(const std::string& label) {
    Window& window = TOLVEX_WINDOW(label);
    ShowWindow(window.hwnd, SW_HIDE);
    window.view->set_visible(false);
    return {};
}

Result<void> Win32Toolkit::minimize_window_impl(const std::string& label) {
    ShowWindow(TOLVEX_WINDOW(label).hwnd, SW_MINIMIZE);
    return {};
}

Result<void> Win32Toolkit::focus_window_impl(const std::string& label) {
    HWND hwnd = TOLVEX_WINDOW(label).hwnd;
    if (IsIconic(hwnd))
        ShowWindow(hwnd, SW_RESTORE);
    BringWindowToTop(hwnd);
    // The system lets a program take the foreground only while the user works with it (a click
    // on its tray icon or window); otherwise the task bar button flashes instead.
    SetForegroundWindow(hwnd);
    return {};
}

Result<void> Win32Toolkit::set_maximized_impl(const std::string& label, bool maximized) {
    ShowWindow(TOLVEX_WINDOW(label).hwnd, maximized ? SW_MAXIMIZE : SW_RESTORE);
    return {};
}

Result<void> Win32Toolkit::set_always_on_top_impl(const std::string& label, bool on_top) {
    if (!SetWindowPos(TOLVEX_WINDOW(label).hwnd, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE))
        return Err(system_error("the window's stacking could not be changed"));
    return {};
}

Result<void> Win32Toolkit::start_dragging_impl(const std::string& label) {
    // As if the press had been on a title bar: the system moves the window until the release.
    // Posted, so the call is answered before the move's own loop runs.
    POINT at;
    GetCursorPos(&at);
    ReleaseCapture();
    PostMessageW(TOLVEX_WINDOW(label).hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
    return {};
}

Result<void> Win32Toolkit::set_window_menu_impl(const std::string& label, const std::vector<MenuItem>& menu) {
    Window& window = TOLVEX_WINDOW(label);
    auto bar = menu.empty() ? nullptr : std::make_shared<NativeMenu>(NativeMenu::Kind::Bar, menu);
    if (!SetMenu(window.hwnd, bar ? bar->handle() : nullptr))
        return Err(system_error("the window's menu could not be set"));
    window.menu_bar = std::move(bar); // the old bar, detached, goes now
    DrawMenuBar(window.hwnd);
    return {};
}

Result<void> Win32Toolkit::popup_menu_impl(const std::string& label, const std::vector<MenuItem>& menu,
                                           std::optional<Position> at) {
    HWND hwnd = TOLVEX_WINDOW(label).hwnd;
    if (!IsWindowVisible(hwnd) || IsIconic(hwnd))
        return Err("a menu opens only over a shown window");
    POINT point;
    if (at) {
        const double factor = scale();
        point = {int(std::lround(at->x * factor)), int(std::lround(at->y * factor))};
        ClientToScreen(hwnd, &point);
    } else {
        GetCursorPos(&point);
    }
    // Opened from the loop: the menu's own loop would otherwise hold the call's answer back.
    auto built = std::make_shared<NativeMenu>(NativeMenu::Kind::Popup, menu);
    post([this, built, hwnd, point] { track_menu(built, hwnd, point, {}); });
    return {};
}

Result<void> Win32Toolkit::run_editing_command_impl(const std::string& label, EditingCommand command) {
    return TOLVEX_WINDOW(label).view->run_editing_command(command);
}

Result<void> Win32Toolkit::deliver_impl(const std::string& label, const std::string& script) {
    return TOLVEX_WINDOW(label).view->evaluate(script);
}

#undef TOLVEX_WINDOW

std::vector<Monitor> Win32Toolkit::monitors_impl() {
    struct Found {
        std::vector<Monitor> monitors;
        double scale;
    } found{{}, scale()};
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR handle, HDC, LPRECT, LPARAM data) -> BOOL {
            auto& found = *reinterpret_cast<Found*>(data);
            MONITORINFOEXW info{};
            info.cbSize = sizeof(info);
            if (GetMonitorInfoW(handle, &info))
                found.monitors.push_back({platform::narrow(info.szDevice), rect_of(info.rcMonitor),
                                          rect_of(info.rcWork), found.scale,
                                          (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.monitors;
}

Position Win32Toolkit::cursor_position_impl() {
    POINT at{0, 0};
    GetCursorPos(&at);
    return {at.x, at.y};
}

// --- menus ----------------------------------------------------------------------------------

void Win32Toolkit::track_menu(const std::shared_ptr<NativeMenu>& menu, HWND owner, POINT at,
                              const std::string& tray_id) {
    if (menu_open_ || menu->empty())
        return;
    menu_open_ = true;
    tracked_tray_ = tray_id;
    menu_owner = this;
    // The owner must be the foreground window, or the menu stays open when the user clicks
    // elsewhere.
    SetForegroundWindow(owner);
    HHOOK filter = SetWindowsHookExW(WH_MSGFILTER, menu_filter, nullptr, GetCurrentThreadId());
    const UINT command =
        UINT(TrackPopupMenu(menu->handle(), TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr));
    if (filter)
        UnhookWindowsHookEx(filter);
    // Lets the foreground switch finish, or the next menu of a background owner closes at once.
    PostMessageW(owner, WM_NULL, 0, 0);
    menu_owner = nullptr;
    tracked_tray_.clear();
    menu_open_ = false;
    if (command != 0)
        choose(*menu, command);
}

LRESULT CALLBACK Win32Toolkit::menu_filter(int code, WPARAM wparam, LPARAM lparam) {
    const auto* message = reinterpret_cast<const MSG*>(lparam);
    Win32Toolkit* self = menu_owner;
    if (code == MSGF_MENU && self && message->message == WM_LBUTTONUP) {
        auto tray = self->trays_.find(self->tracked_tray_);
        if (tray != self->trays_.end() && tray->second->left_release_owed) {
            tray->second->left_release_owed = false;
            // Reported from the loop, not from inside the menu's message filter.
            self->post([self, id = tray->first] {
                self->report_click(id, {MouseButton::Left, ButtonState::Released});
            });
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

void Win32Toolkit::choose(const NativeMenu& menu, UINT command) {
    const MenuChoice* choice = menu.choice(command);
    if (!choice)
        return;
    // A task: an action may replace the menu it came from.
    post([this, chosen = *choice] { report_menu_choice(chosen.id, chosen.action); });
}

// --- trays ----------------------------------------------------------------------------------

void Win32Toolkit::handle_tray_event(Tray& tray, LPARAM mouse_message) {
    const UINT event = UINT(mouse_message);
    if (event == NIN_BALLOONHIDE || event == NIN_BALLOONTIMEOUT || event == NIN_BALLOONUSERCLICK) {
        balloon_closed(tray);
        return;
    }
    const auto click = click_of(mouse_message);
    if (!click)
        return;
    const std::string id = tray.id;
    const bool left = click->button == MouseButton::Left;
    if (left && click->state == ButtonState::Released)
        tray.left_release_owed = false;
    report_click(id, *click);
    // The handler may have removed the tray.
    auto it = trays_.find(id);
    if (it == trays_.end() || click->state != ButtonState::Pressed)
        return;
    Tray& pressed = *it->second;
    if (click->button == MouseButton::Right || (left && pressed.menu_on_left_click)) {
        pressed.left_release_owed = left;
        POINT at;
        GetCursorPos(&at);
        track_menu(pressed.menu, hidden_, at, id);
    }
}

void Win32Toolkit::report_click(const std::string& tray_id, const TrayClick& click) {
    auto it = trays_.find(tray_id);
    if (it != trays_.end())
        report_tray_click(it->second->on_click, click);
}

void Win32Toolkit::sync_tray(Tray& tray) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = hidden_;
    data.uID = tray.icon_id;
    if (!tray.visible) {
        if (tray.shown)
            Shell_NotifyIconW(NIM_DELETE, &data);
        tray.shown = false;
        return;
    }
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayCallbackMessage;
    data.hIcon = tray.icon.get();
    copy_text(tray.tooltip, data.szTip);
    // The icon may be gone (a task bar that crashed) or already there (added again meanwhile):
    // the other call is tried when the first is refused.
    const DWORD first = tray.shown ? NIM_MODIFY : NIM_ADD;
    const DWORD second = tray.shown ? NIM_ADD : NIM_MODIFY;
    tray.shown = Shell_NotifyIconW(first, &data) || Shell_NotifyIconW(second, &data);
}

Result<void> Win32Toolkit::create_tray_impl(const TraySpec& spec) {
    auto tray = std::make_unique<Tray>();
    tray->id = spec.id;
    tray->icon_id = next_icon_id_++;
    tray->tooltip = platform::widen(spec.tooltip);
    if (spec.icon) {
        tray->icon = create_icon(*spec.icon);
        if (!tray->icon)
            return Err(std::string(kNoIcon));
    }
    tray->menu = std::make_shared<NativeMenu>(NativeMenu::Kind::Popup, spec.menu);
    tray->menu_on_left_click = spec.menu_on_left_click;
    tray->on_click = spec.on_click;
    sync_tray(*tray);
    // At logon the program may start before the task bar; its start adds the icon then.
    if (!tray->shown)
        logging::warn(logging::kLibTarget,
                      "tray " + spec.id +
                          ": no notification area yet; the icon follows when the task bar starts");
    trays_[spec.id] = std::move(tray);
    return {};
}

void Win32Toolkit::remove_tray_impl(const std::string& id) {
    auto it = trays_.find(id);
    it->second->visible = false;
    sync_tray(*it->second);
    trays_.erase(it);
}

Result<void> Win32Toolkit::set_tray_tooltip_impl(const std::string& id, const std::string& tooltip) {
    Tray& tray = *trays_.find(id)->second;
    tray.tooltip = platform::widen(tooltip);
    sync_tray(tray);
    return {};
}

Result<void> Win32Toolkit::set_tray_icon_impl(const std::string& id, const std::optional<Image>& icon) {
    Tray& tray = *trays_.find(id)->second;
    UniqueIcon made;
    if (icon && !(made = create_icon(*icon)))
        return Err(std::string(kNoIcon));
    tray.icon = std::move(made); // the notification area keeps its own copy of the old one
    sync_tray(tray);
    return {};
}

Result<void> Win32Toolkit::set_tray_menu_impl(const std::string& id, const std::vector<MenuItem>& menu) {
    // An open menu keeps the one it shows until it closes.
    trays_.find(id)->second->menu = std::make_shared<NativeMenu>(NativeMenu::Kind::Popup, menu);
    return {};
}

Result<void> Win32Toolkit::set_tray_visible_impl(const std::string& id, bool visible) {
    Tray& tray = *trays_.find(id)->second;
    tray.visible = visible;
    sync_tray(tray);
    return {};
}

void Win32Toolkit::set_tray_menu_on_left_click_impl(const std::string& id, bool on_left) {
    trays_.find(id)->second->menu_on_left_click = on_left;
}

// --- the rest -------------------------------------------------------------------------------

void Win32Toolkit::show_about_impl(const std::string& name, const std::string& version) {
    // Modal: the box's own loop goes on running the program's messages and tasks meanwhile.
    MessageBoxW(nullptr, platform::widen("Name: " + name + "\nVersion: " + version).c_str(),
                platform::widen("About " + name).c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

// --- notifications: the balloon of the program's first tray icon ----------------------------

Win32Toolkit::Tray* Win32Toolkit::notification_tray() {
    Tray* first = nullptr;
    for (auto& [id, tray] : trays_)
        if (!first || tray->icon_id < first->icon_id)
            first = tray.get();
    return first && first->shown ? first : nullptr;
}

void Win32Toolkit::balloon_closed(Tray& tray) {
    if (auto id = std::exchange(tray.balloon, std::nullopt))
        notification_closed(*id);
}

bool Win32Toolkit::notifications_available_impl() {
    return notification_tray() != nullptr;
}

Result<std::uint32_t> Win32Toolkit::notify_impl(const std::string& title, const std::string& body) {
    Tray* tray = notification_tray();
    if (!tray)
        return Err(std::string(kNoNotificationArea));
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = hidden_;
    data.uID = tray->icon_id;
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_INFO;
    // A balloon without text is no balloon (an empty text takes one away): a notification with
    // a title alone shows the title as its text.
    copy_text(platform::widen(body.empty() ? std::string() : title), data.szInfoTitle);
    copy_text(platform::widen(body.empty() ? title : body), data.szInfo);
    if (data.szInfo[0] == L'\0')
        data.szInfo[0] = L' ';
    if (!Shell_NotifyIconW(NIM_MODIFY, &data))
        return Err("the notification area did not show the notification");
    balloon_closed(*tray); // a tray shows one balloon: the new one takes the last one's place
    tray->balloon = next_notification_id_++;
    return *tray->balloon;
}

Result<void> Win32Toolkit::close_notification_impl(std::uint32_t id) {
    Tray* tray = notification_tray();
    if (!tray || tray->balloon != id)
        return {}; // its balloon is gone already
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = hidden_;
    data.uID = tray->icon_id;
    data.uFlags = NIF_INFO; // with an empty text: the balloon goes
    if (!Shell_NotifyIconW(NIM_MODIFY, &data))
        return Err("the notification area did not take the notification away");
    tray->balloon.reset();
    return {};
}

} // namespace tolvex::shell
