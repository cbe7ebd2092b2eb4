#include "shell/headless/headless_toolkit.h"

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

const HeadlessToolkit::Tray* HeadlessToolkit::tray(std::string_view id) const {
    auto it = trays_.find(id.empty() ? std::string_view(first_tray_) : id);
    return it == trays_.end() ? nullptr : &it->second;
}

void HeadlessToolkit::simulate_ipc(const MessageSource& source, const std::string& text) {
    events()->on_ipc_message(source, text);
}
void HeadlessToolkit::simulate_close(const std::string& label) {
    events()->on_close_requested(label);
}

void HeadlessToolkit::simulate_tray_click(TrayClick click, std::string_view tray_id) {
    const Tray* target = tray(tray_id);
    report_tray_click(target ? target->state.on_click : nullptr, click);
}

void HeadlessToolkit::choose(const std::vector<MenuItem>& menu, const std::string& id) {
    // An item of the menu that is disabled and has no action of its own reports nothing.
    const MenuItem* item = find_menu_item(menu, id);
    if (!item || item->action || item->enabled)
        report_menu_choice(id, item ? item->action : nullptr);
}

void HeadlessToolkit::simulate_tray_menu(const std::string& id, std::string_view tray_id) {
    const Tray* target = tray(tray_id);
    // A copy: the action may replace the menu it belongs to.
    choose(target ? target->state.menu : std::vector<MenuItem>(), id);
}

void HeadlessToolkit::simulate_popup_menu(const std::string& id) {
    if (!popups_.empty())
        choose(std::vector<MenuItem>(popups_.back().menu), id);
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

WindowState HeadlessToolkit::window_state_impl(const std::string& label) {
    const Window& w = record(label);
    WindowState state;
    const Size size{int(w.spec.config.width), int(w.spec.config.height)};
    // Centred windows sit in the middle of the one monitor, others at its corner.
    const Position at =
        w.spec.config.center ? Position{(1920 - size.width) / 2, (1080 - size.height) / 2} : Position{0, 0};
    state.inner = {at, size};
    state.outer = state.inner;
    state.view = {{0, 0}, size};
    state.visible = w.visible;
    state.minimized = w.minimized;
    state.maximized = w.maximized;
    state.focused = w.focused;
    state.always_on_top = w.always_on_top;
    return state;
}

Result<void> HeadlessToolkit::show_window_impl(const std::string& label) {
    record(label).visible = true;
    record(label).minimized = false;
    return {};
}

Result<void> HeadlessToolkit::hide_window_impl(const std::string& label) {
    auto& w = record(label);
    w.visible = false;
    w.focused = false;
    return {};
}

Result<void> HeadlessToolkit::minimize_window_impl(const std::string& label) {
    record(label).minimized = true;
    record(label).focused = false;
    return {};
}

Result<void> HeadlessToolkit::focus_window_impl(const std::string& label) {
    auto& w = record(label);
    w.focused = true;
    w.minimized = false; // presenting a window brings it back from the task bar
    return {};
}

Result<void> HeadlessToolkit::set_maximized_impl(const std::string& label, bool maximized) {
    record(label).maximized = maximized;
    return {};
}

Result<void> HeadlessToolkit::set_always_on_top_impl(const std::string& label, bool on_top) {
    record(label).always_on_top = on_top;
    return {};
}

Result<void> HeadlessToolkit::start_dragging_impl(const std::string& label) {
    record(label).drags++;
    return {};
}

Result<void> HeadlessToolkit::set_window_menu_impl(const std::string& label,
                                                   const std::vector<MenuItem>& menu) {
    record(label).menu_bar = menu;
    return {};
}

Result<void> HeadlessToolkit::popup_menu_impl(const std::string& label, const std::vector<MenuItem>& menu,
                                              std::optional<Position> at) {
    popups_.push_back({label, menu, at});
    return {};
}

Result<void> HeadlessToolkit::run_editing_command_impl(const std::string& label, EditingCommand command) {
    record(label).edits.push_back(command);
    return {};
}

Result<void> HeadlessToolkit::deliver_impl(const std::string& label, const std::string& script) {
    record(label).delivered.push_back(script);
    return {};
}

std::vector<Monitor> HeadlessToolkit::monitors_impl() {
    const Rect screen{{0, 0}, {1920, 1080}};
    return {Monitor{"headless", screen, {{0, 0}, {1920, 1040}}, 1, true}};
}

Result<void> HeadlessToolkit::create_tray_impl(const TraySpec& spec) {
    trays_[spec.id] = Tray{spec, true, 0};
    if (first_tray_.empty() || !trays_.count(first_tray_))
        first_tray_ = spec.id;
    return {};
}

void HeadlessToolkit::remove_tray_impl(const std::string& id) {
    trays_.erase(id);
}

Result<void> HeadlessToolkit::set_tray_tooltip_impl(const std::string& id, const std::string& tooltip) {
    tray_record(id).state.tooltip = tooltip;
    return {};
}

Result<void> HeadlessToolkit::set_tray_icon_impl(const std::string& id, const std::optional<Image>& icon) {
    tray_record(id).state.icon = icon;
    return {};
}

Result<void> HeadlessToolkit::set_tray_menu_impl(const std::string& id, const std::vector<MenuItem>& menu) {
    auto& tray = tray_record(id);
    tray.state.menu = menu;
    tray.menu_updates++;
    return {};
}

Result<void> HeadlessToolkit::set_tray_visible_impl(const std::string& id, bool visible) {
    tray_record(id).visible = visible;
    return {};
}

void HeadlessToolkit::set_tray_menu_on_left_click_impl(const std::string& id, bool on_left) {
    tray_record(id).state.menu_on_left_click = on_left;
}

void HeadlessToolkit::show_about_impl(const std::string& name, const std::string& version) {
    about_boxes_.emplace_back(name, version);
}

Result<std::uint32_t> HeadlessToolkit::notify_impl(const std::string& title, const std::string& body) {
    if (!notifications_available_)
        return Err("no notification service");
    const auto id = static_cast<std::uint32_t>(shown_.size() + 1);
    shown_.push_back({id, title, body});
    return id;
}

} // namespace tolvex::shell
