#pragma once
// The user's configuration folder as the XDG base-directory rules name it.

#include <cstdlib>
#include <filesystem>

namespace tolvex::platform::linux_xdg {

inline std::filesystem::path config_home() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return config;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/root") / ".config";
}

} // namespace tolvex::platform::linux_xdg
