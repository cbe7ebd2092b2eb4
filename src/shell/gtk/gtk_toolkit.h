#pragma once
// The GTK 3 and WebKitGTK 4.1 toolkit: top-level windows with one web view each, the program's
// own URI scheme serving the embedded files, a script message handler carrying the bridge, a
// GtkStatusIcon tray and desktop notifications over the session bus. Create it on the thread
// that will run the loop (the process's main thread).

#include "shell/context.h"
#include "shell/toolkit.h"

#include <gtk/gtk.h>
#include <map>
#include <memory>
#include <optional>
#include <webkit2/webkit2.h>

namespace tolvex::shell {

// What a WebDriver session sees of the program when automation is on.
struct AutomationInfo {
    std::string name;
    SemVer version;
};

class GtkToolkit final : public Toolkit {
public:
    // Fails when no display can be opened. With automation, the first window's web view can be
    // driven by a WebDriver session (WebKitWebDriver starts the program for it).
    static Result<std::unique_ptr<GtkToolkit>> create(const WindowIcon& default_icon,
                                                      std::optional<AutomationInfo> automation = {});
    ~GtkToolkit() override;

    // The script expression the bridge script posts through; carries this toolkit's frame token.
    std::string native_post() const;

    // The window's GTK widget, or null (for code that needs the native window, such as tests
    // taking a picture of it).
    GtkWindow* native_window(std::string_view label) const;
    WebKitWebView* native_view(std::string_view label) const;
    bool tray_embedded(std::string_view id) const;

    // Whether a menu of the tray is open now, and where its icon is on the screen in logical
    // pixels (for tests of the real window).
    bool tray_menu_open(std::string_view id) const;
    std::optional<Rect> tray_area(std::string_view id) const;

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

public:
    struct Window; // one top-level window with its web view; public for the signal handlers
    struct Tray;   // one status icon with its menu
    void handle_message(Window& window, const std::string& text);
    void handle_scheme_request(WebKitURISchemeRequest* request);
    bool handle_policy(Window& window, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void handle_close(Window& window);
    void handle_tray_click(Tray& tray, const TrayClick& click);
    void handle_menu_item(const std::string& id, const std::function<void()>& action);
    void run_pending_tasks();
    void handle_load_finished(Window& window);
    // Shows a window that waited for its page, once.
    void reveal(Window& window);
    void handle_automation_started(WebKitAutomationSession* session);
    void handle_notification_closed(std::uint32_t id) { notification_closed(id); }

private:
    GtkToolkit(const WindowIcon& default_icon, std::optional<AutomationInfo> automation);
    GtkWidget* build_menu(const std::vector<MenuItem>& menu, GtkAccelGroup* accelerators);

    std::string token_;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
    std::map<std::string, std::unique_ptr<Tray>, std::less<>> trays_;
    GtkWidget* popup_ = nullptr; // the last menu opened over a window
    std::atomic<bool> wake_pending_{false};
    GDBusConnection* bus_ = nullptr;
    guint closed_subscription_ = 0;
    std::optional<AutomationInfo> automation_;
    Window* automated_ = nullptr; // the window whose web context allows automation
};

} // namespace tolvex::shell
