#include "driver_toolkit.h"

#include "app/tray.h"
#include "protocol.h"

namespace tolvex::headless {
namespace {

bool shows_connected(const std::vector<shell::MenuItem>& menu) {
    return !menu.empty() && menu.front().text == tray_menu(true, "").front().text;
}

} // namespace

DriverToolkit::DriverToolkit(std::function<void(const std::string&)> print) : print_(std::move(print)) {
    set_notifications_available(false);
}

bool DriverToolkit::inject(std::string call_text) {
    return post([this, text = std::move(call_text)] {
        const Window* page = window("main");
        if (!page || !events())
            return;
        events()->on_ipc_message({"main", page->spec.start_url, true}, text);
    });
}

void* DriverToolkit::window_handle(std::string_view label) {
    return const_cast<Window*>(window(label));
}

Result<void> DriverToolkit::watch_power_events(platform::NativeWindow window,
                                               platform::PowerEventHandler handler) {
    if (!window)
        return Err("no window to watch");
    power_events_ = std::move(handler);
    return {};
}

bool DriverToolkit::inject_power_event(platform::PowerEvent event) {
    return post([this, event] {
        if (power_events_)
            power_events_(event);
    });
}

// Printed, not kept: the driver runs for a whole session.
Result<void> DriverToolkit::deliver_impl(const std::string&, const std::string& script) {
    if (auto message = delivered_message(script))
        print_(*message);
    return {};
}

Result<void> DriverToolkit::create_tray_impl(const shell::TraySpec& spec) {
    if (spec.id == kTrayId)
        connected_ = shows_connected(spec.menu);
    return HeadlessToolkit::create_tray_impl(spec);
}

// The backend's update writes the tooltip, the picture and then the menu in one go; its line is
// printed with the menu. A tooltip write of the page has no menu after it. Trays the page makes
// print nothing.
Result<void> DriverToolkit::set_tray_tooltip_impl(const std::string& id, const std::string& tooltip) {
    if (id == kTrayId) {
        flush_tray();
        tray_pending_ = true;
    }
    return HeadlessToolkit::set_tray_tooltip_impl(id, tooltip);
}

Result<void> DriverToolkit::set_tray_menu_impl(const std::string& id,
                                               const std::vector<shell::MenuItem>& menu) {
    auto written = HeadlessToolkit::set_tray_menu_impl(id, menu);
    if (id == kTrayId) {
        connected_ = shows_connected(menu);
        tray_pending_ = false;
        print_tray();
    }
    return written;
}

void DriverToolkit::flush_tray() {
    if (!tray_pending_)
        return;
    tray_pending_ = false;
    print_tray();
}

void DriverToolkit::print_tray() {
    if (const Tray* main = tray(kTrayId))
        print_(tray_line(connected_, main->state.tooltip));
}

} // namespace tolvex::headless
