#include "shell/toolkit.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tolvex::shell {

int Toolkit::run() {
    ui_thread_ = std::this_thread::get_id();
    {
        std::lock_guard lock(tasks_mutex_);
        ended_ = false;
    }
    running_ = true;
    wake_impl(); // tasks posted before the loop started run first
    run_impl();
    running_ = false;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(tasks_mutex_);
        ended_ = true;
        dropped.swap(tasks_);
    }
    dropped.clear(); // a waiter on a dropped task is released by its broken promise
    return exit_code_;
}

void Toolkit::quit(int code) {
    require_ui_thread("quit");
    exit_code_ = code;
    quit_impl();
}

bool Toolkit::post(std::function<void()> task) {
    {
        std::lock_guard lock(tasks_mutex_);
        if (ended_)
            return false;
        tasks_.push_back(std::move(task));
    }
    wake_impl();
    return true;
}

void Toolkit::drain_tasks() {
    while (true) {
        std::function<void()> task;
        {
            std::lock_guard lock(tasks_mutex_);
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

void Toolkit::require_ui_thread(const char* what) const {
    if (!on_ui_thread())
        throw std::logic_error(std::string("toolkit ") + what + " called off the UI thread");
}

Result<std::string> Toolkit::known_window(std::string_view label) const {
    require_ui_thread("window call");
    if (windows_.find(label) == windows_.end())
        return Err("window not found");
    return std::string(label);
}

Result<void> Toolkit::create_window(const WindowSpec& spec) {
    require_ui_thread("create_window");
    if (spec.config.label.empty())
        return Err("a window needs a label");
    if (windows_.count(spec.config.label))
        return Err("a window with label `" + spec.config.label + "` already exists");
    if (!(spec.config.width > 0 && spec.config.height > 0))
        return Err("a window needs a positive size");
    auto created = create_window_impl(spec);
    if (created.ok())
        windows_.insert(spec.config.label);
    return created;
}

bool Toolkit::has_window(std::string_view label) const {
    return windows_.find(label) != windows_.end();
}

std::vector<std::string> Toolkit::window_labels() const {
    return {windows_.begin(), windows_.end()};
}

#define TOLVEX_WINDOW_CALL(name)                                                                             \
    auto window = known_window(label);                                                                       \
    if (!window.ok())                                                                                        \
        return Err(window.error());                                                                          \
    return name##_impl(*window)

Result<void> Toolkit::show_window(std::string_view label) {
    TOLVEX_WINDOW_CALL(show_window);
}
Result<void> Toolkit::hide_window(std::string_view label) {
    TOLVEX_WINDOW_CALL(hide_window);
}
Result<void> Toolkit::minimize_window(std::string_view label) {
    TOLVEX_WINDOW_CALL(minimize_window);
}
Result<void> Toolkit::focus_window(std::string_view label) {
    TOLVEX_WINDOW_CALL(focus_window);
}
Result<bool> Toolkit::is_window_visible(std::string_view label) {
    TOLVEX_WINDOW_CALL(is_window_visible);
}
Result<void> Toolkit::start_dragging(std::string_view label) {
    TOLVEX_WINDOW_CALL(start_dragging);
}

#undef TOLVEX_WINDOW_CALL

Result<void> Toolkit::deliver(std::string_view label, const std::string& message_json) {
    auto window = known_window(label);
    if (!window.ok())
        return Err(window.error());
    return deliver_impl(*window, delivery_script(message_json));
}

Result<void> Toolkit::create_tray(const TraySpec& spec) {
    require_ui_thread("create_tray");
    if (tray_id_)
        return Err("a tray with id `" + spec.id + "` already exists");
    if (spec.id.empty())
        return Err("a tray needs an id");
    auto created = create_tray_impl(spec);
    if (created.ok())
        tray_id_ = spec.id;
    return created;
}

bool Toolkit::has_tray(std::string_view id) const {
    return tray_id_ && *tray_id_ == id;
}

Result<void> Toolkit::set_tray_tooltip(std::string_view id, const std::string& tooltip) {
    require_ui_thread("set_tray_tooltip");
    if (!has_tray(id))
        return Err("tray not found");
    return set_tray_tooltip_impl(tooltip);
}

Result<void> Toolkit::set_tray_icon(std::string_view id, const std::string& png) {
    require_ui_thread("set_tray_icon");
    if (!has_tray(id))
        return Err("tray not found");
    return set_tray_icon_impl(png);
}

Result<void> Toolkit::set_tray_menu(std::string_view id, const std::vector<MenuItem>& menu) {
    require_ui_thread("set_tray_menu");
    if (!has_tray(id))
        return Err("tray not found");
    std::set<std::string_view> ids;
    for (const auto& item : menu)
        if (item.id.empty() || !ids.insert(item.id).second)
            return Err("menu item ids must be present and distinct");
    return set_tray_menu_impl(menu);
}

void Toolkit::show_about(const std::string& name, const std::string& version) {
    require_ui_thread("show_about");
    show_about_impl(name, version);
}

bool Toolkit::notifications_available() {
    require_ui_thread("notifications_available");
    return notifications_available_impl();
}

Result<void> Toolkit::notify(const std::string& title, const std::string& body) {
    require_ui_thread("notify");
    return notify_impl(title, body);
}

std::string delivery_script(const std::string& message_json) {
    // A JSON text is a script expression once the two line separators that JSON allows inside
    // strings are escaped; the rest passes as it stands, so the page gets the message as written.
    if (!nlohmann::json::accept(message_json))
        throw std::invalid_argument("a delivered message must be one JSON text");
    constexpr std::string_view kLineSeparator = "\u2028";
    constexpr std::string_view kParagraphSeparator = "\u2029";
    std::string script = "window.__TOLVEX_IPC__.deliver(";
    for (std::string_view rest = message_json; !rest.empty();) {
        if (rest.starts_with(kLineSeparator) || rest.starts_with(kParagraphSeparator)) {
            script += rest.starts_with(kLineSeparator) ? "\\u2028" : "\\u2029";
            rest.remove_prefix(kLineSeparator.size());
        } else {
            script += rest.front();
            rest.remove_prefix(1);
        }
    }
    return script + ");";
}

} // namespace tolvex::shell
