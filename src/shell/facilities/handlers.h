/*
 * Declares the handler of each facility command. Every handler has one signature, taking the Call
 * by reference and returning an Answer, so a single table can hold them all alike. picture_of is
 * shared between handlers: the menu handlers use it for entry icons, and it resolves either a
 * stored picture by resource id or PNG bytes to decode.
 */
#pragma once
// Every facility command's handler, named family_command; the table in facilities.cpp maps each
// key of the permission set to one. See call.h for how a handler reads and answers.

#include "shell/facilities/call.h"
#include "shell/image.h"

namespace tolvex::shell::facility {

// A picture a call passes: null (none), a picture's resource id or the bytes of a PNG file.
Result<std::optional<Image>> picture_of(Call& call, std::string_view key, const nlohmann::json* value);

// app_bundle_type ignores its call and answers null, and app_shell_version answers the same
// version text as app_version.
Answer app_bundle_type(Call& call);
Answer app_identifier(Call& call);
Answer app_name(Call& call);
// Both listener handlers go through one reader that refuses every event. For "back-button" the
// refusal names Android; for any other name it says the application has no such event.
Answer app_register_listener(Call& call);
Answer app_remove_listener(Call& call);
Answer app_shell_version(Call& call);
Answer app_version(Call& call);
// event_listen answers a fresh number from the shared state, and event_unlisten answers null once
// its name and eventId read correctly. Each window's bridge does the delivery to a page's
// listeners.
Answer event_emit(Call& call);
// The target is read before the event name, so a bad target is reported first. An "App" target or
// a label with no window yields no windows and still answers null.
Answer event_emit_to(Call& call);
Answer event_listen(Call& call);
Answer event_unlisten(Call& call);
// Each image constructor stores the decoded picture in the state and answers its resource id.
// image_from_path reads only through the shell's asset request, adding a leading "/" when the path
// lacks one.
Answer image_from_bytes(Call& call);
Answer image_from_path(Call& call);
Answer image_new(Call& call);
// image_rgba and image_size look the picture up by rid, and an unknown id fails with a message
// naming it.
Answer image_rgba(Call& call);
Answer image_size(Call& call);
// append, prepend and insert all share one routine, adding at the end, at position 0 or at the
// given position.
Answer menu_append(Call& call);
Answer menu_create_default(Call& call);
Answer menu_get(Call& call);
Answer menu_insert(Call& call);
Answer menu_is_checked(Call& call);
Answer menu_is_enabled(Call& call);
Answer menu_items(Call& call);
Answer menu_new(Call& call);
Answer menu_popup(Call& call);
Answer menu_prepend(Call& call);
Answer menu_remove(Call& call);
Answer menu_remove_at(Call& call);
Answer menu_set_accelerator(Call& call);
Answer menu_set_as_app_menu(Call& call);
// Both macOS-only menu handlers first check the named submenu, then refuse in every case.
Answer menu_set_as_help_menu_for_nsapp(Call& call);
Answer menu_set_as_window_menu(Call& call);
Answer menu_set_as_windows_menu_for_nsapp(Call& call);
Answer menu_set_checked(Call& call);
Answer menu_set_enabled(Call& call);
Answer menu_set_icon(Call& call);
Answer menu_set_text(Call& call);
Answer menu_text(Call& call);
Answer path_basename(Call& call);
Answer path_dirname(Call& call);
Answer path_extname(Call& call);
Answer path_is_absolute(Call& call);
Answer path_join(Call& call);
Answer path_normalize(Call& call);
Answer path_resolve(Call& call);
Answer path_resolve_directory(Call& call);
// resources_close refuses any id that the state's close does not recognise.
Answer resources_close(Call& call);
Answer tray_get_by_id(Call& call);
Answer tray_new(Call& call);
Answer tray_remove_by_id(Call& call);
Answer tray_set_icon(Call& call);
Answer tray_set_icon_as_template(Call& call);
Answer tray_set_menu(Call& call);
Answer tray_set_show_menu_on_left_click(Call& call);
Answer tray_set_temp_dir_path(Call& call);
Answer tray_set_title(Call& call);
Answer tray_set_tooltip(Call& call);
Answer tray_set_visible(Call& call);
Answer webview_get_all_webviews(Call& call);
Answer webview_internal_toggle_devtools(Call& call);
Answer webview_webview_position(Call& call);
Answer webview_webview_size(Call& call);
Answer window_available_monitors(Call& call);
Answer window_close(Call& call);
Answer window_current_monitor(Call& call);
Answer window_cursor_position(Call& call);
Answer window_get_all_windows(Call& call);
Answer window_hide(Call& call);
Answer window_inner_position(Call& call);
Answer window_inner_size(Call& call);
Answer window_internal_toggle_maximize(Call& call);
Answer window_is_always_on_top(Call& call);
Answer window_is_closable(Call& call);
Answer window_is_decorated(Call& call);
Answer window_is_enabled(Call& call);
Answer window_is_focused(Call& call);
Answer window_is_fullscreen(Call& call);
Answer window_is_maximizable(Call& call);
Answer window_is_maximized(Call& call);
Answer window_is_minimizable(Call& call);
Answer window_is_minimized(Call& call);
Answer window_is_resizable(Call& call);
Answer window_is_visible(Call& call);
Answer window_minimize(Call& call);
Answer window_monitor_from_point(Call& call);
Answer window_outer_position(Call& call);
Answer window_outer_size(Call& call);
Answer window_primary_monitor(Call& call);
Answer window_scale_factor(Call& call);
Answer window_set_always_on_top(Call& call);
Answer window_set_focus(Call& call);
Answer window_show(Call& call);
Answer window_start_dragging(Call& call);
Answer window_theme(Call& call);
Answer window_title(Call& call);
Answer notification_batch(Call& call);
Answer notification_cancel(Call& call);
Answer notification_check_permissions(Call& call);
Answer notification_create_channel(Call& call);
Answer notification_delete_channel(Call& call);
Answer notification_get_active(Call& call);
Answer notification_get_pending(Call& call);
Answer notification_is_permission_granted(Call& call);
Answer notification_list_channels(Call& call);
Answer notification_notify(Call& call);
Answer notification_permission_state(Call& call);
Answer notification_register_action_types(Call& call);
Answer notification_register_listener(Call& call);
Answer notification_remove_active(Call& call);
Answer notification_request_permission(Call& call);
Answer notification_show(Call& call);
Answer process_exit(Call& call);
Answer process_restart(Call& call);
Answer shell_execute(Call& call);
Answer shell_open(Call& call);
Answer shell_spawn(Call& call);

} // namespace tolvex::shell::facility
