/*
 * Implements the backend-independent half of Toolkit. Most public calls check that they run on the
 * UI thread and that their label or tray id is registered, and validate any menu, before
 * forwarding to a backend's *_impl hook. A new window, tray or notification is recorded only when
 * its hook succeeds. run() pins the UI thread and drives the backend loop. post() and
 * drain_tasks() pass tasks to that loop through a mutex-guarded queue, which closes when the loop
 * ends. Free helpers build the delivery script, check and search menus, parse shortcut texts and
 * match rectangles to monitors.
 */
#include "shell/toolkit.h"

#include "base/text.h"
#include "shell/bridge.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tolvex::shell {

int Toolkit::run() {
    // From here on, require_ui_thread compares callers with the thread that runs the loop, not the
    // constructing one.
    ui_thread_ = std::this_thread::get_id();
    {
        std::lock_guard lock(tasks_mutex_);
        // Reopens the queue, so a run after an earlier one accepts posts again.
        ended_ = false;
    }
    running_ = true;
    wake_impl(); // tasks posted before the loop started run first
    run_impl();
    running_ = false;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(tasks_mutex_);
        // Setting ended_ under the lock that post() takes means every later post is refused. The
        // swapped-out tasks are destroyed outside the lock, so a task whose destructor posts does
        // not lock tasks_mutex_ twice.
        ended_ = true;
        dropped.swap(tasks_);
    }
    dropped.clear(); // a waiter on a dropped task is released by its broken promise
    return exit_code_;
}

std::string_view Toolkit::page_origin() const {
    return kOrigin;
}

void Toolkit::quit(int code) {
    require_ui_thread("quit");
    // Stored before quit_impl so that run() returns this code once the loop stops.
    exit_code_ = code;
    quit_impl();
}

bool Toolkit::post(std::function<void()> task) {
    {
        // The check and the push share one lock. A task is therefore either queued before run()
        // swaps the queue out, or refused.
        std::lock_guard lock(tasks_mutex_);
        if (ended_)
            return false;
        tasks_.push_back(std::move(task));
    }
    wake_impl();
    return true;
}

// Takes one task at a time under the lock and runs it unlocked. A task may post more tasks, and
// these run in the same drain because the queue is checked again; the method returns only when the
// queue is empty.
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

void Toolkit::report_menu_choice(const std::string& id, const std::function<void()>& action) {
    // An item's own action takes precedence; with no action and no events sink, the choice is
    // ignored.
    if (action)
        action();
    else if (events_)
        events_->on_tray_menu(id);
}

void Toolkit::report_tray_click(const std::function<void(const TrayClick&)>& on_click,
                                const TrayClick& click) {
    if (on_click)
        on_click(click);
    else if (events_)
        events_->on_tray_click(click);
}

void Toolkit::require_ui_thread(const char* what) const {
    if (!on_ui_thread())
        throw std::logic_error(std::string("toolkit ") + what + " called off the UI thread");
}

Result<std::string> Toolkit::known_window(std::string_view label) const {
    require_ui_thread("window call");
    if (windows_.find(label) == windows_.end())
        return Err("window not found");
    // Returns an owned copy, because the hooks take const std::string&.
    return std::string(label);
}

Result<std::string> Toolkit::known_tray(std::string_view id) const {
    require_ui_thread("tray call");
    if (trays_.find(id) == trays_.end())
        return Err("tray not found");
    return std::string(id);
}

Result<void> Toolkit::create_window(const WindowSpec& spec) {
    require_ui_thread("create_window");
    // A duplicate label is refused before the backend is asked. The spec is stored only when
    // creation succeeds, so a failed window leaves no entry.
    if (windows_.count(spec.config.label))
        return Err("a window with label `" + text::shortened(spec.config.label) + "` already exists");
    auto created = create_window_impl(spec);
    if (created.ok())
        windows_.emplace(spec.config.label, spec);
    return created;
}

// Unlike the calls that act on windows, the lookups here do not check the thread.
bool Toolkit::has_window(std::string_view label) const {
    return windows_.find(label) != windows_.end();
}

std::vector<std::string> Toolkit::window_labels() const {
    std::vector<std::string> labels;
    // The map is ordered, so labels come back sorted.
    for (const auto& [label, spec] : windows_)
        labels.push_back(label);
    return labels;
}

const WindowSpec* Toolkit::window_spec(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
}

// Every window call: the label names a window, then the backend acts on it.
#define TOLVEX_WINDOW_CALL(call)                                                                             \
    auto window = known_window(label);                                                                       \
    if (!window.ok())                                                                                        \
        return Err(window.error());                                                                          \
    return call

Result<WindowState> Toolkit::window_state(std::string_view label) {
    TOLVEX_WINDOW_CALL(window_state_impl(*window));
}
Result<void> Toolkit::show_window(std::string_view label) {
    TOLVEX_WINDOW_CALL(show_window_impl(*window));
}
Result<void> Toolkit::hide_window(std::string_view label) {
    TOLVEX_WINDOW_CALL(hide_window_impl(*window));
}
Result<void> Toolkit::minimize_window(std::string_view label) {
    TOLVEX_WINDOW_CALL(minimize_window_impl(*window));
}
Result<void> Toolkit::focus_window(std::string_view label) {
    TOLVEX_WINDOW_CALL(focus_window_impl(*window));
}
Result<void> Toolkit::set_maximized(std::string_view label, bool maximized) {
    TOLVEX_WINDOW_CALL(set_maximized_impl(*window, maximized));
}
Result<void> Toolkit::set_always_on_top(std::string_view label, bool on_top) {
    TOLVEX_WINDOW_CALL(set_always_on_top_impl(*window, on_top));
}
Result<void> Toolkit::start_dragging(std::string_view label) {
    TOLVEX_WINDOW_CALL(start_dragging_impl(*window));
}
Result<void> Toolkit::run_editing_command(std::string_view label, EditingCommand command) {
    TOLVEX_WINDOW_CALL(run_editing_command_impl(*window, command));
}

Result<void> Toolkit::set_window_menu(std::string_view label, const std::vector<MenuItem>& menu) {
    // The menu is checked before the label, so a malformed menu reports its structural error even
    // for an unknown window.
    if (auto checked = check_menu(menu); !checked.ok())
        return checked;
    TOLVEX_WINDOW_CALL(set_window_menu_impl(*window, menu));
}

Result<void> Toolkit::popup_menu(std::string_view label, const std::vector<MenuItem>& menu,
                                 std::optional<Position> at) {
    if (auto checked = check_menu(menu); !checked.ok())
        return checked;
    // A popup needs items, whereas set_window_menu accepts an empty menu.
    if (menu.empty())
        return Err("an empty menu cannot be opened");
    TOLVEX_WINDOW_CALL(popup_menu_impl(*window, menu, at));
}

Result<void> Toolkit::deliver(std::string_view label, const std::string& message_json) {
    // delivery_script throws std::invalid_argument for text that is not JSON. It runs after the
    // label check and raises instead of returning an error.
    TOLVEX_WINDOW_CALL(deliver_impl(*window, delivery_script(message_json)));
}

#undef TOLVEX_WINDOW_CALL

std::vector<Monitor> Toolkit::monitors() {
    require_ui_thread("monitors");
    return monitors_impl();
}

Position Toolkit::cursor_position() {
    require_ui_thread("cursor_position");
    return cursor_position_impl();
}

Result<void> Toolkit::create_tray(const TraySpec& spec) {
    require_ui_thread("create_tray");
    // Checks run in order: empty id, duplicate id, menu structure, then the backend.
    if (spec.id.empty())
        return Err("a tray needs an id");
    if (trays_.count(spec.id))
        return Err("a tray with id `" + text::shortened(spec.id) + "` already exists");
    if (auto checked = check_menu(spec.menu); !checked.ok())
        return checked;
    auto created = create_tray_impl(spec);
    if (created.ok())
        trays_.insert(spec.id);
    return created;
}

bool Toolkit::has_tray(std::string_view id) const {
    return trays_.find(id) != trays_.end();
}

// Every tray call: the id names a tray, then the backend acts on it.
#define TOLVEX_TRAY_CALL(call)                                                                               \
    auto tray = known_tray(id);                                                                              \
    if (!tray.ok())                                                                                          \
        return Err(tray.error());                                                                            \
    return call

Result<void> Toolkit::remove_tray(std::string_view id) {
    auto tray = known_tray(id);
    if (!tray.ok())
        return Err(tray.error());
    // The hook cannot fail, so the id is always dropped after it runs.
    remove_tray_impl(*tray);
    trays_.erase(*tray);
    return {};
}
Result<void> Toolkit::set_tray_tooltip(std::string_view id, const std::string& tooltip) {
    TOLVEX_TRAY_CALL(set_tray_tooltip_impl(*tray, tooltip));
}
Result<void> Toolkit::set_tray_icon(std::string_view id, const std::optional<Image>& icon) {
    TOLVEX_TRAY_CALL(set_tray_icon_impl(*tray, icon));
}
Result<void> Toolkit::set_tray_visible(std::string_view id, bool visible) {
    TOLVEX_TRAY_CALL(set_tray_visible_impl(*tray, visible));
}

Result<void> Toolkit::set_tray_menu(std::string_view id, const std::vector<MenuItem>& menu) {
    if (auto checked = check_menu(menu); !checked.ok())
        return checked;
    TOLVEX_TRAY_CALL(set_tray_menu_impl(*tray, menu));
}

Result<void> Toolkit::set_tray_menu_on_left_click(std::string_view id, bool on_left) {
    auto tray = known_tray(id);
    if (!tray.ok())
        return Err(tray.error());
    set_tray_menu_on_left_click_impl(*tray, on_left);
    return {};
}

#undef TOLVEX_TRAY_CALL

void Toolkit::show_about(const std::string& name, const std::string& version) {
    require_ui_thread("show_about");
    show_about_impl(name, version);
}

bool Toolkit::notifications_available() {
    require_ui_thread("notifications_available");
    return notifications_available_impl();
}

Result<std::uint32_t> Toolkit::notify(const std::string& title, const std::string& body) {
    require_ui_thread("notify");
    auto shown = notify_impl(title, body);
    if (shown.ok()) {
        // Any older entry with the same id is removed first. This keeps one entry per id, with the
        // newest at the end in oldest-first order.
        std::erase_if(notifications_, [&](const Notification& n) { return n.id == *shown; });
        notifications_.push_back({*shown, title, body});
    }
    return shown;
}

std::vector<Notification> Toolkit::active_notifications() const {
    require_ui_thread("active_notifications");
    return notifications_;
}

Result<void> Toolkit::close_notification(std::uint32_t id) {
    require_ui_thread("close_notification");
    // Only ids on this program's own list can be closed; the entry goes only when the backend
    // succeeds.
    if (std::none_of(notifications_.begin(), notifications_.end(),
                     [&](const Notification& n) { return n.id == id; }))
        return Err("no notification " + std::to_string(id) + " of this program is shown");
    auto closed = close_notification_impl(id);
    if (closed.ok())
        notification_closed(id);
    return closed;
}

void Toolkit::notification_closed(std::uint32_t id) {
    std::erase_if(notifications_, [&](const Notification& n) { return n.id == id; });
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
            // Both separators are three bytes in UTF-8, so one size serves for either.
            rest.remove_prefix(kLineSeparator.size());
        } else {
            script += rest.front();
            rest.remove_prefix(1);
        }
    }
    return script + ");";
}

namespace {

// The reported set is shared across the whole tree, so ids must be distinct across submenus too.
// Items with an action, separators and submenus may leave their id empty.
Result<void> check_items(const std::vector<MenuItem>& menu, std::set<std::string_view>& reported) {
    for (const auto& item : menu) {
        if (item.kind != MenuItemKind::Submenu && !item.children.empty())
            return Err("only a submenu holds menu items");
        const bool reports =
            !item.action && item.kind != MenuItemKind::Separator && item.kind != MenuItemKind::Submenu;
        if (reports && (item.id.empty() || !reported.insert(item.id).second))
            return Err("menu item ids must be present and distinct");
        if (auto inner = check_items(item.children, reported); !inner.ok())
            return inner;
    }
    return {};
}

struct Modifier {
    std::string_view name;
    // A pointer to the Accelerator member to set; several spellings share one flag, and repeating
    // a modifier only sets it again.
    bool Accelerator::*flag;
};
constexpr std::array<Modifier, 12> kModifiers{{
    {"ctrl", &Accelerator::control},
    {"control", &Accelerator::control},
    {"cmdorctrl", &Accelerator::control},
    {"commandorcontrol", &Accelerator::control},
    {"cmdorcontrol", &Accelerator::control},
    {"shift", &Accelerator::shift},
    {"alt", &Accelerator::alt},
    {"option", &Accelerator::alt},
    {"super", &Accelerator::super},
    {"meta", &Accelerator::super},
    {"cmd", &Accelerator::super},
    {"command", &Accelerator::super},
}};

struct NamedKey {
    // Input is lower-cased before it is compared with these spellings.
    std::string_view spelling; // lower case
    std::string_view name;
};
constexpr std::array<NamedKey, 22> kNamedKeys{{
    {"enter", "Enter"},         {"return", "Enter"},   {"escape", "Escape"},
    {"esc", "Escape"},          {"space", "Space"},    {"tab", "Tab"},
    {"backspace", "Backspace"}, {"delete", "Delete"},  {"insert", "Insert"},
    {"home", "Home"},           {"end", "End"},        {"pageup", "PageUp"},
    {"pagedown", "PageDown"},   {"up", "Up"},          {"arrowup", "Up"},
    {"down", "Down"},           {"arrowdown", "Down"}, {"left", "Left"},
    {"arrowleft", "Left"},      {"right", "Right"},    {"arrowright", "Right"},
    {"plus", "Plus"},
}};

std::optional<std::string> key_name(std::string_view key) {
    const std::string lower = text::ascii_lowercase(key);
    // A single printable ASCII character (0x21 to 0x7e) is the key itself, with a lowercase letter
    // upper-cased. A space cannot reach here after trimming, and "+" is split away, so the key
    // "Plus" must be spelled out.
    if (key.size() == 1 && key[0] > 0x20 && key[0] < 0x7f)
        return std::string(1, key[0] >= 'a' && key[0] <= 'z' ? char(key[0] - 'a' + 'A') : key[0]);
    for (const auto& named : kNamedKeys)
        if (named.spelling == lower)
            return std::string(named.name);
    // Accepts "f" with one or two digits in the range 1 to 24. For example, "f5" gives "F5", while
    // "f0" and "f30" are refused.
    if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f' &&
        std::all_of(lower.begin() + 1, lower.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int number = std::stoi(lower.substr(1));
        if (number >= 1 && number <= 24)
            return "F" + std::to_string(number);
    }
    return std::nullopt;
}

// Returns the intersection area, with the product taken in long long. Touching edges count as no
// overlap: a at (0,0) 100x100 and b at (50,50) 100x100 give 50 by 50, which is 2500.
long long overlap(const Rect& a, const Rect& b) {
    const long long left = std::max(a.position.x, b.position.x);
    const long long top = std::max(a.position.y, b.position.y);
    const long long right = std::min<long long>(a.position.x + a.size.width, b.position.x + b.size.width);
    const long long bottom = std::min<long long>(a.position.y + a.size.height, b.position.y + b.size.height);
    return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

} // namespace

Result<void> check_menu(const std::vector<MenuItem>& menu) {
    // A fresh set per call; its views point into menu, which outlives it here.
    std::set<std::string_view> reported;
    return check_items(menu, reported);
}

// Searches depth first and returns the first item in preorder, whatever its kind.
const MenuItem* find_menu_item(const std::vector<MenuItem>& menu, std::string_view id) {
    for (const auto& item : menu) {
        if (item.id == id)
            return &item;
        if (const MenuItem* inner = find_menu_item(item.children, id))
            return inner;
    }
    return nullptr;
}

Result<Accelerator> menu_accelerator(std::string_view text) {
    const auto refused = [&] { return Err("not a shortcut: \"" + text::shortened(text) + "\""); };
    Accelerator accelerator;
    std::vector<std::string_view> parts;
    // Splits on every '+'. Every part but the last must be a modifier, and the last part is the
    // key.
    for (std::size_t start = 0;;) {
        const auto plus = text.find('+', start);
        // With npos the length runs to the end, so text without '+' gives one part, the key alone.
        parts.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string lower = text::ascii_lowercase(text::trim_white_space(parts[i]));
        auto modifier = std::find_if(kModifiers.begin(), kModifiers.end(),
                                     [&](const Modifier& m) { return m.name == lower; });
        if (modifier == kModifiers.end())
            return refused();
        accelerator.*(modifier->flag) = true;
    }
    auto key = key_name(text::trim_white_space(parts.back()));
    // Empty text yields one empty part, which key_name refuses. For example, "Ctrl+Shift+q" gives
    // control and shift with the key "Q".
    if (!key)
        return refused();
    accelerator.key = *key;
    return accelerator;
}

const Monitor* monitor_at(const std::vector<Monitor>& monitors, Position point) {
    for (const auto& monitor : monitors)
        if (overlap(monitor.area, Rect{point, {1, 1}}) > 0)
            return &monitor;
    return nullptr;
}

const Monitor* monitor_of(const std::vector<Monitor>& monitors, const Rect& area) {
    const Monitor* best = nullptr;
    long long best_share = 0;
    for (const auto& monitor : monitors)
        if (const long long share = overlap(monitor.area, area); share > best_share) {
            best = &monitor;
            best_share = share;
        }
    return best;
}

} // namespace tolvex::shell
