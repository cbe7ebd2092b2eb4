#pragma once
// The headless driver's toolkit: it draws nothing and turns what a display would show into
// protocol lines (see protocol.h): every message delivered to a page, and the tray's connection
// state after each write. Input calls reach the shell as messages of window main's own page.
// Like every toolkit, all but post() and inject() run on the UI thread.

#include "shell/toolkit.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace tolvex::headless {

class DriverToolkit final : public shell::Toolkit {
public:
    // `print` writes one protocol line; it is called on the UI thread only.
    explicit DriverToolkit(std::function<void(const std::string&)> print) : print_(std::move(print)) {}

    // Any thread: hands one bridge call text to the shell as a message of window main's page.
    // False once the loop has ended.
    bool inject(std::string call_text);

    // The window's record, which stands in for a native window; null when there is none.
    void* window_handle(std::string_view label);

protected:
    void run_impl() override;
    void quit_impl() override;
    void wake_impl() override;

    Result<void> create_window_impl(const shell::WindowSpec& spec) override;
    Result<void> show_window_impl(const std::string& label) override;
    Result<void> hide_window_impl(const std::string& label) override;
    Result<void> minimize_window_impl(const std::string&) override { return {}; }
    Result<void> focus_window_impl(const std::string&) override { return {}; }
    Result<bool> is_window_visible_impl(const std::string& label) override;
    Result<void> start_dragging_impl(const std::string&) override { return {}; }
    Result<void> deliver_impl(const std::string& label, const std::string& script) override;

    Result<void> create_tray_impl(const shell::TraySpec& spec) override;
    Result<void> set_tray_tooltip_impl(const std::string& tooltip) override;
    Result<void> set_tray_icon_impl(const std::string&) override { return {}; }
    Result<void> set_tray_menu_impl(const std::vector<shell::MenuItem>& menu) override;

    void show_about_impl(const std::string&, const std::string&) override {}
    bool notifications_available_impl() override { return false; }
    Result<void> notify_impl(const std::string&, const std::string&) override {
        return Err("no notification service");
    }

private:
    // Prints the tray line of a tooltip write that no menu write completed.
    void flush_tray();

    std::function<void(const std::string&)> print_;
    std::map<std::string, std::string, std::less<>> windows_; // label -> address of its page
    std::map<std::string, bool, std::less<>> visible_;
    std::string tooltip_;
    bool connected_ = false;
    bool tray_pending_ = false;

    std::mutex wake_mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    bool quit_ = false;
};

} // namespace tolvex::headless
