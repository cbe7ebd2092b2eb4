#include "platform/fs.h"

#include "base/io_error.h"
#include "base/utf8.h"
#include "platform/linux/xdg.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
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
    return text::to_utf8_lossy(path.native());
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
        entry.name = text::to_utf8_lossy(it->path().filename().native());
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
