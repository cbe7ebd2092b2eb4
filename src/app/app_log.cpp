#include "app/app_log.h"

#include <system_error>

namespace tolvex {
namespace {

std::chrono::system_clock::time_point read_clock(const WallClock& clock) {
    return clock ? clock() : std::chrono::system_clock::now();
}

} // namespace

std::string app_log_line(const UtcDateTime& at, logging::Level level, std::string_view target,
                         std::string_view message) {
    std::string line = "[" + date_text(at) + "][" + time_text(at) + "][";
    line.append(logging::level_name(level));
    line += "][";
    line.append(target);
    line += "] ";
    line.append(message);
    line += '\n';
    return line;
}

AppLogFile::AppLogFile(std::filesystem::path file, WallClock clock, std::uint64_t cap)
    : path_(std::move(file)), clock_(std::move(clock)), cap_(cap) {
    std::error_code ec;
    // Anything but a plain file in the log's place is replaced when the log is opened.
    const bool plain = std::filesystem::is_regular_file(std::filesystem::symlink_status(path_, ec));
    const auto existing = plain ? std::filesystem::file_size(path_, ec) : 0;
    if (!ec && existing >= cap_) {
        start_anew();
        return;
    }
    size_ = ec ? 0 : existing;
    out_ = platform::AppendFile::open(path_);
}

void AppLogFile::start_anew() {
    out_.reset();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    size_ = 0;
    out_ = platform::AppendFile::open(path_);
}

void AppLogFile::write(logging::Level level, std::string_view target, std::string_view message) {
    const std::string line =
        app_log_line(utc_date_time(unix_seconds(read_clock(clock_))), level, target, message);
    if (size_ > 0 && size_ + line.size() > cap_)
        start_anew();
    if (!out_)
        out_ = platform::AppendFile::open(path_);
    if (out_ && out_->append(line))
        size_ += line.size();
}

void ConsoleLog::write(logging::Level level, std::string_view target, std::string_view message) {
    const std::string line =
        app_log_line(utc_date_time(unix_seconds(read_clock(clock_))), level, target, message);
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
}

AppLogOutputs::AppLogOutputs(const std::filesystem::path& logs_folder, WallClock clock, std::FILE* console)
    : console_(std::make_shared<ConsoleLog>(console, clock)),
      file_(std::make_shared<AppLogFile>(logs_folder / kAppLogName, std::move(clock))) {
    logging::add_sink(console_);
    logging::add_sink(file_);
}

AppLogOutputs::~AppLogOutputs() {
    logging::remove_sink(file_);
    logging::remove_sink(console_);
}

} // namespace tolvex
