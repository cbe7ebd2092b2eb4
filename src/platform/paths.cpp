#include "platform/paths.h"

#include "base/path_text.h"

namespace tolvex::platform {

std::filesystem::path app_data_folder(const std::filesystem::path& roaming, std::string_view identifier) {
    if (!roaming.is_absolute())
        return {};
    return roaming / utf8_path(identifier);
}

} // namespace tolvex::platform
