#include "base/atomic_file.h"

#include "base/io_error.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace tolvex {

std::error_code write_whole_file(const std::filesystem::path& file, std::string_view bytes) {
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out)
        out.close();
    // The streams report no error code of their own; errno still names the cause.
    if (!out)
        return {errno ? errno : EIO, std::generic_category()};
    return {};
}

Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    std::error_code ec = write_whole_file(temporary, bytes);
    if (!ec)
        std::filesystem::rename(temporary, file, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return Err(io_error_text(ec));
    }
    return {};
}

} // namespace tolvex
