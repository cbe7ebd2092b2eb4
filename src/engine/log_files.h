#pragma once
// The engine's own log files in the machine-wide temporary folder: the engine's output and the
// debug log that the whole engine control writes (process.h), and the one way they are read back.

#include "platform/paths.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::singbox {

inline constexpr std::string_view kEngineLogName = "tolvex-singbox.log";
inline constexpr std::string_view kDebugLogName = "tolvex-debug.log";

std::filesystem::path engine_log_path(const platform::Paths& paths);
std::filesystem::path debug_log_path(const platform::Paths& paths);

// The file's whole text in its state now; nothing when it is missing, unreadable, not UTF-8 or
// not a plain file of one name (a link is never read through).
std::optional<std::string> read_log_text(const std::filesystem::path& file);

} // namespace tolvex::singbox
