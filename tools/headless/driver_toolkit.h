#pragma once
// The headless driver's toolkit: the headless toolkit's state keeping, with what a display would
// show turned into protocol lines (see protocol.h): every message delivered to a page, and the
// application tray's connection state after each write. Input calls reach the shell as messages
// of window main's own page, input power events the wake-from-sleep hook. Like every toolkit, all
// but post(), inject() and inject_power_event() run on the UI thread.

#include "platform/power.h"
#include "shell/headless/headless_toolkit.h"

#include <functional>
#include <string>

namespace tolvex::headless {

class DriverToolkit final : public shell::HeadlessToolkit {
public:
    // `print` writes one protocol line; it is called on the UI thread only.
    explicit DriverToolkit(std::function<void(const std::string&)> print);

    // Any thread: hands one bridge call text to the shell as a message of window main's page.
    // False once the loop has ended.
    bool inject(std::string call_text);

    // The window's record, which stands in for a native window; null when there is none.
    void* window_handle(std::string_view label);

    // Stands in for the operating system's power notifications: the wake-from-sleep hook's watch
    // (UI thread), and an event of the driver's input (any thread), which reaches the watch on the
    // UI thread as the system's would. False once the loop has ended.
    Result<void> watch_power_events(platform::NativeWindow window, platform::PowerEventHandler handler);
    bool inject_power_event(platform::PowerEvent event);

protected:
    void tasks_drained() override { flush_tray(); }

    Result<void> deliver_impl(const std::string& label, const std::string& script) override;
    Result<void> create_tray_impl(const shell::TraySpec& spec) override;
    Result<void> set_tray_tooltip_impl(const std::string& id, const std::string& tooltip) override;
    Result<void> set_tray_menu_impl(const std::string& id, const std::vector<shell::MenuItem>& menu) override;

private:
    // Prints the tray line of a tooltip write that no menu write completed.
    void flush_tray();
    void print_tray();

    std::function<void(const std::string&)> print_;
    platform::PowerEventHandler power_events_;
    bool connected_ = false;
    bool tray_pending_ = false;
};

} // namespace tolvex::headless
