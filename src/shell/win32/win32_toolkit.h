#pragma once
// The Win32 toolkit: top-level windows with the system's web view (see web_view.h), icons in
// the notification area through Shell_NotifyIconW with their popup menus and the program's
// notifications as the first icon's balloons, and the UI thread's message loop. A hidden window of the
// toolkit's own receives the tray's callbacks, the wake-ups of post(), the task bar's restart, after which
// every tray icon is added again, and the end of the user's session (WM_ENDSESSION), which the shell answers
// with its final exit. Create it on the thread that will run the loop (the process's main thread).

#include "shell/context.h"
#include "shell/toolkit.h"
#include "shell/win32/icon.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <windows.h>

namespace tolvex::shell {

class NativeMenu;

// The message the notification area sends a tray's mouse events with, to the toolkit's hidden
// window (class kToolkitWindowClass): wParam the icon's id (the trays are numbered from 1 in the
// order they were made), lParam the mouse message.
inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;
inline constexpr const wchar_t* kToolkitWindowClass = L"TolvexToolkit";
// The class of the toolkit's top-level windows, whose title is the configured one.
inline constexpr const wchar_t* kWindowClass = L"TolvexWindow";

class Win32Toolkit final : public Toolkit {
public:
    // Fails with the system's error when the toolkit's window classes or its hidden window
    // cannot be made.
    static Result<std::unique_ptr<Win32Toolkit>> create(const WindowIcon& default_icon);
    ~Win32Toolkit() override;

    // The window's handle, or null.
    HWND native_window(std::string_view label) const;

    std::string_view page_origin() const override;

    // What the user is to be told after a window could not show its page (the program then
    // ends), or nothing.
    const std::optional<std::wstring>& start_failure_notice() const { return start_failure_notice_; }

    // A tray as the notification area knows it: where its clicks arrive (with
    // kTrayCallbackMessage), and what it was last given. `shown` is true while the notification
    // area holds the icon (the last add or change succeeded).
    struct NotifyIcon {
        HWND window = nullptr;
        UINT icon_id = 0;
        bool shown = false;
        std::wstring tooltip;
        HICON icon = nullptr;
        HMENU menu = nullptr;
    };
    std::optional<NotifyIcon> notify_icon(std::string_view id) const;

protected:
    void run_impl() override;
    void quit_impl() override;
    void wake_impl() override;

    Result<void> create_window_impl(const WindowSpec& spec) override;
    WindowState window_state_impl(const std::string& label) override;
    Result<void> show_window_impl(const std::string& label) override;
    Result<void> hide_window_impl(const std::string& label) override;
    Result<void> minimize_window_impl(const std::string& label) override;
    Result<void> focus_window_impl(const std::string& label) override;
    Result<void> set_maximized_impl(const std::string& label, bool maximized) override;
    Result<void> set_always_on_top_impl(const std::string& label, bool on_top) override;
    Result<void> start_dragging_impl(const std::string& label) override;
    Result<void> set_window_menu_impl(const std::string& label, const std::vector<MenuItem>& menu) override;
    Result<void> popup_menu_impl(const std::string& label, const std::vector<MenuItem>& menu,
                                 std::optional<Position> at) override;
    Result<void> run_editing_command_impl(const std::string& label, EditingCommand command) override;
    Result<void> deliver_impl(const std::string& label, const std::string& script) override;
    std::vector<Monitor> monitors_impl() override;
    Position cursor_position_impl() override;

    Result<void> create_tray_impl(const TraySpec& spec) override;
    void remove_tray_impl(const std::string& id) override;
    Result<void> set_tray_tooltip_impl(const std::string& id, const std::string& tooltip) override;
    Result<void> set_tray_icon_impl(const std::string& id, const std::optional<Image>& icon) override;
    Result<void> set_tray_menu_impl(const std::string& id, const std::vector<MenuItem>& menu) override;
    Result<void> set_tray_visible_impl(const std::string& id, bool visible) override;
    void set_tray_menu_on_left_click_impl(const std::string& id, bool on_left) override;

    void show_about_impl(const std::string& name, const std::string& version) override;
    bool notifications_available_impl() override;
    Result<std::uint32_t> notify_impl(const std::string& title, const std::string& body) override;
    Result<void> close_notification_impl(std::uint32_t id) override;

private:
    struct Window;
    struct Tray;

    explicit Win32Toolkit(const WindowIcon& default_icon);
    static LRESULT CALLBACK toolkit_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK menu_filter(int code, WPARAM wparam, LPARAM lparam);
    LRESULT handle_toolkit_message(UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_window_message(Window& window, UINT message, WPARAM wparam, LPARAM lparam);

    void handle_tray_event(Tray& tray, LPARAM mouse_message);
    void report_click(const std::string& tray_id, const TrayClick& click);
    // Shows the menu until it closes, then carries out the choice as a task; the tray's id when
    // it is a tray's menu. Does nothing while another menu is open.
    void track_menu(const std::shared_ptr<NativeMenu>& menu, HWND owner, POINT at,
                    const std::string& tray_id);
    void choose(const NativeMenu& menu, UINT command);
    // Hands the tray's state to the notification area: a change while it holds the icon, else an
    // add (also when the change is refused because the icon was lost).
    void sync_tray(Tray& tray);
    double scale() const;
    // Runs the thread's messages until `done` holds or the web view's time is up. The loop's own
    // wake-ups and its end wait for the loop: no task runs halfway through building a window.
    bool wait_for_web_view(const std::function<bool()>& done);
    // The tray that shows the program's notifications: the first one made, while it is shown.
    Tray* notification_tray();
    void balloon_closed(Tray& tray);

    HWND hidden_ = nullptr;
    UINT taskbar_created_ = 0;
    UniqueIcon window_icon_;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
    std::map<std::string, std::unique_ptr<Tray>, std::less<>> trays_;
    UINT next_icon_id_ = 1;
    std::atomic<bool> wake_pending_{false};
    // While a menu is open: no second one opens, and a left release seen on it may complete a
    // tray's click (see Tray::left_release_owed).
    bool menu_open_ = false;
    std::string tracked_tray_;
    std::optional<std::wstring> start_failure_notice_;
    std::uint32_t next_notification_id_ = 1;
};

} // namespace tolvex::shell
