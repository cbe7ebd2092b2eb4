#include "app/bootstrap_log.h"

#include "base/utc_time.h"
#include "platform/paths.h"

#include <fstream>
#include <mutex>

namespace tolvex {
namespace {

struct Target {
    std::filesystem::path folder;
    WallClock clock;
    bool configured = false;
};

std::mutex& target_mutex() {
    static std::mutex m;
    return m;
}

Target& target() {
    static Target t;
    return t;
}

// The folder and clock of the next entry; the environment's temporary folder until configured.
std::pair<std::filesystem::path, WallClock> current_target() {
    std::lock_guard lock(target_mutex());
    Target& t = target();
    if (!t.configured) {
        t.folder = platform::resolve_paths("").temp;
        t.configured = true;
    }
    return {t.folder, t.clock};
}

} // namespace

std::string bootstrap_log_entry(std::uint64_t seconds, std::string_view message) {
    std::string entry = "[" + std::to_string(seconds) + "] ";
    entry.append(message);
    entry += '\n';
    return entry;
}

void configure_bootstrap_log(std::filesystem::path temp_folder, WallClock clock) {
    std::lock_guard lock(target_mutex());
    target() = Target{std::move(temp_folder), std::move(clock), true};
}

std::filesystem::path bootstrap_log_path() {
    return current_target().first / kBootstrapLogName;
}

void write_bootstrap_log(std::string_view message) {
    try {
        auto [folder, clock] = current_target();
        const auto now = clock ? clock() : std::chrono::system_clock::now();
        const std::string entry = bootstrap_log_entry(unix_seconds(now), message);
        std::ofstream file(folder / kBootstrapLogName, std::ios::binary | std::ios::app);
        if (!file)
            return;
        file.write(entry.data(), static_cast<std::streamsize>(entry.size()));
    } catch (...) {
        // Out of memory while building the line: the entry is lost like any other failure.
    }
}

} // namespace tolvex
