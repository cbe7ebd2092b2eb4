#pragma once
// The engine's own log files in the machine-wide temporary folder: the engine's output and the
// debug log that the whole engine control writes (process.h), and the ways any log is read back:
// whole, or only its end.

#include "platform/paths.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::engine {

inline constexpr std::string_view kEngineLogName = "tolvex-singbox.log";
inline constexpr std::string_view kDebugLogName = "tolvex-debug.log";

std::filesystem::path engine_log_path(const platform::Paths& paths);
std::filesystem::path debug_log_path(const platform::Paths& paths);

// The start of the log in its state now: its first `max_bytes` bytes, cut back to a whole
// character, so that a log of any length costs no more memory than that; nothing when it is
// missing, unreadable, not UTF-8 or not a plain file of one name (a link is never read through).
std::optional<std::string> read_log_head(const std::filesystem::path& file, std::size_t max_bytes);

// The end of the log in its state now, for a reader that shows its last `count` lines: the
// whole text when the log is short, else enough whole lines to hold those, read from the end a
// growing block at a time and never more than the last `max_bytes` bytes (and the byte before
// them). Lines that begin before those bytes are left out even when that leaves fewer than
// `count`. Nothing as for read_log_head.
std::optional<std::string> read_log_tail(const std::filesystem::path& file, std::size_t count,
                                         std::uint64_t max_bytes);

} // namespace tolvex::engine
