#pragma once
// The opening and the making of the program's own files for writing (fs.h), which the engine's
// start shares to give the engine its log and the update to write its installer, and the access
// list of those in the machine's temporary folder. Windows only.

#include <filesystem>
#include <string_view>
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
// with the access list below (made with it, or given it when it was there already). Anything else
// in its place is removed (never what it points to) and the file made anew; in the machine's
// temporary folder so is a file the program may not open (another account's, or one another
// program holds open while it lets it be deleted), which is moved out of the way first.
// INVALID_HANDLE_VALUE, with the last error set, when none of that can be done.
HANDLE open_own_file(const std::filesystem::path& file, Opening opening, bool inheritable);

struct FreshFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::filesystem::path path;
};

// A new file of the program's own, opened for writing by this handle alone: made exclusively
// under a fresh name beside `target` (own_files::fresh_name_beside) with `suffix` added, for a
// file that goes by its ending, and drawn again while the name is taken; never through a reparse
// point, and in the machine's temporary folder made with the access list below. The caller closes
// the handle. INVALID_HANDLE_VALUE, with the last error set, when no file can be made.
FreshFile create_fresh_file(const std::filesystem::path& target, std::wstring_view suffix = {});

// Writes all the bytes at the handle's position; 0 once they are written, else the system's error
// code.
DWORD write_all(HANDLE handle, std::string_view bytes);

// The access list of the program's files in the machine's temporary folder: full access for the
// user's account and for the administrators, in that order, and nothing else (applied protected,
// so that nothing is inherited from the folder). Empty when the user's account cannot be read.
const std::vector<BYTE>& own_access_list();

} // namespace tolvex::platform::windows_files
