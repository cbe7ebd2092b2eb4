#pragma once
// The opening of the program's own files for writing (fs.h), which the engine's start shares to
// give the engine its log. Linux only.

#include <filesystem>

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

} // namespace tolvex::platform::linux_files
