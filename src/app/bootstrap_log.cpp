/*
 * Keeps one process-wide target (folder and clock) behind a mutex. configure_bootstrap_log
 * replaces the target, and each write copies it under the lock, then formats and appends outside
 * it, so a slow append never holds the lock. An empty folder means the log is not configured yet,
 * and the write returns at once.
 */
#include "app/bootstrap_log.h"

#include "base/utc_time.h"
#include "platform/fs.h"

#include <mutex>

namespace tolvex {
namespace {

struct Target {
    std::filesystem::path folder; // empty until configured
    WallClock clock;
};

std::mutex& target_mutex() {
    static std::mutex m;
    return m;
}

Target& target() {
    static Target t;
    return t;
}

std::pair<std::filesystem::path, WallClock> current_target() {
    std::lock_guard lock(target_mutex());
    return {target().folder, target().clock};
}

} // namespace

std::string bootstrap_log_entry(std::uint64_t seconds, std::string_view message) {
    std::string entry = "[" + std::to_string(seconds) + "] ";
    entry.append(message);
    entry += '\n';
    return entry;
}

void configure_bootstrap_log(std::filesystem::path logs_folder, WallClock clock) {
    std::lock_guard lock(target_mutex());
    target() = Target{std::move(logs_folder), std::move(clock)};
}

std::filesystem::path bootstrap_log_path() {
    return current_target().first / kBootstrapLogName;
}

void write_bootstrap_log(std::string_view message) {
    try {
        auto [folder, clock] = current_target();
        if (folder.empty())
            return;
        // An empty clock falls back to the system clock; for example, 5 seconds past the epoch
        // with "hi" appends "[5] hi\n".
        const auto now = clock ? clock() : std::chrono::system_clock::now();
        (void)platform::append_to_file(folder / kBootstrapLogName,
                                       bootstrap_log_entry(unix_seconds(now), message));
    } catch (...) {
        // Out of memory while building the line: the entry is lost like any other failure.
    }
}

} // namespace tolvex
