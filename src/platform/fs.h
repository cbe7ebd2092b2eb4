#pragma once
// Files as the operating systems keep them. Any thread.
//
// The program's own files (its logs, the engine's files, its records and configuration, the
// support archive) lie in folders that others may write to as well: the machine's temporary
// folder on Windows, which every user shares, and /tmp on Linux (where the engine's files and the
// logs have a folder of the user's own, prepare_machine_temp). So no name there is taken on trust. The
// functions for the program's own files never write or read through a symbolic link, a junction or any other
// reparse point, through a second name of a file (a hard link), or into anything but a plain file: what
// stands in the place of a file the program writes is replaced by a new file of its own, never followed, and
// a file read back that is not a plain file of one name (on Linux: of the user's) counts as missing. What
// they make is the user's alone: on Linux files of mode 0600 and folders of mode 0700; on Windows the files
// in the machine's temporary folder carry an access list of their own, which lets in the user and the
// administrators only.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tolvex::platform {

// The whole file, a link followed: for the files the program was installed with. The error is
// the display text of the system's refusal (io_error_text).
Result<std::string> read_whole_file(const std::filesystem::path& file);

// The whole file, opened for reading only while its writers (and anyone deleting or renaming it)
// carry on; nothing when it is missing or cannot be read. A link is followed: this reads what
// other programs keep, such as the desktop's entries, which are often links.
std::optional<std::string> read_file_shared(const std::filesystem::path& file);

// Creates the folder with every missing parent, each made the user's alone; the folder itself,
// when it was there already, is made so too. An existing folder is no failure, a file in its
// place is. The system's own error (Windows: its error code, which the C runtime's errno would
// only approximate).
std::error_code create_folders(const std::filesystem::path& folder);

// Makes the folder of the program's fixed names in the machine-wide temporary folder
// (Paths::machine_temp) ready, or says why it may not be used; every reader and writer of those
// names asks first. Windows: the system's own folder, there for every account: nothing to do
// (each file in it is checked as it is opened). Linux: the user's own folder (its place chosen
// at start, resolve_paths), made 0700 when missing; a link or anything else but a folder at its
// name, or a folder of another account, is refused, never followed or taken over; a folder of the
// user's with another mode is made 0700.
std::error_code prepare_machine_temp(const std::filesystem::path& folder);

// A file the system holds open for one of the classes below; what it is, is each system's own.
struct OpenFile;
struct OpenFileCloser {
    void operator()(OpenFile* file) const noexcept;
};
using OpenFileHandle = std::unique_ptr<OpenFile, OpenFileCloser>;

// One of the program's own files opened for reading, sharing it with its writers as
// read_file_shared does.
class OwnFileReader {
public:
    // Nothing when the file is missing, cannot be opened, or is not a plain file of one name; on
    // Linux also when it is another account's (its owner read off the open file).
    static std::optional<OwnFileReader> open(const std::filesystem::path& file);

    // Up to `size` bytes from where the last read ended; 0 at the end, nothing when reading fails.
    std::optional<std::size_t> read(char* buffer, std::size_t size);
    // The next read begins at the start again; false when the system refuses.
    bool rewind();
    // The next read begins `bytes` before the end as the file is now (at the start when it is
    // shorter); that position, or nothing when the system refuses.
    std::optional<std::uint64_t> seek_to_last(std::uint64_t bytes);

private:
    explicit OwnFileReader(OpenFileHandle file) : file_(std::move(file)) {}
    OpenFileHandle file_;
};

// The whole of one of the program's own files; nothing when OwnFileReader gives none, reading
// fails or the file holds more than `limit` bytes (no more than limit + 1 bytes are read).
std::optional<std::string> read_own_file(const std::filesystem::path& file,
                                         std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

// The first `max_bytes` bytes of one of the program's own files (all of them when it is shorter);
// nothing when OwnFileReader gives none or reading fails.
std::optional<std::string> read_own_file_head(const std::filesystem::path& file, std::uint64_t max_bytes);

// The end of a file and where it begins.
struct FileTail {
    std::uint64_t offset = 0; // the bytes before `bytes`: 0 when they are the whole file
    std::string bytes;
};

// The last `max_bytes` bytes of one of the program's own files as it is now (all of them when it
// is shorter), so that a file of any length costs no more memory than that; nothing when
// OwnFileReader gives none or reading fails.
std::optional<FileTail> read_own_file_tail(const std::filesystem::path& file, std::uint64_t max_bytes);

// One of the program's own files, made when missing and kept open for appending. In Windows'
// machine temporary folder a file the program may not open there (another account's, or one
// another program holds open while it lets it be deleted) is taken for another's and replaced.
class AppendFile {
public:
    // Nothing when the file can be neither opened nor made anew in the place of what is there.
    static std::optional<AppendFile> open(const std::filesystem::path& file);

    // The bytes at the end, in one write that no other writer, thread or process, can cut into or
    // overwrite (a C runtime's append mode on Windows seeks to the end first and can); false when
    // not all of them were written.
    bool append(std::string_view bytes);

private:
    explicit AppendFile(OpenFileHandle file) : file_(std::move(file)) {}
    OpenFileHandle file_;
};

// Appends the bytes to one of the program's own files as AppendFile does, opening and closing it
// around the one write; false when it cannot.
bool append_to_file(const std::filesystem::path& file, std::string_view bytes);

// A file written beside its target under a fresh name, made for this writer alone. Committing it
// renames it over the target in one step (what stands at the target's name, a link included, is
// replaced, never followed; in Windows' machine temporary folder a file the rename may not
// replace, another account's, is moved out of the way first, as AppendFile does with it); one
// that is dropped uncommitted is removed, so a failed or abandoned write leaves nothing behind.
// Not for use by two threads at once.
class NewFile {
public:
    // The error is the display text of the system's refusal (io_error_text).
    static Result<NewFile> beside(const std::filesystem::path& target);
    NewFile(NewFile&& other) noexcept = default;
    NewFile& operator=(NewFile&& other) noexcept;
    ~NewFile();

    // Writes all the bytes at the current position, which moves past them.
    std::error_code write(std::string_view bytes);
    // Moves the position to this offset from the start.
    std::error_code seek(std::uint64_t offset);
    std::uint64_t position() const { return position_; }
    // The fresh name the bytes go to until the file is committed.
    const std::filesystem::path& path() const { return path_; }
    // Closes the file and renames it over the target; on failure the new file is removed.
    std::error_code commit();

private:
    NewFile(OpenFileHandle file, std::filesystem::path path, std::filesystem::path target)
        : file_(std::move(file)), path_(std::move(path)), target_(std::move(target)) {}
    // Closes and removes the file unless it was committed.
    void discard();

    OpenFileHandle file_;
    std::filesystem::path path_;
    std::filesystem::path target_;
    std::uint64_t position_ = 0;
};

// The whole file written through a NewFile: the target holds either its old bytes or all the new
// ones. The error text is the io_error_text of the failing step.
Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view bytes);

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
