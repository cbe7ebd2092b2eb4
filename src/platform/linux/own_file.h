#pragma once
// The opening of the program's own files for writing (fs.h), which the engine's start shares to
// give the engine its log, and the folders of the program's fixed names. Linux only.

#include <filesystem>
#include <string_view>

namespace tolvex::platform::linux_files {

enum class Opening {
    Append, // every write at the end
    Empty,  // emptied once open
};

// A descriptor for writing one of the program's own files, made when missing: opened without
// following a link, and only when it is a plain file of one name that belongs to this user;
// anything else in its place is removed (never what it points to) and the file made anew. The
// file is made 0600. -1 with errno set when none of that can be done.
int open_own_file(const std::filesystem::path& file, Opening opening);

// A descriptor of a folder of this user's that no one else may enter, made 0700 when missing and
// made so when it is the user's with another mode: opened without following a link, so that a
// link at its name, or anything but a folder, fails as no folder would (ENOTDIR); a folder of
// another account fails with EPERM and is left as it is. -1 with errno set on failure.
int open_own_folder(const std::filesystem::path& folder);

// Whether another account may make names in the folder (it is not the user's, or is open to
// others for writing, as /tmp is), or it cannot be looked at.
bool others_may_make_names(const std::filesystem::path& folder);

// The user's own folder for the fixed names of `name` (the engine's files, the one copy's place),
// made when missing: `name` in the session's runtime folder when the session names one that is
// the user's alone; else `name` with the user's id ("name-<uid>") in the temporary folder, unless
// something else stands there (another account's folder, a file, a link: in a shared folder
// anyone may take a name first), and then the same name in the user's cache folder, which every
// later start looks at first, so that each start finds the one place again whatever becomes of
// the name in the temporary folder. The folder is checked as it is used (open_own_folder): one
// that could not be made fails there with the system's reason.
std::filesystem::path own_place(std::string_view name, const std::filesystem::path& temp);

} // namespace tolvex::platform::linux_files
