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
    static std::atomic<unsigned> counter{0};
    return std::string(kAboutPrefix) + std::to_string(++counter);
}

std::uint32_t be32(std::string_view s, std::size_t at) {
    return (std::uint32_t(static_cast<unsigned char>(s[at])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(s[at + 1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(s[at + 2])) << 8) |
           std::uint32_t(static_cast<unsigned char>(s[at + 3]));
}

// The picture's header: PNG signature, then IHDR with 32 by 32, 8-bit RGBA, not interlaced.
bool is_tray_png(std::string_view png) {
    return png.size() > 33 && png.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8) &&
           png.substr(12, 4) == "IHDR" && be32(png, 16) == 32 && be32(png, 20) == 32 && png[24] == 8 &&
           png[25] == 6 && png[28] == 0;
}

void set_picture(shell::Shell& shell, bool connected) {
    (void)shell.toolkit().set_tray_icon(kTrayId, tray_picture(connected));
}

} // namespace

std::string tray_tooltip(bool connected) {
    return connected ? "Tolvex — Подключён" : "Tolvex — Отключён";
}

std::vector<shell::MenuItem> tray_menu(bool connected, const std::string& about_id) {
    return {
        {"status", connected ? "● Подключён" : "○ Отключён", false},
        {"show", "Открыть Tolvex", true},
        {about_id, "О Tolvex", true},
        {"quit", "Выйти", true},
    };
}

std::string tray_picture(bool connected) {
    const std::string_view png = connected ? shell::generated::tray_icon_connected_png()
                                           : shell::generated::tray_icon_disconnected_png();
    if (!is_tray_png(png))
        throw std::logic_error(connected ? "icon-green.png invalid" : "tray-icon-color.png invalid");
    return std::string(png);
}

Result<void> build_tray(shell::Shell& shell) {
    shell::TraySpec spec;
    spec.id = std::string(kTrayId);
    spec.tooltip = std::string(kTrayStartTooltip);
    spec.icon_png = tray_picture(false);
    spec.menu = tray_menu(false, next_about_id());
    return shell.toolkit().create_tray(spec);
}

void update_tray(shell::Shell& shell, bool connected) {
    auto& toolkit = shell.toolkit();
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
    if (click.button != shell::MouseButton::Left || click.state != shell::ButtonState::Released)
        return;
    auto& toolkit = shell.toolkit();
    if (!toolkit.has_window("main"))
        return;
    auto visible = toolkit.is_window_visible("main");
    if (visible.ok() && visible.value())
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
