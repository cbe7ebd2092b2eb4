#pragma once
// File-system reads of the shell that the operating systems do differently. Any thread.

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::platform {

// The whole file, opened for reading only while its writers (and anyone deleting or renaming it)
// carry on; nothing when it is missing or cannot be read.
std::optional<std::string> read_file_shared(const std::filesystem::path& file);

// A path as UTF-8 text; what cannot be represented becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The full path of the running program's executable, or the display text of the failure.
Result<std::filesystem::path> current_exe();

// One entry of a folder listing.
struct FolderEntry {
    enum class Kind { File, Folder, Link };
    std::string name;           // as text; what cannot be represented becomes U+FFFD
    std::filesystem::path path; // the real path, for entering it
    // Link: an entry that stands for another name (symbolic link, junction, mount point), to
    // files or folders alike; it is never entered or listed.
    Kind kind = Kind::File;
};

// The folder's entries in the order the system yields them, unreadable entries left out;
// nothing when the folder cannot be listed.
std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder);

// How this system marks the program files offered for exclusion from the tunnel.
struct ProgramFiles {
    std::vector<std::filesystem::path> roots; // walked in this order
    std::string_view suffix;                  // matched in lower case and cut from the display name
    char separator = '/';                     // between folder names in a display name
};

// Windows: "C:\Program Files", "C:\Program Files (x86)", ".exe". Linux: no folder is walked,
// its desktop entries name the applications (desktop_entry_folders).
ProgramFiles program_files();

// Where the desktop keeps the entries of the applications its menus show, most important first.
// Linux: "applications" in the XDG data home, then in each XDG data folder. Windows: none.
std::vector<std::filesystem::path> desktop_entry_folders();

// The operating system's name as the technical information shows it ("Linux", "Windows").
std::string_view system_name();

} // namespace tolvex::platform
