#include "platform/profile.h"

#include "base/path_text.h"
#include "platform/fs.h"

namespace tolvex::platform {

// Windows has no sudo or pkexec: the profile is always the signed-in user's own.
ProfileFolder user_local_appdata(const std::filesystem::path& own_local_data, std::string_view identifier) {
    return {own_local_data / utf8_path(identifier), std::nullopt};
}

std::error_code create_profile_folder(const ProfileFolder& folder) {
    return create_folders(folder.path);
}

} // namespace tolvex::platform
