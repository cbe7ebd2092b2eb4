#include "platform/graphics.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <strings.h>
#include <unistd.h>

namespace tolvex::platform {

bool hardware_gl_available() {
    if (const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE"))
        for (const char* yes : {"1", "true", "y", "yes"})
            if (::strcasecmp(software, yes) == 0)
                return false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().starts_with("renderD") &&
            ::access(entry.path().c_str(), R_OK | W_OK) == 0)
            return true;
    return false;
}

} // namespace tolvex::platform
