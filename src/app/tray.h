#pragma once
// The tray icon "main": its two pictures, tooltip, status line and menu, and what its clicks and
// menu items do. update_tray is the only native writer of the connection state; the page writes
// the tooltip too (the last writer wins). All functions here run on the UI thread; other threads
// reach update_tray through the shell's ShellPort, which carries the call over and waits.

#include "base/result.h"
#include "shell/shell.h"

#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

inline constexpr std::string_view kTrayId = "main";
inline constexpr std::string_view kTrayStartTooltip = "Tolvex VPN";

// "Tolvex — Подключён" or "Tolvex — Отключён".
std::string tray_tooltip(bool connected);
// The menu in order: status line (disabled), "Открыть Tolvex", "О Tolvex" (id about_id), "Выйти".
std::vector<shell::MenuItem> tray_menu(bool connected, const std::string& about_id);
// The picture for the state, decoded from its compiled-in PNG; throws when that is not a 32 by 32
// picture ("tray-icon-color.png invalid" / "icon-green.png invalid"), a broken invariant.
shell::Image tray_picture(bool connected);

Result<void> build_tray(shell::Shell& shell);
void update_tray(shell::Shell& shell, bool connected);
void show_main_window(shell::Shell& shell);
void handle_tray_click(shell::Shell& shell, const shell::TrayClick& click);
void handle_tray_menu(shell::Shell& shell, const std::string& item_id);

// update_tray, handle_tray_click and handle_tray_menu, as the shell takes them.
shell::TrayHandlers tray_handlers();

} // namespace tolvex
