#pragma once
// The folders the program uses, resolved once at start-up. No code outside the platform layer
// spells a path of its own.

#include <filesystem>
#include <string_view>

namespace tolvex::platform {

struct Paths {
    std::filesystem::path app_data;       // roaming application data joined with the identifier
    std::filesystem::path temp;           // the process's temporary folder
    std::filesystem::path machine_temp;   // machine-wide temporary folder (engine files, debug log)
    std::filesystem::path local_app_data; // the user's local application data (web-view profile root)
    std::filesystem::path desktop;        // the user's desktop
    std::filesystem::path exe_dir;        // folder of the running executable
};

// Reads the environment (Linux: XDG variables, HOME, TMPDIR). Creates nothing.
Paths resolve_paths(std::string_view identifier);

} // namespace tolvex::platform
