#pragma once
// The folders the program uses, resolved once at start-up. No code outside the platform layer
// spells a path of its own.

#include <filesystem>
#include <string_view>

namespace tolvex::platform {

struct Paths {
    std::filesystem::path app_data; // roaming application data joined with the identifier
    std::filesystem::path temp;     // the process's temporary folder
    // The machine-wide temporary folder (engine files, debug log): Windows' own, shared by every
    // account; on Linux a folder of the user's own (prepare_machine_temp, fs.h): "tolvex" in the
    // session's runtime folder, else "tolvex-<uid>" in the process's temporary folder, or in the
    // user's cache folder where another account took that name.
    std::filesystem::path machine_temp;
    // The bootstrap and application logs: the process's temporary folder, or on Linux, where
    // others may make names in that folder (/tmp), the user's own machine_temp.
    std::filesystem::path logs;
    std::filesystem::path local_app_data; // the user's local application data (web-view profile root)
    std::filesystem::path desktop;        // the user's desktop
    std::filesystem::path exe_dir;        // folder of the running executable
    std::filesystem::path resources;      // the files installed with the program ("resources" beside it)
};

// Reads the environment (Linux: XDG variables, HOME, TMPDIR; Windows: the known folders). Linux
// makes the folder of machine_temp, which is how it claims that folder's name; nothing else is
// made. Start-up calls it once and every component reads the one value.
Paths resolve_paths(std::string_view identifier);

// The application data folder: the roaming folder joined with the identifier, or empty (the folder
// cannot be resolved) when the system named no absolute roaming folder, so that nothing lands in
// the working folder.
std::filesystem::path app_data_folder(const std::filesystem::path& roaming, std::string_view identifier);

// Where a developer build keeps its own programs (the stand-in engine among them).
inline std::filesystem::path dev_build_binaries(const std::filesystem::path& build_dir) {
    return build_dir / "binaries";
}

} // namespace tolvex::platform
