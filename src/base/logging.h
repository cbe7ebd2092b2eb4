#pragma once
// The application log: leveled lines under a target, handed to every installed sink.
// The program's own targets pass from Info, every other target from Warn.
// Thread-safe: any thread may log; sinks are called under one lock, in installation order.

#include <memory>
#include <string>
#include <string_view>

namespace tolvex::logging {

enum class Level { Error, Warn, Info, Debug, Trace };

inline constexpr std::string_view kLibTarget = "tolvex_desktop_lib";
inline constexpr std::string_view kApiClientTarget = "tolvex_desktop_lib::api_client";
inline constexpr std::string_view kSingboxTarget = "tolvex_desktop_lib::singbox";
inline constexpr std::string_view kWindowsPowerTarget = "tolvex_desktop_lib::windows_power";

class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(Level level, std::string_view target, std::string_view message) = 0;
};

// True when a line of this level under this target is written at all.
bool admits(Level level, std::string_view target);

void add_sink(std::shared_ptr<Sink> sink);
void remove_sink(const std::shared_ptr<Sink>& sink);

void log(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) {
    log(Level::Error, target, message);
}
inline void warn(std::string_view target, std::string_view message) {
    log(Level::Warn, target, message);
}
inline void info(std::string_view target, std::string_view message) {
    log(Level::Info, target, message);
}

std::string_view level_name(Level level);

} // namespace tolvex::logging
