#include "base/logging.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tolvex::logging {
namespace {

std::mutex& sinks_mutex() {
    static std::mutex m;
    return m;
}

std::vector<std::shared_ptr<Sink>>& sinks() {
    static std::vector<std::shared_ptr<Sink>> s;
    return s;
}

bool is_own_target(std::string_view target) {
    return target == kLibTarget || target.starts_with(std::string(kLibTarget) + "::");
}

} // namespace

bool admits(Level level, std::string_view target) {
    return level <= (is_own_target(target) ? Level::Info : Level::Warn);
}

void add_sink(std::shared_ptr<Sink> sink) {
    std::lock_guard lock(sinks_mutex());
    sinks().push_back(std::move(sink));
}

void remove_sink(const std::shared_ptr<Sink>& sink) {
    std::lock_guard lock(sinks_mutex());
    auto& all = sinks();
    all.erase(std::remove(all.begin(), all.end(), sink), all.end());
}

void log(Level level, std::string_view target, std::string_view message) {
    if (!admits(level, target))
        return;
    std::lock_guard lock(sinks_mutex());
    for (const auto& sink : sinks())
        sink->write(level, target, message);
}

std::string_view level_name(Level level) {
    switch (level) {
    case Level::Error:
        return "ERROR";
    case Level::Warn:
        return "WARN";
    case Level::Info:
        return "INFO";
    case Level::Debug:
        return "DEBUG";
    case Level::Trace:
        return "TRACE";
    }
    return "INFO";
}

} // namespace tolvex::logging
