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
        int drags = 0;
        std::vector<std::string> delivered; // the scripts handed to the page, in order
    };
    struct Tray {
        TraySpec state;
        int menu_updates = 0;
    };
    struct Notification {
        std::string title;
        std::string body;
    };

    HeadlessToolkit() = default;

    // Runs queued tasks on the calling (UI) thread until the predicate holds or the time is up.
    bool pump_until(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    void pump() { drain_tasks(); }

    const Window* window(std::string_view label) const;
    const std::optional<Tray>& tray() const { return tray_; }
    const std::vector<Notification>& notifications() const { return notifications_; }
    const std::vector<std::pair<std::string, std::string>>& about_boxes() const { return about_boxes_; }
    void set_notifications_available(bool available) { notifications_available_ = available; }
    void fail_next_window(std::string error) { window_failure_ = std::move(error); }

    void simulate_ipc(const MessageSource& source, const std::string& text);
    void simulate_close(const std::string& label);
    void simulate_tray_click(TrayClick click);
    void simulate_tray_menu(const std::string& id);
    Result<Asset> simulate_request(std::string_view path);
    void simulate_navigation(const std::string& url, bool user_initiated);

protected:
    // Called by the event loop of run() after each round of queued tasks.
    virtual void tasks_drained() {}

    void run_impl() override;
    void quit_impl() override;
    void wake_impl() override;

    Result<void> create_window_impl(const WindowSpec& spec) override;
    Result<void> show_window_impl(const std::string& label) override;
    Result<void> hide_window_impl(const std::string& label) override;
    Result<void> minimize_window_impl(const std::string& label) override;
    Result<void> focus_window_impl(const std::string& label) override;
    Result<bool> is_window_visible_impl(const std::string& label) override;
    Result<void> start_dragging_impl(const std::string& label) override;
    Result<void> deliver_impl(const std::string& label, const std::string& script) override;

    Result<void> create_tray_impl(const TraySpec& spec) override;
    Result<void> set_tray_tooltip_impl(const std::string& tooltip) override;
    Result<void> set_tray_icon_impl(const std::string& png) override;
    Result<void> set_tray_menu_impl(const std::vector<MenuItem>& menu) override;

    void show_about_impl(const std::string& name, const std::string& version) override;
    bool notifications_available_impl() override { return notifications_available_; }
    Result<void> notify_impl(const std::string& title, const std::string& body) override;

private:
    std::map<std::string, Window, std::less<>> windows_;
    std::optional<Tray> tray_;
    std::vector<Notification> notifications_;
    std::vector<std::pair<std::string, std::string>> about_boxes_;
    bool notifications_available_ = true;
    std::optional<std::string> window_failure_;

    std::mutex wake_mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    bool quit_ = false;
};

} // namespace tolvex::shell
