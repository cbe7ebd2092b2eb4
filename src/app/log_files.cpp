#include "app/log_files.h"

#include "app/app_log.h"
#include "app/bootstrap_log.h"
#include "base/utf8.h"
#include "platform/fs.h"

namespace tolvex {

std::filesystem::path app_log_path(const platform::Paths& paths) {
    return paths.temp / kAppLogName;
}

LogFile debug_log_file(const platform::Paths& paths) {
    return {"tolvex-debug.log", paths.machine_temp / "tolvex-debug.log"};
}

LogFile engine_log_file(const platform::Paths& paths) {
    return {"tolvex-singbox.log", paths.machine_temp / "tolvex-singbox.log"};
}

LogFile bootstrap_log_file() {
    return {kBootstrapLogName, bootstrap_log_path()};
}

LogFile app_log_file(const platform::Paths& paths) {
    return {kAppLogName, app_log_path(paths)};
}

std::optional<std::string> read_log_text(const std::filesystem::path& file) {
    auto text = platform::read_file_shared(file);
    if (!text || !text::is_valid_utf8(*text))
        return std::nullopt;
    return text;
}

} // namespace tolvex
