/*
 * Replaces an executable by writing the new bytes to a hidden temporary file beside it, making it
 * 0755, syncing and closing it, then renaming it over the target. On any failure the temporary
 * file is unlinked.
 */
#include "platform/replace.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex::platform {

std::optional<ReplaceFailure> replace_executable(const std::filesystem::path& target,
                                                 std::string_view bytes) {
    std::string temp =
        (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return ReplaceFailure::TemporaryFile;
    bool written = true;
    for (std::size_t done = 0; done < bytes.size() && written;) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        written = n > 0;
        done += n > 0 ? std::size_t(n) : 0;
    }
    written = written && fchmod(fd, 0755) == 0 && fsync(fd) == 0;
    written = (::close(fd) == 0) && written;
    // The rename is attempted only after every write, chmod, sync and close succeeded; a failed
    // close alone also blocks it.
    if (!written || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return ReplaceFailure::Replace;
    }
    return std::nullopt;
}

} // namespace tolvex::platform
