#pragma once
// The bootstrap log: start-up progress, written before anything else exists and usable from any
// thread. Each entry opens the file, appends one line and closes it again; every failure is
// swallowed, so a missing folder silently loses the entry.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tolvex {

inline constexpr std::string_view kBootstrapLogName = "tolvex-bootstrap.log";

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// "[" seconds "] " message "\n"; the message is kept as it is, line feeds included.
std::string bootstrap_log_entry(std::uint64_t seconds, std::string_view message);

// Points the log at the logs' folder (Paths::logs) and at the clock the backend reads. The
// program's entry calls it before its first line; an entry written before that is lost.
void configure_bootstrap_log(std::filesystem::path logs_folder, WallClock clock = {});

// The file the entries go to.
std::filesystem::path bootstrap_log_path();

void write_bootstrap_log(std::string_view message);

} // namespace tolvex
