#pragma once
// The technical information attached to a support report: product and version, the platform and
// the last lines of the four logs, redacted, then cut to about 18,000 bytes. Only the end of each
// log is read, at most 1 MiB of it, however long the log. Never fails.

#include "app/log_files.h"
#include "core/app_handle.h"

#include <string>
#include <string_view>

namespace tolvex {

inline constexpr std::size_t kTailLines = 300;
inline constexpr std::size_t kTechnicalInfoLimit = 18'000;

// The last 300 lines of a log with runs of equal lines collapsed into "line (×N)".
std::string log_tail_text(std::string_view log);

// A text longer than the limit becomes its first ~300 bytes, "\n...[обрезано]...\n" and its last
// ~17,678 bytes, cut at character boundaries.
std::string cut_technical_info(std::string text);

std::string get_technical_info(const AppHandle& app);

} // namespace tolvex
