#pragma once
// The seam between the shell and a window-system toolkit. The public methods are the shell's
// whole use of a toolkit: they check their arguments and the thread, keep the shared
// bookkeeping, and call the protected *_impl hooks that each backend (GTK, Win32, headless) provides.
// Every method except post() runs on the UI thread; post() may be called from any thread.
// Positions and sizes are physical pixels of the screen unless a comment says otherwise.

#include "base/result.h"
#include "shell/app_config.h"
#include "shell/embedded_files.h"
#include "shell/image.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tolvex::shell {

struct WindowIcon;

struct WindowSpec {
    WindowConfig config;
    std::filesystem::path data_directory; // the web view's persistent profile
    std::string start_url;                // a page of the program's own origin
    std::string bridge_script;            // run in the top frame before any page script
};

struct Position {
    int x = 0;
    int y = 0;
    bool operator==(const Position&) const = default;
};
struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};
struct Rect {
    Position position;
    Size size;
    bool operator==(const Rect&) const = default;
};

enum class Theme { Light, Dark };

// What the window system shows of one window at the moment of asking.
struct WindowState {
    Rect inner; // the content area, on the screen
    Rect outer; // with the window manager's frame
    Rect view;  // the web view, its position relative to the content area
    double scale_factor = 1;
    bool visible = false; // shown by the program; a minimised window still counts as shown
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    bool focused = false;
    bool always_on_top = false;
    bool enabled = true;
    Theme theme = Theme::Light;
};

struct Monitor {
    std::string name;
    Rect area;
    Rect work_area;
    double scale_factor = 1;
    bool primary = false;
};

enum class MenuItemKind { Normal, Check, Separator, Submenu };

// One entry of a tray, popup or window menu. An item with an action runs it when chosen; one
// without reports its id to ToolkitEvents::on_tray_menu (the application's own tray menu).
struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
    MenuItemKind kind = MenuItemKind::Normal;
    bool checked = false;
    std::string accelerator; // "Ctrl+Shift+Q" and the like (see menu_accelerator), or empty
    std::optional<Image> icon;
    std::vector<MenuItem> children; // of a submenu
    std::function<void()> action;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Pressed, Released };

struct TrayClick {
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Released;
};

struct TraySpec {
    std::string id;
    std::string tooltip;
    std::optional<Image> icon;
    std::vector<MenuItem> menu;
    bool menu_on_left_click = true; // the menu opens on a left-button press as on a right one
    // Clicks of a tray with a handler go to it; the others to ToolkitEvents::on_tray_click.
    std::function<void(const TrayClick&)> on_click;
};

// The editing commands of a web view, as menu items run them on the focused element.
enum class EditingCommand { Cut, Copy, Paste, SelectAll, Undo, Redo };

struct Notification {
    std::uint32_t id = 0; // given by the notification service
    std::string title;
    std::string body;
};

// Where an IPC message came from, as the toolkit can tell.
struct MessageSource {
    std::string window;
    std::string page_url; // the address of the window's top-level page
    bool top_frame = false;
};

// What a toolkit reports to the shell; every call arrives on the UI thread.
class ToolkitEvents {
public:
    virtual ~ToolkitEvents() = default;
    virtual void on_ipc_message(const MessageSource& source, const std::string& text) = 0;
    virtual void on_close_requested(const std::string& window) = 0;
    virtual void on_tray_click(const TrayClick& click) = 0;
    virtual void on_tray_menu(const std::string& item_id) = 0;
    // The response to a request of the program's own scheme.
    virtual Result<Asset> on_asset_request(std::string_view path) = 0;
    // An address the page tried to navigate to or open in a new window, outside the origin.
    virtual void on_outside_navigation(const std::string& url, bool user_initiated) = 0;
    // The user's session ends (log-off, shut-down). The system may end the process as soon as the
    // toolkit has answered it, so the final exit must be done by the time this returns.
    virtual void on_session_end() = 0;
};

class Toolkit {
public:
    virtual ~Toolkit() = default;
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;

    void set_events(ToolkitEvents* events) { events_ = events; }

    // Runs the event loop on the calling thread, which becomes the UI thread, until quit();
    // answers the exit code. Tasks still queued when it ends are dropped unrun.
    int run();
    void quit(int code);
    bool running() const { return running_.load(); }
    bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_.load(); }

    // Queues a task for the UI thread; false (and the task is dropped) once the loop has ended.
    bool post(std::function<void()> task);

    // --- windows; a label that names no window fails with "window not found" ---
    Result<void> create_window(const WindowSpec& spec);
    bool has_window(std::string_view label) const;
    std::vector<std::string> window_labels() const;
    // What a window was made from (its configuration, profile, start page, bridge script); null
    // when there is no such window.
    const WindowSpec* window_spec(std::string_view label) const;
    Result<WindowState> window_state(std::string_view label);
    Result<void> show_window(std::string_view label);
    Result<void> hide_window(std::string_view label);
    Result<void> minimize_window(std::string_view label);
    Result<void> focus_window(std::string_view label);
    Result<void> set_maximized(std::string_view label, bool maximized);
    Result<void> set_always_on_top(std::string_view label, bool on_top);
    Result<void> start_dragging(std::string_view label);
    // The menu bar above the window's web view; an empty menu removes it.
    Result<void> set_window_menu(std::string_view label, const std::vector<MenuItem>& menu);
    // Opens the menu over the window, at a point of its content area in logical pixels, or at
    // the pointer.
    Result<void> popup_menu(std::string_view label, const std::vector<MenuItem>& menu,
                            std::optional<Position> at);
    Result<void> run_editing_command(std::string_view label, EditingCommand command);
    // Hands one JSON message to the page's bridge script.
    Result<void> deliver(std::string_view label, const std::string& message_json);
    // The origin its web view serves the program's own pages under: "tolvex://localhost" unless
    // the toolkit says otherwise. Any thread.
    virtual std::string_view page_origin() const;

    std::vector<Monitor> monitors();
    Position cursor_position();

    // --- trays; an id that names no tray fails with "tray not found" ---
    Result<void> create_tray(const TraySpec& spec);
    bool has_tray(std::string_view id) const;
    Result<void> remove_tray(std::string_view id);
    Result<void> set_tray_tooltip(std::string_view id, const std::string& tooltip);
    // No picture leaves the icon blank.
    Result<void> set_tray_icon(std::string_view id, const std::optional<Image>& icon);
    Result<void> set_tray_menu(std::string_view id, const std::vector<MenuItem>& menu);
    Result<void> set_tray_visible(std::string_view id, bool visible);
    Result<void> set_tray_menu_on_left_click(std::string_view id, bool on_left);

    void show_about(const std::string& name, const std::string& version);

    // --- desktop notifications ---
    bool notifications_available();
    // Shows one; answers the service's id for it.
    Result<std::uint32_t> notify(const std::string& title, const std::string& body);
    // The notifications this program showed that are still on screen, oldest first.
    std::vector<Notification> active_notifications() const;
    Result<void> close_notification(std::uint32_t id);

protected:
    Toolkit() : ui_thread_(std::this_thread::get_id()) {}

    ToolkitEvents* events() const { return events_; }
    // A chosen menu item runs its action; one without goes to the application's tray menu.
    void report_menu_choice(const std::string& id, const std::function<void()>& action);
    // A tray click goes to the tray's own handler, or to the application when it has none.
    void report_tray_click(const std::function<void(const TrayClick&)>& on_click, const TrayClick& click);
    // Runs the queued tasks; backends call it on the UI thread after wake_impl().
    void drain_tasks();
    int exit_code() const { return exit_code_; }
    // Backends report a notification that the user or the service closed.
    void notification_closed(std::uint32_t id);

    virtual void run_impl() = 0;  // returns once quit_impl() has been called
    virtual void quit_impl() = 0; // on the UI thread
    virtual void wake_impl() = 0; // any thread: have drain_tasks() run on the UI thread soon

    virtual Result<void> create_window_impl(const WindowSpec& spec) = 0;
    virtual WindowState window_state_impl(const std::string& label) = 0;
    virtual Result<void> show_window_impl(const std::string& label) = 0;
    virtual Result<void> hide_window_impl(const std::string& label) = 0;
    virtual Result<void> minimize_window_impl(const std::string& label) = 0;
    virtual Result<void> focus_window_impl(const std::string& label) = 0;
    virtual Result<void> set_maximized_impl(const std::string& label, bool maximized) = 0;
    virtual Result<void> set_always_on_top_impl(const std::string& label, bool on_top) = 0;
    virtual Result<void> start_dragging_impl(const std::string& label) = 0;
    virtual Result<void> set_window_menu_impl(const std::string& label,
                                              const std::vector<MenuItem>& menu) = 0;
    virtual Result<void> popup_menu_impl(const std::string& label, const std::vector<MenuItem>& menu,
                                         std::optional<Position> at) = 0;
    virtual Result<void> run_editing_command_impl(const std::string& label, EditingCommand command) = 0;
    virtual Result<void> deliver_impl(const std::string& label, const std::string& script) = 0;
    virtual std::vector<Monitor> monitors_impl() = 0;
    virtual Position cursor_position_impl() = 0;

    virtual Result<void> create_tray_impl(const TraySpec& spec) = 0;
    virtual void remove_tray_impl(const std::string& id) = 0;
    virtual Result<void> set_tray_tooltip_impl(const std::string& id, const std::string& tooltip) = 0;
    virtual Result<void> set_tray_icon_impl(const std::string& id, const std::optional<Image>& icon) = 0;
    virtual Result<void> set_tray_menu_impl(const std::string& id, const std::vector<MenuItem>& menu) = 0;
    virtual Result<void> set_tray_visible_impl(const std::string& id, bool visible) = 0;
    virtual void set_tray_menu_on_left_click_impl(const std::string& id, bool on_left) = 0;

    virtual void show_about_impl(const std::string& name, const std::string& version) = 0;
    virtual bool notifications_available_impl() = 0;
    virtual Result<std::uint32_t> notify_impl(const std::string& title, const std::string& body) = 0;
    virtual Result<void> close_notification_impl(std::uint32_t id) = 0;

private:
    Result<std::string> known_window(std::string_view label) const;
    Result<std::string> known_tray(std::string_view id) const;
    void require_ui_thread(const char* what) const;

    ToolkitEvents* events_ = nullptr;
    std::atomic<std::thread::id> ui_thread_;
    std::atomic<bool> running_{false};
    int exit_code_ = 0;
    std::map<std::string, WindowSpec, std::less<>> windows_;
    std::set<std::string, std::less<>> trays_;
    std::vector<Notification> notifications_;

    std::mutex tasks_mutex_;
    std::deque<std::function<void()>> tasks_;
    bool ended_ = false;
};

// The script that sends one message into the page; the message is a JSON literal, never text
// pasted into script.
std::string delivery_script(const std::string& message_json);

// Checks a menu's structure: items without an action report their ids, which must then be
// present and distinct; only submenus have children.
Result<void> check_menu(const std::vector<MenuItem>& menu);

// The item with the id anywhere in the menu, or null.
const MenuItem* find_menu_item(const std::vector<MenuItem>& menu, std::string_view id);

struct Accelerator {
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    std::string key; // "Q", "F5", "Enter", ... as written, upper-cased for one letter
    bool operator==(const Accelerator&) const = default;
};

// Reads a shortcut text: modifiers ("Ctrl"/"Control"/"CmdOrCtrl"/"CommandOrControl", "Shift",
// "Alt"/"Option", "Super"/"Meta"/"Cmd"/"Command") and one key, joined by "+", in any letter case.
// CmdOrCtrl is Control on the program's systems, Cmd the Super key.
Result<Accelerator> menu_accelerator(std::string_view text);

// The monitor holding the point, or null.
const Monitor* monitor_at(const std::vector<Monitor>& monitors, Position point);
// The monitor with the largest share of the rectangle, or null when it lies on none.
const Monitor* monitor_of(const std::vector<Monitor>& monitors, const Rect& area);

} // namespace tolvex::shell
