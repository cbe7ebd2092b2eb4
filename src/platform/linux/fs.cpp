#include "platform/fs.h"

#include "base/io_error.h"
#include "base/path_text.h"
#include "platform/linux/own_file.h"
#include "platform/linux/xdg.h"
#include "platform/own_files.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tolvex::platform {
namespace {

constexpr mode_t kOwnFileMode = 0600;
constexpr mode_t kOwnFolderMode = 0700;

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// The descriptor of a plain file of one name, which no other name reaches.
bool is_plain_file(int fd, struct stat& st) {
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

void close_keeping_errno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// Opening never waits: a pipe put in a file's place would otherwise block the open.
constexpr int kOwnFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Puts the folder's entries on the disk, so that a rename in it outlives a power loss. A failure
// is left unreported: the rename is done, and a power loss can then only bring back the old file,
// whole as well.
void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

std::error_code make_folder(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
    if (errno != ENOENT)
        return last_error();
    const auto parent = folder.parent_path();
    if (!parent.empty() && parent != folder)
        if (const auto ec = make_folder(parent))
            return ec;
    if (::mkdir(folder.c_str(), kOwnFolderMode) == 0)
        return {};
    // Made meanwhile by someone else.
    if (errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return {};
    return last_error();
}

} // namespace

namespace linux_files {

int open_own_file(const std::filesystem::path& file, Opening opening) {
    const int flags = O_WRONLY | kOwnFlags | (opening == Opening::Append ? O_APPEND : 0);
    struct stat st {};
    int fd = ::open(file.c_str(), flags | O_CREAT, kOwnFileMode);
    // ELOOP: the name is a symbolic link; ENXIO: a pipe that nobody reads, or a device.
    const bool replace =
        fd < 0 ? errno == ELOOP || errno == ENXIO : !is_plain_file(fd, st) || st.st_uid != ::geteuid();
    if (fd < 0 && !replace)
        return -1;
    if (replace) {
        if (fd >= 0)
            ::close(fd);
        // Removes the name itself, never what it points to; made anew, exclusively, or not at all.
        if (::unlink(file.c_str()) != 0)
            return -1;
        fd = ::open(file.c_str(), flags | O_CREAT | O_EXCL, kOwnFileMode);
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0)
                close_keeping_errno(fd);
            return -1;
        }
    }
    // A file an earlier version made may still be readable by others.
    const bool made_private = (st.st_mode & 07777) == kOwnFileMode || ::fchmod(fd, kOwnFileMode) == 0;
    // The descriptor may be handed to another program: it waits on writes as any file does.
    if (!made_private || (opening == Opening::Empty && ::ftruncate(fd, 0) != 0) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    return fd;
}

int open_own_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), kOwnFolderMode) != 0 && errno != EEXIST)
        return -1;
    // What stands at the name itself: a link there fails to open (as no folder), and so does
    // anything but a folder.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    if ((st.st_mode & 07777) != kOwnFolderMode && ::fchmod(fd, kOwnFolderMode) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    return fd;
}

bool others_may_make_names(const std::filesystem::path& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0;
}

std::filesystem::path own_place(std::string_view name, const std::filesystem::path& temp) {
    const auto claim = [](const std::filesystem::path& folder) {
        const int fd = open_own_folder(folder);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    };
    if (const auto runtime = linux_xdg::runtime_dir()) {
        const auto folder = *runtime / std::string(name);
        (void)claim(folder);
        return folder;
    }
    const std::string own_name = std::string(name) + "-" + std::to_string(::geteuid());
    const auto in_cache = linux_xdg::cache_home() / own_name;
    // Once a start has moved to the cache folder, every later one looks there first: what took the
    // name in the temporary folder may be gone by then, and the place must stay where it is.
    struct stat st {};
    if (::lstat(in_cache.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        claim(in_cache))
        return in_cache;
    if (claim(temp / own_name))
        return temp / own_name;
    (void)create_folders(in_cache.parent_path());
    (void)claim(in_cache);
    return in_cache;
}

} // namespace linux_files

std::optional<std::string> read_file_shared(const std::filesystem::path& file) {
    // Open files are never locked against readers here.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    auto text = read_whole_file(file);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

std::error_code create_folders(const std::filesystem::path& folder) {
    if (const auto ec = make_folder(folder))
        return ec;
    // A folder an earlier version made may still be open to others.
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 &&
        ::chmod(folder.c_str(), kOwnFolderMode) != 0)
        return last_error();
    return {};
}

std::error_code prepare_machine_temp(const std::filesystem::path& folder) {
    const int fd = linux_files::open_own_folder(folder);
    if (fd < 0)
        return last_error();
    ::close(fd);
    return {};
}

// ---- the open files

struct OpenFile {
    int fd = -1;
};

void OpenFileCloser::operator()(OpenFile* file) const noexcept {
    if (file->fd >= 0)
        ::close(file->fd);
    delete file;
}

namespace {

OpenFileHandle hold(int fd) {
    return OpenFileHandle(new OpenFile{fd});
}

} // namespace

std::optional<OwnFileReader> OwnFileReader::open(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | kOwnFlags);
    if (fd < 0)
        return std::nullopt;
    auto held = hold(fd);
    // Another account's file at one of the program's names is none of the program's, whatever it
    // holds: checked on the file that is open, so no rename in between can pass one off.
    struct stat st {};
    if (!is_plain_file(fd, st) || st.st_uid != ::geteuid())
        return std::nullopt;
    return OwnFileReader(std::move(held));
}

std::optional<std::size_t> OwnFileReader::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(file_->fd, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return std::nullopt;
    }
}

bool OwnFileReader::rewind() {
    return ::lseek(file_->fd, 0, SEEK_SET) == 0;
}

std::optional<std::uint64_t> OwnFileReader::seek_to_last(std::uint64_t bytes) {
    struct stat st {};
    if (::fstat(file_->fd, &st) != 0)
        return std::nullopt;
    const auto end = static_cast<std::uint64_t>(st.st_size);
    const auto at = static_cast<off_t>(end > bytes ? end - bytes : 0);
    if (::lseek(file_->fd, at, SEEK_SET) != at)
        return std::nullopt;
    return static_cast<std::uint64_t>(at);
}

std::optional<AppendFile> AppendFile::open(const std::filesystem::path& file) {
    const int fd = linux_files::open_own_file(file, linux_files::Opening::Append);
    if (fd < 0)
        return std::nullopt;
    return AppendFile(hold(fd));
}

bool AppendFile::append(std::string_view bytes) {
    // One write: with O_APPEND the system keeps it whole against every other appender.
    const ssize_t written = ::write(file_->fd, bytes.data(), bytes.size());
    return written == static_cast<ssize_t>(bytes.size());
}

Result<NewFile> NewFile::beside(const std::filesystem::path& target) {
    for (int attempt = 0;; ++attempt) {
        auto path = own_files::fresh_name_beside(target);
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnFileMode);
        if (fd >= 0)
            return NewFile(hold(fd), std::move(path), target);
        if (errno != EEXIST || attempt + 1 == own_files::kFreshNameTries)
            return Err(io_error_text(last_error()));
    }
}

std::error_code NewFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(file_->fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        position_ += static_cast<std::uint64_t>(written);
    }
    return {};
}

std::error_code NewFile::seek(std::uint64_t offset) {
    if (::lseek(file_->fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        return last_error();
    position_ = offset;
    return {};
}

std::error_code NewFile::commit() {
    const int fd = std::exchange(file_->fd, -1);
    std::error_code ec;
    // On the disk before it takes the name: a power loss after the rename finds the new bytes
    // whole, never an empty file.
    if (::fsync(fd) != 0)
        ec = last_error();
    if (::close(fd) != 0 && !ec)
        ec = last_error();
    if (!ec && ::rename(path_.c_str(), target_.c_str()) != 0)
        ec = last_error();
    if (ec) {
        discard();
        return ec;
    }
    file_.reset();
    sync_folder(target_.parent_path());
    return {};
}

Result<std::filesystem::path> current_exe() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return Err(io_error_text(ec));
    return exe;
}

std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
    struct stat folder_stat {};
    if (::stat(folder.c_str(), &folder_stat) != 0)
        return std::nullopt;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return std::nullopt;
    std::vector<FolderEntry> entries;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        struct stat entry_stat {};
        if (::lstat(it->path().c_str(), &entry_stat) != 0)
            continue;
        FolderEntry entry;
        entry.name = path_text(it->path().filename());
        entry.path = it->path();
        if (S_ISLNK(entry_stat.st_mode))
            entry.kind = FolderEntry::Kind::Link;
        else if (S_ISDIR(entry_stat.st_mode))
            // A folder on another device is a mount point: it stands for another tree.
            entry.kind =
                entry_stat.st_dev == folder_stat.st_dev ? FolderEntry::Kind::Folder : FolderEntry::Kind::Link;
        entries.push_back(std::move(entry));
    }
    return entries;
}

ProgramFiles program_files() {
    return {{}, "", '/'};
}

std::vector<std::filesystem::path> desktop_entry_folders() {
    std::vector<std::filesystem::path> folders{linux_xdg::data_home() / "applications"};
    for (const auto& dir : linux_xdg::data_dirs())
        folders.push_back(dir / "applications");
    return folders;
}

std::string_view system_name() {
    return "Linux";
}

} // namespace tolvex::platform
