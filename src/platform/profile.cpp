#include "platform/profile.h"

#include <charconv>

namespace tolvex::platform {

ProfileFolder profile_folder(const ProfileEnvironment& environment, std::string_view identifier,
                             const std::function<std::optional<Account>(const std::string& name)>& by_name,
                             const std::function<std::optional<Account>(std::uint32_t uid)>& by_uid) {
    std::optional<Account> user;
    if (environment.running_as_root) {
        if (environment.pkexec_uid) {
            std::uint32_t uid = 0;
            const auto& text = *environment.pkexec_uid;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), uid);
            if (ec == std::errc() && end == text.data() + text.size() && uid != 0)
                user = by_uid(uid);
        } else if (environment.sudo_user && *environment.sudo_user != "root") {
            user = by_name(*environment.sudo_user);
        }
    }
    if (user && user->home.is_absolute())
        return {user->home / ".local" / "share" / std::string(identifier), user};
    return {environment.own_local_data / std::string(identifier), std::nullopt};
}

} // namespace tolvex::platform
