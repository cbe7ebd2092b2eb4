/*
 * Works out the local application-data folder of the account the program acts for, and creates it.
 * It passes profile_folder the effective-root state, the SUDO_USER and PKEXEC_UID variables, and
 * two password-database lookups. It then creates the folder and hands the newly created levels to
 * the owner it names.
 */
#include "platform/profile.h"

#include "platform/fs.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tolvex::platform {
namespace {

// An unset variable and an empty one are both treated as absent.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

std::optional<Account> account_of(const passwd* entry) {
    // An entry without a home folder counts as no account.
    if (!entry || !entry->pw_dir || !*entry->pw_dir)
        return std::nullopt;
    return Account{entry->pw_dir, entry->pw_uid, entry->pw_gid};
}

std::optional<Account> lookup(const std::function<int(passwd*, char*, std::size_t, passwd**)>& query) {
    // The buffer has a fixed 16384 bytes. A nonzero return gives no account, and so does a zero
    // return with no match, which reaches account_of as null.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (query(&entry, buffer.data(), buffer.size(), &found) != 0)
        return std::nullopt;
    return account_of(found);
}

} // namespace

ProfileFolder user_local_appdata(const std::filesystem::path& own_local_data, std::string_view identifier) {
    ProfileEnvironment environment{geteuid() == 0, env("SUDO_USER"), env("PKEXEC_UID"), own_local_data};
    return profile_folder(
        environment, identifier,
        [](const std::string& name) {
            return lookup([&](passwd* e, char* b, std::size_t n, passwd** r) {
                return getpwnam_r(name.c_str(), e, b, n, r);
            });
        },
        [](std::uint32_t uid) {
            return lookup([&](passwd* e, char* b, std::size_t n, passwd** r) {
                return getpwuid_r(static_cast<uid_t>(uid), e, b, n, r);
            });
        });
}

std::error_code create_profile_folder(const ProfileFolder& folder) {
    std::vector<std::filesystem::path> created;
    std::error_code ec;
    // Walks up from the target to the first level that already exists and records each missing
    // one, so that only folders this call creates are chowned. The root check stops at a path that
    // is its own parent.
    for (auto p = folder.path; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
        created.push_back(p);
        if (p == p.parent_path())
            break;
    }
    // The web view keeps the session's tokens in there: the folders are the user's alone.
    if (const auto failed = create_folders(folder.path))
        return failed;
    if (folder.owner)
        for (const auto& p : created)
            if (chown(p.c_str(), static_cast<uid_t>(folder.owner->uid),
                      static_cast<gid_t>(folder.owner->gid)) != 0)
                return std::error_code(errno, std::generic_category());
    return {};
}

} // namespace tolvex::platform
