#pragma once
// The four logs the support code reads (it never writes them), named as the support archive and
// the technical information show them: the engine's own two, the bootstrap log and the
// application log.

#include "platform/paths.h"

#include <filesystem>
#include <string_view>

namespace tolvex {

// The version that the support outputs name, as a fixed text.
inline constexpr std::string_view kSupportVersion = "0.1.40";

struct LogFile {
    std::string_view name;
    std::filesystem::path path;
};

// The logs' folder (Paths::logs) joined with "tolvex-app.log".
std::filesystem::path app_log_path(const platform::Paths& paths);

LogFile debug_log_file(const platform::Paths& paths);
LogFile engine_log_file(const platform::Paths& paths);
LogFile bootstrap_log_file();
LogFile app_log_file(const platform::Paths& paths);

} // namespace tolvex
