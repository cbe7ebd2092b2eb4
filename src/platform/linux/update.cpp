#include "platform/update.h"

#include "base/path_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex::platform {

std::string update_target() {
#if defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-x86_64";
#endif
}

Result<UpdateStep> install_update(const std::filesystem::path& program, std::string_view package) {
    std::string temp =
        (program.parent_path() / ("." + program.filename().string() + ".update-XXXXXX")).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return Err("the update could not be written next to " + path_text(program));
    bool written = true;
    for (std::size_t done = 0; done < package.size() && written;) {
        const ssize_t n = ::write(fd, package.data() + done, package.size() - done);
        written = n > 0;
        done += n > 0 ? std::size_t(n) : 0;
    }
    written = written && fchmod(fd, 0755) == 0 && fsync(fd) == 0;
    written = (::close(fd) == 0) && written;
    if (!written || ::rename(temp.c_str(), program.c_str()) != 0) {
        ::unlink(temp.c_str());
        return Err("the update could not replace " + path_text(program));
    }
    return UpdateStep::ProgramReplaced;
}

} // namespace tolvex::platform
