#include "platform/profile.h"

namespace tolvex::platform {

// Windows has no sudo or pkexec: the profile is always the signed-in user's own.
ProfileFolder user_local_appdata(const std::filesystem::path& own_local_data, std::string_view identifier) {
    return {own_local_data / std::string(identifier), std::nullopt};
}

std::error_code create_profile_folder(const ProfileFolder& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder.path, ec);
    return ec;
}

} // namespace tolvex::platform
