#pragma once
// The opening of the program's own files for writing (fs.h), which the engine's start shares to
// give the engine its log, and the access list of those in the machine's temporary folder.
// Windows only.

#include <filesystem>
#include <vector>
#include <windows.h>

namespace tolvex::platform::windows_files {

enum class Opening {
    Append, // every write at the end, in one piece
    Empty,  // emptied once open
};

// A handle for writing one of the program's own files, made when missing: opened without
// following a reparse point, and only when it is a plain file of one name; in the machine's
// temporary folder only when, besides, it belongs to the user or the administrators, and then
// given the access list below. Anything else in its place is removed (never what it points to)
// and the file made anew. INVALID_HANDLE_VALUE, with the last error set, when none of that can be
// done.
HANDLE open_own_file(const std::filesystem::path& file, Opening opening, bool inheritable);

// The access list of the program's files in the machine's temporary folder: full access for the
// user's account and for the administrators, in that order, and nothing else (applied protected,
// so that nothing is inherited from the folder). Empty when the user's account cannot be read.
const std::vector<BYTE>& own_access_list();

} // namespace tolvex::platform::windows_files
