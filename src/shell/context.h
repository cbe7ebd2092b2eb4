#pragma once
// The application context: everything the program is configured with, built once at start-up
// by generated_context() and read-only afterwards (any thread may read it).

#include "shell/app_config.h"
#include "shell/embedded_files.h"
#include "shell/permissions.h"

#include <cstdint>
#include <span>

namespace tolvex::shell {

struct WindowIcon {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    PermissionSet permissions;
    WindowIcon default_icon;
    const EmbeddedFiles* assets = nullptr; // the web files; outlives the context

    // The configuration entry of a window, or nothing.
    const WindowConfig* window(std::string_view label) const;
};

// Builds the context over the given web files. The compiled-in sources were checked by the build,
// so a failure here is a broken invariant and throws std::logic_error.
AppContext generated_context(const EmbeddedFiles& assets);

} // namespace tolvex::shell
