#include "platform/fs.h"

#include "lib/io_error.h"
#include "lib/text.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace tolvex::platform {

std::optional<std::string> read_file_shared(const std::filesystem::path& file) {
    // Open files are never locked against readers here.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(text).str();
}

std::string path_text(const std::filesystem::path& path) {
    return text::lossy_utf8(path.native());
}

Result<std::filesystem::path> current_exe() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return Err(io_error_text(ec));
    return exe;
}

std::string_view os_name() {
    return "Linux";
}

} // namespace tolvex::platform
