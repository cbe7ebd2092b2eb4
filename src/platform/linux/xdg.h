#pragma once
// The user's folders as the XDG base-directory rules name them.

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace tolvex::platform::linux_xdg {

inline std::filesystem::path home() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/root";
}

inline std::filesystem::path config_home() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return config;
    return home() / ".config";
}

inline std::filesystem::path data_home() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return data;
    return home() / ".local" / "share";
}

// The system's data folders, most important first; relative entries are ignored, as the rules
// require.
inline std::vector<std::filesystem::path> data_dirs() {
    const char* value = std::getenv("XDG_DATA_DIRS");
    std::string_view rest = value && *value ? value : "/usr/local/share:/usr/share";
    std::vector<std::filesystem::path> dirs;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::filesystem::path dir(rest.substr(0, colon));
        if (dir.is_absolute())
            dirs.push_back(dir);
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return dirs;
}

} // namespace tolvex::platform::linux_xdg
