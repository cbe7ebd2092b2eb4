#include "shell/headless_toolkit.h"

namespace tolvex::shell {

bool HeadlessToolkit::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // The condition may turn true on another thread without any task being posted, so the wait
    // is cut into short slices.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        drain_tasks();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::unique_lock lock(wake_mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(5), [&] { return woken_; });
        woken_ = false;
    }
}

const HeadlessToolkit::Window* HeadlessToolkit::window(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
}

void HeadlessToolkit::simulate_ipc(const MessageSource& source, const std::string& text) {
    events()->on_ipc_message(source, text);
}
void HeadlessToolkit::simulate_close(const std::string& label) {
    events()->on_close_requested(label);
}
void HeadlessToolkit::simulate_tray_click(TrayClick click) {
    events()->on_tray_click(click);
}
void HeadlessToolkit::simulate_tray_menu(const std::string& id) {
    events()->on_tray_menu(id);
}
Result<Asset> HeadlessToolkit::simulate_request(std::string_view path) {
    return events()->on_asset_request(path);
}
void HeadlessToolkit::simulate_navigation(const std::string& url, bool user_initiated) {
    events()->on_outside_navigation(url, user_initiated);
}

void HeadlessToolkit::run_impl() {
    while (true) {
        drain_tasks();
        tasks_drained();
        std::unique_lock lock(wake_mutex_);
        wake_.wait(lock, [&] { return woken_ || quit_; });
        woken_ = false;
        if (quit_) {
            quit_ = false;
            return;
        }
    }
}

void HeadlessToolkit::quit_impl() {
    std::lock_guard lock(wake_mutex_);
    quit_ = true;
    wake_.notify_all();
}

void HeadlessToolkit::wake_impl() {
    std::lock_guard lock(wake_mutex_);
    woken_ = true;
    wake_.notify_all();
}

Result<void> HeadlessToolkit::create_window_impl(const WindowSpec& spec) {
    if (window_failure_) {
        std::string error = std::move(*window_failure_);
        window_failure_.reset();
        return Err(error);
    }
    Window& w = windows_[spec.config.label];
    w.spec = spec;
    w.visible = spec.config.visible;
    w.focused = spec.config.visible && spec.config.focus;
    return {};
}

Result<void> HeadlessToolkit::show_window_impl(const std::string& label) {
    windows_.find(label)->second.visible = true;
    windows_.find(label)->second.minimized = false;
    return {};
}

Result<void> HeadlessToolkit::hide_window_impl(const std::string& label) {
    auto& w = windows_.find(label)->second;
    w.visible = false;
    w.focused = false;
    return {};
}

Result<void> HeadlessToolkit::minimize_window_impl(const std::string& label) {
    windows_.find(label)->second.minimized = true;
    return {};
}

Result<void> HeadlessToolkit::focus_window_impl(const std::string& label) {
    windows_.find(label)->second.focused = true;
    return {};
}

Result<bool> HeadlessToolkit::is_window_visible_impl(const std::string& label) {
    return windows_.find(label)->second.visible;
}

Result<void> HeadlessToolkit::start_dragging_impl(const std::string& label) {
    windows_.find(label)->second.drags++;
    return {};
}

Result<void> HeadlessToolkit::deliver_impl(const std::string& label, const std::string& script) {
    windows_.find(label)->second.delivered.push_back(script);
    return {};
}

Result<void> HeadlessToolkit::create_tray_impl(const TraySpec& spec) {
    tray_ = Tray{spec, 0};
    return {};
}

Result<void> HeadlessToolkit::set_tray_tooltip_impl(const std::string& tooltip) {
    tray_->state.tooltip = tooltip;
    return {};
}

Result<void> HeadlessToolkit::set_tray_icon_impl(const std::string& png) {
    tray_->state.icon_png = png;
    return {};
}

Result<void> HeadlessToolkit::set_tray_menu_impl(const std::vector<MenuItem>& menu) {
    tray_->state.menu = menu;
    tray_->menu_updates++;
    return {};
}

void HeadlessToolkit::show_about_impl(const std::string& name, const std::string& version) {
    about_boxes_.emplace_back(name, version);
}

Result<void> HeadlessToolkit::notify_impl(const std::string& title, const std::string& body) {
    if (!notifications_available_)
        return Err("no notification service");
    notifications_.push_back({title, body});
    return {};
}

} // namespace tolvex::shell
