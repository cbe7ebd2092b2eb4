/*
 * Creates and updates the tray icon "main" through the shell's toolkit. build_tray starts it in
 * the disconnected state. update_tray rewrites its tooltip, picture and menu for a connection
 * state. The click and menu handlers show, hide or focus the window "main", exit the program, or
 * open the About box. Every menu build takes a fresh About id from a process-wide counter, and
 * handle_tray_menu matches that item by its prefix.
 */
#include "app/tray.h"

#include "shell/generated.h"
#include "shell/shell.h"

#include <atomic>
#include <stdexcept>

namespace tolvex {
namespace {

constexpr std::string_view kAboutPrefix = "about-";

// The About item is the shell's own and gets a fresh id with every menu.
std::string next_about_id() {
    // The counter is atomic, so concurrent callers still get distinct ids; the first id is
    // "about-1".
    static std::atomic<unsigned> counter{0};
    return std::string(kAboutPrefix) + std::to_string(++counter);
}

void set_picture(shell::Shell& shell, bool connected) {
    (void)shell.toolkit().set_tray_icon(kTrayId, tray_picture(connected));
}

} // namespace

std::string tray_tooltip(bool connected) {
    return connected ? "Tolvex — Подключён" : "Tolvex — Отключён";
}

std::vector<shell::MenuItem> tray_menu(bool connected, const std::string& about_id) {
    const auto item = [](std::string id, std::string text, bool enabled) {
        shell::MenuItem entry;
        entry.id = std::move(id);
        entry.text = std::move(text);
        entry.enabled = enabled;
        return entry;
    };
    return {
        item("status", connected ? "● Подключён" : "○ Отключён", false),
        item("show", "Открыть Tolvex", true),
        item(about_id, "О Tolvex", true),
        item("quit", "Выйти", true),
    };
}

shell::Image tray_picture(bool connected) {
    auto picture = shell::decode_png(connected ? shell::generated::tray_icon_connected_png()
                                               : shell::generated::tray_icon_disconnected_png());
    if (!picture.ok() || picture->width != 32 || picture->height != 32)
        throw std::logic_error(connected ? "icon-green.png invalid" : "tray-icon-color.png invalid");
    return std::move(picture).value();
}

Result<void> build_tray(shell::Shell& shell) {
    shell::TraySpec spec;
    spec.id = std::string(kTrayId);
    spec.tooltip = std::string(kTrayStartTooltip);
    // The tray starts with the start tooltip rather than tray_tooltip(false), and update_tray
    // replaces it once a state is reported.
    spec.icon = tray_picture(false);
    spec.menu = tray_menu(false, next_about_id());
    return shell.toolkit().create_tray(spec);
}

void update_tray(shell::Shell& shell, bool connected) {
    auto& toolkit = shell.toolkit();
    // Nothing happens before build_tray has created the tray. Each setter's result is discarded,
    // so one failure does not stop the others.
    if (!toolkit.has_tray(kTrayId))
        return;
    (void)toolkit.set_tray_tooltip(kTrayId, tray_tooltip(connected));
    set_picture(shell, connected);
    (void)toolkit.set_tray_menu(kTrayId, tray_menu(connected, next_about_id()));
}

void show_main_window(shell::Shell& shell) {
    auto& toolkit = shell.toolkit();
    if (!toolkit.has_window("main"))
        return;
    (void)toolkit.show_window("main");
    (void)toolkit.focus_window("main");
}

void handle_tray_click(shell::Shell& shell, const shell::TrayClick& click) {
    // Only a left-button release acts, so one click toggles once, not on both press and release.
    if (click.button != shell::MouseButton::Left || click.state != shell::ButtonState::Released)
        return;
    auto& toolkit = shell.toolkit();
    if (!toolkit.has_window("main"))
        return;
    // A minimised window still counts as shown, but the user cannot see it: it comes back.
    auto state = toolkit.window_state("main");
    // When the window state cannot be read, the window is shown rather than hidden.
    if (state.ok() && state->visible && !state->minimized)
        (void)toolkit.hide_window("main");
    else
        show_main_window(shell);
}

void handle_tray_menu(shell::Shell& shell, const std::string& item_id) {
    if (item_id == "show")
        show_main_window(shell);
    else if (item_id == "quit")
        shell.exit(0);
    else if (item_id.starts_with(kAboutPrefix))
        shell.toolkit().show_about(shell.context().package.name, shell.context().package.version.text());
}

shell::TrayHandlers tray_handlers() {
    return {update_tray, handle_tray_click, handle_tray_menu};
}

} // namespace tolvex
