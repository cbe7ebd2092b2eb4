// The window and web-view facilities: queries of what the window system shows, and the window
// operations the permission set allows.
#include "shell/facilities/handlers.h"

namespace tolvex::shell::facility {
namespace {

nlohmann::json position_json(Position p) {
    return {{"x", p.x}, {"y", p.y}};
}

nlohmann::json size_json(Size s) {
    return {{"width", s.width}, {"height", s.height}};
}

nlohmann::json monitor_json(const Monitor* monitor) {
    if (!monitor)
        return nullptr;
    return {{"name", monitor->name.empty() ? nlohmann::json() : nlohmann::json(monitor->name)},
            {"position", position_json(monitor->area.position)},
            {"size", size_json(monitor->area.size)},
            {"workArea",
             {{"position", position_json(monitor->work_area.position)},
              {"size", size_json(monitor->work_area.size)}}},
            {"scaleFactor", monitor->scale_factor}};
}

// Answers one value read from the state of the window the call names.
template <class Pick> Answer state_query(Call& call, Pick pick) {
    TOLVEX_READ(label, call.target_window());
    TOLVEX_READ(state, call.toolkit().window_state(*label));
    return answer(pick(*state));
}

// Answers one setting the window was made with; nothing in the permission set changes them.
template <class Pick> Answer config_query(Call& call, Pick pick) {
    TOLVEX_READ(label, call.target_window());
    return answer(pick(call.toolkit().window_spec(*label)->config));
}

Answer operation(Call& call, Result<void> (Toolkit::*op)(std::string_view)) {
    TOLVEX_READ(label, call.target_window());
    return done((call.toolkit().*op)(*label));
}

} // namespace

Answer window_available_monitors(Call& call) {
    nlohmann::json all = nlohmann::json::array();
    for (const auto& monitor : call.toolkit().monitors())
        all.push_back(monitor_json(&monitor));
    return answer(std::move(all));
}

Answer window_current_monitor(Call& call) {
    TOLVEX_READ(label, call.target_window());
    TOLVEX_READ(state, call.toolkit().window_state(*label));
    const auto monitors = call.toolkit().monitors();
    return answer(monitor_json(monitor_of(monitors, state->outer)));
}

Answer window_primary_monitor(Call& call) {
    const auto monitors = call.toolkit().monitors();
    for (const auto& monitor : monitors)
        if (monitor.primary)
            return answer(monitor_json(&monitor));
    return answer(nullptr);
}

Answer window_monitor_from_point(Call& call) {
    TOLVEX_READ(x, call.integer("x"));
    TOLVEX_READ(y, call.integer("y"));
    const auto monitors = call.toolkit().monitors();
    return answer(monitor_json(monitor_at(monitors, {int(*x), int(*y)})));
}

Answer window_cursor_position(Call& call) {
    return answer(position_json(call.toolkit().cursor_position()));
}

Answer window_get_all_windows(Call& call) {
    return answer(call.toolkit().window_labels());
}

Answer window_inner_position(Call& call) {
    return state_query(call, [](const WindowState& s) { return position_json(s.inner.position); });
}
Answer window_outer_position(Call& call) {
    return state_query(call, [](const WindowState& s) { return position_json(s.outer.position); });
}
Answer window_inner_size(Call& call) {
    return state_query(call, [](const WindowState& s) { return size_json(s.inner.size); });
}
Answer window_outer_size(Call& call) {
    return state_query(call, [](const WindowState& s) { return size_json(s.outer.size); });
}
Answer window_scale_factor(Call& call) {
    return state_query(call, [](const WindowState& s) { return s.scale_factor; });
}
Answer window_is_visible(Call& call) {
    return state_query(call, [](const WindowState& s) { return s.visible; });
}
Answer window_is_minimized(Call& call) {
    return state_query(call, [](const WindowState& s) { return s.minimized; });
}
Answer window_is_maximized(Call& call) {
    return state_query(call, [](const WindowState& s) { return s.maximized; });
}
Answer window_is_fullscreen(Call& call) {
    return state_query(call, [](const WindowState& s) { return s.fullscreen; });
}
Answer window_is_focused(Call& call) {
    return state_query(call, [](const WindowState& s) { return s.focused; });
}
Answer window_is_always_on_top(Call& call) {
    return state_query(call, [](const WindowState& s) { return s.always_on_top; });
}
Answer window_is_enabled(Call& call) {
    return state_query(call, [](const WindowState& s) { return s.enabled; });
}
Answer window_theme(Call& call) {
    return state_query(call, [](const WindowState& s) { return s.theme == Theme::Dark ? "dark" : "light"; });
}

Answer window_is_decorated(Call& call) {
    return config_query(call, [](const WindowConfig& c) { return c.decorations; });
}
Answer window_is_resizable(Call& call) {
    return config_query(call, [](const WindowConfig& c) { return c.resizable; });
}
Answer window_is_maximizable(Call& call) {
    return config_query(call, [](const WindowConfig& c) { return c.maximizable; });
}
Answer window_is_minimizable(Call& call) {
    return config_query(call, [](const WindowConfig& c) { return c.minimizable; });
}
Answer window_is_closable(Call& call) {
    return config_query(call, [](const WindowConfig& c) { return c.closable; });
}
Answer window_title(Call& call) {
    return config_query(call, [](const WindowConfig& c) { return c.title; });
}

Answer window_show(Call& call) {
    return operation(call, &Toolkit::show_window);
}
Answer window_hide(Call& call) {
    return operation(call, &Toolkit::hide_window);
}
Answer window_minimize(Call& call) {
    return operation(call, &Toolkit::minimize_window);
}
Answer window_set_focus(Call& call) {
    return operation(call, &Toolkit::focus_window);
}
Answer window_start_dragging(Call& call) {
    return operation(call, &Toolkit::start_dragging);
}

// A close request as the window manager's close button makes it: window main only hides.
Answer window_close(Call& call) {
    TOLVEX_READ(label, call.target_window());
    call.shell.on_close_requested(*label);
    return answer(nullptr);
}

// The double click on a drag region: it maximises or restores a window that may change its size,
// and leaves a fixed one as it is.
Answer window_internal_toggle_maximize(Call& call) {
    TOLVEX_READ(label, call.target_window());
    const WindowConfig& config = call.toolkit().window_spec(*label)->config;
    if (!config.resizable || !config.maximizable)
        return answer(nullptr);
    TOLVEX_READ(state, call.toolkit().window_state(*label));
    return done(call.toolkit().set_maximized(*label, !state->maximized));
}

Answer window_set_always_on_top(Call& call) {
    TOLVEX_READ(label, call.target_window());
    TOLVEX_READ(value, call.boolean("value"));
    return done(call.toolkit().set_always_on_top(*label, *value));
}

// Every window has one web view, labelled as the window.
Answer webview_get_all_webviews(Call& call) {
    nlohmann::json all = nlohmann::json::array();
    for (const auto& label : call.toolkit().window_labels())
        all.push_back({{"label", label}, {"windowLabel", label}});
    return answer(std::move(all));
}

Answer webview_webview_position(Call& call) {
    return state_query(call, [](const WindowState& s) { return position_json(s.view.position); });
}
Answer webview_webview_size(Call& call) {
    return state_query(call, [](const WindowState& s) { return size_json(s.view.size); });
}

// The web views are made without the inspector, as every build of the program ships.
Answer webview_internal_toggle_devtools(Call& call) {
    TOLVEX_READ(label, call.target_window());
    return refuse("the developer tools are not part of this program");
}

} // namespace tolvex::shell::facility
