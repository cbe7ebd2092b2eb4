#pragma once
// The application log's two outputs: the console and `tolvex-app.log` in the logs' folder
// (Paths::logs: the process's temporary folder unless others may write there). Lines look like
// "[2025-03-01][08:15:42][INFO][tolvex_desktop_lib] message". The file keeps one generation: at 2,000,000
// bytes it is deleted and begun anew. The sinks are called under the logging facility's lock; they swallow
// their own I/O failures.

#include "app/bootstrap_log.h"
#include "base/logging.h"
#include "base/utc_time.h"
#include "platform/fs.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

inline constexpr std::string_view kAppLogName = "tolvex-app.log";
inline constexpr std::uint64_t kAppLogCap = 2'000'000;

// One record as a line, line feed included.
std::string app_log_line(const UtcDateTime& at, logging::Level level, std::string_view target,
                         std::string_view message);

// The application log file; opening it already deletes a file at or above the cap.
class AppLogFile final : public logging::Sink {
public:
    AppLogFile(std::filesystem::path file, WallClock clock, std::uint64_t cap = kAppLogCap);
    void write(logging::Level level, std::string_view target, std::string_view message) override;

private:
    void start_anew();

    std::filesystem::path path_;
    WallClock clock_;
    std::uint64_t cap_;
    std::uint64_t size_ = 0;
    std::optional<platform::AppendFile> out_;
};

// The same lines on a console stream (standard output for the program).
class ConsoleLog final : public logging::Sink {
public:
    ConsoleLog(std::FILE* stream, WallClock clock) : stream_(stream), clock_(std::move(clock)) {}
    void write(logging::Level level, std::string_view target, std::string_view message) override;

private:
    std::FILE* stream_;
    WallClock clock_;
};

// Installs the console output, then the file in the logs' folder, for as long as it lives;
// start-up keeps it for the life of the process.
class AppLogOutputs {
public:
    AppLogOutputs(const std::filesystem::path& logs_folder, WallClock clock, std::FILE* console);
    ~AppLogOutputs();
    AppLogOutputs(const AppLogOutputs&) = delete;
    AppLogOutputs& operator=(const AppLogOutputs&) = delete;

private:
    std::shared_ptr<logging::Sink> console_;
    std::shared_ptr<logging::Sink> file_;
};

} // namespace tolvex
