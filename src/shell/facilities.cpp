// The one table of the shell's facility commands: each key of the permission set (but the update
// facility's, which the updater adds) and its handler.
#include "shell/facilities/handlers.h"
#include "shell/facilities/state.h"

#include <array>

namespace tolvex::shell {
namespace {

using namespace facility;

// One row of the table. Family and command together form the registered key, and the handler is a
// plain function pointer, which lets the whole table be constexpr.
struct Entry {
    std::string_view family;
    std::string_view command;
    // When the Answer it returns tests true, its value is sent as the reply at once. Otherwise
    // nothing is sent here, and the reply remains reachable through the Call the handler received.
    Answer (*handler)(Call&);
};

// The size must equal the number of rows, which is 116 here: app 7, event 4, image 5, menu 22,
// path 8, resources 1, tray 11, webview 4, window 33, notification 16, process 2 and shell 3. More
// initialisers than the size fail to compile. Fewer would leave trailing rows with empty names and
// a null handler. So adding or removing a command means changing the count as well.
constexpr std::array<Entry, 116> kFacilities{{
    {"app", "bundle_type", app_bundle_type},
    {"app", "identifier", app_identifier},
    {"app", "name", app_name},
    {"app", "register_listener", app_register_listener},
    {"app", "remove_listener", app_remove_listener},
    {"app", "shell_version", app_shell_version},
    {"app", "version", app_version},
    {"event", "emit", event_emit},
    {"event", "emit_to", event_emit_to},
    {"event", "listen", event_listen},
    {"event", "unlisten", event_unlisten},
    {"image", "from_bytes", image_from_bytes},
    {"image", "from_path", image_from_path},
    {"image", "new", image_new},
    {"image", "rgba", image_rgba},
    {"image", "size", image_size},
    {"menu", "append", menu_append},
    {"menu", "create_default", menu_create_default},
    {"menu", "get", menu_get},
    {"menu", "insert", menu_insert},
    {"menu", "is_checked", menu_is_checked},
    {"menu", "is_enabled", menu_is_enabled},
    {"menu", "items", menu_items},
    {"menu", "new", menu_new},
    {"menu", "popup", menu_popup},
    {"menu", "prepend", menu_prepend},
    {"menu", "remove", menu_remove},
    {"menu", "remove_at", menu_remove_at},
    {"menu", "set_accelerator", menu_set_accelerator},
    {"menu", "set_as_app_menu", menu_set_as_app_menu},
    {"menu", "set_as_help_menu_for_nsapp", menu_set_as_help_menu_for_nsapp},
    {"menu", "set_as_window_menu", menu_set_as_window_menu},
    {"menu", "set_as_windows_menu_for_nsapp", menu_set_as_windows_menu_for_nsapp},
    {"menu", "set_checked", menu_set_checked},
    {"menu", "set_enabled", menu_set_enabled},
    {"menu", "set_icon", menu_set_icon},
    {"menu", "set_text", menu_set_text},
    {"menu", "text", menu_text},
    {"path", "basename", path_basename},
    {"path", "dirname", path_dirname},
    {"path", "extname", path_extname},
    {"path", "is_absolute", path_is_absolute},
    {"path", "join", path_join},
    {"path", "normalize", path_normalize},
    {"path", "resolve", path_resolve},
    {"path", "resolve_directory", path_resolve_directory},
    {"resources", "close", resources_close},
    {"tray", "get_by_id", tray_get_by_id},
    {"tray", "new", tray_new},
    {"tray", "remove_by_id", tray_remove_by_id},
    {"tray", "set_icon", tray_set_icon},
    {"tray", "set_icon_as_template", tray_set_icon_as_template},
    {"tray", "set_menu", tray_set_menu},
    {"tray", "set_show_menu_on_left_click", tray_set_show_menu_on_left_click},
    {"tray", "set_temp_dir_path", tray_set_temp_dir_path},
    {"tray", "set_title", tray_set_title},
    {"tray", "set_tooltip", tray_set_tooltip},
    {"tray", "set_visible", tray_set_visible},
    {"webview", "get_all_webviews", webview_get_all_webviews},
    {"webview", "internal_toggle_devtools", webview_internal_toggle_devtools},
    {"webview", "webview_position", webview_webview_position},
    {"webview", "webview_size", webview_webview_size},
    {"window", "available_monitors", window_available_monitors},
    {"window", "close", window_close},
    {"window", "current_monitor", window_current_monitor},
    {"window", "cursor_position", window_cursor_position},
    {"window", "get_all_windows", window_get_all_windows},
    {"window", "hide", window_hide},
    {"window", "inner_position", window_inner_position},
    {"window", "inner_size", window_inner_size},
    {"window", "internal_toggle_maximize", window_internal_toggle_maximize},
    {"window", "is_always_on_top", window_is_always_on_top},
    {"window", "is_closable", window_is_closable},
    {"window", "is_decorated", window_is_decorated},
    {"window", "is_enabled", window_is_enabled},
    {"window", "is_focused", window_is_focused},
    {"window", "is_fullscreen", window_is_fullscreen},
    {"window", "is_maximizable", window_is_maximizable},
    {"window", "is_maximized", window_is_maximized},
    {"window", "is_minimizable", window_is_minimizable},
    {"window", "is_minimized", window_is_minimized},
    {"window", "is_resizable", window_is_resizable},
    {"window", "is_visible", window_is_visible},
    {"window", "minimize", window_minimize},
    {"window", "monitor_from_point", window_monitor_from_point},
    {"window", "outer_position", window_outer_position},
    {"window", "outer_size", window_outer_size},
    {"window", "primary_monitor", window_primary_monitor},
    {"window", "scale_factor", window_scale_factor},
    {"window", "set_always_on_top", window_set_always_on_top},
    {"window", "set_focus", window_set_focus},
    {"window", "show", window_show},
    {"window", "start_dragging", window_start_dragging},
    {"window", "theme", window_theme},
    {"window", "title", window_title},
    {"notification", "batch", notification_batch},
    {"notification", "cancel", notification_cancel},
    {"notification", "check_permissions", notification_check_permissions},
    {"notification", "create_channel", notification_create_channel},
    {"notification", "delete_channel", notification_delete_channel},
    {"notification", "get_active", notification_get_active},
    {"notification", "get_pending", notification_get_pending},
    {"notification", "is_permission_granted", notification_is_permission_granted},
    {"notification", "list_channels", notification_list_channels},
    {"notification", "notify", notification_notify},
    {"notification", "permission_state", notification_permission_state},
    {"notification", "register_action_types", notification_register_action_types},
    {"notification", "register_listener", notification_register_listener},
    {"notification", "remove_active", notification_remove_active},
    {"notification", "request_permission", notification_request_permission},
    {"notification", "show", notification_show},
    {"process", "exit", process_exit},
    {"process", "restart", process_restart},
    {"shell", "execute", shell_execute},
    {"shell", "open", shell_open},
    {"shell", "spawn", shell_spawn},
}};

} // namespace

// Registers every row of the table with the shell, in table order, each under its own key.
void add_standard_facilities(Shell& shell) {
    // A single State is shared by all registered handlers, whatever their family. Every closure
    // copies the shared_ptr, so the state lives on after this function returns, for as long as any
    // registered closure does.
    auto state = std::make_shared<State>(shell);
    for (const Entry& entry : kFacilities) {
        // The key joins the prefix, family and command, for example "app" and "name" give
        // "plugin:app|name".
        const std::string key = "plugin:" + std::string(entry.family) + "|" + std::string(entry.command);
        // The row is captured by value, so each closure keeps its own family, command and handler
        // and refers to no loop variable after the loop ends.
        shell.add_facility(key, [state, entry](FacilityCall& facility_call) {
            // A new Call is assembled on each invocation. It carries the shell, the shared state,
            // the calling window, the command name without its family, the arguments and the reply
            // of the incoming facility call.
            Call call{facility_call.shell,  *state,
                      facility_call.window, std::string(entry.command),
                      facility_call.args,   facility_call.reply};
            // The answer is moved into the reply, and only when the handler produced one.
            if (auto answered = entry.handler(call))
                facility_call.reply.send(std::move(*answered));
        });
    }
}

} // namespace tolvex::shell
