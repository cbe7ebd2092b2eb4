/*
 * Chooses the folder for the web view's profile. When the process runs as root under pkexec or
 * sudo, the folder goes under the invoking user's home, so that user's data stays in their own
 * tree. Otherwise it goes under the process's own local-data folder. user_local_appdata reads the
 * environment and wires the password-database lookups into profile_folder, which takes them as
 * functions.
 */
#include "shell/profile.h"

#include <charconv>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tolvex::shell {
namespace {

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so SUDO_USER="" is treated as no sudo at all.
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

std::optional<Account> account_of(const passwd* entry) {
    if (!entry || !entry->pw_dir || !*entry->pw_dir)
        return std::nullopt;
    return Account{entry->pw_dir, entry->pw_uid, entry->pw_gid};
}

std::optional<Account> lookup(const std::function<int(passwd*, char*, std::size_t, passwd**)>& query) {
    // The reentrant lookups write the entry's strings into this buffer. A result that does not fit
    // makes the call return nonzero, which reads as no account.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (query(&entry, buffer.data(), buffer.size(), &found) != 0)
        return std::nullopt;
    // A zero return with `found` left null means no such user, and that also yields no account.
    return account_of(found);
}

} // namespace

ProfileFolder profile_folder(const ProfileEnvironment& environment, std::string_view identifier,
                             const std::function<std::optional<Account>(const std::string& name)>& by_name,
                             const std::function<std::optional<Account>(uid_t uid)>& by_uid) {
    std::optional<Account> user;
    if (environment.running_as_root) {
        // PKEXEC_UID takes precedence. When it is set but unusable (not all digits, or 0),
        // SUDO_USER is not consulted at all.
        if (environment.pkexec_uid) {
            uid_t uid = 0;
            const auto& text = *environment.pkexec_uid;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), uid);
            if (ec == std::errc() && end == text.data() + text.size() && uid != 0)
                user = by_uid(uid);
        } else if (environment.sudo_user && *environment.sudo_user != "root") {
            user = by_name(*environment.sudo_user);
        }
    }
    // A user without an absolute home falls back to the own folder. For home "/home/u" and
    // identifier "x" the result is "/home/u/.local/share/x".
    if (user && user->home.is_absolute())
        return {user->home / ".local" / "share" / std::string(identifier), user};
    return {environment.own_local_data / std::string(identifier), std::nullopt};
}

ProfileFolder user_local_appdata(const std::filesystem::path& own_local_data, std::string_view identifier) {
    ProfileEnvironment environment{geteuid() == 0, env("SUDO_USER"), env("PKEXEC_UID"), own_local_data};
    return profile_folder(
        environment, identifier,
        [](const std::string& name) {
            return lookup([&](passwd* e, char* b, std::size_t n, passwd** r) {
                return getpwnam_r(name.c_str(), e, b, n, r);
            });
        },
        [](uid_t uid) {
            return lookup(
                [&](passwd* e, char* b, std::size_t n, passwd** r) { return getpwuid_r(uid, e, b, n, r); });
        });
}

} // namespace tolvex::shell
