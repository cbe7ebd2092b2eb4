#pragma once
// The seam between the shell and a window-system toolkit. The public methods are the shell's
// whole use of a toolkit: they check their arguments and the thread, keep the shared
// bookkeeping, and call the protected *_impl hooks that each backend (GTK, headless) provides.
// Every method except post() runs on the UI thread; post() may be called from any thread.

#include "base/result.h"
#include "shell/app_config.h"
#include "shell/embedded_files.h"

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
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

struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
};

struct TraySpec {
    std::string id;
    std::string tooltip;
    std::string icon_png;
    std::vector<MenuItem> menu;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Pressed, Released };

struct TrayClick {
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Released;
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

    Result<void> create_window(const WindowSpec& spec);
    bool has_window(std::string_view label) const;
    std::vector<std::string> window_labels() const;
    Result<void> show_window(std::string_view label);
    Result<void> hide_window(std::string_view label);
    Result<void> minimize_window(std::string_view label);
    Result<void> focus_window(std::string_view label);
    Result<bool> is_window_visible(std::string_view label);
    Result<void> start_dragging(std::string_view label);
    // Hands one JSON message to the page's bridge script.
    Result<void> deliver(std::string_view label, const std::string& message_json);

    Result<void> create_tray(const TraySpec& spec);
    bool has_tray(std::string_view id) const;
    Result<void> set_tray_tooltip(std::string_view id, const std::string& tooltip);
    Result<void> set_tray_icon(std::string_view id, const std::string& png);
    Result<void> set_tray_menu(std::string_view id, const std::vector<MenuItem>& menu);

    void show_about(const std::string& name, const std::string& version);

    bool notifications_available();
    Result<void> notify(const std::string& title, const std::string& body);

protected:
    Toolkit() : ui_thread_(std::this_thread::get_id()) {}

    ToolkitEvents* events() const { return events_; }
    // Runs the queued tasks; backends call it on the UI thread after wake_impl().
    void drain_tasks();
    int exit_code() const { return exit_code_; }

    virtual void run_impl() = 0;  // returns once quit_impl() has been called
    virtual void quit_impl() = 0; // on the UI thread
    virtual void wake_impl() = 0; // any thread: have drain_tasks() run on the UI thread soon

    virtual Result<void> create_window_impl(const WindowSpec& spec) = 0;
    virtual Result<void> show_window_impl(const std::string& label) = 0;
    virtual Result<void> hide_window_impl(const std::string& label) = 0;
    virtual Result<void> minimize_window_impl(const std::string& label) = 0;
    virtual Result<void> focus_window_impl(const std::string& label) = 0;
    virtual Result<bool> is_window_visible_impl(const std::string& label) = 0;
    virtual Result<void> start_dragging_impl(const std::string& label) = 0;
    virtual Result<void> deliver_impl(const std::string& label, const std::string& script) = 0;

    virtual Result<void> create_tray_impl(const TraySpec& spec) = 0;
    virtual Result<void> set_tray_tooltip_impl(const std::string& tooltip) = 0;
    virtual Result<void> set_tray_icon_impl(const std::string& png) = 0;
    virtual Result<void> set_tray_menu_impl(const std::vector<MenuItem>& menu) = 0;

    virtual void show_about_impl(const std::string& name, const std::string& version) = 0;
    virtual bool notifications_available_impl() = 0;
    virtual Result<void> notify_impl(const std::string& title, const std::string& body) = 0;

private:
    Result<std::string> known_window(std::string_view label) const;
    void require_ui_thread(const char* what) const;

    ToolkitEvents* events_ = nullptr;
    std::atomic<std::thread::id> ui_thread_;
    std::atomic<bool> running_{false};
    int exit_code_ = 0;
    std::set<std::string, std::less<>> windows_;
    std::optional<std::string> tray_id_;

    std::mutex tasks_mutex_;
    std::deque<std::function<void()>> tasks_;
    bool ended_ = false;
};

// The script that sends one message into the page; the message is a JSON literal, never text
// pasted into script.
std::string delivery_script(const std::string& message_json);

} // namespace tolvex::shell
