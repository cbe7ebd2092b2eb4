#pragma once
// The web view's profile folder: the local application data folder of the signed-in user joined
// with the identifier. When the program runs as root on behalf of a user (sudo, pkexec), the
// folder is that user's, so the web interface's storage stays with the person, not with root.
// Any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tolvex::platform {

// An account of the system: its home folder and the ids its files belong to.
struct Account {
    std::filesystem::path home;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
};

struct ProfileEnvironment {
    bool running_as_root = false;
    std::optional<std::string> sudo_user;  // SUDO_USER
    std::optional<std::string> pkexec_uid; // PKEXEC_UID
    std::filesystem::path own_local_data;  // the process's own local data folder
};

struct ProfileFolder {
    std::filesystem::path path;
    std::optional<Account> owner; // set when the folder belongs to another account than the process
};

// Chooses the folder; account lookups that fail fall back to the process's own folder.
ProfileFolder profile_folder(const ProfileEnvironment& environment, std::string_view identifier,
                             const std::function<std::optional<Account>(const std::string& name)>& by_name,
                             const std::function<std::optional<Account>(std::uint32_t uid)>& by_uid);

// The same for the running process (Linux: the environment and the account database; Windows:
// always the process's own folder).
ProfileFolder user_local_appdata(const std::filesystem::path& own_local_data, std::string_view identifier);

// Creates the folder and, when it belongs to another account, hands the folders it created over
// to that account; the error of the step that failed.
std::error_code create_profile_folder(const ProfileFolder& folder);

} // namespace tolvex::platform
