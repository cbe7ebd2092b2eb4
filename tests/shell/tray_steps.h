#pragma once
// The probe's tray steps: what the pointer or keyboard does (xdotool's words) to the tray icon,
// and how the menu and window main then are. The probe waits for that look after each step and
// reports the look it found; the test holds the report to the same table.

#include <array>

namespace tolvex::shell {

struct TrayStep {
    const char* name;
    const char* action; // "click 1", "key Escape", ...
    bool menu_open;
    bool visible;
    bool minimized;
};

inline constexpr std::array<TrayStep, 8> kTraySteps{{
    {"left_on_minimized", "click 1", true, true, false},
    {"escape", "key Escape", false, true, false},
    {"left_on_shown", "click 1", true, false, false},
    {"escape_again", "key Escape", false, false, false},
    {"right_on_hidden", "click 3", true, false, false},
    {"escape_once_more", "key Escape", false, false, false},
    {"left_on_hidden", "click 1", true, true, false},
    {"escape_last", "key Escape", false, true, false},
}};

} // namespace tolvex::shell
