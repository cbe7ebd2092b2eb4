#pragma once
// A toolkit without a display: it keeps what a real one would show (windows, the tray, delivered
// messages, notifications) as values, so the whole shell and backend run in tests and in the
// headless driver. Toolkit events are raised by the simulate_* calls, on the UI thread.

#include "shell/toolkit.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace tolvex::shell {

class HeadlessToolkit : public Toolkit {
public:
    struct Window {
        WindowSpec spec;
        bool visible = false;
        bool focused = false;
        bool minimized = false;
        bool maximized = false;
        bool always_on_top = false;
        int drags = 0;
        std::vector<MenuItem> menu_bar;
        std::vector<EditingCommand> edits;
        std::vector<std::string> delivered; // the scripts handed to the page, in order
    };
    struct Tray {
        TraySpec state;
        bool visible = true;
        int menu_updates = 0;
    };
    struct Popup {
        std::string window;
        std::vector<MenuItem> menu;
        std::optional<Position> at;
    };

    HeadlessToolkit() = default;

    // Runs queued tasks on the calling (UI) thread until the predicate holds or the time is up.
    bool pump_until(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    void pump() { drain_tasks(); }

    const Window* window(std::string_view label) const;
    // The tray, by default the first one created; null when there is none.
    const Tray* tray(std::string_view id = {}) const;
    const std::vector<Popup>& popups() const { return popups_; }
    // Every notification shown, also those closed since.
    const std::vector<Notification>& notifications() const { return shown_; }
    const std::vector<std::pair<std::string, std::string>>& about_boxes() const { return about_boxes_; }
    void set_notifications_available(bool available) { notifications_available_ = available; }
    void fail_next_window(std::string error) { window_failure_ = std::move(error); }
    // The screen every window lies on: one monitor of 1920 by 1080 pixels, and the pointer.
    void set_cursor(Position at) { cursor_ = at; }

    void simulate_ipc(const MessageSource& source, const std::string& text);
    void simulate_close(const std::string& label);
    // A click on the first tray, or on the named one.
    void simulate_tray_click(TrayClick click, std::string_view tray_id = {});
    // Chooses the item with the id in the tray's menu (the first tray's unless one is named).
    void simulate_tray_menu(const std::string& id, std::string_view tray_id = {});
    // Chooses the item with the id in the last menu opened over a window.
    void simulate_popup_menu(const std::string& id);
    void simulate_notification_closed(std::uint32_t id) { notification_closed(id); }
    Result<Asset> simulate_request(std::string_view path);
    void simulate_navigation(const std::string& url, bool user_initiated);

protected:
    // Called by the event loop of run() after each round of queued tasks.
    virtual void tasks_drained() {}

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
    Position cursor_position_impl() override { return cursor_; }

    Result<void> create_tray_impl(const TraySpec& spec) override;
    void remove_tray_impl(const std::string& id) override;
    Result<void> set_tray_tooltip_impl(const std::string& id, const std::string& tooltip) override;
    Result<void> set_tray_icon_impl(const std::string& id, const std::optional<Image>& icon) override;
    Result<void> set_tray_menu_impl(const std::string& id, const std::vector<MenuItem>& menu) override;
    Result<void> set_tray_visible_impl(const std::string& id, bool visible) override;
    void set_tray_menu_on_left_click_impl(const std::string& id, bool on_left) override;

    void show_about_impl(const std::string& name, const std::string& version) override;
    bool notifications_available_impl() override { return notifications_available_; }
    Result<std::uint32_t> notify_impl(const std::string& title, const std::string& body) override;
    Result<void> close_notification_impl(std::uint32_t) override { return {}; }

private:
    Window& record(const std::string& label) { return windows_.find(label)->second; }
    Tray& tray_record(const std::string& id) { return trays_.find(id)->second; }
    void choose(const std::vector<MenuItem>& menu, const std::string& id);

    std::map<std::string, Window, std::less<>> windows_;
    std::map<std::string, Tray, std::less<>> trays_;
    std::string first_tray_;
    std::vector<Popup> popups_;
    std::vector<Notification> shown_;
    Position cursor_{100, 100};
    std::vector<std::pair<std::string, std::string>> about_boxes_;
    bool notifications_available_ = true;
    std::optional<std::string> window_failure_;

    std::mutex wake_mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    bool quit_ = false;
};

} // namespace tolvex::shell
