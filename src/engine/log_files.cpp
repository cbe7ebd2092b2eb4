#include "engine/log_files.h"

#include "base/utf8.h"
#include "platform/fs.h"

namespace tolvex::singbox {

std::filesystem::path engine_log_path(const platform::Paths& paths) {
    return paths.machine_temp / kEngineLogName;
}

std::filesystem::path debug_log_path(const platform::Paths& paths) {
    return paths.machine_temp / kDebugLogName;
}

std::optional<std::string> read_log_text(const std::filesystem::path& file) {
    auto text = platform::read_own_file(file);
    if (!text || !text::is_valid_utf8(*text))
        return std::nullopt;
    return text;
}

} // namespace tolvex::singbox
