#include "driver_toolkit.h"

#include "lib/tray.h"
#include "protocol.h"

namespace tolvex::headless {

bool DriverToolkit::inject(std::string call_text) {
    return post([this, text = std::move(call_text)] {
        const auto page = windows_.find("main");
        if (page == windows_.end() || !events())
            return;
        events()->on_ipc_message({"main", page->second, true}, text);
    });
}

void* DriverToolkit::window_handle(std::string_view label) {
    const auto window = windows_.find(label);
    return window == windows_.end() ? nullptr : &window->second;
}

void DriverToolkit::run_impl() {
    while (true) {
        drain_tasks();
        flush_tray();
        std::unique_lock lock(wake_mutex_);
        wake_.wait(lock, [&] { return woken_ || quit_; });
        woken_ = false;
        if (quit_) {
            quit_ = false;
            return;
        }
    }
}

void DriverToolkit::quit_impl() {
    std::lock_guard lock(wake_mutex_);
    quit_ = true;
    wake_.notify_all();
}

void DriverToolkit::wake_impl() {
    std::lock_guard lock(wake_mutex_);
    woken_ = true;
    wake_.notify_all();
}

Result<void> DriverToolkit::create_window_impl(const shell::WindowSpec& spec) {
    windows_[spec.config.label] = spec.start_url;
    visible_[spec.config.label] = spec.config.visible;
    return {};
}

Result<void> DriverToolkit::show_window_impl(const std::string& label) {
    visible_[label] = true;
    return {};
}

Result<void> DriverToolkit::hide_window_impl(const std::string& label) {
    visible_[label] = false;
    return {};
}

Result<bool> DriverToolkit::is_window_visible_impl(const std::string& label) {
    return visible_[label];
}

Result<void> DriverToolkit::deliver_impl(const std::string&, const std::string& script) {
    if (auto message = delivered_message(script))
        print_(*message);
    return {};
}

Result<void> DriverToolkit::create_tray_impl(const shell::TraySpec& spec) {
    tooltip_ = spec.tooltip;
    connected_ = !spec.menu.empty() && spec.menu.front().text == tray_menu(true, "").front().text;
    return {};
}

// The backend's update writes the tooltip, the picture and then the menu in one go; its line is
// printed with the menu. A tooltip write of the page has no menu after it.
Result<void> DriverToolkit::set_tray_tooltip_impl(const std::string& tooltip) {
    flush_tray();
    tooltip_ = tooltip;
    tray_pending_ = true;
    return {};
}

Result<void> DriverToolkit::set_tray_menu_impl(const std::vector<shell::MenuItem>& menu) {
    connected_ = !menu.empty() && menu.front().text == tray_menu(true, "").front().text;
    tray_pending_ = false;
    print_(tray_line(connected_, tooltip_));
    return {};
}

void DriverToolkit::flush_tray() {
    if (!tray_pending_)
        return;
    tray_pending_ = false;
    print_(tray_line(connected_, tooltip_));
}

} // namespace tolvex::headless
