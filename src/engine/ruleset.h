#pragma once
// The geographic rule-set "geoip-ru.srs" in the application data folder: seeded from the copy
// installed with the program, and, while an engine started with the Russian bypass runs,
// refreshed from the download host 30 s after the start and then once a day. The file is only
// ever replaced whole (through a temporary file and a rename), so the engine never reads half
// of one. The program checks only its size and signature; the content is the engine's format.

#include "base/result.h"
#include "core/app_handle.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::engine {

inline constexpr std::size_t kRulesetMinBytes = 1024;

// "geoip-ru.srs" in the application data folder, which is created when missing.
Result<std::filesystem::path> ruleset_path(const AppHandle& app);

// The rule-set's path, after copying the installed one over a file that is missing, smaller than
// 1024 bytes or no plain file of the program's own (a link, a second name). Errors: the folder's text, "Не
// удалось скопировать rule-set из бандла: {}".
Result<std::filesystem::path> ensure_ruleset(const AppHandle& app);

// Downloads the rule-set; true when the file was replaced, false when it was already the same.
// Errors: "download: {}", "read: {}", "invalid .srs (size={}, magic_ok={})", "write tmp: {}",
// "rename: {}". A body over 10 MiB is refused, never cut and installed.
Result<bool> download_ruleset(const AppHandle& app);

// Nothing when the body is a rule-set, else the "invalid .srs (…)" text.
std::optional<std::string> ruleset_body_problem(std::string_view body);

// Starts the refresh thread unless one runs already; returns at once, true when it started one.
bool start_ruleset_refresh_once(const AppHandle& app);

// The refresh thread's body: runs while the engine named by the process-id file lives.
void geoip_refresh_loop(AppHandle app);

// Whether a refresh thread is running (or being started).
bool ruleset_refresh_running();

} // namespace tolvex::engine
