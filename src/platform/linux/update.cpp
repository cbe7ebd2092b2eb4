#include "platform/update.h"

#include "base/path_text.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex::platform {

struct UpdateFile::Open {
    int fd = -1;
    std::filesystem::path path;
    std::filesystem::path program;
    bool installed = false;

    ~Open() {
        if (fd >= 0)
            ::close(fd);
        if (!installed)
            ::unlink(path.c_str());
    }
};

namespace {

std::string write_failure(const std::filesystem::path& program) {
    return "the update could not be written next to " + path_text(program);
}

} // namespace

std::string update_target() {
#if defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-x86_64";
#endif
}

UpdateFile::UpdateFile(std::unique_ptr<Open> open) : open_(std::move(open)) {}
UpdateFile::UpdateFile(UpdateFile&& other) noexcept = default;
UpdateFile& UpdateFile::operator=(UpdateFile&& other) noexcept = default;
UpdateFile::~UpdateFile() = default;

Result<UpdateFile> UpdateFile::create(const std::filesystem::path& program) {
    std::string temp =
        (program.parent_path() / ("." + program.filename().string() + ".update-XXXXXX")).string();
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return Err(write_failure(program));
    auto open = std::make_unique<Open>();
    open->fd = fd;
    open->path = temp;
    open->program = program;
    return UpdateFile(std::move(open));
}

Result<void> UpdateFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(open_->fd, bytes.data(), bytes.size());
        if (n <= 0)
            return Err(write_failure(open_->program));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<UpdateStep> install_update(const std::filesystem::path& program, UpdateFile package) {
    UpdateFile::Open& file = package.open();
    bool written = fchmod(file.fd, 0755) == 0 && fsync(file.fd) == 0;
    written = ::close(file.fd) == 0 && written;
    file.fd = -1;
    if (!written || ::rename(file.path.c_str(), program.c_str()) != 0)
        return Err("the update could not replace " + path_text(program));
    file.installed = true;
    return UpdateStep::ProgramReplaced;
}

} // namespace tolvex::platform
