#pragma once
// The user's folders as the XDG base-directory rules name them.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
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

inline std::filesystem::path cache_home() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return cache;
    return home() / ".cache";
}

// The session's runtime folder, when the session names one that is the user's alone (the user's,
// and no one else may enter it), as the rules require of it; nothing otherwise.
inline std::optional<std::filesystem::path> runtime_dir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime || !*runtime || !std::filesystem::path(runtime).is_absolute() || ::stat(runtime, &st) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return std::nullopt;
    return runtime;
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
